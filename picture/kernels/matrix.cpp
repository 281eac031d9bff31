// 5 x 5 matrix filters. The spatial filter sums in 16-bit lanes, in groups of taps
// small enough for every sum to be exact, then in 32-bit lanes; the colour matrix
// adds precomputed double products of each channel value.
#include "picture/kernels/matrix.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>

namespace {

inline __m128i load128(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void store128(uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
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
// INT_MIN, which the saturating packs turn into 0, so only the top needs a bound,
// and only when a value can reach 2^31.
template <bool kBounded = false>
inline __m128i truncatePair(__m128d v) {
  return _mm_cvttpd_epi32(kBounded ? v : _mm_min_pd(_mm_set1_pd(255.0), v));
}

// ---- spatial filter ------------------------------------------------------------

// The taps with a weight are summed in row order, in groups whose absolute weights
// add up to at most 257: every group sum then lies in a window of 65536 values, so
// 16-bit lanes taken modulo 2^16 and lifted by the group's offset give it exactly.
// A matrix that is one group and a product of a column and a row of integers is
// summed row by row, each row's sum serving five output rows.
constexpr int32_t kGroupLimit = 257;
constexpr int32_t kDisplacementLimit = 1 << 30;  // keeps every 32-bit sum exact

struct SpatialTap {
  int row, column;  // source row y + row - 2, column x + column
  bool flush;       // the last tap of a group
};

struct SpatialPlan {
  alignas(16) int16_t w[25][8];        // weight of taps[k] in every lane
  alignas(16) uint16_t offset[25][8];  // at a group's last tap: minus the group's lowest sum
  alignas(16) int16_t across[5][8];    // separable: weight of column i ...
  alignas(16) int16_t down[5][8];      // ... times weight of row j
  alignas(16) int16_t matrix[25][8];   // weight at y * 5 + x, 0 when left out
  SpatialTap taps[25];
  int count;
  int32_t base;                        // displacement minus every group's offset
  bool separable;
  bool dense;                          // one group of many taps
};

inline int32_t usedWeight(int32_t w) { return w >= 255 ? 0 : w; }

int32_t greatestDivisor(int32_t a, int32_t b) {
  while (b) {
    int32_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

// w[j * 5 + i] == down[j] x across[i] for small integers, when the matrix has rank 1.
bool factorise(const int32_t* w, int16_t* across, int16_t* down) {
  int first = -1;
  for (int t = 0; t < 25 && first < 0; ++t)
    if (w[t]) first = t / 5;
  if (first < 0) return false;
  int32_t g = 0;
  for (int i = 0; i < 5; ++i) g = greatestDivisor(g, w[first * 5 + i] < 0 ? -w[first * 5 + i]
                                                                        : w[first * 5 + i]);
  int32_t r[5];
  for (int i = 0; i < 5; ++i) r[i] = w[first * 5 + i] / g;
  int lead = 0;
  while (!r[lead]) ++lead;
  for (int j = 0; j < 5; ++j) {
    const int32_t c = w[j * 5 + lead] / r[lead];
    for (int i = 0; i < 5; ++i)
      if (w[j * 5 + i] != c * r[i]) return false;
    down[j] = static_cast<int16_t>(c);
  }
  for (int i = 0; i < 5; ++i) across[i] = static_cast<int16_t>(r[i]);
  return true;
}

bool planSpatial(const int32_t* weights, int32_t displacement, SpatialPlan* p) {
  std::memset(p, 0, sizeof *p);
  if (displacement > kDisplacementLimit || displacement < -kDisplacementLimit) return false;
  int32_t used[25], groupAbs = 0, groupNegative = 0, base = displacement, groups = 0;
  auto close = [&](int k) {
    p->taps[k].flush = true;
    for (int lane = 0; lane < 8; ++lane)
      p->offset[k][lane] = static_cast<uint16_t>(groupNegative * 255);
    base -= groupNegative * 255;
    groupAbs = groupNegative = 0;
    ++groups;
  };
  for (int t = 0; t < 25; ++t) {
    const int32_t w = used[t] = usedWeight(weights[t]);
    for (int lane = 0; lane < 8; ++lane) p->matrix[t][lane] = static_cast<int16_t>(w);
    if (!w) continue;
    if (w < -kGroupLimit) return false;
    const int32_t a = w < 0 ? -w : w;
    if (groupAbs + a > kGroupLimit) close(p->count - 1);
    groupAbs += a;
    if (w < 0) groupNegative += a;
    const int k = p->count++;
    p->taps[k] = SpatialTap{t / 5, t % 5 - 2, false};
    for (int lane = 0; lane < 8; ++lane) p->w[k][lane] = static_cast<int16_t>(w);
  }
  if (p->count) close(p->count - 1);
  p->base = base;
  int16_t across[5], down[5];
  p->separable = groups == 1 && factorise(used, across, down);
  p->dense = groups == 1 && p->count > 12;
  for (int lane = 0; lane < 8 && p->separable; ++lane)
    for (int i = 0; i < 5; ++i) {
      p->across[i][lane] = across[i];
      p->down[i][lane] = down[i];
    }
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

struct SpatialOutput {
  const int32_t* weights;
  int32_t displacement;
  double scale;
  uint32_t written;
};

// How the 32-bit sums become channel values: clamped (scale 1.0); shifted, when the
// scale is 2^-k and so the product is exact and truncating it is a shift; or
// multiplied in double precision.
enum ScaleMode { kClamped, kShifted, kScaled };

ScaleMode scaleMode(double scale, int* shift) {
  if (scale == 1.0) return kClamped;
  int exponent = 0;
  if (scale > 0.0 && std::frexp(scale, &exponent) == 0.5 && exponent <= 0) {
    *shift = 1 - exponent;
    return kShifted;
  }
  return kScaled;
}

struct Scaling {
  __m128d factor;
  __m128i shift;
};

void spatialPixels(uint8_t* out, const uint8_t* const rows[5], int xa, int xb,
                   const SpatialOutput& o) {
  for (int x = xa; x < xb; ++x) {
    const uint32_t v = spatialPixel(rows, x, o.weights, o.displacement, o.scale, o.written);
    std::memcpy(out + 4 * x, &v, 4);
  }
}

inline __m128i scaledLanes(__m128i v, __m128d scale) {
  __m128d lo = _mm_mul_pd(_mm_cvtepi32_pd(v), scale);
  __m128d hi = _mm_mul_pd(_mm_cvtepi32_pd(_mm_srli_si128(v, 8)), scale);
  return _mm_unpacklo_epi64(truncatePair(lo), truncatePair(hi));
}

// 32-bit sums of four pixels: the base plus groups moved out of the 16-bit lanes.
struct Sums {
  __m128i a0, a1, a2, a3;
  explicit Sums(__m128i base) : a0(base), a1(base), a2(base), a3(base) {}
  void add(__m128i lo, __m128i hi, __m128i offset) {  // lo: pixels 0, 1; hi: pixels 2, 3
    const __m128i zero = _mm_setzero_si128();
    lo = _mm_add_epi16(lo, offset);
    hi = _mm_add_epi16(hi, offset);
    a0 = _mm_add_epi32(a0, _mm_unpacklo_epi16(lo, zero));
    a1 = _mm_add_epi32(a1, _mm_unpackhi_epi16(lo, zero));
    a2 = _mm_add_epi32(a2, _mm_unpacklo_epi16(hi, zero));
    a3 = _mm_add_epi32(a3, _mm_unpackhi_epi16(hi, zero));
  }
  // Clamped, or scaled, truncated and clamped; channels not written become 0.
  template <int kMode>
  void store(uint8_t* out, const Scaling& s, __m128i keep) const {
    __m128i r01, r23;
    if (kMode == kScaled) {
      r01 = _mm_packs_epi32(scaledLanes(a0, s.factor), scaledLanes(a1, s.factor));
      r23 = _mm_packs_epi32(scaledLanes(a2, s.factor), scaledLanes(a3, s.factor));
    } else if (kMode == kShifted) {
      r01 = _mm_packs_epi32(_mm_sra_epi32(a0, s.shift), _mm_sra_epi32(a1, s.shift));
      r23 = _mm_packs_epi32(_mm_sra_epi32(a2, s.shift), _mm_sra_epi32(a3, s.shift));
    } else {
      r01 = _mm_packs_epi32(a0, a1);
      r23 = _mm_packs_epi32(a2, a3);
    }
    store128(out, _mm_and_si128(_mm_packus_epi16(r01, r23), keep));
  }
};

// Pixels xa ... xb - 1 of one row, tap by tap; rows[j] is source row y + j - 2.
template <int kMode>
void spatialRow(uint8_t* out, const uint8_t* const rows[5], int xa, int xb, const SpatialPlan& p,
                const SpatialOutput& o, const Scaling& scale) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i keep = _mm_set1_epi32(static_cast<int>(o.written));
  const __m128i base = _mm_set1_epi32(p.base);
  const __m128i* w = reinterpret_cast<const __m128i*>(p.w);
  const __m128i* off = reinterpret_cast<const __m128i*>(p.offset);
  int x = xa;
  for (; x + 4 <= xb; x += 4) {
    Sums sums(base);
    __m128i lo = zero, hi = zero;  // pixels x, x + 1 and x + 2, x + 3
    for (int k = 0; k < p.count; ++k) {
      const SpatialTap& t = p.taps[k];
      const __m128i px = load128(rows[t.row] + 4 * (x + t.column));
      lo = _mm_add_epi16(lo, _mm_mullo_epi16(_mm_unpacklo_epi8(px, zero), w[k]));
      hi = _mm_add_epi16(hi, _mm_mullo_epi16(_mm_unpackhi_epi8(px, zero), w[k]));
      if (t.flush) {
        sums.add(lo, hi, off[k]);
        lo = hi = zero;
      }
    }
    sums.store<kMode>(out + 4 * x, scale, keep);
  }
  spatialPixels(out, rows, x, xb, o);
}

// [a high half, b low half]: the two pixels one to the right of a.
inline __m128i nextPair(__m128i a, __m128i b) {
  return _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(a), _mm_castsi128_pd(b), 1));
}

// One group of many taps: all 25 weights, each source row loaded once and split
// into pairs of pixels. Each product loads its weight and multiplies the pixels
// into it, and the taps run in the order their pixel vectors die, so no vector
// needs a copy.
template <int kMode>
void spatialDenseRow(uint8_t* out, const uint8_t* const rows[5], int xa, int xb,
                     const SpatialPlan& p, const SpatialOutput& o, const Scaling& scale) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i keep = _mm_set1_epi32(static_cast<int>(o.written));
  const __m128i base = _mm_set1_epi32(p.base);
  const __m128i offset = _mm_load_si128(reinterpret_cast<const __m128i*>(p.offset[p.count - 1]));
  const __m128i* w = reinterpret_cast<const __m128i*>(p.matrix);
  auto mul = [&](int t, __m128i v) { return _mm_mullo_epi16(_mm_load_si128(w + t), v); };
  int x = xa;
  for (; x + 4 <= xb; x += 4) {
    __m128i lo = zero, hi = zero;  // pixels x, x + 1 and x + 2, x + 3
    for (int j = 0; j < 5; ++j) {
      // pixels x - 2 ... x + 5; v<k> holds pixels x - 2 + k and x - 1 + k
      const uint8_t* r = rows[j] + 4 * (x - 2);
      const int t = 5 * j;
      const __m128i v0 = _mm_unpacklo_epi8(load128(r), zero);
      const __m128i v2 = _mm_unpackhi_epi8(load128(r), zero);
      const __m128i v4 = _mm_unpacklo_epi8(load128(r + 16), zero);
      const __m128i v6 = _mm_unpackhi_epi8(load128(r + 16), zero);
      lo = _mm_add_epi16(lo, mul(t, v0));
      lo = _mm_add_epi16(lo, mul(t + 2, v2));
      hi = _mm_add_epi16(hi, mul(t, v2));
      const __m128i v1 = nextPair(v0, v2);
      lo = _mm_add_epi16(lo, mul(t + 1, v1));
      lo = _mm_add_epi16(lo, mul(t + 4, v4));
      hi = _mm_add_epi16(hi, mul(t + 2, v4));
      const __m128i v3 = nextPair(v2, v4);
      lo = _mm_add_epi16(lo, mul(t + 3, v3));
      hi = _mm_add_epi16(hi, mul(t + 1, v3));
      hi = _mm_add_epi16(hi, mul(t + 4, v6));
      hi = _mm_add_epi16(hi, mul(t + 3, nextPair(v4, v6)));
    }
    Sums sums(base);
    sums.add(lo, hi, offset);
    sums.store<kMode>(out + 4 * x, scale, keep);
  }
  spatialPixels(out, rows, x, xb, o);
}

// Separable form: each source row's sums across are kept in a ring of five rows
// of one strip and summed down for every output row.
template <int kMode>
void spatialSeparable(const Pixels32& dst, const Pixels32& src, int xa, int xb, int ya, int yb,
                      const SpatialPlan& p, const SpatialOutput& o, const Scaling& scale,
                      SpatialScratch* scratch) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i keep = _mm_set1_epi32(static_cast<int>(o.written));
  const __m128i base = _mm_set1_epi32(p.base);
  const __m128i offset = _mm_load_si128(reinterpret_cast<const __m128i*>(p.offset[p.count - 1]));
  const __m128i* across = reinterpret_cast<const __m128i*>(p.across);
  const __m128i* down = reinterpret_cast<const __m128i*>(p.down);
  for (int xs = xa; xs < xb; xs += kSpatialStrip) {
    const int xe = xb - xs < kSpatialStrip ? xb : xs + kSpatialStrip;
    const int vectors = (xe - xs) / 4 * 4;  // pixels summed four at a time
    for (int sr = ya - 2; sr < yb + 2; ++sr) {
      __m128i* h = reinterpret_cast<__m128i*>(scratch->ring[(sr - ya + 2) % 5]);
      const uint8_t* s = src.row(sr) + 4 * (xs - 2);
      for (int x = 0; x < vectors; x += 4, s += 16, h += 2) {
        __m128i lo = zero, hi = zero;
#pragma GCC unroll 5
        for (int i = 0; i < 5; ++i) {
          const __m128i px = load128(s + 4 * i);
          lo = _mm_add_epi16(lo, _mm_mullo_epi16(_mm_unpacklo_epi8(px, zero), across[i]));
          hi = _mm_add_epi16(hi, _mm_mullo_epi16(_mm_unpackhi_epi8(px, zero), across[i]));
        }
        h[0] = lo;
        h[1] = hi;
      }
      const int y = sr - 2;  // the output row whose last source row is sr
      if (y < ya) continue;
      const __m128i* ring[5];
      for (int j = 0; j < 5; ++j)
        ring[j] = reinterpret_cast<const __m128i*>(scratch->ring[(y - ya + j) % 5]);
      uint8_t* out = dst.row(y) + 4 * xs;
      for (int x = 0; x < vectors; x += 4, out += 16) {
        __m128i lo = zero, hi = zero;
#pragma GCC unroll 5
        for (int j = 0; j < 5; ++j) {
          const __m128i* r = ring[j] + x / 2;
          lo = _mm_add_epi16(lo, _mm_mullo_epi16(_mm_load_si128(r), down[j]));
          hi = _mm_add_epi16(hi, _mm_mullo_epi16(_mm_load_si128(r + 1), down[j]));
        }
        Sums sums(base);
        sums.add(lo, hi, offset);
        sums.store<kMode>(out, scale, keep);
      }
      const uint8_t* rows[5];
      for (int j = 0; j < 5; ++j) rows[j] = src.row(y + j - 2);
      spatialPixels(dst.row(y), rows, xs + vectors, xe, o);
    }
  }
}

// ---- colour matrix -------------------------------------------------------------

template <bool kOffsets, bool kBounded>
void colourRow(uint8_t* out, const uint8_t* in, int count, const ColourTables& t,
               __m128d offset0, __m128d offset1) {
  // Each table row is 32 bytes, so the byte offsets come straight from the pixel word,
  // and the three tables follow each other at fixed distances from one base.
  const uint8_t* base = reinterpret_cast<const uint8_t*>(t.entry);
  constexpr size_t kTable = sizeof t.entry[0];
  auto sum = [&](uint32_t red, uint32_t green, uint32_t blue) {
    const double* r = reinterpret_cast<const double*>(base + red);
    const double* g = reinterpret_cast<const double*>(base + kTable + green);
    const double* b = reinterpret_cast<const double*>(base + 2 * kTable + blue);
    // lanes (blue, green) and (red, fourth), each sum in the order red, green, blue
    __m128d s0 = _mm_add_pd(_mm_add_pd(_mm_load_pd(r), _mm_load_pd(g)), _mm_load_pd(b));
    __m128d s1 = _mm_add_pd(_mm_add_pd(_mm_load_pd(r + 2), _mm_load_pd(g + 2)),
                            _mm_load_pd(b + 2));
    if (kOffsets) {
      s0 = _mm_add_pd(s0, offset0);
      s1 = _mm_add_pd(s1, offset1);
    }
    return _mm_unpacklo_epi64(truncatePair<kBounded>(s0), truncatePair<kBounded>(s1));
  };
  auto pixel = [&](const uint8_t* p) {
    uint32_t word;
    std::memcpy(&word, p, 4);
    return sum((word >> 11) & 0x1FE0, (word >> 3) & 0x1FE0, (word << 5) & 0x1FE0);
  };
  int x = 0;
  for (; x + 4 <= count; x += 4) {
    __m128i lo = _mm_packs_epi32(pixel(in + 4 * x), pixel(in + 4 * x + 4));
    __m128i hi = _mm_packs_epi32(pixel(in + 4 * x + 8), pixel(in + 4 * x + 12));
    store128(out + 4 * x, _mm_packus_epi16(lo, hi));
  }
  for (; x < count; ++x) {
    __m128i v = _mm_packs_epi32(pixel(in + 4 * x), _mm_setzero_si128());
    const int word = _mm_cvtsi128_si32(_mm_packus_epi16(v, v));
    std::memcpy(out + 4 * x, &word, 4);
  }
}

// Fixed point that proves its answer: below[i][v] = floor(entry[i][v] x 2^16), so the exact
// sum of a pixel's three entries and the offset lies in [B, B + 4) / 2^16, B the sum of the
// floors, and the double sum, two or three roundings of at most 2^-53 of a sum below 2^13
// away, within (B - 1, B + 5) / 2^16. Where both ends have the same floor that floor is the
// answer, clamped as the double form clamps; elsewhere (about one pixel in ten thousand)
// the four pixels are taken again by the double form.
constexpr int kFixedShift = 16;
constexpr double kFixedLargest = 8192.0;  // keeps every fixed sum below 2^31

template <bool kOffsets, bool kBounded>
void colourRowFixed(uint8_t* out, const uint8_t* in, int count, const ColourTables& t, __m128d offset0,
                    __m128d offset1, __m128i offsetBelow) {
  const uint8_t* base = reinterpret_cast<const uint8_t*>(t.below);
  constexpr size_t kTable = sizeof t.below[0];
  const __m128i low = _mm_setr_epi32(-1, -1, -1, 0), high = _mm_setr_epi32(5, 5, 5, 0);
  auto pixel = [&](const uint8_t* p, __m128i* same) {
    uint32_t word;
    std::memcpy(&word, p, 4);
    __m128i s = _mm_add_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(base + ((word >> 12) & 0xFF0))),
                              _mm_load_si128(reinterpret_cast<const __m128i*>(base + kTable + ((word >> 4) & 0xFF0))));
    s = _mm_add_epi32(s, _mm_load_si128(reinterpret_cast<const __m128i*>(base + 2 * kTable + ((word << 4) & 0xFF0))));
    if (kOffsets) s = _mm_add_epi32(s, offsetBelow);
    const __m128i a = _mm_srai_epi32(_mm_add_epi32(s, low), kFixedShift);
    const __m128i b = _mm_srai_epi32(_mm_add_epi32(s, high), kFixedShift);
    *same = _mm_and_si128(*same, _mm_cmpeq_epi32(a, b));
    return a;
  };
  int x = 0;
  for (; x + 4 <= count; x += 4) {
    __m128i same = _mm_set1_epi32(-1);
    const __m128i p0 = pixel(in + 4 * x, &same), p1 = pixel(in + 4 * x + 4, &same);
    const __m128i p2 = pixel(in + 4 * x + 8, &same), p3 = pixel(in + 4 * x + 12, &same);
    if (_mm_movemask_epi8(same) == 0xFFFF)
      store128(out + 4 * x, _mm_packus_epi16(_mm_packs_epi32(p0, p1), _mm_packs_epi32(p2, p3)));
    else
      colourRow<kOffsets, kBounded>(out + 4 * x, in + 4 * x, 4, t, offset0, offset1);
  }
  colourRow<kOffsets, kBounded>(out + 4 * x, in + 4 * x, count - x, t, offset0, offset1);
}

}  // namespace

