// Sepia toning: a weighted grey level plus a fixed offset per colour channel.
#pragma once
#include <cstdint>

#include "picture/kernels/matrix.h"
#include "picture/kernels/pixels.h"

// A weight as the toning uses it: weight x 1024 truncated toward zero; NaN gives 0 and
// values beyond the 32-bit range give its nearest end.
int32_t sepiaWeight(double weight);

// For every pixel of r: L = (R x wr + G x wg + B x wb) / 1024 truncated toward zero;
// red, green and blue are L plus their offset, clamped to 0 ... 255; the fourth byte is 0.
// Sums are exact whatever the weights and offsets. Nothing outside r is written. Returns
// false for pictures of different sizes.
bool tonePictureSepia(const Pixels32& dst, const Pixels32& src, int32_t wr, int32_t wg, int32_t wb,
                      int32_t offsetRed, int32_t offsetGreen, int32_t offsetBlue,
                      const MatrixRectangle& r);
