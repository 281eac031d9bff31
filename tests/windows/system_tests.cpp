// casemont's system queries: log-off, metrics, platform, administrators, path forms, the
// device context of a Graphics object, and the taskbar.
#include "tests/windows/casemont.h"
#include <shellapi.h>
#include <cstring>

using namespace casemont_testing;

namespace {

// Calls casemont's functions and properties through the test host and compares the answers with
// the system's own or with made-up ones. To make up an answer, a test has patchImport redirect one
// of casemont's imports to a fake, which reads what to answer from a file-level global and, in
// most cases, records there how it was called. The order is therefore: set the global, make the
// host call, check the result and the record. Functions casemont looks up by name are reached by
// redirecting GetProcAddress, whose real address is kept so that other names still resolve. The
// globals outlive a test, so each test sets the ones it depends on.
constexpr const char* kExit = "ExitWindowsZKR(mode as integer) as boolean";
constexpr const char* kMetrics = "WindowsSystemMetricsZKR(what as integer) as integer";
constexpr const char* kIs95 = "IsWindows95ZKR as boolean";
constexpr const char* kIsNT = "IsWindowsNTZKR as boolean";
constexpr const char* kIsAdmin = "IsWindowsAdminUserZKR as boolean";
constexpr const char* kShort = "ShortPathZKR as string";
constexpr const char* kLong = "LongPathZKR as string";

// The platform answer is kept after the first query, so the tests that fake it rely on starting
// with a casemont that has not been asked yet.
class SystemQueries : public FreshCasemontTest {};

// ExitWindowsEx itself would end every program of the Wine prefix, this test's too: casemont's
// import of it is redirected to a recorder that answers as told.
struct ExitRecord {
  int  calls = 0;
  UINT flags = 0;
  DWORD reason = 0;
  BOOL answer = TRUE;
} gExit;
// Has the signature and calling convention of ExitWindowsEx, since casemont calls it through the
// redirected import. It ends nothing: it notes the arguments and returns the answer the test put
// in gExit.
BOOL WINAPI recordExit(UINT flags, DWORD reason) {
  ++gExit.calls;
  gExit.flags = flags;
  gExit.reason = reason;
  return gExit.answer;
}

TEST_F(SystemQueries, ExitWindowsPassesTheModeUnchanged) {
  // This has to be an ASSERT: if the import were not redirected, the calls below would reach the
  // real ExitWindowsEx. Stopping here keeps the session alive.
  ASSERT_NE(patchImport("user32.dll", "ExitWindowsEx", reinterpret_cast<void*>(recordExit)), nullptr);
  // The mode reaches the system without masking or range checks: 4 | 1 must arrive as 5, and -1 as
  // the UINT 0xFFFFFFFF. Mode 0 appears with both answers, which shows that the boolean comes from
  // the system's reply and not from the mode.
  const struct { int mode; BOOL answer; bool want; } kCases[] = {
    { 0, TRUE, true }, { 1, TRUE, true }, { 2, TRUE, true }, { 4 | 1, TRUE, true },
    { 8, TRUE, true }, { 0x7FFFFFFF, TRUE, true }, { 0, FALSE, false }, { -1, FALSE, false },
  };
  for (const auto& c : kCases) {
    // A new record for each case makes a count of 1 mean one call for this mode, not a sum over
    // the cases.
    gExit = ExitRecord();
    gExit.answer = c.answer;
    EXPECT_EQ(host().callGlobal(kExit, {c.mode}).boolean(), c.want) << c.mode;
    EXPECT_EQ(gExit.calls, 1);
    EXPECT_EQ(gExit.flags, static_cast<UINT>(c.mode));
    EXPECT_EQ(gExit.reason, 0u);
  }
}

TEST_F(SystemQueries, MetricsAreTheSystemsOwn) {
  // The expected value is asked of the system at run time, so the test holds for any screen. 9999
  // and -1 show that an index without a named metric is passed on as well.
  for (int what : {SM_CXSCREEN, SM_CYSCREEN, SM_CMONITORS, SM_CYCAPTION, 9999, -1})
    EXPECT_EQ(host().callGlobal(kMetrics, {what}).integer(), GetSystemMetrics(what)) << what;
}

TEST_F(SystemQueries, WineIsAnNTSystem) {
  EXPECT_TRUE(host().callGlobal(kIsNT).boolean());
  EXPECT_FALSE(host().callGlobal(kIs95).boolean());
}

// The platform answer as a 95-line system, or any other, would give it.
DWORD gPlatformToReport = VER_PLATFORM_WIN32_WINDOWS;
int gVersionCalls = 0;
BOOL WINAPI reportPlatform(OSVERSIONINFOA* v) {
  ++gVersionCalls;
  // 148 is the size of OSVERSIONINFOA: five 4-byte fields and a text of 128 characters. A caller
  // that leaves the size unset or gives another one gets a failure, so the platform only arrives
  // if the structure was prepared correctly.
  if (v->dwOSVersionInfoSize != 148) return FALSE;
  v->dwPlatformId = gPlatformToReport;
  return TRUE;
}
int gAdvapiLoads = 0;
decltype(&LoadLibraryA) gRealLoadLibrary = nullptr;
// Counts requests for advapi32.dll in any letter case and passes every request on, so loading
// itself is unchanged. gRealLoadLibrary must be set before casemont next loads a library.
HMODULE WINAPI countLoads(LPCSTR name) {
  if (name && _stricmp(name, "advapi32.dll") == 0) ++gAdvapiLoads;
  return gRealLoadLibrary(name);
}

TEST_F(SystemQueries, PlatformIsAskedOnceAndAn95SystemCountsEveryoneAsAdministrator) {
  gVersionCalls = 0;
  gAdvapiLoads = 0;
  // Set again because UnknownPlatformIsNeither leaves 3 here, and the order of the tests should
  // not matter.
  gPlatformToReport = VER_PLATFORM_WIN32_WINDOWS;
  ASSERT_NE(patchImport("kernel32.dll", "GetVersionExA", reinterpret_cast<void*>(reportPlatform)), nullptr);
  gRealLoadLibrary = reinterpret_cast<decltype(&LoadLibraryA)>(
      patchImport("kernel32.dll", "LoadLibraryA", reinterpret_cast<void*>(countLoads)));
  ASSERT_NE(gRealLoadLibrary, nullptr);
  EXPECT_TRUE(host().callGlobal(kIs95).boolean());
  EXPECT_FALSE(host().callGlobal(kIsNT).boolean());
  // On a 95 platform the administrator query answers true without reading a token. The load count
  // of 0 shows this, since advapi32.dll is where the token functions live.
  EXPECT_TRUE(host().callGlobal(kIsAdmin).boolean());
  EXPECT_EQ(gAdvapiLoads, 0) << "no token is looked at";
  gPlatformToReport = VER_PLATFORM_WIN32_NT;  // kept from the first query
  EXPECT_TRUE(host().callGlobal(kIs95).boolean());
  // Four queries were made, the administrator one among them, and they share one kept platform
  // answer. A second call would have reported NT and turned the last answer to false.
  EXPECT_EQ(gVersionCalls, 1);
}

TEST_F(SystemQueries, UnknownPlatformIsNeither) {
  // 3 is neither VER_PLATFORM_WIN32_WINDOWS (1) nor VER_PLATFORM_WIN32_NT (2). Both queries must
  // be false, so neither may be computed as the opposite of the other.
  gPlatformToReport = 3;
  ASSERT_NE(patchImport("kernel32.dll", "GetVersionExA", reinterpret_cast<void*>(reportPlatform)), nullptr);
  EXPECT_FALSE(host().callGlobal(kIs95).boolean());
  EXPECT_FALSE(host().callGlobal(kIsNT).boolean());
}

// The administrator test against token group lists the test makes up: casemont's look-up of
// GetTokenInformation (and of any function named missing) is answered here.
struct TokenFake {
  // Entry i here belongs to entry i of attributes, so both lists need the same length. The
  // pointers are borrowed from the fixture, which frees the SIDs in TearDown.
  std::vector<PSID>  sids;
  std::vector<DWORD> attributes;
  bool               failRead = false;
  std::string        missing;
  int                sidsFreed = 0;
} gToken;
decltype(&GetProcAddress) gRealGetProcAddress = nullptr;

BOOL WINAPI fakeTokenInformation(HANDLE, TOKEN_INFORMATION_CLASS cls, LPVOID buffer, DWORD size, PDWORD needed) {
  if (cls != TokenGroups) return FALSE;
  // With 4-byte pointers, two groups need 4 + 2 * 8 + 1 = 21 bytes. Even an empty list asks for 5,
  // so the size is never zero.
  DWORD want = static_cast<DWORD>(offsetof(TOKEN_GROUPS, Groups) + gToken.sids.size() * sizeof(SID_AND_ATTRIBUTES) + 1);
  *needed = want;
  // Follows the usual two-step protocol: a first call without enough room fails with
  // ERROR_INSUFFICIENT_BUFFER and reports the size, a second one fills the buffer.
  if (!buffer || size < want) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // Checked after the size, so failRead strikes only once the caller has come back with a large
  // enough buffer.
  if (gToken.failRead) return FALSE;
  auto* g = static_cast<TOKEN_GROUPS*>(buffer);
  g->GroupCount = static_cast<DWORD>(gToken.sids.size());
  for (size_t i = 0; i < gToken.sids.size(); ++i) g->Groups[i] = {gToken.sids[i], gToken.attributes[i]};
  return TRUE;
}
decltype(&FreeSid) gRealFreeSid = nullptr;
PVOID WINAPI countFreeSid(PSID sid) {
  ++gToken.sidsFreed;
  return gRealFreeSid(sid);
}
// Tests HIWORD first because GetProcAddress also accepts an ordinal in place of a name; its high
// word is zero and it must not be read as text. The missing name is compared before the fakes, so
// it wins over them; an empty one matches no function.
FARPROC WINAPI fakeGetProcAddress(HMODULE m, LPCSTR name) {
  if (HIWORD(name) && gToken.missing == name) return nullptr;
  if (HIWORD(name) && std::strcmp(name, "GetTokenInformation") == 0) return reinterpret_cast<FARPROC>(fakeTokenInformation);
  if (HIWORD(name) && std::strcmp(name, "FreeSid") == 0) {
    // The real FreeSid is stored as its counter is handed out, so countFreeSid has a target before
    // anyone can call it.
    gRealFreeSid = reinterpret_cast<decltype(&FreeSid)>(gRealGetProcAddress(m, name));
    return reinterpret_cast<FARPROC>(countFreeSid);
  }
  return gRealGetProcAddress(m, name);
}

class AdministratorTest : public SystemQueries {
 protected:
  void SetUp() override {
    SystemQueries::SetUp();
    // Drops the list of an earlier test, whose SIDs were freed in its TearDown.
    gToken = TokenFake();
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &admins_);
    AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS, 0, 0, 0, 0, 0, 0, &users_);
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone_);
  }
  void TearDown() override {
    FreeSid(admins_);
    FreeSid(users_);
    FreeSid(everyone_);
    SystemQueries::TearDown();
  }
  void fake() {
    gRealGetProcAddress = reinterpret_cast<decltype(&GetProcAddress)>(
        patchImport("kernel32.dll", "GetProcAddress", reinterpret_cast<void*>(fakeGetProcAddress)));
    ASSERT_NE(gRealGetProcAddress, nullptr);
  }
  PSID admins_ = nullptr, users_ = nullptr, everyone_ = nullptr;
};