namespace {
// One side of the rectangle: the limit comes from the values as given, then both ends are
// clipped to the picture (an end before the start leaves nothing).
void matrixSpan(int min, int max, int size, int* start, int* end) {
  int limit = min < max && max < size ? max : size;
  *start = min < 0 ? 0 : min > size ? size : min;
  *end = limit < *start ? *start : limit;
}
}  // namespace

MatrixRectangle matrixRectangle(int minX, int minY, int maxX, int maxY, int width, int height) {
  MatrixRectangle r;
  matrixSpan(minX, maxX, width, &r.left, &r.right);
  matrixSpan(minY, maxY, height, &r.top, &r.bottom);
  return r;
}

namespace {

struct SpatialJob {
  const Pixels32* dst;
  const Pixels32* src;
  int xa, xb, ya, yb, bands;
  const SpatialPlan* plan;
  bool vector;
  ScaleMode mode;
  SpatialOutput out;
  Scaling scaling;
  SpatialScratch* scratch;
};

// Output rows of one band; rows that each depend only on their own neighbourhood are taken
// in the order the source ascends in memory.
void spatialBand(void* context, int band) {
  const SpatialJob& j = *static_cast<const SpatialJob*>(context);
  const Pixels32& dst = *j.dst;
  const Pixels32& src = *j.src;
  const SpatialPlan& plan = *j.plan;
  const SpatialOutput& out = j.out;
  const Scaling& scaling = j.scaling;
  const ScaleMode mode = j.mode;
  const int xa = j.xa, xb = j.xb;
  int ya, yb;
  bandRows(j.ya, j.yb, band, j.bands, &ya, &yb);
  if (ya >= yb) return;
  if (j.vector && plan.separable) {
    SpatialScratch own;
    SpatialScratch* scratch = band == 0 ? j.scratch : &own;
    if (mode == kScaled) spatialSeparable<kScaled>(dst, src, xa, xb, ya, yb, plan, out, scaling, scratch);
    else if (mode == kShifted) spatialSeparable<kShifted>(dst, src, xa, xb, ya, yb, plan, out, scaling, scratch);
    else spatialSeparable<kClamped>(dst, src, xa, xb, ya, yb, plan, out, scaling, scratch);
    return;
  }
  const bool vector = j.vector;
  for (int i = 0; i < yb - ya; ++i) {
    const int y = rowInMemoryOrder(src.stride, ya, yb, i);
    const uint8_t* rows[5];
    for (int j = 0; j < 5; ++j) rows[j] = src.row(y + j - 2);
    uint8_t* row = dst.row(y);
    if (!vector) spatialPixels(row, rows, xa, xb, out);
    else if (plan.dense && mode == kScaled) spatialDenseRow<kScaled>(row, rows, xa, xb, plan, out, scaling);
    else if (plan.dense && mode == kShifted) spatialDenseRow<kShifted>(row, rows, xa, xb, plan, out, scaling);
    else if (plan.dense) spatialDenseRow<kClamped>(row, rows, xa, xb, plan, out, scaling);
    else if (mode == kScaled) spatialRow<kScaled>(row, rows, xa, xb, plan, out, scaling);
    else if (mode == kShifted) spatialRow<kShifted>(row, rows, xa, xb, plan, out, scaling);
    else spatialRow<kClamped>(row, rows, xa, xb, plan, out, scaling);
  }
}

}  // namespace

