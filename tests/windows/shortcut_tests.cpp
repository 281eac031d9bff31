// Shell links and Internet shortcuts through Wine's own ShellLink and InternetShortcut objects,
// written to and read from real files in a temporary folder.
#include <objbase.h>
#include <intshcut.h>
#include <shlobj.h>
#include <cstring>
#include <thread>
#include "tests/windows/casemont.h"

using namespace casemont_testing;

namespace {

// Tests the two shortcut classes in two ways. The first tests let the plug-in work on real files
// and compare them with what the shell's own COM objects write and read through the helpers here,
// which do not go through the plug-in. The later ones redirect CoCreateInstance to a fake object
// that logs each call, can fail a chosen one and counts references, so that order, arguments and
// clean-up can be checked without a file. The fake's state is one global, which has to be reset
// before each operation under test.
constexpr const char* kShortCut = "WindowsShortCutZKR";
constexpr const char* kInternet = "WindowsInternetShortcutZKR";

// What the shell itself reads from a link file.
struct LinkFile {
  // This stays false when the object cannot be made or the file cannot be loaded. The numbers
  // start at -1 so that a value never read differs from a real icon index of 0.
  bool        loaded = false;
  std::string path, shortPath, arguments, directory, description, icon;
  int         iconIndex = -1, showCmd = -1;
};
// Creates a ShellLink object, loads the file through its IPersistFile side and copies out the
// fields through its IShellLinkA side. Any failure before the load succeeds returns the defaults.
LinkFile readLink(const std::string& file) {
  LinkFile f;
  CoInitialize(nullptr);
  IShellLinkA* link = nullptr;
  IPersistFile* persist = nullptr;
  // The order of the two conditions matters: the second uses the pointer that the first one fills
  // in.
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, reinterpret_cast<void**>(&link))) &&
      SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
    WCHAR name[MAX_PATH];
    // IPersistFile takes wide paths only. The length -1 makes the conversion include the
    // terminating zero.
    MultiByteToWideChar(CP_ACP, 0, file.c_str(), -1, name, MAX_PATH);
    if (SUCCEEDED(persist->Load(name, STGM_READ))) {
      f.loaded = true;
      // One buffer serves all the getters. It is emptied between them so that a getter which
      // writes nothing yields an empty text and not the answer of the one before.
      char b[MAX_PATH] = {};
      link->GetPath(b, MAX_PATH, nullptr, 0);
      f.path = b;
      *b = 0;
      link->GetPath(b, MAX_PATH, nullptr, SLGP_SHORTPATH);
      f.shortPath = b;
      *b = 0;
      link->GetArguments(b, MAX_PATH);
      f.arguments = b;
      *b = 0;
      link->GetWorkingDirectory(b, MAX_PATH);
      f.directory = b;
      *b = 0;
      link->GetDescription(b, MAX_PATH);
      f.description = b;
      *b = 0;
      link->GetIconLocation(b, MAX_PATH, &f.iconIndex);
      f.icon = b;
      link->GetShowCmd(&f.showCmd);
    }
  }
  // Both interfaces must be released before CoUninitialize, since the object's server may be
  // unloaded there. Either pointer can still be null when a step above failed.
  if (persist) persist->Release();
  if (link) link->Release();
  CoUninitialize();
  return f;
}

// A link written by the shell itself, for the reading side.
void writeLink(const std::string& file, const std::string& target, const char* description, const char* icon, int index) {
  CoInitialize(nullptr);
  IShellLinkA* link = nullptr;
  IPersistFile* persist = nullptr;
  CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, reinterpret_cast<void**>(&link));
  link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist));
  link->SetPath(target.c_str());
  link->SetArguments("--flag value");
  link->SetWorkingDirectory("C:\\windows");
  // A null description or icon is left unset, not written as an empty text, so the tests can make
  // a link that lacks the field altogether.
  if (description) link->SetDescription(description);
  if (icon) link->SetIconLocation(icon, index);
  WCHAR name[MAX_PATH];
  MultiByteToWideChar(CP_ACP, 0, file.c_str(), -1, name, MAX_PATH);
  // Saving is checked here because a link that was never written would make the tests of the
  // reading side fail for the wrong reason.
  EXPECT_TRUE(SUCCEEDED(persist->Save(name, TRUE)));
  persist->Release();
  link->Release();
  CoUninitialize();
}

// Creates the file, or empties an existing one, and writes the text without its terminating zero;
// by default the file stays empty. A failed assertion returns from this helper only, not from the
// test that called it.
void touch(const std::string& file, const char* bytes = "") {
  HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << file;
  DWORD done = 0;
  WriteFile(h, bytes, static_cast<DWORD>(strlen(bytes)), &done, nullptr);
  CloseHandle(h);
}

