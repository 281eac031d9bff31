// WindowsSystemTrayZKR: the record the shell is sent, icons from pictures and from files, and
// the hook on a real host window raising the mouse events and passing every message on.
#include <cstdio>
#include <cstring>
#include "tests/windows/casemont.h"
#include "tests/windows/events_fixture.h"

using namespace casemont_events;

namespace {

// The same class name is used to look up the registration, to create instances, to call methods
// and to find the instance data, so every helper below depends on it.
const char* const kTray = "WindowsSystemTrayZKR";
const char* const kAdd = "Add as boolean";
const char* const kModify = "Modify as boolean";
const char* const kRemove = "Remove as boolean";
const char* const kInstall = "InstallEvent(w as window) as boolean";
const char* const kRemoveEvent = "RemoveEvent";
const char* const kClose = "Close";
// 21332 in decimal, which is how it appears in the literal log lines of the hook test. The plug-in
// puts this number in the record, and the hook listens for it.
constexpr UINT kTrayMessage = 0x5354;

// The order carries meaning: entry k belongs to mouse message 0x200 + k, so entry 1 is
// WM_LBUTTONDOWN (0x201) and entry 9 is WM_MBUTTONDBLCLK (0x209). The registration test expects
// the same order from the class.
const char* const kMouseEvents[10] = {
  "MouseMove(id as integer)", "MouseLeftButtonDown(id as integer)", "MouseLeftButtonUp(id as integer)",
  "MouseLeftButtonDoubleClick(id as integer)", "MouseRightButtonDown(id as integer)",
  "MouseRightButtonUp(id as integer)", "MouseRightButtonDoubleClick(id as integer)",
  "MouseMiddleButtonDown(id as integer)", "MouseMiddleButtonUp(id as integer)",
  "MouseMiddleButtonDoubleClick(id as integer)",
};

using Log = std::vector<std::string>;
// Gives the fixture's own log by reference, so a test can clear it between steps.
Log& events() { return Casemont::log(); }

Value call(Object o, const char* decl, const std::vector<Value>& args = {}) { return host().call(kTray, decl, o, args); }

// What the plug-in sent the shell, as the shell would read it during the call.
struct Sent {
  // The values are copied out while the shell call is still running, because the record and its
  // icon belong to the caller and need not outlive the call.
  DWORD       action, size;
  HWND        window;
  UINT        id, flags, message;
  bool        hasIcon;
  int         iconWidth;  // of the icon's mask bitmap
  std::string tip;
  bool        tipEndsInZero;
};
std::vector<Sent> gSent;
// What the fake answers to every action. Tests set it to FALSE to see the plug-in hand the refusal
// back, and SetUp puts it back to TRUE.
BOOL              gShellAnswer = TRUE;

// The 88-byte record's fields, read by offset.
BOOL WINAPI fakeNotifyIcon(DWORD action, NOTIFYICONDATAA* record) {
  // Handles are read as 4 bytes, so these offsets hold in a 32-bit process. Six 4-byte fields take
  // up 24 bytes, and a 64-byte tip from offset 24 brings the record to 88.
  const uint8_t* r = reinterpret_cast<const uint8_t*>(record);
  Sent s = {};
  s.action = action;
  std::memcpy(&s.size, r, 4);
  std::memcpy(&s.window, r + 4, 4);
  std::memcpy(&s.id, r + 8, 4);
  std::memcpy(&s.flags, r + 12, 4);
  std::memcpy(&s.message, r + 16, 4);
  HICON icon;
  std::memcpy(&icon, r + 20, 4);
  ICONINFO info = {};
  // GetIconInfo fails on a handle that is no icon, so hasIcon means the icon was still alive when
  // the shell would have read it, not just that the field was non-zero.
  if (icon && GetIconInfo(icon, &info)) {
    s.hasIcon = true;
    BITMAP b = {};
    GetObjectA(info.hbmMask, sizeof b, &b);
    s.iconWidth = b.bmWidth;
    // GetIconInfo makes new bitmaps that the caller owns, so they are deleted here. A black and
    // white icon has no colour bitmap, hence the test on the next line.
    DeleteObject(info.hbmMask);
    if (info.hbmColor) DeleteObject(info.hbmColor);
  }
  const char* tip = reinterpret_cast<const char*>(r + 24);
  // The search for the closing zero stops at 64 bytes. A length of 64 therefore means no zero was
  // found in the field, and the longest proper tip is 63 characters.
  s.tip = std::string(tip, strnlen(tip, 64));
  s.tipEndsInZero = s.tip.size() < 64;
  gSent.push_back(s);
  return gShellAnswer;
}

// The template gives each event its own function with its index built in. An entry such as "1 513"
// shows which event was raised as well as the argument it received.
template <int K> void onMouse(Object, int32_t id) { events().push_back(std::to_string(K) + " " + std::to_string(id)); }
void* const kMouseHandlers[10] = {
  reinterpret_cast<void*>(&onMouse<0>), reinterpret_cast<void*>(&onMouse<1>), reinterpret_cast<void*>(&onMouse<2>),
  reinterpret_cast<void*>(&onMouse<3>), reinterpret_cast<void*>(&onMouse<4>), reinterpret_cast<void*>(&onMouse<5>),
  reinterpret_cast<void*>(&onMouse<6>), reinterpret_cast<void*>(&onMouse<7>), reinterpret_cast<void*>(&onMouse<8>),
  reinterpret_cast<void*>(&onMouse<9>),
};

// The window's own procedure, in place before the plug-in hooks it: it sees what is passed on.
WNDPROC gOriginal = nullptr;
// Messages the plug-in's hook handed down, written as number, wParam and lParam. The list and
// gOriginal are shared by the whole file, so one recorded window can exist at a time.
Log     gPassedOn;
// The two watched messages stop here with an unusual answer, 0x1234, which lets a test see that
// the hook returns the previous procedure's result. Everything else goes on to the window's first
// procedure, so the window keeps working.
LRESULT CALLBACK recordingProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == kTrayMessage || m == WM_APP + 7) {
    gPassedOn.push_back(std::to_string(m) + " " + std::to_string(wp) + " " + std::to_string(lp));
    return 0x1234;
  }
  return CallWindowProcW(gOriginal, w, m, wp, lp);
}

