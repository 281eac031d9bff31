// Tests of deepwell on real files: each test gets a fresh folder, removed at its end, and
// every file in it must open exclusively by then, so no stream left a handle behind.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>
#include <vector>
#include "tests/common/fixture.h"

namespace deepwell_testing {

using namespace testing_support;

constexpr const char* kStream = "LargeBinaryStreamZKR";
constexpr const char* kFolderItem = "folderitem";
constexpr const char* kOpen = "OpenAsLargeBinaryStreamZKR(write as Boolean) as LargeBinaryStreamZKR";
constexpr const char* kCreate = "CreateLargeBinaryStreamZKR(MacType as string, MacCreator as string) as LargeBinaryStreamZKR";
constexpr uint64_t kFiveGB = 5000000000ull;

std::string utf8(const std::wstring& w);
// Whether the system's code page writes the name exactly: a host before 5.0 speaks only the
// code page, so it can hold no folder item of any other name.
bool inCodePage(const std::wstring& name);

class DeepwellTest : public HostTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Loads deepwell afresh on a host of this version (its kept version starts over).
  void load(double version);

  std::wstring path(const std::wstring& name) const { return folder_ + L"\\" + name; }
  Owned item(const std::wstring& name) const { return Owned(host().folderItem(utf8(path(name)))); }

  // Files as the system sees them, without the plug-in.
  void        writeFile(const std::wstring& name, const std::string& bytes) const;
  std::string readFile(const std::wstring& name) const;
  bool        exists(const std::wstring& name) const;
  uint64_t    sizeOnDisk(const std::wstring& name) const;  // the logical size, from an open handle
  void        makeSparse(const std::wstring& name, uint64_t size) const;  // SetEndOfFile, nothing written
  void        makeFolder(const std::wstring& name) const;
  bool        opensExclusively(const std::wstring& name) const;

  // The plug-in as the host calls it.
  Owned open(const std::wstring& name, bool write) const;
  Owned create(const std::wstring& name) const;
  static Value call(Object stream, const std::string& declaration, const std::vector<Value>& args = {}) {
    return host().call(kStream, declaration, stream, args);
  }
  static Value folderCall(Object item, const std::string& declaration, const std::vector<Value>& args = {}) {
    return host().call(kFolderItem, declaration, item, args);
  }

 private:
  std::wstring folder_;
};

}  // namespace deepwell_testing
