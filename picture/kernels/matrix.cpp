// 5 x 5 matrix filters. The spatial filter sums in 16-bit lanes, in groups of taps
// small enough for every sum to be exact, then in 32-bit lanes; the colour matrix
// adds precomputed double products of each channel value.
#include "picture/kernels/matrix.h"

#include <emmintrin.h>

#include <cstring>

namespace {

inline __m128i load128(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void store128(uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
inline void store64(uint8_t* p, __m128i v) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

bool sameSize(const Pixels32& a, const Pixels32& b) {
  return a.width == b.width && a.height == b.height && a.width > 0 && a.height > 0;
}

// The channel bytes a filter writes; all others become 0.
uint32_t writtenBytes(unsigned channels) {
  uint32_t mask = 0;
  if (channels & kMatrixBlue) mask |= 0x000000FFu;
  if (channels & kMatrixGreen) mask |= 0x0000FF00u;
  if (channels & kMatrixRed) mask |= 0x00FF0000u;
  return mask;
}

// A double truncated toward zero and clamped to 0 ... 255; NaN gives 0.
inline uint32_t truncateAndClamp(double v) {
  if (v >= 255.0) return 255;
  if (v > 0.0) return static_cast<uint32_t>(v);
  return 0;
}

// Two lanes, up to the final clamp: too large, too negative or NaN converts to
// INT_MIN, which the saturating packs turn into 0, so only the top needs a bound.
inline __m128i truncatePair(__m128d v) {
  return _mm_cvttpd_epi32(_mm_min_pd(_mm_set1_pd(255.0), v));
}

// ---- spatial filter ------------------------------------------------------------

// Taps are summed in row order in groups whose absolute weights add up to at most
// 257: every group sum then lies in a window of 65536 values, so 16-bit lanes taken
// modulo 2^16 and lifted by the group's offset give it exactly.
constexpr int32_t kGroupLimit = 257;
constexpr int32_t kDisplacementLimit = 1 << 30;  // keeps every 32-bit sum exact

struct SpatialPlan {
  alignas(16) int16_t w[25][8];
  alignas(16) uint16_t offset[25][8];  // at the last tap of a group: minus its lowest sum
  bool flush[25];                      // the last tap of a group
  int32_t base;                        // displacement minus every group's offset
  bool single;                         // one group only
};

inline int32_t usedWeight(int32_t w) { return w >= 255 ? 0 : w; }

bool planSpatial(const int32_t* weights, int32_t displacement, SpatialPlan* p) {
  std::memset(p, 0, sizeof *p);
  if (displacement > kDisplacementLimit || displacement < -kDisplacementLimit) return false;
  int32_t groupAbs = 0, groupNegative = 0, base = displacement, groups = 0;
  auto close = [&](int t) {
    p->flush[t] = true;
    for (int lane = 0; lane < 8; ++lane)
      p->offset[t][lane] = static_cast<uint16_t>(groupNegative * 255);
    base -= groupNegative * 255;
    groupAbs = groupNegative = 0;
    ++groups;
  };
  for (int t = 0; t < 25; ++t) {
    const int32_t w = usedWeight(weights[t]);
    if (w < -kGroupLimit) return false;
    const int32_t a = w < 0 ? -w : w;
    if (groupAbs + a > kGroupLimit) close(t - 1);
    groupAbs += a;
    if (w < 0) groupNegative += a;
    for (int lane = 0; lane < 8; ++lane) p->w[t][lane] = static_cast<int16_t>(w);
  }
  close(24);
  p->base = base;
  p->single = groups == 1;
  return true;
}

// One pixel with plain integer arithmetic, for any weights.
uint32_t spatialPixel(const uint8_t* const rows[5], int x, const int32_t* weights,
                      int32_t displacement, double scale, uint32_t written) {
  uint32_t out = 0;
  for (int c = 0; c < 3; ++c) {
    if (!((written >> (8 * c)) & 0xFF)) continue;
    int64_t v = displacement;
    for (int j = 0; j < 5; ++j)
      for (int i = 0; i < 5; ++i)
        v += static_cast<int64_t>(usedWeight(weights[j * 5 + i])) * rows[j][4 * (x + i - 2) + c];
    const uint32_t r = scale == 1.0 ? (v < 0 ? 0 : v > 255 ? 255 : static_cast<uint32_t>(v))
                                    : truncateAndClamp(static_cast<double>(v) * scale);
    out |= r << (8 * c);
  }
  return out;
}

// [a high half, b low half]: the two pixels one to the right of a.
inline __m128i nextPair(__m128i a, __m128i b) {
  return _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(a), _mm_castsi128_pd(b), 1));
}

inline __m128i scaledLanes(__m128i v, __m128d scale) {
  __m128d lo = _mm_mul_pd(_mm_cvtepi32_pd(v), scale);
  __m128d hi = _mm_mul_pd(_mm_cvtepi32_pd(_mm_srli_si128(v, 8)), scale);
  return _mm_unpacklo_epi64(truncatePair(lo), truncatePair(hi));
}

// Pixels xa ... xb - 1 of one row; rows[j] is source row y + j - 2.
template <bool kSingle, bool kScaled>
void spatialRow(uint8_t* out, const uint8_t* const rows[5], int xa, int xb, const SpatialPlan& p,
                const int32_t* weights, int32_t displacement, double scaleFactor,
                uint32_t written) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i keep = _mm_set1_epi32(static_cast<int>(written));
  const __m128i base = _mm_set1_epi32(p.base);
  const __m128d scale = _mm_set1_pd(scaleFactor);
  const __m128i* w = reinterpret_cast<const __m128i*>(p.w);
  const __m128i* off = reinterpret_cast<const __m128i*>(p.offset);
  int x = xa;
  for (; x + 4 <= xb; x += 4) {
    __m128i acc0 = base, acc1 = base, acc2 = base, acc3 = base;
    __m128i lo = zero, hi = zero;  // pixels x, x + 1 and x + 2, x + 3
    auto flush = [&](int t) {
      __m128i a = _mm_add_epi16(lo, off[t]), b = _mm_add_epi16(hi, off[t]);
      acc0 = _mm_add_epi32(acc0, _mm_unpacklo_epi16(a, zero));
      acc1 = _mm_add_epi32(acc1, _mm_unpackhi_epi16(a, zero));
      acc2 = _mm_add_epi32(acc2, _mm_unpacklo_epi16(b, zero));
      acc3 = _mm_add_epi32(acc3, _mm_unpackhi_epi16(b, zero));
      lo = hi = zero;
    };
    auto tap = [&](int t, __m128i left, __m128i right) {
      lo = _mm_add_epi16(lo, _mm_mullo_epi16(left, w[t]));
      hi = _mm_add_epi16(hi, _mm_mullo_epi16(right, w[t]));
      if (!kSingle && p.flush[t]) flush(t);
    };
    for (int j = 0; j < 5; ++j) {
      const uint8_t* r = rows[j] + 4 * (x - 2);
      // pixels x - 2 ... x + 5; v<k> holds pixels x - 2 + k and x - 1 + k
      const __m128i l0 = load128(r), l1 = load128(r + 16);
      const __m128i v0 = _mm_unpacklo_epi8(l0, zero), v2 = _mm_unpackhi_epi8(l0, zero);
      const __m128i v4 = _mm_unpacklo_epi8(l1, zero), v6 = _mm_unpackhi_epi8(l1, zero);
      const __m128i v3 = nextPair(v2, v4);
      const int t = 5 * j;
      tap(t, v0, v2);
      tap(t + 1, nextPair(v0, v2), v3);
      tap(t + 2, v2, v4);
      tap(t + 3, v3, nextPair(v4, v6));
      tap(t + 4, v4, v6);
    }
    if (kSingle) flush(24);
    __m128i r01, r23;
    if (kScaled) {
      r01 = _mm_packs_epi32(scaledLanes(acc0, scale), scaledLanes(acc1, scale));
      r23 = _mm_packs_epi32(scaledLanes(acc2, scale), scaledLanes(acc3, scale));
    } else {
      r01 = _mm_packs_epi32(acc0, acc1);
      r23 = _mm_packs_epi32(acc2, acc3);
    }
    store128(out + 4 * x, _mm_and_si128(_mm_packus_epi16(r01, r23), keep));
  }
  for (; x < xb; ++x) {
    const uint32_t v = spatialPixel(rows, x, weights, displacement, scaleFactor, written);
    std::memcpy(out + 4 * x, &v, 4);
  }
}

