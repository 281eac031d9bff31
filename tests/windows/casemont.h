// Tests of casemont through the reference host, on Wine's real windows, files, mutexes and shell.
#pragma once
#include <windows.h>
#include <string>
#include <vector>
#include "tests/common/fixture.h"

namespace casemont_testing {

using namespace testing_support;

class CasemontTest : public PluginTest<CasemontTest> {
 public:
  static constexpr const char* kPlugin = "casemont";
};

// A fresh casemont on every test, so its kept values (platform, host version) start over.
class FreshCasemontTest : public HostTest {
 protected:
  void SetUp() override { load(5.9); }
  void TearDown() override {
    HostTest::TearDown();
    host().unload();
  }
  void load(double version) {
    host().unload();
    host().setVersion(version);
    ASSERT_TRUE(host().load("casemont"));
    host().resetCounts();
  }
};

// The loaded casemont module.
HMODULE casemontModule();

// Replaces casemont's import of dll!function with replacement and gives the address it
// imported before; null when casemont does not import it.
void* patchImport(const char* dll, const char* function, void* replacement);

// A folder of its own for a test, removed with everything in it when the object goes.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "\\" + name; }

 private:
  std::string path_;
};

bool fileExists(const std::string& path);

}  // namespace casemont_testing
