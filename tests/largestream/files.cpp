// The real-file fixture of the deepwell tests.
#include "tests/largestream/files.h"

namespace deepwell_testing {

// Gives each test on real files a folder of its own and fails the test if a file directly in it is
// still held open at the end. SetUp makes the folder and loads the plug-in; open and create then
// go through the plug-in, while the file helpers call the system directly, so each side can check
// the other. TearDown has to look for open files before it unloads the plug-in and deletes the
// folder. inCodePage refuses best-fit replacements, so a name such as ā is not passed off as a; an
// empty name yields false.
bool inCodePage(const std::wstring& name) {
  BOOL defaulted = FALSE;
  int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name.data(), static_cast<int>(name.size()), nullptr, 0,
                              nullptr, &defaulted);
  return n > 0 && !defaulted;
}

std::string utf8(const std::wstring& w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), &s[0], n, nullptr, nullptr);
  return s;
}

namespace {
int gFolderSerial = 0;

void removeTree(const std::wstring& folder) {
  WIN32_FIND_DATAW e;
  HANDLE s = FindFirstFileW((folder + L"\\*").c_str(), &e);
  if (s != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = e.cFileName;
      // Without this the recursion would enter the folder itself and its parent.
      if (name == L"." || name == L"..") continue;
      std::wstring full = folder + L"\\" + name;
      // A read-only file cannot be deleted until the attribute is gone. The folder test below
      // still reads the attributes from the listing, so clearing them does not disturb it.
      SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) removeTree(full);
      else DeleteFileW(full.c_str());
    } while (FindNextFileW(s, &e));
    // The search handle keeps the folder in use and must be closed before the folder is removed.
    FindClose(s);
  }
  RemoveDirectoryW(folder.c_str());
}
}  // namespace

void DeepwellTest::SetUp() {
  wchar_t temp[MAX_PATH];
  ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
  folder_ = std::wstring(temp) + L"deepwell-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(++gFolderSerial);
  // Process ids are reused, so a killed run may have left a folder of this name, and creating it
  // would then fail.
  removeTree(folder_);
  ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr));
  load(5.9);
}

void DeepwellTest::TearDown() {
  WIN32_FIND_DATAW e;
  HANDLE s = FindFirstFileW((folder_ + L"\\*").c_str(), &e);
  if (s != INVALID_HANDLE_VALUE) {
    do {
      if (e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      EXPECT_TRUE(opensExclusively(e.cFileName)) << "a handle is still open on " << utf8(e.cFileName);
    } while (FindNextFileW(s, &e));
    FindClose(s);
  }
  HostTest::TearDown();
  host().unload();
  removeTree(folder_);
}

void DeepwellTest::load(double version) {
  host().unload();
  host().setVersion(version);
  ASSERT_TRUE(host().load("deepwell"));
  // Drops the calls made while loading, so tests count their own.
  host().resetCounts();
}

void DeepwellTest::writeFile(const std::wstring& name, const std::string& bytes) const {
  HANDLE h = CreateFileW(path(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << utf8(name);
  DWORD done = 0;
  if (!bytes.empty()) WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
  CloseHandle(h);
  ASSERT_EQ(done, bytes.size());
}

std::string DeepwellTest::readFile(const std::wstring& name) const {
  // Sharing writes lets this read a file that a stream still has open for writing.
  HANDLE h = CreateFileW(path(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "(missing)";
  std::string bytes;
  char buffer[4096];
  DWORD done = 0;
  while (ReadFile(h, buffer, sizeof buffer, &done, nullptr) && done) bytes.append(buffer, done);
  CloseHandle(h);
  return bytes;
}

bool DeepwellTest::exists(const std::wstring& name) const {
  return GetFileAttributesW(path(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

uint64_t DeepwellTest::sizeOnDisk(const std::wstring& name) const {
  HANDLE h = CreateFileW(path(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 0;
  LARGE_INTEGER size = {};
  GetFileSizeEx(h, &size);
  CloseHandle(h);
  return static_cast<uint64_t>(size.QuadPart);
}

void DeepwellTest::makeSparse(const std::wstring& name, uint64_t size) const {
  HANDLE h = CreateFileW(path(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(size);
  // Moving the pointer past the end does not grow the file; SetEndOfFile does.
  EXPECT_TRUE(SetFilePointerEx(h, at, nullptr, FILE_BEGIN));
  EXPECT_TRUE(SetEndOfFile(h));
  CloseHandle(h);
}

void DeepwellTest::makeFolder(const std::wstring& name) const {
  ASSERT_TRUE(CreateDirectoryW(path(name).c_str(), nullptr));
}

bool DeepwellTest::opensExclusively(const std::wstring& name) const {
  // Sharing nothing makes this fail while another handle has the file open for reading or writing.
  // A missing or read-only file gives false too.
  HANDLE h = CreateFileW(path(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

Owned DeepwellTest::open(const std::wstring& name, bool write) const {
  Owned f = item(name);
  return Owned(folderCall(f, kOpen, {write}));
}

Owned DeepwellTest::create(const std::wstring& name) const {
  Owned f = item(name);
  return Owned(folderCall(f, kCreate, {nullptr, nullptr}));
}

}  // namespace deepwell_testing