class Tray : public Casemont {
 protected:
  void SetUp() override {
    Casemont::SetUp();
    // These lists live at file level and would otherwise carry entries from one test into the
    // next.
    gSent.clear();
    gPassedOn.clear();
    gShellAnswer = TRUE;
    // patchImport gives back the pointer it replaced. It is kept for TearDown and for the test
    // that goes through the real shell.
    real_ = casemont_testing::patchImport("shell32.dll", "Shell_NotifyIconA", reinterpret_cast<void*>(&fakeNotifyIcon));
    ASSERT_NE(real_, nullptr);
  }
  void TearDown() override {
    // Puts the import back before the base class tears down. Where a test has already restored it,
    // this writes the same pointer again.
    casemont_testing::patchImport("shell32.dll", "Shell_NotifyIconA", real_);
    Casemont::TearDown();
  }
  // A host window whose procedure records what reaches it.
  Owned recordedWindow() {
    // Must run before InstallEvent, so that the plug-in's hook lies on top of recordingProc and
    // passes messages down to it. A test that uses this window puts gOriginal back itself before
    // the window goes.
    Owned w(host().window());
    HWND  h = host().windowHandle(w);
    gOriginal = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&recordingProc)));
    return w;
  }
  void* real_ = nullptr;
};

Owned newTray() { return Owned(host().newInstance(kTray)); }
// The width of 16 matters: the icon test tells an icon made from these pictures from one taken out
// of a file by comparing widths with 16.
Owned picture16() {
  Owned p(host().picture(16, 16, 32));
  host().fill(p, 0x00336699);
  return p;
}
// The window handle has no property, so it is read straight from the instance data at offset 12,
// one of the gaps in the property offsets checked below.
HWND windowField(Object tray) {
  HWND h;
  std::memcpy(&h, host().instanceData(tray, kTray) + 12, 4);
  return h;
}

