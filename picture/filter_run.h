// The frame the filter classes that drop their previous result share for a run.
#pragma once
#include "frame/owners.h"
#include "picture/filters.h"
#include "picture/kernels/matrix.h"
#include "picture/pixel_access.h"

// The previous result goes first, so a failed run leaves none; then the source is read, a
// new picture of its size made and filled inside the rectangle, and stored as the result.
template <typename Data, typename Fill>
HostBoolean runFilter(Data* d, Fill fill) {
  unlockAndClear(d->destination);
  if (!d->source) return 0;
  PixelSource src(d->source);
  if (!src) return 0;
  PixelTarget dst(src.width(), src.height());
  if (!dst) return 0;
  fill(dst.pixels(), src.pixels(),
       matrixRectangle(d->minX, d->minY, d->maxX, d->maxY, src.width(), src.height()));
  d->destination = dst.finish();
  return 1;
}