bool filterSpatial(const Pixels32& dst, const Pixels32& src, const int32_t weights[25],
                   int32_t displacement, double scale, unsigned channels,
                   const MatrixRectangle& r, SpatialScratch* scratch, const BandRunner* runner) {
  if (!sameSize(dst, src)) return false;
  const int xa = r.left + 2, xb = r.right - 2, ya = r.top + 2, yb = r.bottom - 2;
  if (xa >= xb || ya >= yb) return true;
  int32_t w[25];
  std::memcpy(w, weights, sizeof w);
  SpatialPlan plan;
  const bool vector = planSpatial(w, displacement, &plan);
  int shift = 0;
  const ScaleMode mode = scaleMode(scale, &shift);
  const int bands = bandsFor(runner, int64_t{xb - xa} * (yb - ya), yb - ya);
  SpatialJob job = {&dst, &src, xa, xb, ya, yb, bands, &plan, vector, mode,
                    SpatialOutput{w, displacement, scale, writtenBytes(channels)},
                    Scaling{_mm_set1_pd(scale), _mm_cvtsi32_si128(shift)}, scratch};
  runBands(runner, bands, spatialBand, &job);
  return true;
}

namespace {

using ColourRow = void (*)(uint8_t*, const uint8_t*, int, const ColourTables&, __m128d, __m128d);
using ColourRowFixed = void (*)(uint8_t*, const uint8_t*, int, const ColourTables&, __m128d, __m128d, __m128i);

struct ColourJob {
  const Pixels32* dst;
  const Pixels32* src;
  MatrixRectangle r;
  int bands;
  ColourRow row;
  ColourRowFixed fixed;  // null when the fixed-point pass cannot prove its answers
  const ColourTables* tables;
  __m128d offset0, offset1;
  __m128i offsetBelow;
};

void colourBand(void* context, int band) {
  const ColourJob& j = *static_cast<const ColourJob*>(context);
  int y0, y1;
  bandRows(j.r.top, j.r.bottom, band, j.bands, &y0, &y1);
  const int count = j.r.right - j.r.left;
  for (int i = 0; i < y1 - y0; ++i) {
    const int y = rowInMemoryOrder(j.src->stride, y0, y1, i);
    if (j.fixed)
      j.fixed(j.dst->row(y) + 4 * j.r.left, j.src->row(y) + 4 * j.r.left, count, *j.tables, j.offset0, j.offset1,
              j.offsetBelow);
    else
      j.row(j.dst->row(y) + 4 * j.r.left, j.src->row(y) + 4 * j.r.left, count, *j.tables, j.offset0, j.offset1);
  }
}

}  // namespace

