// A plug-in that takes one Win32 resource of a kind on request, and gives it back or keeps it,
// so the host's accounting of a plug-in's own resources can be seen to work; and two functions
// that show the raw words the host passes.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include "frame/host.h"
#include "frame/register.h"

namespace {
// The resource taken by the last TakeZKR, for GiveZKR.
HANDLE  gHandle = nullptr;
HGLOBAL gGlobal = nullptr;
HKEY    gKey = nullptr;
HGDIOBJ gGdi = nullptr;
HDC     gDc = nullptr;
IUnknown* gCom = nullptr;

HMODULE kernel() { return GetModuleHandleA("kernel32.dll"); }

// 1 global memory, 2 file, 3 find, 4 registry key, 5 GDI object, 6 memory DC, 7 window DC,
// 8 COM object, 9 mutex, 10 global memory through GetProcAddress, 11 COM initialisation,
// 12 global memory written one byte past its end.
int TakeZKR(int kind) {
  switch (kind) {
    case 1: gGlobal = GlobalAlloc(GMEM_MOVEABLE, 64); return gGlobal != nullptr;
    case 2: {
      char path[MAX_PATH];
      GetTempPathA(MAX_PATH, path);
      lstrcatA(path, "resources_probe.tmp");
      gHandle = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
      return gHandle != INVALID_HANDLE_VALUE;
    }
    case 3: {
      WIN32_FIND_DATAA d;
      char path[MAX_PATH];
      GetTempPathA(MAX_PATH, path);
      lstrcatA(path, "*");
      gHandle = FindFirstFileA(path, &d);
      return gHandle != INVALID_HANDLE_VALUE;
    }
    case 4: return RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &gKey) == ERROR_SUCCESS;
    case 5: gGdi = CreateSolidBrush(RGB(1, 2, 3)); return gGdi != nullptr;
    case 6: gDc = CreateCompatibleDC(nullptr); return gDc != nullptr;
    case 7: gDc = GetDC(nullptr); return gDc != nullptr;
    case 8: {
      if (FAILED(CoInitialize(nullptr))) return 0;
      HRESULT r = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                   reinterpret_cast<void**>(&gCom));
      CoUninitialize();
      return SUCCEEDED(r);
    }
    case 9: gHandle = CreateMutexA(nullptr, FALSE, nullptr); return gHandle != nullptr;
    case 10: {
      using Alloc = HGLOBAL(WINAPI*)(UINT, SIZE_T);
      Alloc a = reinterpret_cast<Alloc>(reinterpret_cast<void*>(GetProcAddress(kernel(), "GlobalAlloc")));
      gGlobal = a ? a(GMEM_FIXED, 16) : nullptr;
      return gGlobal != nullptr;
    }
    case 11: return SUCCEEDED(CoInitialize(nullptr));
    case 12: {  // eight bytes, and a write just past them
      gGlobal = GlobalAlloc(GMEM_FIXED, 8);
      if (!gGlobal || GlobalSize(gGlobal) != 8) return 0;
      static_cast<uint8_t*>(static_cast<void*>(gGlobal))[8] = 1;
      return 1;
    }
  }
  return 0;
}

// Gives back what TakeZKR took; wrong (CloseHandle on a find handle, one COM release too many)
// when asked to.
void GiveZKR(int kind, int wrong) {
  switch (kind) {
    case 1: case 10: case 12: GlobalFree(gGlobal); break;
    case 2: case 9: CloseHandle(gHandle); break;
    case 3: if (wrong) CloseHandle(gHandle); else FindClose(gHandle); break;
    case 4: RegCloseKey(gKey); break;
    case 5: DeleteObject(gGdi); break;
    case 6: if (wrong) DeleteObject(gDc); else DeleteDC(gDc); break;
    case 7: ReleaseDC(nullptr, gDc); break;
    case 8: gCom->Release(); if (wrong) gCom->Release(); break;
    case 11: CoUninitialize(); break;
  }
}

// A 1 x 1 DIB of 24 bits handed to the host for a picture; freed afterwards too when asked,
// which it no longer is the plug-in's to do.
REALpicture PictureFromDibZKR(uint32_t alsoFree) {
  HGLOBAL dib = GlobalAlloc(GHND, sizeof(BITMAPINFOHEADER) + 4);
  if (!dib) return nullptr;
  BITMAPINFOHEADER* h = static_cast<BITMAPINFOHEADER*>(GlobalLock(dib));
  h->biSize = sizeof *h;
  h->biWidth = h->biHeight = h->biPlanes = 1;
  h->biBitCount = 24;
  GlobalUnlock(dib);
  REALpicture p = REALBuildPictureFromDIB(dib, 1);
  if (hostBool(alsoFree)) GlobalFree(dib);
  return p;
}

// What the host passes: the whole word of a boolean, the word after an integer's.
uint32_t RawZKR(uint32_t flag) { return flag; }
uint32_t NextZKR(uint32_t, uint32_t next) { return next; }

const MethodDefinition kGlobals[] = {
  { fn(RawZKR), nullptr, "RawZKR(flag as boolean) as integer", 4 },
  { fn(NextZKR), nullptr, "NextZKR(x as integer) as integer", 4 },
  { fn(TakeZKR), nullptr, "TakeZKR(kind as integer) as boolean", 4 },
  { fn(GiveZKR), nullptr, "GiveZKR(kind as integer, wrong as integer)", 4 },
  { fn(PictureFromDibZKR), nullptr, "PictureFromDibZKR(alsoFree as boolean) as picture", 4 },
};
}  // namespace

void registerPlugin() {
  // Memory taken while registering is the plug-in's for as long as it is loaded.
  static HGLOBAL kept = GlobalAlloc(GMEM_FIXED, 32);
  (void)kept;
  frame::registerGlobals(kGlobals);
}