using SpatialRow = void (*)(uint8_t*, const uint8_t* const*, int, int, const SpatialPlan&,
                            const int32_t*, int32_t, double, uint32_t);

// ---- colour matrix -------------------------------------------------------------

template <bool kOffsets>
void colourRow(uint8_t* out, const uint8_t* in, int count, const ColourTables& t,
               __m128d offset0, __m128d offset1) {
  auto pixel = [&](const uint8_t* p) {
    const double* r = t.entry[0][p[2]];
    const double* g = t.entry[1][p[1]];
    const double* b = t.entry[2][p[0]];
    // lanes (blue, green) and (red, fourth), each sum in the order red, green, blue
    __m128d s0 = _mm_add_pd(_mm_add_pd(_mm_load_pd(r), _mm_load_pd(g)), _mm_load_pd(b));
    __m128d s1 = _mm_add_pd(_mm_add_pd(_mm_load_pd(r + 2), _mm_load_pd(g + 2)),
                            _mm_load_pd(b + 2));
    if (kOffsets) {
      s0 = _mm_add_pd(s0, offset0);
      s1 = _mm_add_pd(s1, offset1);
    }
    return _mm_unpacklo_epi64(truncatePair(s0), truncatePair(s1));
  };
  int x = 0;
  for (; x + 2 <= count; x += 2) {
    __m128i v = _mm_packs_epi32(pixel(in + 4 * x), pixel(in + 4 * x + 4));
    store64(out + 4 * x, _mm_packus_epi16(v, v));
  }
  if (x < count) {
    __m128i v = _mm_packs_epi32(pixel(in + 4 * x), _mm_setzero_si128());
    const int word = _mm_cvtsi128_si32(_mm_packus_epi16(v, v));
    std::memcpy(out + 4 * x, &word, 4);
  }
}

}  // namespace

