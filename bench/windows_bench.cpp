// Window shapes through casemont on a 1024 x 768 picture with a dithered edge (many short
// runs), against the region built one CombineRgn per run and from the whole run list at once.
#include <cmath>
#include <cstring>
#include <vector>
#include "bench/harness.h"
#include "frame/host.h"
#include "host/refhost.h"

namespace {
using refhost::host;

// Times three ways of giving one window the same shape. setup writes identical pixels into the
// host picture, which the plug-in reads, and into gPixels, which the two baselines walk through
// forEachRun. Each op ends with the region set on gHwnd, so setup must come first, and teardown
// takes the shape off before the window is released.
constexpr int kWidth = 1024, kHeight = 768;
constexpr uint32_t kTransparent = 0x00FF00FF;
constexpr const char* kMask = "SetWindowMaskZKR(p as picture, redraw as Boolean, transparentColor as color) as Boolean";

// A disc with a dithered ring 16 pixels wide: about 10 runs per row.
uint32_t pixelAt(int x, int y) {
  double dx = x - kWidth / 2.0, dy = y - kHeight / 2.0, r = std::sqrt(dx * dx + dy * dy);
  if (r < 300) return 0x00336699;
  // Odd x + y is transparent, so the ring breaks into runs one pixel wide. On row 384, x = 814 is
  // kept and x = 815 is not.
  if (r < 316) return ((x + y) & 1) ? kTransparent : 0x00102030;
  return kTransparent;
}

refhost::Object gWindow = nullptr, gPicture = nullptr;
HWND gHwnd = nullptr;
std::vector<uint32_t> gPixels;  // the picture's rows from the top, for the baselines

void setup() {
  if (!host().findClass("WindowsMutexZKR")) host().load("casemont");
  gWindow = host().window();
  gHwnd = host().windowHandle(gWindow);
  gPicture = host().picture(kWidth, kHeight);
  auto lock = reinterpret_cast<void (*)(void*, PictureDescription*)>(host().resolve("lockPictureDescription"));
  auto unlock = reinterpret_cast<void (*)(void*)>(host().resolve("unlockPictureDescription"));
  PictureDescription d = {};
  lock(gPicture, &d);
  auto* bits = static_cast<uint8_t*>(GlobalLock(d.handle)) + 40;
  gPixels.resize(static_cast<size_t>(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    // The bitmap stores its bottom row first: y = 0 goes to memory row 767, at 767 * 4096 =
    // 3,141,632 bytes, while gPixels keeps rows from the top.
    auto* row = reinterpret_cast<uint32_t*>(bits + static_cast<size_t>(kHeight - 1 - y) * kWidth * 4);
    for (int x = 0; x < kWidth; ++x) row[x] = gPixels[static_cast<size_t>(y) * kWidth + x] = pixelAt(x, y);
  }
  GlobalUnlock(d.handle);
  unlock(gPicture);
}

void teardown() {
  SetWindowRgn(gHwnd, nullptr, FALSE);
  host().release(gPicture);
  host().release(gWindow);
}

// Calls add(start, y, end) for each stretch of non-transparent pixels, with end exclusive. Row 384
// gives 15 runs, the longest from 212 to 813. Rows without a visible pixel give none.
template <typename F> void forEachRun(F add) {
  for (int y = 0; y < kHeight; ++y) {
    const uint32_t* row = &gPixels[static_cast<size_t>(y) * kWidth];
    int start = -1;
    for (int x = 0; x < kWidth; ++x) {
      if (row[x] != kTransparent) {
        if (start < 0) start = x;
      } else if (start >= 0) {
        add(start, y, x);
        start = -1;
      }
    }
    // A run that touches the right edge meets no transparent pixel to close it, so it is closed
    // here.
    if (start >= 0) add(start, y, kWidth);
  }
}

void runByRun() {
  HRGN shape = CreateRectRgn(0, 0, 0, 0);
  forEachRun([shape](int l, int y, int r) {
    // Regions leave out their right and bottom edges, hence y + 1 for a run one row high.
    HRGN run = CreateRectRgn(l, y, r, y + 1);
    CombineRgn(shape, shape, run, RGN_OR);
    DeleteObject(run);
  });
  // The system owns the region once it is set, so shape is not deleted here, unlike the run
  // regions.
  SetWindowRgn(gHwnd, shape, FALSE);
}

void fromRunList() {
  std::vector<RECT> rects;
  forEachRun([&rects](int l, int y, int r) { rects.push_back({l, y, r, y + 1}); });
  // ExtCreateRegion takes one block, the header followed directly by the rectangles: 32 + 16 * n
  // bytes, or 16,032 for 1,000 runs.
  std::vector<uint8_t> data(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
  auto* d = reinterpret_cast<RGNDATA*>(data.data());
  d->rdh.dwSize = sizeof(RGNDATAHEADER);
  d->rdh.iType = RDH_RECTANGLES;
  d->rdh.nCount = static_cast<DWORD>(rects.size());
  d->rdh.nRgnSize = static_cast<DWORD>(rects.size() * sizeof(RECT));
  d->rdh.rcBound = {0, 0, kWidth, kHeight};
  std::memcpy(d->Buffer, rects.data(), rects.size() * sizeof(RECT));
  SetWindowRgn(gHwnd, ExtCreateRegion(nullptr, static_cast<DWORD>(data.size()), d), FALSE);
}

void plugin() { host().call("Window", kMask, gWindow, {gPicture, false, kTransparent}); }

bench::Registrar r("windows", [](const bench::Adder& add) {
  const size_t bytes = static_cast<size_t>(kWidth) * kHeight * 4;
  add({"windows", "SetWindowMaskZKR 1024x768 dithered edge", bytes, setup, plugin, teardown,
       "one CombineRgn per run", runByRun});
  // The run list is timed as the op here, against the same baseline as the plug-in.
  add({"windows", "ExtCreateRegion from the run list", bytes, setup, fromRunList, teardown,
       "one CombineRgn per run", runByRun});
});
}  // namespace