// The show command word of a link file's header, at byte 0x3C.
int headerShowCommand(const std::string& file) {
  HANDLE h = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return -1;
  // The buffer is 0x40 bytes, just enough for the field: it takes up bytes 0x3C to 0x3F, the last
  // four.
  uint8_t header[0x40] = {};
  DWORD done = 0;
  ReadFile(h, header, sizeof header, &done, nullptr);
  CloseHandle(h);
  // A file shorter than the header gives -1, as one that cannot be opened does, so zeros left in
  // the buffer are never taken for a show command.
  if (done < sizeof header) return -1;
  int32_t v;
  // The bytes are copied because the buffer is a byte array with no promise of alignment for an
  // int32_t.
  memcpy(&v, header + 0x3C, 4);
  return v;
}

class Shortcuts : public FreshCasemontTest {
 protected:
  Owned shortcut() { return Owned(host().newInstance(kShortCut)); }
  // The string made here is held only for the length of this call; its owner lets the reference go
  // on return, after the property has been set.
  void setText(Object o, const char* property, const std::string& text) {
    Owned s(host().string(text, refhost::kEncodingLatin1));
    host().set(o, property, s.get());
  }
  // Nil comes back as "(nil)", so a test can tell a property that was never filled or was cleared
  // from one holding an empty text.
  std::string text(Object o, const char* property) {
    Owned s(host().get(o, property));
    return s ? host().text(s) : "(nil)";
  }
  // For the operations that answer a boolean. Close answers nothing, so the tests call it through
  // the host directly.
  bool call(Object o, const char* declaration) { return host().call(kShortCut, declaration, o).boolean(); }
  TempFolder folder_;
};

TEST_F(Shortcuts, CreateWritesALinkTheShellReads) {
  std::string target = folder_.file("program.exe");
  touch(target);
  Owned s = shortcut();
  setText(s, "Location", folder_.file("made.lnk"));
  setText(s, "Target", target);
  setText(s, "Arguments", "-a \"b c\"");
  setText(s, "WorkingDirectory", folder_.path());
  host().set(s, "Command", 3);
  // Description, Icon and IconID are filled in on purpose although this operation does not use
  // them: the last two checks show that none of them reached the file.
  setText(s, "Description", "not written by CreateShortCut");
  setText(s, "Icon", "C:\\windows\\system32\\shell32.dll");
  host().set(s, "IconID", 4);
  EXPECT_TRUE(call(s, "CreateShortCut as boolean"));
  LinkFile f = readLink(folder_.file("made.lnk"));
  ASSERT_TRUE(f.loaded);
  EXPECT_EQ(f.path, target);
  EXPECT_EQ(f.arguments, "-a \"b c\"");
  // Path, arguments and folder are read back by a separate ShellLink object, so they must really
  // have been in the file.
  EXPECT_EQ(f.directory, folder_.path());
  // Wine writes the show command into the link's header but does not read it back on Load.
  EXPECT_EQ(headerShowCommand(folder_.file("made.lnk")), 3);
  EXPECT_EQ(f.description, "");
  EXPECT_EQ(f.icon, "");
}

// A nil property is handed to the shell as a null text; what the shell answers decides.
TEST_F(Shortcuts, NilPropertiesAreNullTexts) {
  std::string target = folder_.file("program.exe");
  touch(target);
  // Arguments is the only text the operation uses that stays nil here. The two objects further
  // down each start afresh, so the second lacks the working folder as well, and the third lacks
  // Target and Arguments.
  Owned s = shortcut();
  setText(s, "Location", folder_.file("plain.lnk"));
  setText(s, "Target", target);
  setText(s, "WorkingDirectory", "C:\\");
  EXPECT_TRUE(call(s, "CreateShortCut as boolean")) << "Wine takes null arguments";
  LinkFile f = readLink(folder_.file("plain.lnk"));
  EXPECT_TRUE(f.loaded);
  EXPECT_EQ(f.arguments, "");

  Owned noFolder = shortcut();
  setText(noFolder, "Location", folder_.file("nofolder.lnk"));
  setText(noFolder, "Target", target);
  EXPECT_TRUE(call(noFolder, "CreateShortCut as boolean")) << "Wine takes a null working folder";
  EXPECT_TRUE(readLink(folder_.file("nofolder.lnk")).loaded);
  // Wine's ShellLink refuses a null target: nothing is saved.
  Owned noTarget = shortcut();
  setText(noTarget, "Location", folder_.file("notarget.lnk"));
  setText(noTarget, "WorkingDirectory", "C:\\");
  EXPECT_FALSE(call(noTarget, "CreateShortCut as boolean"));
  // The refusal has to come before the save, so there must be no half-filled link left behind.
  EXPECT_FALSE(fileExists(folder_.file("notarget.lnk")));
}

