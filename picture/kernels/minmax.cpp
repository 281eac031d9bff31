// The largest and smallest red, green, blue and channel sum of a picture, and where each
// first occurs.
#include "picture/kernels/minmax.h"

#include <emmintrin.h>
#include <climits>

namespace {

constexpr int kSumTop = 765;

inline int quantity(const uint8_t* p, int q) {
  switch (q) {
    case kMinMaxRed: return p[2];
    case kMinMaxGreen: return p[1];
    case kMinMaxBlue: return p[0];
    default: return p[0] + p[1] + p[2];
  }
}
inline int topOf(int q) { return q == kMinMaxSum ? kSumTop : 255; }

// Per lane: the channel bytes' maximum and minimum, and each pixel's sum in the low half of
// its 32-bit lane (the high half stays 0, so 16-bit comparisons order the sums).
struct RowExtremes {
  __m128i bytesMax, bytesMin, sumMax, sumMin;
};

inline void take(RowExtremes& e, __m128i v, __m128i lowBytes, __m128i ones, __m128i byteMask) {
  e.bytesMax = _mm_max_epu8(e.bytesMax, v);
  e.bytesMin = _mm_min_epu8(e.bytesMin, v);
  // Blue + red from one multiply-add of the 16-bit halves, then green.
  const __m128i s = _mm_add_epi32(_mm_madd_epi16(_mm_and_si128(v, lowBytes), ones),
                                  _mm_and_si128(_mm_srli_epi32(v, 8), byteMask));
  e.sumMax = _mm_max_epi16(e.sumMax, s);
  e.sumMin = _mm_min_epi16(e.sumMin, s);
}

}  // namespace

MinMaxResult minMaxStart() {
  MinMaxResult r;
  for (int q = 0; q < kMinMaxQuantities; ++q) {
    r.max[q] = Extreme{-1, -1, 0};
    r.min[q] = Extreme{-1, -1, topOf(q)};
  }
  return r;
}

MinMaxResult findMinMax(const Pixels32& src) {
  MinMaxResult r = minMaxStart();
  if (src.width <= 0 || src.height <= 0) return r;
  // First the extremes and the topmost row holding each, the rows taken in memory order;
  // then each position from one walk along that row.
  int best[2][kMinMaxQuantities], bestRow[2][kMinMaxQuantities];
  for (int q = 0; q < kMinMaxQuantities; ++q) {
    best[0][q] = -1, best[1][q] = topOf(q) + 1;
    bestRow[0][q] = bestRow[1][q] = INT_MAX;
  }
  const __m128i lowBytes = _mm_set1_epi32(0x00FF00FF), ones = _mm_set1_epi16(1), byteMask = _mm_set1_epi32(0xFF);
  const int w = src.width;
  for (int i = 0; i < src.height; ++i) {
    const int y = rowInMemoryOrder(src.stride, 0, src.height, i);
    const uint8_t* s = src.row(y);
    // One set of accumulators: with the three constants it stays within the eight vector
    // registers of the 32-bit build.
    RowExtremes a = {_mm_setzero_si128(), _mm_set1_epi8(-1), _mm_setzero_si128(), _mm_set1_epi32(kSumTop)};
    int x = 0;
    for (; x + 8 <= w; x += 8) {
      take(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x)), lowBytes, ones, byteMask);
      take(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x + 16)), lowBytes, ones, byteMask);
    }
    uint8_t bmax[16], bmin[16];
    int32_t smax[4], smin[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bmax), a.bytesMax);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bmin), a.bytesMin);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(smax), a.sumMax);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(smin), a.sumMin);
    int hi[kMinMaxQuantities] = {0, 0, 0, 0}, lo[kMinMaxQuantities] = {255, 255, 255, kSumTop};
    for (int lane = 0; lane < 4; ++lane) {
      for (int q = 0; q < 3; ++q) {
        const int c = 2 - q;  // red is byte 2, blue byte 0
        if (bmax[4 * lane + c] > hi[q]) hi[q] = bmax[4 * lane + c];
        if (bmin[4 * lane + c] < lo[q]) lo[q] = bmin[4 * lane + c];
      }
      if (smax[lane] > hi[kMinMaxSum]) hi[kMinMaxSum] = smax[lane];
      if (smin[lane] < lo[kMinMaxSum]) lo[kMinMaxSum] = smin[lane];
    }
    for (; x < w; ++x)
      for (int q = 0; q < kMinMaxQuantities; ++q) {
        const int v = quantity(s + 4 * x, q);
        if (v > hi[q]) hi[q] = v;
        if (v < lo[q]) lo[q] = v;
      }
    // A row above the one held wins a tie: it comes first in picture order.
    for (int q = 0; q < kMinMaxQuantities; ++q) {
      if (hi[q] > best[0][q] || (hi[q] == best[0][q] && y < bestRow[0][q])) best[0][q] = hi[q], bestRow[0][q] = y;
      if (lo[q] < best[1][q] || (lo[q] == best[1][q] && y < bestRow[1][q])) best[1][q] = lo[q], bestRow[1][q] = y;
    }
  }
  for (int q = 0; q < kMinMaxQuantities; ++q)
    for (int k = 0; k < 2; ++k) {
      Extreme& e = k == 0 ? r.max[q] : r.min[q];
      const int v = best[k][q];
      e.value = v;
      // Nothing gets past the starting value: the position stays -1.
      if (v == (k == 0 ? 0 : topOf(q))) continue;
      const uint8_t* s = src.row(bestRow[k][q]);
      for (int x = 0; x < w; ++x)
        if (quantity(s + 4 * x, q) == v) {
          e.x = x, e.y = bestRow[k][q];
          break;
        }
    }
  return r;
}