TEST_F(AdministratorTest, WinesUserIsAnAdministrator) {
  EXPECT_TRUE(host().callGlobal(kIsAdmin).boolean());
}

// All cases run against one loaded casemont, so group list and functions must be looked up anew
// for each query. Only the presence of the Administrators SID counts: attributes of 0 or deny-only
// still give true, while an unreadable list or a missing function gives false.
TEST_F(AdministratorTest, MembershipDecidesWhateverTheAttributes) {
  fake();
  const struct {
    const char* name;
    std::vector<int> groups;  // 0 everyone, 1 users, 2 administrators
    std::vector<DWORD> attributes;
    bool failRead;
    const char* missing;
    bool want;
  } kCases[] = {
    { "administrators enabled", {0, 2}, {SE_GROUP_ENABLED, SE_GROUP_ENABLED}, false, "", true },
    { "administrators deny-only still counts", {0, 1, 2}, {SE_GROUP_ENABLED, SE_GROUP_ENABLED, SE_GROUP_USE_FOR_DENY_ONLY}, false, "", true },
    { "administrators disabled still counts", {2}, {0}, false, "", true },
    { "users only", {0, 1}, {SE_GROUP_ENABLED, SE_GROUP_ENABLED}, false, "", false },
    { "no groups", {}, {}, false, "", false },
    { "the group list cannot be read", {2}, {SE_GROUP_ENABLED}, true, "", false },
    { "EqualSid missing", {2}, {SE_GROUP_ENABLED}, false, "EqualSid", false },
    { "OpenThreadToken missing", {2}, {SE_GROUP_ENABLED}, false, "OpenThreadToken", false },
    { "AllocateAndInitializeSid missing", {2}, {SE_GROUP_ENABLED}, false, "AllocateAndInitializeSid", false },
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    gToken = TokenFake();
    PSID known[] = {everyone_, users_, admins_};
    for (int g : c.groups) gToken.sids.push_back(known[g]);
    gToken.attributes = c.attributes;
    gToken.failRead = c.failRead;
    gToken.missing = c.missing;
    EXPECT_EQ(host().callGlobal(kIsAdmin).boolean(), c.want);
    // The Administrators SID is freed whenever it was made.
    EXPECT_EQ(gToken.sidsFreed, (c.failRead || *c.missing) ? 0 : 1);
  }
}