TEST_F(Shortcuts, LocationNilOrTooLongTouchesNoFile) {
  std::string target = folder_.file("program.exe");
  touch(target);
  // The length comes to 305 whatever the folder: its path, one backslash, 300 less the path's
  // length in x, and four for ".lnk". With a path of 40 that is 40 + 1 + 260 + 4. This is beyond
  // MAX_PATH, which is 260.
  std::string tooLong = folder_.path() + "\\" + std::string(300 - folder_.path().size(), 'x') + ".lnk";
  for (const char* op : {"CreateShortCut as boolean", "AddShortCutIcon as boolean", "ResolveShortCut as boolean"}) {
    SCOPED_TRACE(op);
    Owned s = shortcut();
    // Target and folder are valid, which leaves Location as the only reason for the operations to
    // answer false.
    setText(s, "Target", target);
    setText(s, "WorkingDirectory", "C:\\");
    // Location has not been set yet, so this is the nil case; the same object then goes on to the
    // case of the overlong path.
    EXPECT_FALSE(call(s, op));
    setText(s, "Location", tooLong);
    EXPECT_FALSE(call(s, op));
  }
  WIN32_FIND_DATAA e;
  HANDLE h = FindFirstFileA((folder_.path() + "\\*.lnk").c_str(), &e);
  // FindFirstFileA gives INVALID_HANDLE_VALUE when nothing matches. The search covers all six
  // calls above at once.
  EXPECT_EQ(h, INVALID_HANDLE_VALUE) << "no link was written";
  if (h != INVALID_HANDLE_VALUE) FindClose(h);
}

TEST_F(Shortcuts, AddIconToAnExistingLink) {
  std::string target = folder_.file("program.exe");
  touch(target);
  std::string link = folder_.file("icon.lnk");
  // The link starts with a description but no icon, so the checks can tell what the operation
  // added from what it had to preserve.
  writeLink(link, target, "kept", nullptr, 0);
  Owned s = shortcut();
  setText(s, "Location", link);
  setText(s, "Icon", "C:\\windows\\system32\\shell32.dll");
  host().set(s, "IconID", 7);
  EXPECT_TRUE(call(s, "AddShortCutIcon as boolean"));
  LinkFile f = readLink(link);
  EXPECT_EQ(f.icon, "C:\\windows\\system32\\shell32.dll");
  EXPECT_EQ(f.iconIndex, 7);
  // Target and description survive only if the link is loaded before the icon is set and the file
  // saved again; saving a new object would lose them.
  EXPECT_EQ(f.path, target);
  EXPECT_EQ(f.description, "kept");

  Owned missing = shortcut();
  setText(missing, "Location", folder_.file("missing.lnk"));
  setText(missing, "Icon", "C:\\windows\\system32\\shell32.dll");
  // An icon can be added only to a link that exists. The operation must fail on loading and must
  // not create the file by saving.
  EXPECT_FALSE(call(missing, "AddShortCutIcon as boolean"));
  EXPECT_FALSE(fileExists(folder_.file("missing.lnk")));
}

// Wine ignores SLGP_SHORTPATH and answers the long form; Target is whatever the shell gives
// for that flag, here compared with the shell's own answer.
TEST_F(Shortcuts, ResolveReadsEverythingBack) {
  // Folder and file both have long names with spaces, so a short form would differ from the long
  // one wherever the system supplies it.
  std::string longFolder = folder_.file("Folder With A Long Name");
  ASSERT_TRUE(CreateDirectoryA(longFolder.c_str(), nullptr));
  std::string target = longFolder + "\\the program.exe";
  touch(target);
  std::string link = folder_.file("read.lnk");
  writeLink(link, target, "a description", "C:\\windows\\system32\\shell32.dll", 12);
  // Read before the plug-in touches the file, as the yardstick for Target.
  LinkFile shell = readLink(link);
  Owned window(host().window());
  Owned s = shortcut();
  setText(s, "Location", link);
  // A value already in place shows that resolving replaces the property and does not just fill an
  // empty one.
  setText(s, "Target", "old target");
  host().set(s, "ParentWindow", window.get());
  EXPECT_TRUE(call(s, "ResolveShortCut as boolean"));
  EXPECT_EQ(text(s, "Target"), shell.shortPath);
  EXPECT_EQ(text(s, "Description"), "a description");
  EXPECT_EQ(text(s, "Arguments"), "--flag value");
  EXPECT_EQ(text(s, "WorkingDirectory"), "C:\\windows");
  EXPECT_EQ(text(s, "Icon"), "C:\\windows\\system32\\shell32.dll");
  EXPECT_EQ(host().get(s, "IconID").integer(), 12);
  Owned t(host().get(s, "Target"));
  EXPECT_EQ(host().encoding(t), refhost::kEncodingLatin1);
  // One reference is held by this test's variable and the other by the ParentWindow property.
  // After Close only the first is left.
  EXPECT_EQ(host().refs(window), 2);
  host().call(kShortCut, "Close", s);
  EXPECT_EQ(host().refs(window), 1) << "Close lets the window go";
  EXPECT_EQ(text(s, "Location"), "(nil)");
  // Close runs again on the emptied object: it has to cope with fields already cleared, as the
  // destructor is the same function and runs after an explicit Close.
  host().call(kShortCut, "Close", s);
}

