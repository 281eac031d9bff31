// Real folders for deepwell's tests: a fresh temporary folder per case, removed with all it
// holds, and the plug-in loaded once per suite with a check that no handle is left open.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>
#include <vector>
#include "tests/common/fixture.h"

namespace folders {

using refhost::host;
using refhost::Object;
using refhost::Value;
using testing_support::Owned;

std::wstring wide(const std::string& utf8);
std::string  utf8(const std::wstring& w);

// Handles this process holds, as the system counts them.
int openHandles();

// One entry of a tree: a path relative to the folder, with '\' between names; a trailing '\'
// makes a folder. An entry whose name starts with '.' is made hidden.
struct Node {
  const char* path;
  uint64_t    size;
};

// A new empty folder under the system's temporary folder.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  // The full path of a place inside, in UTF-8; "" is the folder itself.
  std::string path(const std::string& relative = "") const;
  void        make(const std::vector<Node>& tree);
  void        file(const std::string& relative, uint64_t size);
  void        folder(const std::string& relative);
  void        setWriteTime(const std::string& relative, uint64_t fileTime);
  void        remove(const std::string& relative);  // a file or an empty folder
  // A folder item of the host for a place inside.
  Object      item(const std::string& relative = "") const { return host().folderItem(path(relative)); }

 private:
  void hideIfDotted(const std::string& relative);
  std::wstring root_;
};

// Loads deepwell once for the suite; every test ends with as many handles open as it began.
class DeepwellTest : public testing_support::HostTest {
 public:
  static void SetUpTestSuite();
  static void TearDownTestSuite() { host().unload(); }

 protected:
  void SetUp() override { handles_ = openHandles(); }
  void TearDown() override;

 private:
  int handles_ = 0;
};

// A suite of its own that loads deepwell afresh for every test, on a host of the given version:
// for what the plug-in keeps for its life (the host version, looked-up methods).
class FreshDeepwellTest : public testing_support::HostTest {
 protected:
  void load(double version);
  void TearDown() override;
};

}  // namespace folders