// Path forms on real files: a long folder name has an 8.3 form of the system's making.
class PathForms : public SystemQueries {
 protected:
  // Returns "(nil)" for a nil result, which keeps it apart from an empty path in the comparisons.
  std::string ask(const char* declaration, const std::string& path) {
    Owned item(host().folderItem(path));
    Owned result(host().call("folderitem", declaration, item));
    if (!result) return "(nil)";
    // A converted path is marked 0; the unconverted one keeps the system code page's value.
    if (host().encoding(result) != refhost::kEncodingNone) {
      EXPECT_EQ(host().encoding(result), refhost::kEncodingLatin1);
    }
    return host().text(result);
  }
  TempFolder folder_;
};

std::string systemShort(const std::string& path) {
  char b[1024];
  DWORD n = GetShortPathNameA(path.c_str(), b, sizeof b);
  // GetShortPathNameA returns 0 on failure and the needed size when the buffer is too small, so
  // only a value between those is a length.
  return n && n < sizeof b ? std::string(b, n) : std::string("(failed)");
}

TEST_F(PathForms, ShortAndLongFormsOfRealFiles) {
  std::string longFolder = folder_.file("A folder with a long name");
  ASSERT_TRUE(CreateDirectoryA(longFolder.c_str(), nullptr));
  std::string file = longFolder + "\\document file.text";
  HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  std::string shortForm = systemShort(file);
  // On a volume that makes no short names both forms would be equal, and the conversion cases
  // would prove nothing.
  ASSERT_NE(shortForm, file) << "the system gives long names a short form";
  const struct { const char* name; const char* declaration; std::string path, want; } kCases[] = {
    { "long to short", kShort, file, shortForm },
    { "short to long", kLong, shortForm, file },
    { "long stays long", kLong, file, file },
    { "short stays short", kShort, shortForm, shortForm },
    { "a path without long parts keeps its text", kShort, "C:\\windows", "C:\\windows" },
    { "a missing file keeps its path (long)", kLong, longFolder + "\\missing file.txt", longFolder + "\\missing file.txt" },
    { "a missing file keeps its path (short)", kShort, longFolder + "\\missing file.txt", longFolder + "\\missing file.txt" },
  };
  for (const auto& c : kCases) EXPECT_EQ(ask(c.declaration, c.path), c.want) << c.name;
}

