// EmbededMaskZKR: the fourth pixel byte read out as a grey picture, and written from one.
#include "picture/kernels/mask.h"
#include "picture/members.h"
#include "picture/pixel_access.h"

REALpicture EmbededMaskZKR(REALpicture p, uint32_t swap) {
  PixelSource src(p);
  if (!src) return nullptr;
  PixelTarget dst(src.width(), src.height());
  if (!dst) return nullptr;
  readMask(dst.pixels(), src.pixels(), hostBool(swap));
  return dst.finish();
}

// Writes straight into a 32-bit picture's pixels; a picture of another depth is read through
// a copy, so assigning to it changes nothing. A mask smaller than p is refused whole, as no
// byte of p may come from outside the mask.
void EmbededMaskZKR_set(REALpicture p, uint32_t swap, REALpicture mask) {
  if (!mask) return;
  PixelSource target(p);
  if (!target) return;
  PixelSource m(mask);
  if (!m || m.width() < target.width() || m.height() < target.height()) return;
  writeMask(target.pixels(), m.pixels(), hostBool(swap));
}