TEST_F(Shortcuts, ResolveWithoutDescriptionAndOfAFileThatIsNoLink) {
  std::string target = folder_.file("program.exe");
  touch(target);
  writeLink(folder_.file("bare.lnk"), target, nullptr, nullptr, 0);
  Owned s = shortcut();
  setText(s, "Location", folder_.file("bare.lnk"));
  EXPECT_TRUE(call(s, "ResolveShortCut as boolean"));
  // A link without a description gives nil, not an empty string.
  EXPECT_EQ(text(s, "Description"), "(nil)");
  // Resolving gives a link without an icon of its own its target's, on Wine at least.
  std::string icon = text(s, "Icon");
  EXPECT_TRUE(icon == "(nil)" || icon == target) << icon;
  EXPECT_EQ(host().get(s, "IconID").integer(), 0);

  touch(folder_.file("text.lnk"), "this is no shell link");
  // Two ways to fail: a file that exists but is not a link, and no file at all. The loop fills
  // every property anew because the round before is expected to have cleared them.
  for (const std::string& location : {folder_.file("text.lnk"), folder_.file("absent.lnk")}) {
    SCOPED_TRACE(location);
    setText(s, "Location", location);
    setText(s, "Target", "t");
    setText(s, "Arguments", "a");
    setText(s, "Icon", "i");
    setText(s, "WorkingDirectory", "w");
    setText(s, "Description", "d");
    host().set(s, "IconID", 5);
    EXPECT_FALSE(call(s, "ResolveShortCut as boolean"));
    // A failed resolve leaves no old values that could pass for the link's own. Location is the
    // input and stays, so the caller can still see which file was meant.
    for (const char* p : {"Target", "Arguments", "Icon", "WorkingDirectory", "Description"}) EXPECT_EQ(text(s, p), "(nil)") << p;
    EXPECT_EQ(host().get(s, "IconID").integer(), 0);
    EXPECT_EQ(text(s, "Location"), location);
  }
  EXPECT_FALSE(fileExists(folder_.file("absent.lnk")));
}

// A thread already in the multithreaded apartment keeps it: the operation runs there and
// does not undo an initialisation it did not make.
TEST_F(Shortcuts, WorksInAnotherApartment) {
  std::string target = folder_.file("program.exe");
  touch(target);
  Owned s = shortcut();
  setText(s, "Location", folder_.file("mta.lnk"));
  setText(s, "Target", target);
  setText(s, "WorkingDirectory", "C:\\");
  bool made = false;
  std::thread worker([&] {
    // CoInitialize on a multithreaded thread fails with RPC_E_CHANGED_MODE and adds nothing to the
    // thread's count, so it must not be matched by a CoUninitialize.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    made = call(s, "CreateShortCut as boolean");
    APTTYPE type;
    APTTYPEQUALIFIER qualifier;
    // Asked after the operation and before the thread's own CoUninitialize: one uninitialisation
    // too many inside the plug-in would already have closed COM here, and the call would not
    // answer S_OK.
    EXPECT_EQ(CoGetApartmentType(&type, &qualifier), S_OK) << "the thread's own COM is still there";
    CoUninitialize();
  });
  // The join makes the worker's write to made visible here and keeps the captured locals alive for
  // as long as the thread uses them.
  worker.join();
  EXPECT_TRUE(made);
  EXPECT_TRUE(readLink(folder_.file("mta.lnk")).loaded);
}

// --- Internet shortcuts ---

bool winesInternetShortcutOffersShellLink() {
  // Asks the installed object itself, so the test below holds both where the interface exists and
  // where it does not. An object that cannot be created counts as not offering it.
  CoInitialize(nullptr);
  IUnknown* u = nullptr;
  IUnknown* link = nullptr;
  CoCreateInstance(CLSID_InternetShortcut, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&u));
  bool has = u && SUCCEEDED(u->QueryInterface(IID_IShellLinkA, reinterpret_cast<void**>(&link)));
  if (link) link->Release();
  if (u) u->Release();
  CoUninitialize();
  return has;
}