// Hosts before 5.0 hand out paths in the system code page already; the forms are the same.
TEST_F(PathForms, OnAnOldHost) {
  load(4.5);
  std::string longFolder = folder_.file("Old host long folder");
  ASSERT_TRUE(CreateDirectoryA(longFolder.c_str(), nullptr));
  std::string shortForm = systemShort(longFolder);
  EXPECT_EQ(ask(kShort, longFolder), shortForm);
  EXPECT_EQ(ask(kLong, shortForm), longFolder);
}

TEST_F(PathForms, NilItemGivesNil) {
  EXPECT_EQ(host().call("folderitem", kShort, nullptr).object(), nullptr);
  EXPECT_EQ(host().call("folderitem", kLong, nullptr).object(), nullptr);
}

// A result of 1023 bytes or more does not fit the buffer: the unconverted path comes back.
TEST_F(PathForms, AResultTooLongForTheBufferGivesThePath) {
  std::string path = "C:\\";
  while (path.size() < 1100) path += "abcdefghij\\";
  // The loop stops at 3 + 100 * 11 = 1103 characters, and this makes 1106, well past the 1022 that
  // fit.
  path += "end";
  EXPECT_EQ(ask(kShort, path), path);
  EXPECT_EQ(ask(kLong, path), path);
}

// GetShortPathNameA is looked up by name; a system without it gives the unconverted path.
decltype(&GetProcAddress) gPathRealGetProcAddress = nullptr;
FARPROC WINAPI withoutPathFunctions(HMODULE m, LPCSTR name) {
  if (HIWORD(name) && (std::strcmp(name, "GetShortPathNameA") == 0 || std::strcmp(name, "GetLongPathNameA") == 0))
    return nullptr;
  return gPathRealGetProcAddress(m, name);
}

