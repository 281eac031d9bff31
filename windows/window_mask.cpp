// SetWindowMaskZKR: a host window shaped by the pixels of a picture that are not transparent.
#include <windows.h>
#include <cstring>
#include "frame/owners.h"
#include "picture/pixel_access.h"
#include "windows/members.h"

namespace {
// Calls add(left, y, right) for every maximal run of pixels in a row whose 32-bit word is not
// transparent, the top row first; right is exclusive.
template <typename Add> bool forEachRun(const Pixels32& px, uint32_t transparent, Add add) {
  for (int y = 0; y < px.height; ++y) {
    const uint8_t* row = px.row(y);
    int start = -1;
    for (int x = 0; x < px.width; ++x) {
      uint32_t v;
      std::memcpy(&v, row + 4 * x, 4);
      if (v != transparent) {
        if (start < 0) start = x;
      } else if (start >= 0) {
        if (!add(start, y, x)) return false;
        start = -1;
      }
    }
    if (start >= 0 && !add(start, y, px.width)) return false;
  }
  return true;
}

// The union of one-pixel-high rectangles, one per run, or null.
HRGN shapeOf(const Pixels32& px, uint32_t transparent) {
  GdiObject shape(CreateRectRgn(0, 0, 0, 0));
  if (!shape) return nullptr;
  HRGN s = static_cast<HRGN>(shape.get());
  bool ok = forEachRun(px, transparent, [s](int left, int y, int right) {
    GdiObject run(CreateRectRgn(left, y, right, y + 1));
    return run && CombineRgn(s, s, static_cast<HRGN>(run.get()), RGN_OR) != ERROR;
  });
  return ok ? static_cast<HRGN>(shape.release()) : nullptr;
}
}  // namespace

uint32_t SetWindowMaskZKR(REALwindow w, REALpicture p, uint32_t redraw, uint32_t transparentColor) {
  if (!w) return 0;
  HWND window = REALGetWindowHandle(w);
  BOOL repaint = hostBool(redraw) ? TRUE : FALSE;
  if (!p) return SetWindowRgn(window, nullptr, repaint) ? 1 : 0;
  GdiObject shape;
  {
    PixelSource src(p);
    if (!src) return 0;
    shape = GdiObject(shapeOf(src.pixels(), transparentColor));
  }
  if (!shape) return 0;
  // From here on Windows owns the region, but only when it took it.
  if (!SetWindowRgn(window, static_cast<HRGN>(shape.get()), repaint)) return 0;
  shape.release();
  return 1;
}
