// Quarter and half turns, mirrors, and colour inversion inside a rectangle.
#include "picture/kernels/transform.h"
#include "picture/members.h"
#include "picture/pixel_access.h"

namespace {

REALpicture moved(REALpicture p, void (*move)(const Pixels32&, const Pixels32&),
                  bool swapsSides) {
  PixelSource src(p);
  if (!src) return nullptr;
  PixelTarget dst(swapsSides ? src.height() : src.width(),
                  swapsSides ? src.width() : src.height());
  if (!dst) return nullptr;
  move(dst.pixels(), src.pixels());
  return dst.finish();
}

}  // namespace

REALpicture Rotate90ZKR(REALpicture p) { return moved(p, rotate90, true); }
REALpicture Rotate180ZKR(REALpicture p) { return moved(p, rotate180, false); }
REALpicture Rotate270ZKR(REALpicture p) { return moved(p, rotate270, true); }
REALpicture VMirrorZKR(REALpicture p) { return moved(p, mirrorTopBottom, false); }
REALpicture HMirrorZKR(REALpicture p) { return moved(p, mirrorLeftRight, false); }

REALpicture InvertZKR(REALpicture p, int left, int top, int width, int height) {
  PixelSource src(p);
  if (!src) return nullptr;
  PixelTarget dst(src.width(), src.height());
  if (!dst) return nullptr;
  // Outside the rectangle the new picture keeps what the host filled it with.
  invertRect(dst.pixels(), src.pixels(), left, top, width, height);
  return dst.finish();
}