class InternetShortcuts : public Shortcuts {
 protected:
  Owned internet() { return Owned(host().newInstance(kInternet)); }
  // The inherited call() passes the shell link class name, so this class needs its own way to the
  // Internet shortcut methods.
  bool icall(Object o, const char* declaration) { return host().call(kInternet, declaration, o).boolean(); }
};

// Both operations set the working folder, show command or icon through the object's
// IShellLinkA, which Wine's InternetShortcut object does not offer: there they answer false
// and write nothing. Where the object has it, the file must hold the URL.
TEST_F(InternetShortcuts, OnWinesObject) {
  bool offers = winesInternetShortcutOffersShellLink();
  Owned u = internet();
  std::string file = folder_.file("site.url");
  setText(u, "Location", file);
  setText(u, "URL", "http://example.com/page");
  setText(u, "WorkingDirectory", "C:\\");
  host().set(u, "Command", 1);
  // One flag decides both the answer and the file: false must go with no file, true with a file.
  EXPECT_EQ(icall(u, "CreateInternetShortCut as boolean"), offers);
  EXPECT_EQ(fileExists(file), offers);
  // Puts a known file in place whether or not the creation succeeded, so the icon operation starts
  // from the same contents in either case.
  touch(file, "[InternetShortcut]\r\nURL=http://example.com/kept\r\n");
  setText(u, "Icon", "C:\\windows\\system32\\shell32.dll");
  host().set(u, "IconID", 2);
  EXPECT_EQ(icall(u, "AddInternetShortCutIcon as boolean"), offers);
  char url[256] = {};
  // A .url file has the form of an INI file, so the profile functions can read the entry back. If
  // it were lost, the empty default would show up in the comparison.
  GetPrivateProfileStringA("InternetShortcut", "URL", "", url, sizeof url, file.c_str());
  EXPECT_STREQ(url, "http://example.com/kept") << "the URL stays";
  Owned none = internet();
  EXPECT_FALSE(icall(none, "CreateInternetShortCut as boolean")) << "nil Location";
  EXPECT_FALSE(icall(none, "AddInternetShortCutIcon as boolean"));
  host().call(kInternet, "Close", u);
  host().call(kInternet, "Close", u);
  EXPECT_EQ(text(u, "URL"), "(nil)");
}

// The order and arguments of the calls, and every reference given back, against an
// InternetShortcut object of the test's making that does offer all three interfaces.
struct FakeLog {
  // Each entry is the method's name followed by its arguments, separated by spaces; the tests rely
  // on the name being the first word.
  std::vector<std::string> calls;
  // Matched as a prefix of the logged text. Empty means that no call fails.
  std::string failing;  // the call that answers E_FAIL
  bool        noShellLink = false;
  bool        shellLinkToo = false;  // ShellLink objects are the fake too
  // One count for all three interfaces together. Zero after an operation means that every
  // reference handed out has come back, and a negative count would show one release too many.
  LONG        refs = 0;
} gFake;

std::string narrow(LPCOLESTR w) {
  char b[MAX_PATH] = {};
  WideCharToMultiByte(CP_ACP, 0, w, -1, b, MAX_PATH, nullptr, nullptr);
  return b;
}
// The call is recorded before its answer is chosen, so a failing call is itself the last entry of
// an operation that stops there.
HRESULT logged(const std::string& call) {
  gFake.calls.push_back(call);
  // The empty text must be ruled out because it is a prefix of every call. "Save" is also a prefix
  // of "SaveCompleted", which does no harm: the operation has already ended at Save.
  return call.compare(0, gFake.failing.size(), gFake.failing) == 0 && !gFake.failing.empty() ? E_FAIL : S_OK;
}

