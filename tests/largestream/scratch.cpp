// Temporary folders and trees for deepwell's tests, and the count of open handles.
#include "tests/largestream/scratch.h"
#include <winternl.h>

namespace folders {

// Builds small folder trees for the tests, takes them away again, and counts the process's open
// handles so that a leak shows. Names come in as UTF-8, relative to the Scratch folder, and pass
// through wide before they reach the system. A Scratch removes its tree when destroyed and fails
// the test if it cannot, so whatever holds a handle in it should be declared after it.
// DeepwellTest loads the plug-in once for a suite and compares handle counts after each test;
// FreshDeepwellTest leaves loading to the test and unloads at its end.
std::wstring wide(const std::string& s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(n, L'\0');
  if (n) MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &w[0], n);
  return w;
}

std::string utf8(const std::wstring& w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(n, '\0');
  if (n) WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), &s[0], n, nullptr, nullptr);
  return s;
}

int openHandles() {
  // Matches an entry as the system writes it, so the order and widths of the fields must stay as
  // they are.
  struct Entry {
    ULONG       process;
    BYTE        type, flags;
    USHORT      handle;
    PVOID       object;
    ACCESS_MASK access;
  };
  struct Table {
    // count is followed by that many entries; the array of one just marks where they start in the
    // buffer.
    ULONG count;
    Entry entry[1];
  };
  using Query = NTSTATUS(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
  static Query query = reinterpret_cast<Query>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  const ULONG kSystemHandleInformation = 16;
  std::vector<char> buffer(1 << 20);
  // The table's size is not known beforehand, so the buffer doubles from 1 MB until the query
  // succeeds; a failure at 64 MB gives -1.
  for (;;) {
    ULONG needed = 0;
    NTSTATUS status = query(kSystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
    if (status == 0) break;
    if (buffer.size() >= (64u << 20)) return -1;
    buffer.resize(buffer.size() * 2);
  }
  const Table* t = reinterpret_cast<const Table*>(buffer.data());
  int n = 0;
  for (ULONG i = 0; i < t->count; ++i)
    if (t->entry[i].process == GetCurrentProcessId()) ++n;
  return n;
}

namespace {
// Removes a folder and everything in it; hidden and read-only entries too.
bool removeTree(const std::wstring& dir) {
  WIN32_FIND_DATAW e;
  HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &e);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = e.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring p = dir + L"\\" + name;
      SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) removeTree(p);
      else DeleteFileW(p.c_str());
    } while (FindNextFileW(h, &e));
    FindClose(h);
  }
  SetFileAttributesW(dir.c_str(), FILE_ATTRIBUTE_NORMAL);
  // A folder with anything left in it cannot be removed, so an entry that resisted deletion, at
  // whatever depth, shows up in this result.
  return RemoveDirectoryW(dir.c_str()) != 0;
}

std::wstring backslashed(const std::string& relative) {
  std::wstring w = wide(relative);
  for (wchar_t& c : w)
    if (c == L'/') c = L'\\';
  return w;
}
}  // namespace

Scratch::Scratch() {
  // Shared by all Scratch objects in the process, so two in one test get different folders.
  static unsigned serial = 0;
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  root_ = temp;
  if (!root_.empty() && root_.back() == L'\\') root_.pop_back();
  root_ += L"\\deepwell-folders-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++serial);
  removeTree(root_);  // left over from a run that was killed
  if (!CreateDirectoryW(root_.c_str(), nullptr)) ADD_FAILURE() << "cannot create " << utf8(root_);
}

Scratch::~Scratch() {
  if (!removeTree(root_)) ADD_FAILURE() << "cannot remove " << utf8(root_) << ": something still holds it";
}

std::string Scratch::path(const std::string& relative) const {
  if (relative.empty()) return utf8(root_);
  return utf8(root_ + L"\\" + backslashed(relative));
}

