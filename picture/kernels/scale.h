// Resampling to a new size: block averages, and the smooth cubic enlargement.
#pragma once
#include <cstddef>
#include <cstdint>

#include "picture/kernels/pixels.h"

// Block scaling of src into dst: with rx = W / w and ry = H / h as doubles, target pixel
// (x, y) is the truncated average of the ceil(rx) x ceil(ry) source pixels from column
// truncate(x rx) and row truncate(y ry) on; the fourth byte is 0. A block that rounding
// would push past the last source column or row is moved back to end on it.
void scaleBlocks(const Pixels32& dst, const Pixels32& src);

// The scratch of the smooth enlargement, zero-filled by the caller: source column and row
// positions of every target column and row, their four weights each, one line of
// interpolated source columns, all four bytes of a pixel together, the inner two column
// weights widened to doubles, and two source rows as floats.
struct SmoothScratch {
  int32_t* columnPositions;
  int32_t* rowPositions;
  float*   columnWeights;
  float*   rowWeights;
  double*  line;
  double*  columnPairs;
  float*   rows[2];
};
// Bytes the scratch of a w x h enlargement takes, or 0 when that does not fit in memory.
size_t smoothScratchBytes(int w, int h);
// Lays the scratch out in memory of smoothScratchBytes(w, h) bytes.
SmoothScratch smoothScratch(void* memory, int w, int h);

// Smooth enlargement of src into the larger dst (w > W and h > H): separable cubic
// convolution with the Keys kernel for a = 0, weights and column sums of each target row
// in single precision, rows summed in double with 0.5 added, clamped and truncated; the
// fourth byte is interpolated like the others. Returns false when dst is not larger.
bool enlargeSmooth(const Pixels32& dst, const Pixels32& src, const SmoothScratch& scratch);
