// Screenshots, the desktop painted into a graphics object, device bitmaps of pictures, how the
// host stores a picture, and pictures built from graphics-world handles and QuickDraw data.
#include <cstring>
#include "frame/owners.h"
#include "picture/dibutil.h"
#include "picture/members.h"

namespace {
// The host takes the DIB over; a host without the entry leaves it with us to free.
REALpicture pictureFromDib(HGLOBAL dib) {
  if (!dib) return nullptr;
  if (!REALBuildPictureFromDIB.available()) {
    GlobalFree(dib);
    return nullptr;
  }
  return REALBuildPictureFromDIB(dib, 1);
}

REALpicture screenshot(const RECT& area) { return pictureFromDib(ScreenAreaDib(area)); }

// A coordinate plus a length, held in the range a RECT field can take.
LONG farEdge(int start, int length) {
  int64_t edge = static_cast<int64_t>(start) + length;
  if (edge > INT32_MAX) return INT32_MAX;
  if (edge < INT32_MIN) return INT32_MIN;
  return static_cast<LONG>(edge);
}

// Word 0 (the kind) or word 1 (the handle) of the picture's description; -1 for nil.
int32_t descriptionWord(REALpicture p, int word) {
  if (!p) return -1;
  PictureDescription d = {};
  lockPictureDescription(p, &d);
  unlockPictureDescription(p);
  return word == 0 ? static_cast<int32_t>(d.kind) : static_cast<int32_t>(reinterpret_cast<uintptr_t>(d.handle));
}
}  // namespace

REALpicture ScreenshotZKR() {
  MemoryDc display(CreateDCA("DISPLAY", nullptr, nullptr, nullptr));
  if (!display) return nullptr;
  RECT whole = {0, 0, GetDeviceCaps(display.get(), HORZRES), GetDeviceCaps(display.get(), VERTRES)};
  display.reset();
  return screenshot(whole);
}

REALpicture ScreenshotRectZKR(int left, int top, int width, int height) {
  RECT area = {left, top, farEdge(left, width), farEdge(top, height)};
  return screenshot(area);
}

REALpicture ScreenshotDisplayZKR(int index) { return index == 0 ? ScreenshotZKR() : nullptr; }

void PaintDesktopZKR(REALgraphics g) {
  if (!g) return;
  if (HDC dc = REALGraphicsDC(g)) PaintDesktop(dc);
}

int32_t DataTypeZKR(REALpicture p) { return descriptionWord(p, 0); }
int32_t DataHandleZKR(REALpicture p) { return descriptionWord(p, 1); }

int32_t MakeHBITMAPZKR(REALpicture p) {
  if (!p) return 0;
  PictureDescription d = {};
  lockPictureDescription(p, &d);
  // Only a kind-5 handle is a packed DIB; any other kind's handle is not ours to read.
  HBITMAP bitmap = d.kind == kPictureKindDib ? BitmapFromPackedDib(d.handle, nullptr) : nullptr;
  unlockPictureDescription(p);
  return static_cast<int32_t>(reinterpret_cast<uintptr_t>(bitmap));  // the caller's to delete
}

REALpicture PicHandleZKR(REALpicture) { return nullptr; }
REALstring  PicHandleDataZKR(REALpicture) { return nullptr; }

REALpicture BuildPictureWithGWorldHandleZKR(int handle, uint32_t byPassOwnership) {
  if (handle == 0) return nullptr;
  return REALBuildPictureFromGWorld(reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(handle))),
                                    hostBool(byPassOwnership) ? 1 : 0);
}

namespace {
// The QuickDraw decoder is an optional component: looked up by name at run time, never linked,
// and present only where it has been installed.
using DecoderHandle = char**;
struct QuickDrawDecoder {
  int16_t (*copyToHandle)(const void* bytes, DecoderHandle* handle, int32_t count);
  void (*currentWorld)(void** port, void** device);
  void (*setWorld)(void* port, void* device);
  HGLOBAL (*dibOfPicture)(DecoderHandle picture);
  void (*releasePicture)(DecoderHandle picture);
};

const char kDecoderModule[] = "QTMLClient.dll";

// Only a module already in the process or one in the system folder is taken: a library of
// that name elsewhere on the search path (the current folder, say) is never loaded. Once
// found it stays for the life of the process, like the host's entries; until then every
// call looks again.
HMODULE decoderModule() {
  static HMODULE module = nullptr;
  if (module) return module;
  if ((module = GetModuleHandleA(kDecoderModule))) return module;
  char path[MAX_PATH];
  UINT n = GetSystemDirectoryA(path, MAX_PATH);
  if (n == 0 || n + 1 + sizeof kDecoderModule > MAX_PATH) return nullptr;
  path[n] = '\\';
  std::memcpy(path + n + 1, kDecoderModule, sizeof kDecoderModule);
  module = LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  return module;
}

// True with every entry found; a decoder missing any of them is not used at all.
bool findDecoder(QuickDrawDecoder* d) {
  HMODULE m = decoderModule();
  if (!m) return false;
  auto entry = [m](const char* name) { return reinterpret_cast<void*>(GetProcAddress(m, name)); };
  void* copy = entry("PtrToHand");
  void* get = entry("GetGWorld");
  void* set = entry("SetGWorld");
  void* dib = entry("GetPictAsDIB");
  void* kill = entry("KillPicture");
  if (!copy || !get || !set || !dib || !kill) return false;
  d->copyToHandle = reinterpret_cast<decltype(d->copyToHandle)>(copy);
  d->currentWorld = reinterpret_cast<decltype(d->currentWorld)>(get);
  d->setWorld = reinterpret_cast<decltype(d->setWorld)>(set);
  d->dibOfPicture = reinterpret_cast<decltype(d->dibOfPicture)>(dib);
  d->releasePicture = reinterpret_cast<decltype(d->releasePicture)>(kill);
  return true;
}
}  // namespace

REALpicture BuildPictureWithPicHandleDataZKR(REALstring data) {
  QuickDrawDecoder decoder;
  if (!findDecoder(&decoder)) return nullptr;
  DecoderHandle picture = nullptr;
  if (decoder.copyToHandle(stringText(data), &picture, static_cast<int32_t>(stringLength(data))) != 0 || !picture)
    return nullptr;
  void* port = nullptr;
  void* device = nullptr;
  decoder.currentWorld(&port, &device);
  REALpicture result = pictureFromDib(decoder.dibOfPicture(picture));
  decoder.releasePicture(picture);
  decoder.setWorld(port, device);
  return result;
}