TEST_F(Tray, RegistersItsFieldsAndTenEventsInOrder) {
  const refhost::Class* c = host().findClass(kTray);
  ASSERT_NE(c, nullptr);
  // The highest field, IconID at offset 28, is 4 bytes long and ends at 32.
  EXPECT_EQ(c->dataSize, 32u);
  // Listed in order of registration, which is not the order in memory: IconID at 28 comes before
  // IconFile at 24.
  static const struct { const char* name; const char* type; uint32_t offset; } kProps[] = {
    { "Tooltip", "string", 0 }, { "icon", "picture", 4 }, { "mask", "picture", 8 },
    { "ID", "integer", 16 },    { "IconID", "integer", 28 }, { "IconFile", "Folderitem", 24 },
  };
  // An assertion rather than an expectation, because the loop below indexes six entries and would
  // run past a shorter list.
  ASSERT_EQ(c->properties.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(c->properties[i].name, kProps[i].name);
    EXPECT_EQ(c->properties[i].type, kProps[i].type);
    EXPECT_EQ(c->properties[i].parameter, kProps[i].offset);
  }
  ASSERT_EQ(c->events.size(), 10u);
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(c->events[i].declaration, kMouseEvents[i]);
  ASSERT_EQ(c->methods.size(), 6u);
  EXPECT_EQ(c->methods[5].declaration, kClose);
  // The destructor is the same function as Close, so destroying an instance releases and unhooks
  // exactly as an explicit Close does.
  EXPECT_EQ(c->destructor, c->methods[5].function);
}

TEST_F(Tray, TheRecordCarriesWhatIsSetAndTheShellsAnswerComesBack) {
  Owned t = newTray();
  EXPECT_TRUE(call(t, kAdd).boolean());
  ASSERT_EQ(gSent.size(), 1u);
  EXPECT_EQ(gSent[0].action, static_cast<DWORD>(NIM_ADD));
  EXPECT_EQ(gSent[0].size, 88u);
  EXPECT_EQ(gSent[0].window, nullptr) << "no window before InstallEvent";
  // With no tooltip and no icon set, the message number is the one field marked as valid.
  EXPECT_EQ(gSent[0].flags, static_cast<UINT>(NIF_MESSAGE));
  EXPECT_EQ(gSent[0].message, kTrayMessage);
  gShellAnswer = FALSE;
  EXPECT_FALSE(call(t, kModify).boolean());
  // The list was not cleared after the Add, so the second call is entry 1.
  EXPECT_EQ(gSent[1].action, static_cast<DWORD>(NIM_MODIFY));

  // The field has room for 63 characters and the closing zero: 100 characters are cut to 63, while
  // 63 go through whole. The string with a zero inside needs its explicit length of 5, or the
  // literal would end at "ab" before reaching the plug-in.
  static const struct { const char* name; std::string tooltip; std::string sent; } kTips[] = {
    { "short", "hello", "hello" },
    { "100 characters", std::string(100, 'x'), std::string(63, 'x') },
    { "63 characters", std::string(63, 'y'), std::string(63, 'y') },
    { "a zero byte inside", std::string("ab\0cd", 5), "ab" },
    { "empty", "", "" },
  };
  gShellAnswer = TRUE;
  host().set(t, "ID", 7);
  for (const auto& k : kTips) {
    SCOPED_TRACE(k.name);
    gSent.clear();
    Owned s(host().string(k.tooltip, refhost::kEncodingLatin1));
    host().set(t, "Tooltip", s.get());
    EXPECT_TRUE(call(t, kModify).boolean());
    ASSERT_EQ(gSent.size(), 1u);
    EXPECT_EQ(gSent[0].tip, k.sent);
    EXPECT_TRUE(gSent[0].tipEndsInZero);
    // NIF_TIP is expected for the empty string too. What sets the flag is having a string, not its
    // length; before any Tooltip was set, the flag was absent.
    EXPECT_EQ(gSent[0].flags, static_cast<UINT>(NIF_MESSAGE | NIF_TIP));
    EXPECT_EQ(gSent[0].id, 7u);
  }
}