bool applyColourMatrix(const Pixels32& dst, const Pixels32& src, const double m[25],
                       const MatrixRectangle& r, ColourTables* tables, const BandRunner* runner) {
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
  // The largest magnitude any sum can reach; NaN or infinity fails the test.
  double largest = 0.0;
  for (int o = 0; o < 3; ++o) {
    double sum = std::fabs(M(o, 3));
    for (int i = 0; i < 3; ++i)
      sum += std::fabs(M(i, o)) * (255.0 + std::fabs(M(3, i)));
    largest = sum > largest || sum != sum ? sum : largest;
  }
  const bool bounded = largest < 1073741824.0;  // well below 2^31, rounding included
  const ColourRow row = offsets ? (bounded ? colourRow<true, true> : colourRow<true, false>)
                                : (bounded ? colourRow<false, true> : colourRow<false, false>);
  ColourRowFixed fixed = nullptr;
  __m128i offsetBelow = _mm_setzero_si128();
  if (largest < kFixedLargest) {
    for (int i = 0; i < 3; ++i)
      for (int v = 0; v < 256; ++v)
        for (int o = 0; o < 4; ++o)
          tables->below[i][v][o] = static_cast<int32_t>(std::floor(std::ldexp(tables->entry[i][v][o], kFixedShift)));
    auto below = [](double v) { return static_cast<int32_t>(std::floor(std::ldexp(v, kFixedShift))); };
    offsetBelow = _mm_setr_epi32(below(M(2, 3)), below(M(1, 3)), below(M(0, 3)), 0);
    fixed = offsets ? colourRowFixed<true, true> : colourRowFixed<false, true>;
  }
  const int bands = bandsFor(runner, int64_t{r.right - r.left} * (r.bottom - r.top), r.bottom - r.top);
  ColourJob job = {&dst, &src, r, bands, row, fixed, tables, offset0, offset1, offsetBelow};
  runBands(runner, bands, colourBand, &job);
  return true;
}
