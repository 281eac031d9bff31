// Resampling to a new size: block averages, and the smooth cubic enlargement.
#pragma once
#include <cstddef>
#include <cstdint>

#include "picture/kernels/pixels.h"

struct BandRunner;

// Block scaling of src into dst: with rx = W / w and ry = H / h as doubles, target pixel
// (x, y) is the truncated average of the ceil(rx) x ceil(ry) source pixels from column
// truncate(x rx) and row truncate(y ry) on; the fourth byte is 0. A block that rounding
// would push past the last source column or row is moved back to end on it. With a runner,
// targets from kBandMinPixels on are scaled in bands of rows on its threads, except exact
// halving, which is bound by memory: the same bytes.
void scaleBlocks(const Pixels32& dst, const Pixels32& src, const BandRunner* runner = nullptr);

// The scratch of the smooth enlargement, zero-filled by the caller: source column and row
// positions of every target column and row, their four weights each, one line of
// interpolated source columns, all four bytes of a pixel together, the inner two column
// weights widened to doubles, and two source rows as floats; for each band of rows past the
// first, a line and two rows of its own.
struct SmoothScratch {
  int32_t* columnPositions;
  int32_t* rowPositions;
  float*   columnWeights;
  float*   rowWeights;
  double*  line;
  double*  columnPairs;
  float*   rows[2];
  uint8_t* moreBands;  // the lines and rows of bands 1 ... bands - 1
  int32_t  count;      // entries of each array: the larger side and five more
  int      bands;      // bands the scratch has room for
};
// Bytes the scratch of a w x h enlargement in that many bands (1 ... kMaxBands) takes, or 0
// when that does not fit in memory.
size_t smoothScratchBytes(int w, int h, int bands = 1);
// Lays the scratch out in memory of smoothScratchBytes(w, h, bands) bytes.
SmoothScratch smoothScratch(void* memory, int w, int h, int bands = 1);

// Smooth enlargement of src into the larger dst (w > W and h > H): separable cubic
// convolution with the Keys kernel for a = 0, weights and column sums of each target row
// in single precision, rows summed in double with 0.5 added, clamped and truncated; the
// fourth byte is interpolated like the others. Returns false when dst is not larger. With a
// runner, targets from kBandMinPixels on are enlarged in bands of rows on its threads, at
// most as many as the scratch has room for, except exact doubling, which is bound by
// memory: the same bytes.
bool enlargeSmooth(const Pixels32& dst, const Pixels32& src, const SmoothScratch& scratch,
                   const BandRunner* runner = nullptr);
