// WindowsShortCutZKR and WindowsInternetShortcutZKR: shell links and Internet shortcuts, written
// and read by the shell's own COM objects.
#include <windows.h>
#include <intshcut.h>
#include <objbase.h>
#include <shlobj.h>
#include <cstddef>
#include "frame/owners.h"
#include "frame/register.h"
#include "frame/text.h"
#include "windows/flags.h"
#include "windows/members.h"

namespace {
// The shell's identifiers, held here so nothing depends on an import library's copy.
constexpr GUID kClsidShellLink = {0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// This is the ANSI form of the interface, which matches the char texts and buffers used with it
// below.
constexpr GUID kIidShellLinkA = {0x000214EE, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// IPersistFile takes its file names as wide text even beside an ANSI link interface, which is why
// wideName exists.
constexpr GUID kIidPersistFile = {0x0000010B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr GUID kClsidInternetShortcut = {0xFBF23B40, 0xE3F0, 0x101B, {0x84, 0x88, 0x00, 0xAA, 0x00, 0x3E, 0x56, 0xF8}};
constexpr GUID kIidUniformResourceLocatorA = {0xFBF23B80, 0xE3F0, 0x101B, {0x84, 0x88, 0x00, 0xAA, 0x00, 0x3E, 0x56, 0xF8}};

// The size includes the terminator, so the longest text that fits has 259 units.
constexpr int kTextBuffer = 260;

// COM for the length of one operation. A thread already in another apartment model answers
// with an error: the operation goes on in that apartment and leaves it alone.
class ComScope {
 public:
  ComScope() noexcept : result_(CoInitialize(nullptr)) {}
  // A copy would call CoUninitialize a second time for one CoInitialize.
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  ~ComScope() {
    // S_FALSE means COM was already initialised on this thread, but that call still counts and has
    // to be balanced. An error did not count, so balancing it would end somebody else's use of
    // COM.
    if (result_ == S_OK || result_ == S_FALSE) CoUninitialize();
  }

 private:
  HRESULT result_;
};

template <typename I> ComRef<I> create(const GUID& cls, const GUID& iid) {
  void* p = nullptr;
  if (FAILED(CoCreateInstance(cls, nullptr, CLSCTX_INPROC_SERVER, iid, &p))) return ComRef<I>();
  return ComRef<I>(static_cast<I*>(p));
}
// A null source gives an empty result, so a failed create can be passed straight on and the caller
// tests everything once at the end.
template <typename I> ComRef<I> query(IUnknown* from, const GUID& iid) {
  void* p = nullptr;
  if (!from || FAILED(from->QueryInterface(iid, &p))) return ComRef<I>();
  return ComRef<I>(static_cast<I*>(p));
}

// The file name as the persistence interface takes it; false when it does not fit 260 units.
bool wideName(REALstring location, WCHAR (&wide)[kTextBuffer]) {
  CText text(location);
  if (!text.get()) return false;
  // The length -1 converts the terminator too, and the call returns 0 when the result does not
  // fit. A name of 259 units plus terminator passes; one of 260 fails instead of being cut short.
  return MultiByteToWideChar(CP_ACP, 0, text.get(), -1, wide, kTextBuffer) != 0;
}

// A text read back from the shell: a host string of the zero-terminated buffer, nil when empty.
REALstring readBack(char (&buffer)[kTextBuffer]) {
  // The length is found by searching for a zero, so the last unit is forced to one in case the
  // shell filled the whole buffer.
  buffer[kTextBuffer - 1] = '\0';
  return buildString(buffer, lstrlenA(buffer), kEncodingLatin1);
}

// TRUE makes the saved name the object's current file, and SaveCompleted then tells the object
// that the save is over. Both must succeed for the shortcut to count as written.
bool saveTo(IPersistFile* file, const WCHAR* name) {
  return SUCCEEDED(file->Save(name, TRUE)) && SUCCEEDED(file->SaveCompleted(name));
}

// --- WindowsShortCutZKR ---
struct ShortCutData {
  REALstring target;
  REALstring arguments;
  REALstring location;
  REALstring workingDirectory;
  int32_t    command;
  REALstring icon;
  int32_t    iconID;
  // Used only as the owner of what the shell may display while ResolveShortCut searches for a
  // moved target.
  REALobject parentWindow;
  REALstring description;
};
#if defined(_WIN32) && !defined(_WIN64)
// Nine fields of 4 bytes make 36. The check is limited to 32-bit builds because the pointers widen
// in 64-bit ones.
static_assert(sizeof(ShortCutData) == 36, "shortcut is 36 bytes");
static_assert(offsetof(ShortCutData, command) == 16 && offsetof(ShortCutData, parentWindow) == 28, "");
static_assert(offsetof(ShortCutData, description) == 32, "");
#endif

ShortCutData* shortCutData(REALobject self) { return instanceData<ShortCutData>(kWindowsShortCutZKR, self); }

// A shell link object and its persistence interface; either may be missing.
struct ShellLink {
  // link must stay declared before file: members are initialised in declaration order, and file is
  // queried from link.
  ComRef<IShellLinkA>  link;
  ComRef<IPersistFile> file;
  ShellLink()
      : link(create<IShellLinkA>(kClsidShellLink, kIidShellLinkA)),
        file(query<IPersistFile>(link.get(), kIidPersistFile)) {}
  explicit operator bool() const { return link && file; }
};

// Builds the link in memory from the properties and writes it to Location as the last step, so any
// earlier failure leaves a file already there untouched. The icon is not set here; AddShortCutIcon
// adds it to the saved file.
uint32_t WindowsShortCutZKR_CreateShortCut(REALobject self) {
  ShortCutData* d = shortCutData(self);
  if (!d->location) return 0;
  // Declared before the link object so that it is destroyed after it: the interfaces must be
  // released before COM is uninitialised.
  ComScope com;
  ShellLink s;
  if (!s) return 0;
  CText target(d->target), arguments(d->arguments), directory(d->workingDirectory);
  if (target.failed() || arguments.failed() || directory.failed()) return 0;
  if (FAILED(s.link.get()->SetPath(target.get())) || FAILED(s.link.get()->SetArguments(arguments.get())) ||
      FAILED(s.link.get()->SetWorkingDirectory(directory.get())) || FAILED(s.link.get()->SetShowCmd(d->command)))
    return 0;
  WCHAR name[kTextBuffer];
  if (!wideName(d->location, name)) return 0;
  return saveTo(s.file.get(), name) ? 1 : 0;
}

// Loads the existing shortcut, changes its icon and saves it under the same name, so the target
// and arguments in the file are kept. It fails if there is no file yet, hence CreateShortCut comes
// first.
uint32_t WindowsShortCutZKR_AddShortCutIcon(REALobject self) {
  ShortCutData* d = shortCutData(self);
  if (!d->location) return 0;
  ComScope com;
  ShellLink s;
  if (!s) return 0;
  WCHAR name[kTextBuffer];
  if (!wideName(d->location, name) || FAILED(s.file.get()->Load(name, STGM_READWRITE))) return 0;
  CText icon(d->icon);
  if (icon.failed() || FAILED(s.link.get()->SetIconLocation(icon.get(), d->iconID))) return 0;
  return saveTo(s.file.get(), name) ? 1 : 0;
}

// Reads the file at Location back into the properties. The results are cleared first, so a call
// that fails early leaves them empty rather than showing an earlier shortcut's values. Location
// and ParentWindow are inputs and stay, and Command is not changed.
uint32_t WindowsShortCutZKR_ResolveShortCut(REALobject self) {
  ShortCutData* d = shortCutData(self);
  unlockAndClear(d->target);
  unlockAndClear(d->arguments);
  unlockAndClear(d->icon);
  unlockAndClear(d->workingDirectory);
  unlockAndClear(d->description);
  d->iconID = 0;
  if (!d->location) return 0;
  ComScope com;
  ShellLink s;
  if (!s) return 0;
  WCHAR name[kTextBuffer];
  if (!wideName(d->location, name) || FAILED(s.file.get()->Load(name, STGM_READ))) return 0;
  // Without a parent window the owner is null, which Resolve accepts.
  HWND owner = d->parentWindow ? REALGetWindowHandle(d->parentWindow) : nullptr;
  if (FAILED(s.link.get()->Resolve(owner, SLR_ANY_MATCH))) return 0;

  // The target decides the answer; the other texts are read back whether it was found or not.
  char buffer[kTextBuffer] = {};
  // SLGP_SHORTPATH asks for the 8.3 form, so Target can differ from the text the shortcut was
  // created with: a folder "Program Files" may come back as "PROGRA~1".
  bool found = SUCCEEDED(s.link.get()->GetPath(buffer, kTextBuffer, nullptr, SLGP_SHORTPATH));
  if (found) d->target = readBack(buffer);
  // The buffer is shared by all the reads. Emptying it before each one keeps the previous text
  // from being taken for the next if a call succeeds without writing anything.
  buffer[0] = '\0';
  if (SUCCEEDED(s.link.get()->GetDescription(buffer, kTextBuffer))) d->description = readBack(buffer);
  buffer[0] = '\0';
  if (SUCCEEDED(s.link.get()->GetArguments(buffer, kTextBuffer))) d->arguments = readBack(buffer);
  buffer[0] = '\0';
  if (SUCCEEDED(s.link.get()->GetWorkingDirectory(buffer, kTextBuffer))) d->workingDirectory = readBack(buffer);
  buffer[0] = '\0';
  int index = 0;
  // The index goes through a local int and is stored only on success; otherwise IconID keeps the 0
  // set at the start.
  if (SUCCEEDED(s.link.get()->GetIconLocation(buffer, kTextBuffer, &index))) {
    d->icon = readBack(buffer);
    d->iconID = index;
  }
  return found ? 1 : 0;
}

// Serves both as the Close method and as the class's finalizer, so it can run twice for one
// instance; the fields must therefore be nil after the first run. With Location gone, the other
// methods return 0 until it is set again.
void WindowsShortCutZKR_Close(REALobject self) {
  ShortCutData* d = shortCutData(self);
  unlockAndClear(d->target);
  unlockAndClear(d->arguments);
  unlockAndClear(d->location);
  unlockAndClear(d->workingDirectory);
  unlockAndClear(d->icon);
  unlockAndClear(d->parentWindow);
  unlockAndClear(d->description);
}

// StandardAccessor reads and writes the field directly at the given offset, so the type string
// must agree with the field's C++ type.
#define SHORTCUT_PROPERTY(name, type, field) \
  { nullptr, name, type, kPropertyFlags, StandardAccessor, StandardAccessor, offsetof(ShortCutData, field), {} }
// The rows need not follow the order of ShortCutData, because each carries its own offset.
const PropertyDefinition kShortCutProperties[] = {
  SHORTCUT_PROPERTY("Location", "String", location),
  SHORTCUT_PROPERTY("Target", "String", target),
  SHORTCUT_PROPERTY("Arguments", "String", arguments),
  SHORTCUT_PROPERTY("WorkingDirectory", "String", workingDirectory),
  SHORTCUT_PROPERTY("Command", "Integer", command),
  SHORTCUT_PROPERTY("Icon", "String", icon),
  SHORTCUT_PROPERTY("IconID", "Integer", iconID),
  SHORTCUT_PROPERTY("Description", "String", description),
  SHORTCUT_PROPERTY("ParentWindow", "Window", parentWindow),
};
#undef SHORTCUT_PROPERTY

// Each function receives the instance as its first argument, which the declaration strings do not
// mention.
const MethodDefinition kShortCutMethods[] = {
  { fn(WindowsShortCutZKR_CreateShortCut), nullptr, "CreateShortCut as boolean", kMethodFlags },
  { fn(WindowsShortCutZKR_AddShortCutIcon), nullptr, "AddShortCutIcon as boolean", kMethodFlags },
  { fn(WindowsShortCutZKR_ResolveShortCut), nullptr, "ResolveShortCut as boolean", kMethodFlags },
  { fn(WindowsShortCutZKR_Close), nullptr, "Close", kMethodFlags },
};

// --- WindowsInternetShortcutZKR ---
struct InternetShortcutData {
  REALstring location;
  REALstring url;
  REALstring workingDirectory;
  int32_t    command;
  REALstring icon;
  int32_t    iconID;
};
#if defined(_WIN32) && !defined(_WIN64)
// Six fields of 4 bytes make 24; command follows three strings, at 3 * 4 = 12.
static_assert(sizeof(InternetShortcutData) == 24, "Internet shortcut is 24 bytes");
static_assert(offsetof(InternetShortcutData, command) == 12 && offsetof(InternetShortcutData, iconID) == 20, "");
#endif

InternetShortcutData* internetData(REALobject self) {
  return instanceData<InternetShortcutData>(kWindowsInternetShortcutZKR, self);
}

// The three interfaces of one InternetShortcut object; any may be missing.
struct InternetShortcut {
  // url must stay the first member: it creates the object, and the other two are queried from it.
  ComRef<IUniformResourceLocatorA> url;
  ComRef<IPersistFile>             file;
  ComRef<IShellLinkA>              link;
  InternetShortcut()
      : url(create<IUniformResourceLocatorA>(kClsidInternetShortcut, kIidUniformResourceLocatorA)),
        file(query<IPersistFile>(url.get(), kIidPersistFile)),
        link(query<IShellLinkA>(url.get(), kIidShellLinkA)) {}
  explicit operator bool() const { return url && file && link; }
};

// Works like CreateShortCut: everything is set in memory and saved last, so an earlier failure
// writes no file. The icon is again left to a separate method.
uint32_t WindowsInternetShortcutZKR_CreateInternetShortCut(REALobject self) {
  InternetShortcutData* d = internetData(self);
  if (!d->location) return 0;
  ComScope com;
  InternetShortcut s;
  if (!s) return 0;
  CText url(d->url), directory(d->workingDirectory);
  if (url.failed() || directory.failed()) return 0;
  // The flags of 0 ask for no guessing of a missing protocol, so the URL should carry its own
  // scheme. The working directory and show command go through the same object's shell link
  // interface.
  if (FAILED(s.url.get()->SetURL(url.get(), 0)) || FAILED(s.link.get()->SetWorkingDirectory(directory.get())) ||
      FAILED(s.link.get()->SetShowCmd(d->command)))
    return 0;
  WCHAR name[kTextBuffer];
  if (!wideName(d->location, name)) return 0;
  return saveTo(s.file.get(), name) ? 1 : 0;
}

uint32_t WindowsInternetShortcutZKR_AddInternetShortCutIcon(REALobject self) {
  InternetShortcutData* d = internetData(self);
  if (!d->location) return 0;
  ComScope com;
  InternetShortcut s;
  if (!s) return 0;
  WCHAR name[kTextBuffer];
  // Read access is enough for loading, because saveTo afterwards writes the file anew by name.
  if (!wideName(d->location, name) || FAILED(s.file.get()->Load(name, STGM_READ))) return 0;
  CText icon(d->icon);
  if (icon.failed() || FAILED(s.link.get()->SetIconLocation(icon.get(), d->iconID))) return 0;
  return saveTo(s.file.get(), name) ? 1 : 0;
}

// Also the class's finalizer, with the same need to bear a second run. Command and IconID hold no
// references and keep their values.
void WindowsInternetShortcutZKR_Close(REALobject self) {
  InternetShortcutData* d = internetData(self);
  unlockAndClear(d->location);
  unlockAndClear(d->url);
  unlockAndClear(d->workingDirectory);
  unlockAndClear(d->icon);
}

#define INTERNET_PROPERTY(name, type, field) \
  { nullptr, name, type, kPropertyFlags, StandardAccessor, StandardAccessor, offsetof(InternetShortcutData, field), {} }
// Command and IconID are the int32_t fields and so are declared Integer; the others are host
// strings.
const PropertyDefinition kInternetProperties[] = {
  INTERNET_PROPERTY("Location", "String", location),
  INTERNET_PROPERTY("URL", "String", url),
  INTERNET_PROPERTY("WorkingDirectory", "String", workingDirectory),
  INTERNET_PROPERTY("Command", "Integer", command),
  INTERNET_PROPERTY("Icon", "String", icon),
  INTERNET_PROPERTY("IconID", "Integer", iconID),
};
#undef INTERNET_PROPERTY

const MethodDefinition kInternetMethods[] = {
  { fn(WindowsInternetShortcutZKR_CreateInternetShortCut), nullptr, "CreateInternetShortCut as boolean", kMethodFlags },
  { fn(WindowsInternetShortcutZKR_AddInternetShortCutIcon), nullptr, "AddInternetShortCutIcon as boolean", kMethodFlags },
  { fn(WindowsInternetShortcutZKR_Close), nullptr, "Close", kMethodFlags },
};
}  // namespace

// Defined outside the unnamed namespace because registerPlugin and shortCutData refer to it by
// name. The host is given the size of ShortCutData for each instance, no constructor, and Close as
// finalizer.
ClassDefinition kWindowsShortCutZKR = {
  kRecordVersion, "WindowsShortCutZKR", nullptr, sizeof(ShortCutData), 0, nullptr, fn(WindowsShortCutZKR_Close),
  kShortCutProperties, countOf(kShortCutProperties), kShortCutMethods, countOf(kShortCutMethods), nullptr, 0, {},
  kClassFlags,
};

// The two null, 0 pairs differ in meaning from an empty table: this class has no superclass entry
// and no events, only properties and methods.
ClassDefinition kWindowsInternetShortcutZKR = {
  kRecordVersion, "WindowsInternetShortcutZKR", nullptr, sizeof(InternetShortcutData), 0, nullptr,
  fn(WindowsInternetShortcutZKR_Close), kInternetProperties, countOf(kInternetProperties), kInternetMethods,
  countOf(kInternetMethods), nullptr, 0, {}, kClassFlags,
};