TEST_F(PathForms, MissingFunctionsGiveThePath) {
  gPathRealGetProcAddress = reinterpret_cast<decltype(&GetProcAddress)>(
      patchImport("kernel32.dll", "GetProcAddress", reinterpret_cast<void*>(withoutPathFunctions)));
  ASSERT_NE(gPathRealGetProcAddress, nullptr);
  std::string longFolder = folder_.file("Another long folder name");
  ASSERT_TRUE(CreateDirectoryA(longFolder.c_str(), nullptr));
  EXPECT_EQ(ask(kShort, longFolder), longFolder);
}

// The buffer holds 1022 characters and a zero; a conversion that needs more is not used.
struct ConvertFake {
  DWORD answer = 0;
  DWORD sizeGiven = 0;
} gConvert;
// Writes at most size - 1 characters but returns the full answer, as a conversion that needs more
// room does. With a size of 1023, the answers 1022 and 1023 leave the same 1022 letters in the
// buffer, so only the returned value tells the caller whether the text is complete.
DWORD WINAPI fakeConvert(LPCSTR, LPSTR buffer, DWORD size) {
  gConvert.sizeGiven = size;
  DWORD n = gConvert.answer < size ? gConvert.answer : size - 1;
  memset(buffer, 'q', n);
  buffer[n] = '\0';
  return gConvert.answer;
}
FARPROC WINAPI withFakeConversion(HMODULE m, LPCSTR name) {
  if (HIWORD(name) && (std::strcmp(name, "GetShortPathNameA") == 0 || std::strcmp(name, "GetLongPathNameA") == 0))
    return reinterpret_cast<FARPROC>(fakeConvert);
  return gPathRealGetProcAddress(m, name);
}

TEST_F(PathForms, OnlyAConversionThatFitsIsUsed) {
  gPathRealGetProcAddress = reinterpret_cast<decltype(&GetProcAddress)>(
      patchImport("kernel32.dll", "GetProcAddress", reinterpret_cast<void*>(withFakeConversion)));
  ASSERT_NE(gPathRealGetProcAddress, nullptr);
  const std::string path = "C:\\some\\path.txt";
  const struct { DWORD answer; bool converted; } kCases[] = {
    { 1, true }, { 1022, true }, { 1023, false }, { 1024, false }, { 5000, false }, { 0, false },
  };
  for (const char* declaration : {kShort, kLong})
    for (const auto& c : kCases) {
      // Clearing sizeGiven makes the check for 1023 also prove that the fake was called in this
      // round.
      gConvert = ConvertFake();
      gConvert.answer = c.answer;
      EXPECT_EQ(ask(declaration, path), c.converted ? std::string(c.answer, 'q') : path) << declaration << " " << c.answer;
      EXPECT_EQ(gConvert.sizeGiven, 1023u);
    }
}

TEST_F(PathForms, FailedCreationsLeakNothing) {
  std::string longFolder = folder_.file("Long folder for failures");
  ASSERT_TRUE(CreateDirectoryA(longFolder.c_str(), nullptr));
  // Made outside the body, so the failures concern the conversions and not the creation of their
  // input.
  Owned item(host().folderItem(longFolder));
  forEachCreationFailure([&] {
    Owned a(host().call("folderitem", kShort, item));
    Owned b(host().call("folderitem", kLong, item));
  });
}

TEST_F(SystemQueries, GraphicsHandleIsItsDeviceContext) {
  using GraphicsGetter = void* (*)(void*);
  using DcGetter = HDC (*)(void*);
  auto graphicsOf = reinterpret_cast<GraphicsGetter>(host().resolve("pluginPictureGraphicsGetter"));
  auto dcOf = reinterpret_cast<DcGetter>(host().resolve("REALGraphicsDC"));
  ASSERT_TRUE(graphicsOf && dcOf);
  Owned picture(host().picture(8, 8));
  void* g = graphicsOf(picture);
  ASSERT_NE(g, nullptr);
  HDC dc = dcOf(g);
  EXPECT_NE(dc, nullptr);
  // An integer result is 32 bits wide, so the handle is compared by its low 32 bits.
  EXPECT_EQ(host().call("Graphics", "HandleZKR as integer", g).word, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(dc)));
  EXPECT_EQ(host().call("Graphics", "HandleZKR as integer", nullptr).integer(), 0);
}