TEST_F(Tray, IconsComeFromTheFileBeforeThePicturesAndRemoveSendsNone) {
  casemont_testing::TempFolder folder;
  // A real, readable file without any icon in it, so the attempt to take one out fails because of
  // the content and not because of a missing path.
  std::string text = folder.file("noicon.txt");
  FILE* f = fopen(text.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fputs("no icon here", f);
  fclose(f);
  char system[MAX_PATH] = {};
  GetSystemDirectoryA(system, MAX_PATH);
  Owned library(host().folderItem(std::string(system) + "\\shell32.dll"));
  Owned notIcons(host().folderItem(text));
  Owned icon = picture16(), mask = picture16();
  host().fill(mask, 0);

  Owned t = newTray();
  Owned tip(host().string("tip", refhost::kEncodingLatin1));
  host().set(t, "Tooltip", tip.get());
  host().set(t, "icon", icon.get());
  EXPECT_TRUE(call(t, kAdd).boolean());
  EXPECT_FALSE(gSent.back().flags & NIF_ICON) << "a colour picture without its mask makes no icon";
  host().set(t, "mask", mask.get());
  EXPECT_TRUE(call(t, kModify).boolean());
  EXPECT_TRUE(gSent.back().hasIcon);
  EXPECT_EQ(gSent.back().iconWidth, 16) << "the icon made from the pictures";
  host().set(t, "IconFile", library.get());
  EXPECT_TRUE(call(t, kModify).boolean());
  EXPECT_TRUE(gSent.back().hasIcon);
  // Relies on the first icon of shell32.dll having a width other than 16.
  EXPECT_NE(gSent.back().iconWidth, 16) << "the file's icon wins";
  host().set(t, "IconFile", notIcons.get());
  EXPECT_TRUE(call(t, kModify).boolean());
  EXPECT_EQ(gSent.back().flags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP));
  EXPECT_EQ(gSent.back().iconWidth, 16) << "a file without icons leaves the pictures' icon";
  // Clears the colour picture but leaves the mask and the text file in place, which shows that a
  // mask alone is not enough either.
  host().set(t, "icon", nullptr);
  EXPECT_TRUE(call(t, kModify).boolean());
  EXPECT_EQ(gSent.back().flags, static_cast<UINT>(NIF_MESSAGE | NIF_TIP)) << "neither gives an icon";

  // An icon could be made again from here on, and the tooltip is still set. The Remove record must
  // leave both out even so and carry just the message number and the ID.
  host().set(t, "IconFile", library.get());
  host().set(t, "ID", 3);
  EXPECT_TRUE(call(t, kRemove).boolean());
  EXPECT_EQ(gSent.back().action, static_cast<DWORD>(NIM_DELETE));
  EXPECT_EQ(gSent.back().flags, static_cast<UINT>(NIF_MESSAGE));
  EXPECT_FALSE(gSent.back().hasIcon);
  EXPECT_EQ(gSent.back().tip, "");
  EXPECT_EQ(gSent.back().id, 3u);

  // Close lets every reference go; the pictures and files are the test's again.
  call(t, kClose);
  // get hands over a reference, so each result is wrapped in Owned to be released again.
  for (const char* p : {"Tooltip", "icon", "mask", "IconFile"}) EXPECT_EQ(Owned(host().get(t, p)).get(), nullptr) << p;
  // The one reference left is the test's own Owned.
  EXPECT_EQ(host().refs(icon), 1);
  EXPECT_EQ(host().refs(library), 1);
}

TEST_F(Tray, HookedWindowRaisesEachMouseEventOnceAndPassesEveryMessageOn) {
  Owned w = recordedWindow();
  HWND  h = host().windowHandle(w);
  Owned t = newTray();
  for (int k = 0; k < 10; ++k) host().setEventHandler(t, kMouseEvents[k], kMouseHandlers[k]);
  // A nil window is refused and must not use up the hook, since the very next call has to succeed.
  EXPECT_FALSE(call(t, kInstall, {nullptr}).boolean());
  ASSERT_TRUE(call(t, kInstall, {w.get()}).boolean());
  EXPECT_EQ(windowField(t), h);
  EXPECT_NE(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(h, GWLP_WNDPROC)), &recordingProc);

  EXPECT_TRUE(call(t, kAdd).boolean());
  EXPECT_EQ(gSent.back().window, h) << "the hooked window owns the icon";

  for (int k = 0; k < 10; ++k) {
    events().clear();
    gPassedOn.clear();
    // SendMessage returns after the whole chain has run, so both logs are complete on the next
    // line. The event's argument is lParam, not wParam: for k = 1 the event log holds "1 513" and
    // the passed-on log "21332 5 513".
    LRESULT r = SendMessageW(h, kTrayMessage, 5, 0x200 + k);
    EXPECT_EQ(r, 0x1234) << "the previous procedure's answer comes back";
    EXPECT_EQ(events(), Log{std::to_string(k) + " " + std::to_string(0x200 + k)});
    EXPECT_EQ(gPassedOn, Log{std::to_string(kTrayMessage) + " 5 " + std::to_string(0x200 + k)});
  }
  // Other notifications and other messages raise nothing and still arrive.
  events().clear();
  gPassedOn.clear();
  // The two neighbours of the handled range: 0x20A (522) is one above the last mouse event and
  // 0x1FF (511) one below the first.
  SendMessageW(h, kTrayMessage, 5, 0x20A);
  SendMessageW(h, kTrayMessage, 5, 0x1FF);
  PostMessageW(h, WM_APP + 7, 1, 2);
  // The last message was posted, not sent, so it arrives once the queue is pumped.
  pumpFor(50);
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(gPassedOn, (Log{"21332 5 522", "21332 5 511", std::to_string(WM_APP + 7) + " 1 2"}));

  // A left click through the message queue, as the shell delivers it.
  events().clear();
  PostMessageW(h, kTrayMessage, 5, WM_LBUTTONDOWN);
  PostMessageW(h, kTrayMessage, 5, WM_LBUTTONUP);
  pumpFor(50);
  EXPECT_EQ(events(), (Log{"1 513", "2 514"}));

  call(t, kClose);
  // Close puts the previous procedure back as it was, so the window no longer runs any plug-in
  // code.
  EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(h, GWLP_WNDPROC)), &recordingProc);
  events().clear();
  SendMessageW(h, kTrayMessage, 5, 0x201);
  EXPECT_TRUE(events().empty());
  // Takes the test's recorder off before the window is destroyed at the end of the scope.
  SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(gOriginal));
}

