// SetWindowMaskZKR: a host window shaped by the pixels of a picture that are not transparent.
#include <windows.h>
#include <cstring>
#include <utility>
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

// The union of the runs, merged the way a binary counter carries: slot k holds the union of
// 2^k runs. Adding every run to one growing region costs time in proportion to that region's
// size, so many short runs (a dithered edge) took quadratic time; merged in pairs of similar
// size each run takes part in about log2(n) unions, with one creation, one union and one
// deletion per run as before, and never more than 32 regions alive at once.
class RunUnion {
 public:
  bool add(int left, int y, int right) {
    GdiObject carry(CreateRectRgn(left, y, right, y + 1));
    if (!carry) return false;
    int k = 0;
    for (; slots_[k]; ++k) {
      HRGN held = static_cast<HRGN>(slots_[k].get());
      if (CombineRgn(held, held, static_cast<HRGN>(carry.get()), RGN_OR) == ERROR) return false;
      carry = std::move(slots_[k]);
    }
    slots_[k] = std::move(carry);
    return true;
  }
  // Adds every slot to shape.
  bool into(HRGN shape) {
    for (GdiObject& s : slots_)
      if (s && CombineRgn(shape, shape, static_cast<HRGN>(s.get()), RGN_OR) == ERROR) return false;
    return true;
  }

 private:
  GdiObject slots_[33];
};

// The union of one-pixel-high rectangles, one per run, or null.
HRGN shapeOf(const Pixels32& px, uint32_t transparent) {
  GdiObject shape(CreateRectRgn(0, 0, 0, 0));
  if (!shape) return nullptr;
  RunUnion runs;
  bool ok = forEachRun(px, transparent, [&runs](int left, int y, int right) { return runs.add(left, y, right); });
  if (!ok || !runs.into(static_cast<HRGN>(shape.get()))) return nullptr;
  return static_cast<HRGN>(shape.release());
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
