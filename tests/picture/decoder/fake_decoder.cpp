// A stand-in for the QuickDraw decoder, loaded by the decoder tests under the decoder's module
// name: it keeps a log of the calls made to it and makes a small DIB from the bytes it is given.
#include <windows.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
std::string gLog;
int gMode = 0;  // 0: works; 1: copying fails; 2: no DIB
void* gPort = reinterpret_cast<void*>(0x1111);
void* gDevice = reinterpret_cast<void*>(0x2222);
void note(const std::string& s) { gLog += (gLog.empty() ? "" : " ") + s; }
}  // namespace

extern "C" {
__declspec(dllexport) void FakeDecoderReset(int mode) {
  gLog.clear();
  gMode = mode;
  gPort = reinterpret_cast<void*>(0x1111);
  gDevice = reinterpret_cast<void*>(0x2222);
}
__declspec(dllexport) const char* FakeDecoderLog() { return gLog.c_str(); }

__declspec(dllexport) int16_t PtrToHand(const void* bytes, char*** handle, int32_t count) {
  note("copy " + std::to_string(count));
  if (gMode == 1) return -108;
  char** h = static_cast<char**>(GlobalAlloc(GPTR, sizeof(char*)));
  *h = static_cast<char*>(GlobalAlloc(GPTR, count > 0 ? count : 1));
  if (count > 0) memcpy(*h, bytes, count);
  *handle = h;
  return 0;
}
__declspec(dllexport) void GetGWorld(void** port, void** device) {
  note("save");
  *port = gPort;
  *device = gDevice;
}
__declspec(dllexport) void SetGWorld(void* port, void* device) {
  char s[64];
  snprintf(s, sizeof s, "restore %#x %#x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(port)),
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(device)));
  note(s);
  gPort = port;
  gDevice = device;
}
// A 2 x 1 picture: its left pixel the first three bytes as blue, green, red; its right one white.
__declspec(dllexport) HGLOBAL GetPictAsDIB(char** picture) {
  note("dib");
  // Decoding draws through a world of its own.
  gPort = reinterpret_cast<void*>(0x3333);
  gDevice = reinterpret_cast<void*>(0x4444);
  if (gMode == 2 || !picture) return nullptr;
  HGLOBAL dib = GlobalAlloc(GHND, 40 + 8);
  uint8_t* m = static_cast<uint8_t*>(GlobalLock(dib));
  BITMAPINFOHEADER h = {};
  h.biSize = 40;
  h.biWidth = 2;
  h.biHeight = 1;
  h.biPlanes = 1;
  h.biBitCount = 32;
  memcpy(m, &h, 40);
  memcpy(m + 40, *picture, 3);
  memset(m + 44, 0xFF, 3);
  GlobalUnlock(dib);
  return dib;
}
__declspec(dllexport) void KillPicture(char** picture) {
  note("release");
  if (!picture) return;
  GlobalFree(*picture);
  GlobalFree(picture);
}
}