class FakeShortcut;
// The IUnknown part shared by the fake's three interfaces. QueryInterface goes to the owner, so
// each face can lead to the others. Release deletes nothing at zero, because the faces are members
// of a global object.
template <typename Base> struct Face : Base {
  FakeShortcut* owner;
  explicit Face(FakeShortcut* o) : owner(o) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&gFake.refs); }
  ULONG STDMETHODCALLTYPE Release() override { return InterlockedDecrement(&gFake.refs); }
};
struct FakeUrl : Face<IUniformResourceLocatorA> {
  using Face::Face;
  HRESULT STDMETHODCALLTYPE SetURL(LPCSTR url, DWORD flags) override {
    // A null pointer is logged as "(null)", so it cannot be mistaken for an empty text; the shell
    // link test relies on this for its nil Arguments.
    return logged("SetURL " + std::string(url ? url : "(null)") + " " + std::to_string(flags));
  }
  HRESULT STDMETHODCALLTYPE GetURL(LPSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE InvokeCommand(PURLINVOKECOMMANDINFOA) override { return E_NOTIMPL; }
};
struct FakeFile : Face<IPersistFile> {
  using Face::Face;
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsDirty() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Load(LPCOLESTR name, DWORD mode) override {
    return logged("Load " + narrow(name) + " " + std::to_string(mode));
  }
  HRESULT STDMETHODCALLTYPE Save(LPCOLESTR name, BOOL remember) override {
    return logged("Save " + narrow(name) + " " + std::to_string(remember));
  }
  HRESULT STDMETHODCALLTYPE SaveCompleted(LPCOLESTR name) override { return logged("SaveCompleted " + narrow(name)); }
  HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR*) override { return E_NOTIMPL; }
};
// On failure the buffer stays as the caller left it, so the caller sees only the error code. On
// success lstrcpynA cuts the text to the given size, terminator included.
HRESULT answerText(const std::string& call, LPSTR buffer, int size, const char* text) {
  HRESULT r = logged(call);
  if (SUCCEEDED(r)) lstrcpynA(buffer, text, size);
  return r;
}
struct FakeLink : Face<IShellLinkA> {
  using Face::Face;
  HRESULT STDMETHODCALLTYPE GetPath(LPSTR b, int n, WIN32_FIND_DATAA*, DWORD flags) override {
    // Buffer size and flags go into the log, so "GetPath 260 1" proves that MAX_PATH and
    // SLGP_SHORTPATH were passed.
    return answerText("GetPath " + std::to_string(n) + " " + std::to_string(flags), b, n, "C:\\PROGRA~1\\T.EXE");
  }
  HRESULT STDMETHODCALLTYPE GetIDList(PIDLIST_ABSOLUTE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetIDList(PCIDLIST_ABSOLUTE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDescription(LPSTR b, int n) override { return answerText("GetDescription", b, n, "desc"); }
  HRESULT STDMETHODCALLTYPE SetDescription(LPCSTR) override { return logged("SetDescription"); }
  HRESULT STDMETHODCALLTYPE GetWorkingDirectory(LPSTR b, int n) override {
    return answerText("GetWorkingDirectory", b, n, "C:\\W");
  }
  HRESULT STDMETHODCALLTYPE SetWorkingDirectory(LPCSTR d) override {
    return logged("SetWorkingDirectory " + std::string(d ? d : "(null)"));
  }
  HRESULT STDMETHODCALLTYPE GetArguments(LPSTR b, int n) override { return answerText("GetArguments", b, n, "-x"); }
  HRESULT STDMETHODCALLTYPE SetArguments(LPCSTR a) override { return logged("SetArguments " + std::string(a ? a : "(null)")); }
  HRESULT STDMETHODCALLTYPE GetHotkey(WORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetHotkey(WORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetShowCmd(int*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetShowCmd(int c) override { return logged("SetShowCmd " + std::to_string(c)); }
  HRESULT STDMETHODCALLTYPE GetIconLocation(LPSTR b, int n, int* index) override {
    HRESULT r = answerText("GetIconLocation", b, n, "C:\\I.DLL");
    // The index is set on success only, as the text is, so a failed call leaves both outputs
    // alone.
    if (SUCCEEDED(r)) *index = 9;
    return r;
  }
  HRESULT STDMETHODCALLTYPE SetIconLocation(LPCSTR icon, int index) override {
    return logged("SetIconLocation " + std::string(icon ? icon : "(null)") + " " + std::to_string(index));
  }
  HRESULT STDMETHODCALLTYPE SetRelativePath(LPCSTR, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Resolve(HWND w, DWORD flags) override {
    // A window handle differs from run to run, so the log says only whether there was one.
    return logged(std::string("Resolve ") + (w ? "window " : "none ") + std::to_string(flags));
  }
  HRESULT STDMETHODCALLTYPE SetPath(LPCSTR p) override { return logged("SetPath " + std::string(p ? p : "(null)")); }
};
class FakeShortcut {
 public:
  FakeUrl  url{this};
  FakeFile file{this};
  FakeLink link{this};
  // Answers for all three faces. IUnknown is always given as the url face, since COM asks that an
  // object have a single identity pointer. A successful answer adds the reference its caller must
  // release; a refusal sets the output to null and counts nothing.
  HRESULT query(REFIID iid, void** out) {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IUniformResourceLocatorA)) *out = &url;
    else if (IsEqualIID(iid, IID_IPersistFile)) *out = &file;
    else if (IsEqualIID(iid, IID_IShellLinkA) && !gFake.noShellLink) *out = &link;
    else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    InterlockedIncrement(&gFake.refs);
    return S_OK;
  }
} gFakeObject;
// Defined only here because the body needs the complete FakeShortcut, which in turn contains the
// faces as members.
template <typename Base> HRESULT Face<Base>::QueryInterface(REFIID iid, void** out) { return owner->query(iid, out); }

decltype(&CoCreateInstance) gRealCoCreateInstance = nullptr;
HRESULT WINAPI fakeCoCreateInstance(REFCLSID cls, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* out) {
  // Other classes go to the real function, and so does ShellLink unless a test asks for the fake.
  if (IsEqualCLSID(cls, CLSID_InternetShortcut) || (gFake.shellLinkToo && IsEqualCLSID(cls, CLSID_ShellLink))) {
    // Logged before the interface is asked for, so "create" appears even if that request is
    // refused. The number is the class context; 1 is CLSCTX_INPROC_SERVER.
    gFake.calls.push_back("create " + std::to_string(context) + (outer ? " with outer" : ""));
    return gFakeObject.query(iid, out);
  }
  return gRealCoCreateInstance(cls, outer, context, iid, out);
}

TEST_F(InternetShortcuts, CallsInOrderEveryReferenceReleased) {
  // The replaced pointer is kept because the fake passes other classes on to it.
  gRealCoCreateInstance = reinterpret_cast<decltype(&CoCreateInstance)>(
      patchImport("ole32.dll", "CoCreateInstance", reinterpret_cast<void*>(fakeCoCreateInstance)));
  ASSERT_NE(gRealCoCreateInstance, nullptr);
  Owned u = internet();
  // These paths need not exist: the fake only logs Load and Save.
  setText(u, "Location", "C:\\x\\site.url");
  setText(u, "URL", "http://example.com/");
  setText(u, "WorkingDirectory", "C:\\w");
  host().set(u, "Command", 7);
  setText(u, "Icon", "C:\\icons.dll");
  host().set(u, "IconID", 3);
  const std::vector<std::string> createCalls = {
    "create 1", "SetURL http://example.com/ 0", "SetWorkingDirectory C:\\w", "SetShowCmd 7",
    "Save C:\\x\\site.url 1", "SaveCompleted C:\\x\\site.url",
  };
  const std::vector<std::string> iconCalls = {
    "create 1", "Load C:\\x\\site.url 0", "SetIconLocation C:\\icons.dll 3", "Save C:\\x\\site.url 1",
    "SaveCompleted C:\\x\\site.url",
  };
  const struct { const char* op; const std::vector<std::string>* calls; } kOps[] = {
    { "CreateInternetShortCut as boolean", &createCalls },
    { "AddInternetShortCutIcon as boolean", &iconCalls },
  };
  for (const auto& op : kOps) {
    SCOPED_TRACE(op.op);
    // A new log also sets the reference count back to zero and drops any chosen failure, so each
    // round is judged alone.
    gFake = FakeLog();
    EXPECT_TRUE(icall(u, op.op));
    EXPECT_EQ(gFake.calls, *op.calls);
    EXPECT_EQ(gFake.refs, 0);
    // A failing call ends the operation there, with false.
    for (size_t i = 1; i < op.calls->size(); ++i) {
      gFake = FakeLog();
      gFake.failing = (*op.calls)[i].substr(0, (*op.calls)[i].find(' '));
      EXPECT_FALSE(icall(u, op.op)) << gFake.failing;
      // Everything up to and including the failing call: for i = 2 these are the first three
      // entries.
      std::vector<std::string> upTo(op.calls->begin(), op.calls->begin() + static_cast<long>(i) + 1);
      EXPECT_EQ(gFake.calls, upTo) << gFake.failing;
      EXPECT_EQ(gFake.refs, 0) << gFake.failing;
    }
    gFake = FakeLog();
    gFake.noShellLink = true;
    EXPECT_FALSE(icall(u, op.op));
    // Only the creation is logged, so the missing interface must be noticed before any setter or
    // Load is called.
    EXPECT_EQ(gFake.calls, std::vector<std::string>{"create 1"});
    EXPECT_EQ(gFake.refs, 0);
  }
}

// The same for shell links: every call in its order, a failure ending the operation, and the
// texts read back whether or not the target was found.
TEST_F(Shortcuts, ShellLinkCallsInOrderEveryReferenceReleased) {
  gRealCoCreateInstance = reinterpret_cast<decltype(&CoCreateInstance)>(
      patchImport("ole32.dll", "CoCreateInstance", reinterpret_cast<void*>(fakeCoCreateInstance)));
  ASSERT_NE(gRealCoCreateInstance, nullptr);
  Owned window(host().window());
  Owned s = shortcut();
  setText(s, "Location", "C:\\x\\made.lnk");
  setText(s, "Target", "C:\\t.exe");
  setText(s, "WorkingDirectory", "C:\\w");
  host().set(s, "Command", 7);
  setText(s, "Icon", "C:\\icons.dll");
  host().set(s, "IconID", 3);
  host().set(s, "ParentWindow", window.get());
  // Arguments was left nil above and must reach the shell as a null pointer.
  const std::vector<std::string> createCalls = {
    "create 1", "SetPath C:\\t.exe", "SetArguments (null)", "SetWorkingDirectory C:\\w", "SetShowCmd 7",
    "Save C:\\x\\made.lnk 1", "SaveCompleted C:\\x\\made.lnk",
  };
  // Load gets 2, STGM_READWRITE, as the file is saved again afterwards. Resolving, further down,
  // loads with 0, STGM_READ.
  const std::vector<std::string> iconCalls = {
    "create 1", "Load C:\\x\\made.lnk 2", "SetIconLocation C:\\icons.dll 3", "Save C:\\x\\made.lnk 1",
    "SaveCompleted C:\\x\\made.lnk",
  };
  const struct { const char* op; const std::vector<std::string>* calls; } kOps[] = {
    { "CreateShortCut as boolean", &createCalls }, { "AddShortCutIcon as boolean", &iconCalls },
  };
  for (const auto& op : kOps) {
    SCOPED_TRACE(op.op);
    gFake = FakeLog();
    gFake.shellLinkToo = true;
    EXPECT_TRUE(call(s, op.op));
    EXPECT_EQ(gFake.calls, *op.calls);
    EXPECT_EQ(gFake.refs, 0);
    for (size_t i = 1; i < op.calls->size(); ++i) {
      gFake = FakeLog();
      // This has to follow the reset, which turns the switch off; without it the real ShellLink
      // would be created and the log would stay empty.
      gFake.shellLinkToo = true;
      gFake.failing = (*op.calls)[i].substr(0, (*op.calls)[i].find(' '));
      EXPECT_FALSE(call(s, op.op)) << gFake.failing;
      std::vector<std::string> upTo(op.calls->begin(), op.calls->begin() + static_cast<long>(i) + 1);
      EXPECT_EQ(gFake.calls, upTo) << gFake.failing;
      EXPECT_EQ(gFake.refs, 0) << gFake.failing;
    }
  }

  const std::vector<std::string> resolveCalls = {
    "create 1", "Load C:\\x\\made.lnk 0", "Resolve window 2", "GetPath 260 1", "GetDescription", "GetArguments",
    "GetWorkingDirectory", "GetIconLocation",
  };
  // Each row names the failing call, the answer, how many entries of the full list must appear,
  // and two properties afterwards. Load and Resolve end the operation, after 2 and 3 calls.
  // GetPath makes the answer false, yet the remaining texts are still read. A failing
  // GetDescription costs only the description, and the answer stays true.
  const struct { const char* failing; bool want; size_t calls; const char* target; const char* description; } kResolve[] = {
    { "", true, resolveCalls.size(), "C:\\PROGRA~1\\T.EXE", "desc" },
    { "Load", false, 2, "(nil)", "(nil)" },
    { "Resolve", false, 3, "(nil)", "(nil)" },
    { "GetPath", false, resolveCalls.size(), "(nil)", "desc" },
    { "GetDescription", true, resolveCalls.size(), "C:\\PROGRA~1\\T.EXE", "(nil)" },
  };
  for (const auto& r : kResolve) {
    SCOPED_TRACE(r.failing);
    gFake = FakeLog();
    gFake.shellLinkToo = true;
    gFake.failing = r.failing;
    // All rows use the same object, so the nil values expected after Load fails also show that the
    // texts of the successful row before it were cleared.
    EXPECT_EQ(call(s, "ResolveShortCut as boolean"), r.want);
    EXPECT_EQ(gFake.calls, std::vector<std::string>(resolveCalls.begin(), resolveCalls.begin() + static_cast<long>(r.calls)));
    EXPECT_EQ(gFake.refs, 0);
    EXPECT_EQ(text(s, "Target"), r.target);
    EXPECT_EQ(text(s, "Description"), r.description);
    // Only the rows with the full eight calls got as far as the getters, so only they expect the
    // fake's texts and its icon index of 9.
    bool readBack = r.calls == resolveCalls.size();
    EXPECT_EQ(text(s, "Arguments"), readBack ? "-x" : "(nil)");
    EXPECT_EQ(text(s, "WorkingDirectory"), readBack ? "C:\\W" : "(nil)");
    EXPECT_EQ(text(s, "Icon"), readBack ? "C:\\I.DLL" : "(nil)");
    EXPECT_EQ(host().get(s, "IconID").integer(), readBack ? 9 : 0);
  }
}

}  // namespace