// The taskbar, as the shell reports it, and as a made-up shell on a 1024 x 768 screen does.
struct BarFake {
  RECT  rect = {};
  BOOL  hasRect = TRUE;
  UINT  state = 0;
  std::vector<DWORD> messages;
  bool  sizeRight = true;
} gBar;
UINT_PTR WINAPI fakeAppBar(DWORD message, PAPPBARDATA data) {
  gBar.messages.push_back(message);
  // 36 is the size of APPBARDATA with 4-byte pointers. The flag is only ever cleared here, so one
  // wrong call stays visible until gBar is reset.
  if (data->cbSize != 36) gBar.sizeRight = false;
  if (message == ABM_GETTASKBARPOS) {
    if (gBar.hasRect) data->rc = gBar.rect;
    return gBar.hasRect;
  }
  return message == ABM_GETSTATE ? gBar.state : 0;
}

class TaskbarState : public SystemQueries {
 protected:
  int get(Object bar, const char* name) { return host().get(bar, name).integer(); }
};

TEST_F(TaskbarState, TheShellsOwnAnswer) {
  APPBARDATA data = {};
  data.cbSize = sizeof data;
  // Asked before the object is made, so the test expects the taskbar to stay put in between.
  // Without a position, the object must report zeros.
  BOOL has = SHAppBarMessage(ABM_GETTASKBARPOS, &data) != 0;
  UINT state = static_cast<UINT>(SHAppBarMessage(ABM_GETSTATE, &data));
  Owned bar(host().newInstance("WindowsTaskbarStateZKR"));
  ASSERT_TRUE(bar);
  EXPECT_EQ(get(bar, "Left"), has ? data.rc.left : 0);
  EXPECT_EQ(get(bar, "Bottom"), has ? data.rc.bottom : 0);
  EXPECT_EQ(host().get(bar, "AutoHide").boolean(), (state & ABS_AUTOHIDE) != 0);
  EXPECT_EQ(host().get(bar, "AlwaysOnTop").boolean(), (state & ABS_ALWAYSONTOP) != 0);
}

TEST_F(TaskbarState, TakenOnceAtCreation) {
  ASSERT_NE(patchImport("shell32.dll", "SHAppBarMessage", reinterpret_cast<void*>(fakeAppBar)), nullptr);
  const struct { const char* name; BOOL hasRect; UINT state; int left, top, right, bottom; bool autoHide, onTop; } kCases[] = {
    { "bottom of 1024 x 768, 30 high", TRUE, 0, 0, 738, 1024, 768, false, false },
    { "left edge, auto-hide", TRUE, ABS_AUTOHIDE, 0, 0, 60, 768, true, false },
    { "always on top", TRUE, ABS_ALWAYSONTOP, -2, 700, 1026, 770, false, true },
    { "both states and bits the plug-in ignores", TRUE, ABS_AUTOHIDE | ABS_ALWAYSONTOP | 0x10, 0, 0, 1, 1, true, true },
    { "no position reported", FALSE, ABS_ALWAYSONTOP, 0, 0, 0, 0, false, true },
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    gBar = BarFake();
    gBar.rect = {c.left, c.top, c.right, c.bottom};
    gBar.hasRect = c.hasRect;
    gBar.state = c.state;
    Owned bar(host().newInstance("WindowsTaskbarStateZKR"));
    ASSERT_TRUE(bar);
    // Checked before any property is read: creation alone sends exactly these two messages, in
    // this order.
    EXPECT_EQ(gBar.messages, (std::vector<DWORD>{ABM_GETTASKBARPOS, ABM_GETSTATE}));
    EXPECT_TRUE(gBar.sizeRight);
    EXPECT_EQ(get(bar, "Left"), c.left);
    EXPECT_EQ(get(bar, "Top"), c.top);
    EXPECT_EQ(get(bar, "Right"), c.right);
    EXPECT_EQ(get(bar, "Bottom"), c.bottom);
    EXPECT_EQ(get(bar, "Height"), c.bottom - c.top);
    EXPECT_EQ(get(bar, "Width"), c.right - c.left);
    EXPECT_EQ(host().get(bar, "AutoHide").boolean(), c.autoHide);
    EXPECT_EQ(host().get(bar, "AlwaysOnTop").boolean(), c.onTop);
    // No case has a top of 2, so a property that asked the shell again would be noticed.
    gBar.rect = {1, 2, 3, 4};
    EXPECT_EQ(get(bar, "Top"), c.top) << "the properties do not follow the taskbar";
  }
}

}  // namespace
