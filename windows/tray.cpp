// WindowsSystemTrayZKR: an icon in the notification area, and the mouse over it reported as
// events through the window procedure of one hooked application window.
#include <windows.h>
#include <shellapi.h>
#include <cstring>
#include "frame/owners.h"
#include "frame/paths.h"
#include "frame/register.h"
#include "frame/text.h"
#include "picture/dibutil.h"
#include "windows/events.h"
#include "windows/flags.h"
#include "windows/tray.h"

namespace {

// The host reads and writes the properties in place.
struct TrayData {
  REALstring     tooltip;   // 0
  REALpicture    icon;      // 4
  REALpicture    mask;      // 8
  HWND           window;    // 12: the window named by the last InstallEvent that got a handle
  int32_t        id;        // 16
  uint8_t        hooked;    // 20: this instance's hook is the one in place
  REALfolderItem iconFile;  // 24
  int32_t        iconId;    // 28
};

// The first, 88-byte form of the shell's notification record, which every shell reads.
struct TrayRecord {
  DWORD size;
  HWND  window;
  UINT  id;
  UINT  flags;
  UINT  callbackMessage;
  HICON icon;
  CHAR  tip[64];
};

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(TrayData) == 32 && offsetof(TrayData, window) == 12 && offsetof(TrayData, hooked) == 20 &&
              offsetof(TrayData, iconFile) == 24, "WindowsSystemTrayZKR data is 32 bytes");
static_assert(sizeof(TrayRecord) == 88 && offsetof(TrayRecord, tip) == 24, "the notification record is 88 bytes");
#endif

constexpr UINT kTrayCallbackMessage = 0x5354;
constexpr UINT kFirstMouseMessage = WM_MOUSEMOVE;  // 0x200; the ten events answer 0x200 to 0x209
constexpr int  kMouseEvents = 10;

// The one hook of the plug-in: the hooked window's previous procedure, the instance whose
// events its messages raise, and the window itself. The instance's window field names the
// window of its last InstallEvent, which need not be the hooked one once a second call has
// failed: the previous procedure goes back on the window it came from.
struct TrayHook {
  WNDPROC    previous;
  REALobject instance;
  HWND       window;
};
TrayHook gTrayHook = {nullptr, nullptr, nullptr};

TrayData* trayData(REALobject o) { return instanceData<TrayData>(kWindowsSystemTrayZKR, o); }

EventDefinition kTrayEvents[] = {
  { "MouseMove(id as integer)", 0 },
  { "MouseLeftButtonDown(id as integer)", 0 },
  { "MouseLeftButtonUp(id as integer)", 0 },
  { "MouseLeftButtonDoubleClick(id as integer)", 0 },
  { "MouseRightButtonDown(id as integer)", 0 },
  { "MouseRightButtonUp(id as integer)", 0 },
  { "MouseRightButtonDoubleClick(id as integer)", 0 },
  { "MouseMiddleButtonDown(id as integer)", 0 },
  { "MouseMiddleButtonUp(id as integer)", 0 },
  { "MouseMiddleButtonDoubleClick(id as integer)", 0 },
};
static_assert(sizeof(kTrayEvents) / sizeof(kTrayEvents[0]) == kMouseEvents, "one event per mouse message");

// Keeps a picture's description locked for as long as it lives.
class LockedDescription {
 public:
  explicit LockedDescription(REALpicture p) : p_(p) {
    std::memset(&d_, 0, sizeof d_);
    if (p_) lockPictureDescription(p_, &d_);
  }
  ~LockedDescription() {
    if (p_) unlockPictureDescription(p_);
  }
  LockedDescription(const LockedDescription&) = delete;
  LockedDescription& operator=(const LockedDescription&) = delete;
  // The packed DIB, for pictures the host keeps as one; null for any other storage.
  HGLOBAL dib() const { return d_.kind == kPictureKindDib ? d_.handle : nullptr; }

 private:
  REALpicture        p_;
  PictureDescription d_;
};

