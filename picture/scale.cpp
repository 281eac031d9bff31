// ScaleZKR: block scaling, and the smooth enlargement when anti-aliasing is asked for and
// the picture grows both ways.
#include "frame/owners.h"
#include "picture/kernels/scale.h"
#include "picture/members.h"
#include "picture/pixel_access.h"
#include "picture/workers.h"

namespace {

REALpicture scaledByBlocks(REALpicture p, int width, int height) {
  PixelSource src(p);
  if (!src) return nullptr;
  if (width <= 0 || height <= 0) return nullptr;
  PixelTarget dst(width, height);
  if (!dst) return nullptr;
  const BandRunner workers = pictureWorkers();
  scaleBlocks(dst.pixels(), src.pixels(), &workers);
  return dst.finish();
}

// Nil when the source, the target or the scratch cannot be had.
REALpicture enlargedSmoothly(REALpicture p, int width, int height) {
  PixelSource src(p);
  if (!src) return nullptr;
  PixelTarget dst(width, height);
  if (!dst) return nullptr;
  // Each band of rows on a worker gets a line and two source rows of its own.
  const BandRunner workers = pictureWorkers();
  const int bands = bandsFor(&workers, int64_t{width} * height, height);
  const size_t bytes = smoothScratchBytes(width, height, bands);
  if (!bytes) return nullptr;
  Global scratch(GMEM_FIXED | GMEM_ZEROINIT, bytes);
  if (!scratch) return nullptr;
  if (!enlargeSmooth(dst.pixels(), src.pixels(), smoothScratch(scratch.fixed(), width, height, bands), &workers))
    return nullptr;
  return dst.finish();
}

}  // namespace

REALpicture ScaleZKR(REALpicture p, int width, int height, uint32_t antiAlias) {
  if (hostBool(antiAlias) && p) {
    PictureDescription d = {};
    lockPictureDescription(p, &d);
    unlockPictureDescription(p);
    if (d.width < width && d.height < height)
      if (REALpicture r = enlargedSmoothly(p, width, height)) return r;
  }
  return scaledByBlocks(p, width, height);
}