MatrixRectangle matrixRectangle(int minX, int minY, int maxX, int maxY, int width, int height) {
  MatrixRectangle r;
  r.left = minX < 0 ? 0 : minX > width ? width : minX;
  r.top = minY < 0 ? 0 : minY > height ? height : minY;
  r.right = r.left < maxX && maxX < width ? maxX : width;
  r.bottom = r.top < maxY && maxY < height ? maxY : height;
  return r;
}

bool filterSpatial(const Pixels32& dst, const Pixels32& src, const int32_t weights[25],
                   int32_t displacement, double scale, unsigned channels,
                   const MatrixRectangle& r) {
  if (!sameSize(dst, src)) return false;
  const int xa = r.left + 2, xb = r.right - 2, ya = r.top + 2, yb = r.bottom - 2;
  if (xa >= xb || ya >= yb) return true;
  int32_t w[25];
  std::memcpy(w, weights, sizeof w);
  const uint32_t written = writtenBytes(channels);
  SpatialPlan plan;
  const bool vector = planSpatial(w, displacement, &plan);
  const bool scaled = scale != 1.0;
  SpatialRow row = plan.single ? (scaled ? spatialRow<true, true> : spatialRow<true, false>)
                               : (scaled ? spatialRow<false, true> : spatialRow<false, false>);
  for (int y = ya; y < yb; ++y) {
    const uint8_t* rows[5];
    for (int j = 0; j < 5; ++j) rows[j] = src.row(y + j - 2);
    uint8_t* out = dst.row(y);
    if (vector) {
      row(out, rows, xa, xb, plan, w, displacement, scale, written);
    } else {
      for (int x = xa; x < xb; ++x) {
        const uint32_t v = spatialPixel(rows, x, w, displacement, scale, written);
        std::memcpy(out + 4 * x, &v, 4);
      }
    }
  }
  return true;
}

bool applyColourMatrix(const Pixels32& dst, const Pixels32& src, const double m[25],
                       const MatrixRectangle& r, ColourTables* tables) {
  if (!sameSize(dst, src)) return false;
  if (r.left >= r.right || r.top >= r.bottom) return true;
  auto M = [m](int x, int y) { return m[y * 5 + x]; };
  // Without offsets the additions before and after the products are left out;
  // adding 0.0 would not change any sum that decides a result.
  const bool offsets = M(0, 3) != 0.0 || M(1, 3) != 0.0 || M(2, 3) != 0.0 ||
                       M(3, 0) != 0.0 || M(3, 1) != 0.0 || M(3, 2) != 0.0;
  for (int i = 0; i < 3; ++i) {  // input red, green, blue
    for (int v = 0; v < 256; ++v) {
      const double in = offsets ? v + M(3, i) : v;
      double* e = tables->entry[i][v];
      e[0] = M(i, 2) * in;  // blue output
      e[1] = M(i, 1) * in;  // green output
      e[2] = M(i, 0) * in;  // red output
      e[3] = 0.0;
    }
  }
  const __m128d offset0 = _mm_set_pd(M(1, 3), M(2, 3));  // (blue, green)
  const __m128d offset1 = _mm_set_pd(0.0, M(0, 3));      // (red, fourth)
  const int count = r.right - r.left;
  for (int y = r.top; y < r.bottom; ++y) {
    uint8_t* out = dst.row(y) + 4 * r.left;
    const uint8_t* in = src.row(y) + 4 * r.left;
    if (offsets) colourRow<true>(out, in, count, *tables, offset0, offset1);
    else colourRow<false>(out, in, count, *tables, offset0, offset1);
  }
  return true;
}