// An icon of the colour picture over its mask, or null. Pictures not stored as packed DIBs
// make no icon.
HICON iconFromPictures(REALpicture icon, REALpicture mask) {
  if (!icon || !mask) return nullptr;
  HICON made = nullptr;
  {
    LockedDescription colour(icon);
    LockedDescription shape(mask);
    if (!colour.dib() || !shape.dib()) return nullptr;
    GdiObject maskBitmap(BitmapFromPackedDib(shape.dib(), nullptr));
    if (!maskBitmap) return nullptr;
    GdiObject colourBitmap(BitmapFromPackedDib(colour.dib(), nullptr));
    if (!colourBitmap) return nullptr;
    ICONINFO info = {};
    info.fIcon = TRUE;
    info.hbmMask = static_cast<HBITMAP>(maskBitmap.get());
    info.hbmColor = static_cast<HBITMAP>(colourBitmap.get());
    made = CreateIconIndirect(&info);
    colourBitmap.reset();
    maskBitmap.reset();
  }  // the descriptions unlock here, the colour picture's first
  return made;
}

// The icon at index within the file, or null. ExtractIconA answers 1 for a file that is not
// an icon, program or library: that is no icon either.
HICON iconFromFile(REALfolderItem file, int32_t index) {
  if (!file) return nullptr;
  HostString path(SystemPathFromFolderItem(file));
  if (!path) return nullptr;
  CText text(path.get());
  if (!text.get()) return nullptr;
  HICON h = ExtractIconA(nullptr, text.get(), static_cast<UINT>(index));
  if (reinterpret_cast<uintptr_t>(h) == 1) return nullptr;
  return h;
}

uint32_t notify(REALobject self, DWORD action) {
  TrayData*  d = trayData(self);
  TrayRecord r;
  std::memset(&r, 0, sizeof r);
  r.size = sizeof r;
  r.window = d->window;
  r.id = static_cast<UINT>(d->id);
  r.callbackMessage = kTrayCallbackMessage;
  r.flags = NIF_MESSAGE;
  // The shell keeps copies of the icons it is given; ours go when the call is done.
  IconHandle pictureIcon, fileIcon;
  if (action != NIM_DELETE) {
    pictureIcon.reset(iconFromPictures(d->icon, d->mask));
    if (pictureIcon) {
      r.icon = pictureIcon.get();
      r.flags |= NIF_ICON;
    }
    fileIcon.reset(iconFromFile(d->iconFile, d->iconId));
    if (fileIcon) {
      r.icon = fileIcon.get();
      r.flags |= NIF_ICON;
    }
    if (d->tooltip) {
      const char* text = stringText(d->tooltip);
      uint32_t    n = stringLength(d->tooltip);
      uint32_t    i = 0;
      for (; i < n && i < sizeof r.tip - 1 && text[i]; ++i) r.tip[i] = text[i];
      r.flags |= NIF_TIP;
    }
  }
  return Shell_NotifyIconA(action, reinterpret_cast<NOTIFYICONDATAA*>(&r)) ? 1 : 0;
}

uint32_t WindowsSystemTrayZKR_Add(REALobject self) { return notify(self, NIM_ADD); }
uint32_t WindowsSystemTrayZKR_Modify(REALobject self) { return notify(self, NIM_MODIFY); }
uint32_t WindowsSystemTrayZKR_Remove(REALobject self) { return notify(self, NIM_DELETE); }

// Raises the event of a mouse message over the icon, then hands every message on unchanged.
LRESULT CALLBACK trayWindowProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC    previous = gTrayHook.previous;
  REALobject target = gTrayHook.instance;
  if (target && message == kTrayCallbackMessage) {
    uint32_t k = static_cast<uint32_t>(lParam) - kFirstMouseMessage;
    if (k < static_cast<uint32_t>(kMouseEvents))
      if (auto h = eventHandler<void (*)(REALobject, int32_t)>(target, kTrayEvents[k]))
        h(target, static_cast<int32_t>(lParam));
  }
  if (!previous) return DefWindowProcA(w, message, wParam, lParam);
  return CallWindowProcA(previous, w, message, wParam, lParam);
}