TEST_F(Tray, OneHookAtATime) {
  Owned w = recordedWindow(), other(host().window());
  HWND  h = host().windowHandle(w);
  Owned a = newTray(), b = newTray();
  // Only a gets a handler, so an entry in the log proves that a's hook is still the active one.
  host().setEventHandler(a, kMouseEvents[1], kMouseHandlers[1]);
  ASSERT_TRUE(call(a, kInstall, {w.get()}).boolean());
  EXPECT_FALSE(call(a, kInstall, {w.get()}).boolean()) << "not even its own twice";
  EXPECT_FALSE(call(b, kInstall, {other.get()}).boolean());
  EXPECT_EQ(windowField(b), host().windowHandle(other)) << "the window is kept even when the hook fails";
  call(b, kRemoveEvent);
  SendMessageW(h, kTrayMessage, 0, 0x201);
  EXPECT_EQ(events(), Log{"1 513"}) << "the other instance's RemoveEvent leaves the hook";
  // A failed InstallEvent names another window in the instance; the hook stays where it is and
  // comes off the window it was put on.
  WNDPROC otherProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(host().windowHandle(other), GWLP_WNDPROC));
  EXPECT_FALSE(call(a, kInstall, {other.get()}).boolean());
  // The instance now names the other window while its hook sits on w. RemoveEvent therefore has to
  // go by the window that was hooked, and the two checks after it confirm that w is restored and
  // other untouched.
  EXPECT_EQ(windowField(a), host().windowHandle(other));
  call(a, kRemoveEvent);
  EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(h, GWLP_WNDPROC)), &recordingProc);
  EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(host().windowHandle(other), GWLP_WNDPROC)), otherProc);
  // A repeated RemoveEvent has nothing left to take off. The hook is free by now, which the next
  // line shows by giving it to b.
  call(a, kRemoveEvent);
  EXPECT_TRUE(call(b, kInstall, {w.get()}).boolean());
  host().setEventHandler(b, kMouseEvents[2], kMouseHandlers[2]);
  call(a, kRemoveEvent);  // a's hook went already: b's stays
  events().clear();
  SendMessageW(h, kTrayMessage, 0, 0x202);
  EXPECT_EQ(events(), Log{"2 514"});
  // b still holds the hook here, so releasing its last reference has to restore the procedure
  // before the window itself goes.
  b.reset();  // destruction unhooks too
  EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(h, GWLP_WNDPROC)), &recordingProc);
  SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(gOriginal));
}

// Through the real shell, whatever it answers: nothing is left behind either way.
TEST_F(Tray, TheRealShellIsCalled) {
  casemont_testing::patchImport("shell32.dll", "Shell_NotifyIconA", real_);
  Owned w(host().window());
  Owned t = newTray();
  Owned icon = picture16(), mask = picture16();
  host().set(t, "icon", icon.get());
  host().set(t, "mask", mask.get());
  ASSERT_TRUE(call(t, kInstall, {w.get()}).boolean());
  bool added = call(t, kAdd).boolean();
  // The answer depends on the session, which may have no taskbar to add to. Modify and Remove can
  // be expected to succeed only after an Add that did.
  if (added) {
    EXPECT_TRUE(call(t, kModify).boolean());
    EXPECT_TRUE(call(t, kRemove).boolean());
  }
  call(t, kClose);
}

}  // namespace
