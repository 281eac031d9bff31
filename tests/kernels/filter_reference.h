// The filters written plainly from their definitions, for the kernel tests and the fuzz
// target to compare the kernels against.
#pragma once
#include <cmath>
#include <cstdint>

#include "picture/kernels/matrix.h"
#include "tests/kernels/kernel_image.h"

namespace filter_reference {

// Computes each filter one pixel and one channel at a time, so that its results can serve as the
// expected bytes for the faster kernels. The functions share the byte order and mask bits given
// here, and truncateAndClamp for turning doubles into bytes. They write just the pixels the filter
// covers, so the caller must prepare the target, and for the convolution the work picture too.
const int kByteOfChannel[3] = {2, 1, 0};     // red, green, blue
const unsigned kBitOfChannel[3] = {1, 2, 4};  // the same in channel masks

// NaN is caught first because it fails both comparisons and would reach the cast. Fractions drop
// toward zero: 12.9 gives 12 and -0.5 gives 0.
inline uint8_t truncateAndClamp(double v) {
  if (std::isnan(v)) return 0;
  double t = std::trunc(v);
  return t < 0 ? 0 : t > 255 ? 255 : static_cast<uint8_t>(t);
}

// Both passes exactly as defined: double sums in ascending k, truncation, clamping.
inline void referenceConvolve(TestImage& dst, TestImage& work, TestImage& src,
                              const double* hor, const double* ver, int n, unsigned channels) {
  // The last position is W - 2B, not W - 1 - B. For n = 5 and W = 10 that is columns 2 to 6. n
  // must be at least 2: with n = 1, B is 0 and the loop would run to x = W.
  const int B = n / 2, W = src.width, H = src.height;
  for (int x = B; x <= W - 2 * B; ++x)
    for (int y = 0; y < H; ++y)
      for (int c = 0; c < 3; ++c) {
        const int byte = kByteOfChannel[c];
        uint8_t v = src.at(x, y)[byte];
        if (channels & kBitOfChannel[c]) {
          double sum = 0;
          for (int k = 0; k < n; ++k) sum += src.at(x - B + k, y)[byte] * hor[k];
          v = truncateAndClamp(sum);
        }
        work.at(x, y)[byte] = v;
      }
  for (int y = B; y <= H - 2 * B; ++y)
    for (int x = 0; x < W; ++x)
      for (int c = 0; c < 3; ++c) {
        const int byte = kByteOfChannel[c];
        uint8_t v = work.at(x, y)[byte];
        if (channels & kBitOfChannel[c]) {
          double sum = 0;
          for (int k = 0; k < n; ++k) sum += work.at(x, y - B + k)[byte] * ver[k];
          v = truncateAndClamp(sum);
        }
        dst.at(x, y)[byte] = v;
      }
}

// The rectangle rule on the values as given, then clipped to the picture.
inline MatrixRectangle referenceRectangle(int minX, int minY, int maxX, int maxY, int w, int h) {
  const int xl = (minX < maxX && maxX < w) ? maxX : w;
  const int yl = (minY < maxY && maxY < h) ? maxY : h;
  const int left = minX < 0 ? 0 : minX > w ? w : minX;
  const int top = minY < 0 ? 0 : minY > h ? h : minY;
  // A negative limit can end up left of the clipped start: -5 to -3 gives start 0 and limit -3,
  // which is raised to 0 for an empty range.
  return {left, top, xl < left ? left : xl, yl < top ? top : yl};
}

inline void referenceSpatial(TestImage& dst, TestImage& src, const int32_t* weights,
                             int32_t displacement, double scale, unsigned channels,
                             const MatrixRectangle& r) {
  for (long y = r.top + 2L; y < r.bottom - 2L; ++y)
    for (long x = r.left + 2L; x < r.right - 2L; ++x) {
      uint8_t* out = dst.at(x, y);
      for (int c = 0; c < 3; ++c) {
        const int byte = kByteOfChannel[c];
        // Channels left out become 0 here, whereas referenceConvolve copies them.
        if (!(channels & kBitOfChannel[c])) {
          out[byte] = 0;
          continue;
        }
        // 64 bits are needed, since one weight near the 32-bit minimum times 255 already overflows
        // 32.
        int64_t sum = 0;
        for (int j = 0; j < 5; ++j)
          for (int i = 0; i < 5; ++i) {
            const int32_t w = weights[j * 5 + i];
            if (w >= 255) continue;
            sum += static_cast<int64_t>(w) * src.at(x + i - 2, y + j - 2)[byte];
          }
        const int64_t v = sum + displacement;
        out[byte] = scale == 1.0 ? static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v)
                                 : truncateAndClamp(static_cast<double>(v) * scale);
      }
      out[3] = 0;
    }
}

inline void referenceColour(TestImage& dst, TestImage& src, const double* m,
                            const MatrixRectangle& r) {
  // The column picks the input and the row the output. Column 3 is added to the inputs before
  // multiplying, row 3 to the outputs after.
  auto M = [m](int x, int y) { return m[y * 5 + x]; };
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) {
      const uint8_t* p = src.at(x, y);
      const double R = p[2] + M(3, 0), G = p[1] + M(3, 1), B = p[0] + M(3, 2);
      const double red = M(0, 0) * R + M(1, 0) * G + M(2, 0) * B + M(0, 3);
      const double green = M(0, 1) * R + M(1, 1) * G + M(2, 1) * B + M(1, 3);
      const double blue = M(0, 2) * R + M(1, 2) * G + M(2, 2) * B + M(2, 3);
      uint8_t* out = dst.at(x, y);
      out[0] = truncateAndClamp(blue);
      out[1] = truncateAndClamp(green);
      out[2] = truncateAndClamp(red);
      out[3] = 0;
    }
}

}  // namespace filter_reference