uint32_t WindowsSystemTrayZKR_InstallEvent(REALobject self, REALwindow w) {
  if (!w) return 0;
  HWND h = REALGetWindowHandle(w);
  if (!h) return 0;
  TrayData* d = trayData(self);
  d->window = h;
  if (gTrayHook.previous) return 0;
  WNDPROC previous = reinterpret_cast<WNDPROC>(GetWindowLongA(h, GWL_WNDPROC));
  if (!previous) return 0;
  gTrayHook.previous = previous;
  gTrayHook.instance = self;
  gTrayHook.window = h;
  SetWindowLongA(h, GWL_WNDPROC, reinterpret_cast<LONG>(&trayWindowProc));
  d->hooked = 1;
  return 1;
}

void WindowsSystemTrayZKR_RemoveEvent(REALobject self) {
  TrayData* d = trayData(self);
  if (!gTrayHook.previous || !d->hooked) return;
  SetWindowLongA(gTrayHook.window, GWL_WNDPROC, reinterpret_cast<LONG>(gTrayHook.previous));
  gTrayHook.previous = nullptr;
  gTrayHook.instance = nullptr;
  gTrayHook.window = nullptr;
  d->hooked = 0;
}

void WindowsSystemTrayZKR_Close(REALobject self) {
  TrayData* d = trayData(self);
  unlockAndClear(d->tooltip);
  unlockAndClear(d->icon);
  unlockAndClear(d->mask);
  unlockAndClear(d->iconFile);
  WindowsSystemTrayZKR_RemoveEvent(self);
}

const PropertyDefinition kTrayProperties[] = {
  { nullptr, "Tooltip", "string", kPropertyFlags, StandardAccessor, StandardAccessor, offsetof(TrayData, tooltip), {} },
  { nullptr, "icon", "picture", kPropertyFlags, StandardAccessor, StandardAccessor, offsetof(TrayData, icon), {} },
  { nullptr, "mask", "picture", kPropertyFlags, StandardAccessor, StandardAccessor, offsetof(TrayData, mask), {} },
  { nullptr, "ID", "integer", kPropertyFlags, StandardAccessor, StandardAccessor, offsetof(TrayData, id), {} },
  { nullptr, "IconID", "integer", kPropertyFlags, StandardAccessor, StandardAccessor, offsetof(TrayData, iconId), {} },
  { nullptr, "IconFile", "Folderitem", kPropertyFlags, StandardAccessor, StandardAccessor, offsetof(TrayData, iconFile), {} },
};

const MethodDefinition kTrayMethods[] = {
  { fn(WindowsSystemTrayZKR_Add), nullptr, "Add as boolean", kMethodFlags },
  { fn(WindowsSystemTrayZKR_Modify), nullptr, "Modify as boolean", kMethodFlags },
  { fn(WindowsSystemTrayZKR_Remove), nullptr, "Remove as boolean", kMethodFlags },
  { fn(WindowsSystemTrayZKR_InstallEvent), nullptr, "InstallEvent(w as window) as boolean", kMethodFlags },
  { fn(WindowsSystemTrayZKR_RemoveEvent), nullptr, "RemoveEvent", kMethodFlags },
  { fn(WindowsSystemTrayZKR_Close), nullptr, "Close", kMethodFlags },
};

}  // namespace

ClassDefinition kWindowsSystemTrayZKR = {
  kRecordVersion, "WindowsSystemTrayZKR", nullptr, sizeof(TrayData), 0, nullptr, fn(WindowsSystemTrayZKR_Close),
  kTrayProperties, countOf(kTrayProperties), kTrayMethods, countOf(kTrayMethods), kTrayEvents, countOf(kTrayEvents),
  {}, kClassFlags,
};