void Scratch::hideIfDotted(const std::string& relative) {
  std::string r = relative;
  while (!r.empty() && r.back() == '\\') r.pop_back();
  // "sub\.x" gives ".x" here; without a backslash the whole text is the name.
  size_t slash = r.rfind('\\');
  std::string name = slash == std::string::npos ? r : r.substr(slash + 1);
  if (name.empty() || name[0] != '.') return;
  std::wstring p = wide(path(r));
  // Where the file system keeps no attribute, the leading dot is what makes it hidden.
  SetFileAttributesW(p.c_str(), GetFileAttributesW(p.c_str()) | FILE_ATTRIBUTE_HIDDEN);
  if (!(GetFileAttributesW(p.c_str()) & FILE_ATTRIBUTE_HIDDEN)) ADD_FAILURE() << r << " did not become hidden";
}

void Scratch::file(const std::string& relative, uint64_t size) {
  std::wstring p = wide(path(relative));
  HANDLE h = CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "cannot create " << relative;
    return;
  }
  if (size) {
    // Setting the end leaves the file sparse where the file system can, so large ones are cheap.
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFilePointerEx(h, at, nullptr, FILE_BEGIN) || !SetEndOfFile(h)) ADD_FAILURE() << "cannot size " << relative;
  }
  CloseHandle(h);
  hideIfDotted(relative);
}

void Scratch::folder(const std::string& relative) {
  if (!CreateDirectoryW(wide(path(relative)).c_str(), nullptr)) ADD_FAILURE() << "cannot create " << relative;
  hideIfDotted(relative);
}

void Scratch::make(const std::vector<Node>& tree) {
  for (const Node& n : tree) {
    std::string p = n.path;
    // "a\" becomes folder("a"), and its size is ignored. Parents are not created on the way, so
    // they must come earlier in the list.
    if (!p.empty() && p.back() == '\\') folder(p.substr(0, p.size() - 1));
    else file(p, n.size);
  }
}

void Scratch::setWriteTime(const std::string& relative, uint64_t fileTime) {
  std::wstring p = wide(path(relative));
  // Without the backup flag the system would not open a folder, which this can date as well as a
  // file.
  HANDLE h = CreateFileW(p.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  FILETIME t;
  t.dwLowDateTime = static_cast<DWORD>(fileTime);
  t.dwHighDateTime = static_cast<DWORD>(fileTime >> 32);
  // The two null times leave creation and access as they are.
  if (h == INVALID_HANDLE_VALUE || !SetFileTime(h, nullptr, nullptr, &t)) ADD_FAILURE() << "cannot date " << relative;
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

void Scratch::remove(const std::string& relative) {
  std::wstring p = wide(path(relative));
  SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL);
  // DeleteFileW refuses a folder, so RemoveDirectoryW gets its turn, and that removes a folder
  // only if it is empty.
  if (!DeleteFileW(p.c_str()) && !RemoveDirectoryW(p.c_str())) ADD_FAILURE() << "cannot remove " << relative;
}

// Lists a folder once, wide and ANSI, so that what the system opens on first use is open
// before any test counts handles.
// What the system and the test framework open on first use (the framework's trace stack
// takes a handle for its lock) is opened before any test counts handles.
static void warmUp() {
  SCOPED_TRACE("warming up");
  Scratch s;
  s.file("x", 1);
  WIN32_FIND_DATAW w;
  HANDLE h = FindFirstFileW(wide(s.path("*")).c_str(), &w);
  if (h != INVALID_HANDLE_VALUE) FindClose(h);
  WIN32_FIND_DATAA a;
  h = FindFirstFileA((s.path() + "\\*").c_str(), &a);
  if (h != INVALID_HANDLE_VALUE) FindClose(h);
}

void DeepwellTest::SetUpTestSuite() {
  host().setVersion(5.9);
  ASSERT_TRUE(host().load("deepwell")) << "cannot load deepwell";
  warmUp();
}

void DeepwellTest::TearDown() {
  // The test body's local objects are gone by now, so what they opened should be closed again.
  EXPECT_EQ(openHandles(), handles_) << "handles left open";
  HostTest::TearDown();
}

void FreshDeepwellTest::load(double version) {
  // The version has to be set before the plug-in loads, so that loading already sees it.
  host().setVersion(version);
  ASSERT_TRUE(host().load("deepwell")) << "cannot load deepwell";
  warmUp();
}

void FreshDeepwellTest::TearDown() {
  // Calls HostTest directly, so handles are not compared for these tests, which load the plug-in
  // in their body and have it unloaded here.
  HostTest::TearDown();
  host().unload();
  host().setVersion(5.9);
}

}  // namespace folders
