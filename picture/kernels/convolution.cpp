// Separable convolution passes: an exact 16-bit integer form for weights that are
// small multiples of a power of two, double precision summed in tap order for all
// other weights. The passes run row by row, so the work rows the vertical pass
// reads are still in the cache.
#include "picture/kernels/convolution.h"
#include "picture/kernels/rows.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <cmath>
#include <cstring>

namespace {

constexpr int kMaxShift = 16;       // finest weight step of the integer form: 2^-16
constexpr long kSumRange = 65535;   // a 16-bit lane holds every possible sum

// Multipliers of one pass in 16-bit lanes: blue, green, red, fourth, twice.
struct IntegerForm {
  alignas(16) int16_t m[kConvolutionTaps][8];
  alignas(16) uint16_t offset[8];  // minus the lowest possible sum; 0 in unused lanes
  int shift;                       // the weights are m / 2^shift
  bool negative;                   // some sum can be below 0
  bool wide;                       // some shifted sum can exceed the signed 16-bit range
  bool symmetric;                  // m[k] == m[n - 1 - k]
};

// Weights of one pass for the double form, per plane (blue, green, red), each
// repeated for the two lanes of a vector; 0 for a channel that is copied.
struct DoubleForm {
  alignas(16) double w[3][kConvolutionTaps][2];
};

struct Pass {
  bool exact;
  IntegerForm integer;
  DoubleForm real;
};

// Bytes of a pixel that a pass copies instead of filtering.
uint32_t copiedBytes(unsigned channels) {
  uint32_t mask = 0;
  if (!(channels & kConvolveBlue)) mask |= 0x000000FFu;
  if (!(channels & kConvolveGreen)) mask |= 0x0000FF00u;
  if (!(channels & kConvolveRed)) mask |= 0x00FF0000u;
  return mask;
}

// Byte c of a pixel (0 blue, 1 green, 2 red) is filtered.
bool filtered(int c, unsigned channels) {
  return c < 3 && ((copiedBytes(channels) >> (8 * c)) & 0xFF) == 0;
}

// With every weight m_k / 2^F (small integers m_k), each double product and each
// partial sum is exact, so the double sum equals the integer sum over 2^F and
// truncating it equals shifting a non-negative integer sum. The sums stay within a
// 65536-wide window, so 16-bit lanes computed modulo 2^16 recover them exactly.
bool integerForm(const double* w, int n, unsigned channels, IntegerForm* f) {
  std::memset(f, 0, sizeof *f);
  if ((channels & 7) == 0) return true;  // nothing filtered: all multipliers 0
  int shift = 0;
  for (int k = 0; k < n; ++k) {
    double s = w[k];
    if (!std::isfinite(s) || std::fabs(s) > 257.0) return false;
    int step = 0;
    while (s != std::trunc(s)) {  // doubling is exact at these magnitudes
      if (++step > kMaxShift) return false;
      s *= 2.0;
    }
    if (step > shift) shift = step;
  }
  long positive = 0, negative = 0;
  int16_t m[kConvolutionTaps];
  for (int k = 0; k < n; ++k) {
    double s = std::ldexp(w[k], shift);
    if (std::fabs(s) > 257.0) return false;
    long v = static_cast<long>(s);
    if (v > 0) positive += v; else negative -= v;
    m[k] = static_cast<int16_t>(v);
  }
  if ((positive + negative) * 255 > kSumRange) return false;
  for (int lane = 0; lane < 8; ++lane) {
    if (!filtered(lane & 3, channels)) continue;
    for (int k = 0; k < n; ++k) f->m[k][lane] = m[k];
    f->offset[lane] = static_cast<uint16_t>(negative * 255);
  }
  f->shift = shift;
  f->negative = negative > 0;
  f->wide = ((positive * 255) >> shift) > 32767;
  f->symmetric = true;
  for (int k = 0; k < n / 2; ++k) f->symmetric = f->symmetric && m[k] == m[n - 1 - k];
  return true;
}

void doubleForm(const double* w, int n, unsigned channels, DoubleForm* f) {
  std::memset(f, 0, sizeof *f);
  for (int c = 0; c < 3; ++c)
    if (filtered(c, channels))
      for (int k = 0; k < n; ++k) f->w[c][k][0] = f->w[c][k][1] = w[k];
}

void makePass(const double* weights, int n, unsigned channels, Pass* p) {
  double w[kConvolutionTaps];  // one local copy per pass
  std::memcpy(w, weights, sizeof w);
  p->exact = integerForm(w, n, channels, &p->integer);
  if (!p->exact) doubleForm(w, n, channels, &p->real);
}

inline __m128i load32(const uint8_t* p) {
  int v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}
inline void store32(uint8_t* p, __m128i v) {
  int x = _mm_cvtsi128_si32(v);
  std::memcpy(p, &x, 4);
}
inline __m128i load128(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void store128(uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// 16-bit lanes back to channel values: T = S + offset is exact and non-negative;
// max(S, 0) >> shift is the truncated sum; the final signed pack clamps it to 255
// unless it can exceed 32767. Steps that cannot change the result are left out.
template <bool kNegative, bool kWide>
struct IntegerFinish {
  __m128i offset, shift, top;
  explicit IntegerFinish(const IntegerForm& f)
      : offset(_mm_load_si128(reinterpret_cast<const __m128i*>(f.offset))),
        shift(_mm_cvtsi32_si128(f.shift)),
        top(_mm_set1_epi16(255)) {}
  __m128i operator()(__m128i sum) const {
    __m128i u = kNegative ? _mm_subs_epu16(_mm_add_epi16(sum, offset), offset) : sum;
    u = _mm_srl_epi16(u, shift);
    return kWide ? _mm_sub_epi16(u, _mm_subs_epu16(u, top)) : u;
  }
};


// A double truncated toward zero and clamped to 0 ... 255; NaN gives 0.
inline int truncateAndClamp(double v) {
  if (v >= 255.0) return 255;
  if (v > 0.0) return static_cast<int>(v);
  return 0;
}

// The same for two lanes, up to the final clamp: a value too large, too negative
// or NaN converts to INT_MIN, which the saturating packs turn into 0, so only the
// top needs a bound here.
inline __m128i truncatePair(__m128d v) {
  return _mm_cvttpd_epi32(_mm_min_pd(_mm_set1_pd(255.0), v));
}

inline uint32_t read32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void write32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Columns per strip: the double form's ring of rows then stays in the cache.
constexpr int kStrip = 512;

// Scratch of the double form: pixels as planes of blue, green and red doubles.
struct Planes {
  double* p[3];
};
struct DoubleScratch {
  Planes source;                    // the source row around one strip
  Planes ring[kConvolutionTaps];    // the strip of the last n work rows
  int32_t* channel[3];              // truncated sums of one strip row
};

// count pixels from s into the planes.
void toPlanes(const uint8_t* s, int count, const Planes& d) {
  const __m128i zero = _mm_setzero_si128();
  int x = 0;
  for (; x + 2 <= count; x += 2) {
    __m128i px = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + 4 * x)),
                                   zero);
    __m128i p0 = _mm_unpacklo_epi16(px, zero), p1 = _mm_unpackhi_epi16(px, zero);
    __m128i bg = _mm_unpacklo_epi32(p0, p1);  // b0 b1 g0 g1
    __m128i ra = _mm_unpackhi_epi32(p0, p1);  // r0 r1 a0 a1
    _mm_storeu_pd(d.p[0] + x, _mm_cvtepi32_pd(bg));
    _mm_storeu_pd(d.p[1] + x, _mm_cvtepi32_pd(_mm_srli_si128(bg, 8)));
    _mm_storeu_pd(d.p[2] + x, _mm_cvtepi32_pd(ra));
  }
  for (; x < count; ++x)
    for (int c = 0; c < 3; ++c) d.p[c][x] = s[4 * x + c];
}

// out[i] = truncated sum over k of in[k][i] x w[k], for i below count; each sum is
// accumulated in ascending k. Eight values per step keep four sums in flight.
void sumTaps(const double* const* in, const double (*w)[2], int n, int count, int32_t* out) {
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    __m128d a0 = _mm_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
#pragma GCC unroll 4
    for (int k = 0; k < n; ++k) {
      const double* p = in[k] + i;
      const __m128d wk = _mm_load_pd(w[k]);
      a0 = _mm_add_pd(a0, _mm_mul_pd(_mm_loadu_pd(p), wk));
      a1 = _mm_add_pd(a1, _mm_mul_pd(_mm_loadu_pd(p + 2), wk));
      a2 = _mm_add_pd(a2, _mm_mul_pd(_mm_loadu_pd(p + 4), wk));
      a3 = _mm_add_pd(a3, _mm_mul_pd(_mm_loadu_pd(p + 6), wk));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm_unpacklo_epi64(truncatePair(a0), truncatePair(a1)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4),
                     _mm_unpacklo_epi64(truncatePair(a2), truncatePair(a3)));
  }
  for (; i < count; ++i) {
    double sum = 0;
    for (int k = 0; k < n; ++k) sum += in[k][i] * w[k][0];
    out[i] = truncateAndClamp(sum);
  }
}

// count pixels from the truncated channel sums (null: a copied channel), plus the
// copied bytes of copyFrom and the fourth bytes of fourthFrom (null: 0).
void packPixels(uint8_t* out, int32_t* const channel[3], int count, const uint8_t* copyFrom,
                uint32_t copied, const uint8_t* fourthFrom) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i copied4 = _mm_set1_epi32(static_cast<int>(copied));
  const __m128i fourth4 = _mm_set1_epi32(fourthFrom ? static_cast<int>(0xFF000000u) : 0);
  const uint8_t* fourthBytes = fourthFrom ? fourthFrom : copyFrom;  // masked to 0 if none
  const uint32_t fourth = fourthFrom ? 0xFF000000u : 0;
  auto lanes = [&](int c, int i) {
    return channel[c] ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(channel[c] + i)) : zero;
  };
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    __m128i b = lanes(0, i), g = lanes(1, i), r = lanes(2, i);
    __m128i bgLo = _mm_unpacklo_epi32(b, g), bgHi = _mm_unpackhi_epi32(b, g);
    __m128i rLo = _mm_unpacklo_epi32(r, zero), rHi = _mm_unpackhi_epi32(r, zero);
    __m128i lo = _mm_packs_epi32(_mm_unpacklo_epi64(bgLo, rLo), _mm_unpackhi_epi64(bgLo, rLo));
    __m128i hi = _mm_packs_epi32(_mm_unpacklo_epi64(bgHi, rHi), _mm_unpackhi_epi64(bgHi, rHi));
    __m128i v = _mm_packus_epi16(lo, hi);
    v = _mm_or_si128(v, _mm_and_si128(copied4, load128(copyFrom + 4 * i)));
    v = _mm_or_si128(v, _mm_and_si128(fourth4, load128(fourthBytes + 4 * i)));
    store128(out + 4 * i, v);
  }
  for (; i < count; ++i) {
    uint32_t v = 0;
    for (int c = 0; c < 3; ++c) {
      if (!channel[c]) continue;
      const int32_t s = channel[c][i];
      v |= static_cast<uint32_t>(s < 0 ? 0 : s > 255 ? 255 : s) << (8 * c);
    }
    write32(out + 4 * i, v | (copied & read32(copyFrom + 4 * i)) |
                             (fourth & read32(fourthBytes + 4 * i)));
  }
}

void selectChannels(const DoubleScratch& d, unsigned channels, int32_t* selected[3]) {
  for (int c = 0; c < 3; ++c) selected[c] = filtered(c, channels) ? d.channel[c] : nullptr;
}

// Where the taps of a pixel lie: at in + k * step along a row or down a buffer, or at
// rows[k] + at in rows of a ring.
struct Strided {
  const uint8_t* in;
  ptrdiff_t step;
  const uint8_t* tap(int k) const { return in + k * step; }
  Strided shifted(ptrdiff_t bytes) const { return Strided{in + bytes, step}; }
};
struct Listed {
  const uint8_t* const* rows;
  ptrdiff_t at;
  const uint8_t* tap(int k) const { return rows[k] + at; }
  Listed shifted(ptrdiff_t bytes) const { return Listed{rows, at + bytes}; }
};

// Sums of n taps in 16-bit lanes for the pixels at in (4 of them, or 1 with
// load32). Integer sums may be taken in any order, so a symmetric kernel adds each
// pair of taps before its one multiplication.
template <bool kSymmetric, typename Taps, typename Load>
inline __m128i sumTapsLow(const Taps& in, int n, const __m128i* m, Load load, __m128i* high) {
  const __m128i zero = _mm_setzero_si128();
  __m128i lo = zero, hi = zero;
  int k = 0;
  if (kSymmetric) {
    for (; k < n / 2; ++k) {
      __m128i p = load(in.tap(k)), q = load(in.tap(n - 1 - k));
      lo = _mm_add_epi16(lo, _mm_mullo_epi16(_mm_add_epi16(_mm_unpacklo_epi8(p, zero),
                                                           _mm_unpacklo_epi8(q, zero)), m[k]));
      hi = _mm_add_epi16(hi, _mm_mullo_epi16(_mm_add_epi16(_mm_unpackhi_epi8(p, zero),
                                                           _mm_unpackhi_epi8(q, zero)), m[k]));
    }
    if (n & 1) {  // the middle tap
      __m128i p = load(in.tap(k));
      lo = _mm_add_epi16(lo, _mm_mullo_epi16(_mm_unpacklo_epi8(p, zero), m[k]));
      hi = _mm_add_epi16(hi, _mm_mullo_epi16(_mm_unpackhi_epi8(p, zero), m[k]));
    }
    *high = hi;
    return lo;
  }
#pragma GCC unroll 4
  for (; k < n; ++k) {
    __m128i p = load(in.tap(k));
    lo = _mm_add_epi16(lo, _mm_mullo_epi16(_mm_unpacklo_epi8(p, zero), m[k]));
    hi = _mm_add_epi16(hi, _mm_mullo_epi16(_mm_unpackhi_epi8(p, zero), m[k]));
  }
  *high = hi;
  return lo;
}

// One pass of the integer form over count pixels: the taps of pixel i are those of
// in shifted by 4 i; a copied channel comes from copyFrom, and the fourth byte is
// 0 or kept from out.
template <int kVariant, typename Taps>
void integerSpanOf(uint8_t* out, const Taps& in, const uint8_t* copyFrom, int count, int n,
                   uint32_t copiedMask, const IntegerForm& f) {
  constexpr bool kCopies = (kVariant & 4) != 0, kSymmetric = (kVariant & 8) != 0;
  constexpr bool kKeepFourth = (kVariant & 16) != 0;
  const __m128i zero = _mm_setzero_si128();
  const __m128i copied = _mm_set1_epi32(static_cast<int>(copiedMask));
  const __m128i fourth = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const IntegerFinish<(kVariant & 1) != 0, (kVariant & 2) != 0> finish(f);
  const __m128i* m = reinterpret_cast<const __m128i*>(f.m);
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    __m128i hi, lo = sumTapsLow<kSymmetric>(in.shifted(4 * i), n, m, load128, &hi);
    __m128i v = _mm_packus_epi16(finish(lo), finish(hi));
    if (kCopies) v = _mm_or_si128(v, _mm_and_si128(copied, load128(copyFrom + 4 * i)));
    if (kKeepFourth) v = _mm_or_si128(v, _mm_and_si128(fourth, load128(out + 4 * i)));
    store128(out + 4 * i, v);
  }
  for (; i < count; ++i) {
    __m128i hi, lo = sumTapsLow<false>(in.shifted(4 * i), n, m, load32, &hi);
    __m128i v = _mm_packus_epi16(finish(lo), zero);
    v = _mm_or_si128(v, _mm_and_si128(copied, load32(copyFrom + 4 * i)));
    if (kKeepFourth) v = _mm_or_si128(v, _mm_and_si128(fourth, load32(out + 4 * i)));
    store32(out + 4 * i, v);
  }
}

// ---- the integer form with AVX2: eight pixels a step, each 128-bit half doing what an
// SSE2 step does, so the sums and their order are the same.
#define AVX2 __attribute__((target("avx2")))

AVX2 inline __m256i load256(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

template <bool kNegative, bool kWide>
struct IntegerFinish256 {
  __m256i offset, top;
  __m128i shift;
  AVX2 explicit IntegerFinish256(const IntegerForm& f)
      : offset(_mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(f.offset)))),
        top(_mm256_set1_epi16(255)),
        shift(_mm_cvtsi32_si128(f.shift)) {}
  AVX2 __m256i operator()(__m256i sum) const {
    __m256i u = kNegative ? _mm256_subs_epu16(_mm256_add_epi16(sum, offset), offset) : sum;
    u = _mm256_srl_epi16(u, shift);
    return kWide ? _mm256_sub_epi16(u, _mm256_subs_epu16(u, top)) : u;
  }
};

template <bool kSymmetric, typename Taps>
AVX2 inline __m256i sumTapsLow256(const Taps& in, int n, const __m256i* m, __m256i* high) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i lo = zero, hi = zero;
  int k = 0;
  if (kSymmetric) {
    for (; k < n / 2; ++k) {
      const __m256i p = load256(in.tap(k)), q = load256(in.tap(n - 1 - k));
      lo = _mm256_add_epi16(lo, _mm256_mullo_epi16(_mm256_add_epi16(_mm256_unpacklo_epi8(p, zero),
                                                                    _mm256_unpacklo_epi8(q, zero)), m[k]));
      hi = _mm256_add_epi16(hi, _mm256_mullo_epi16(_mm256_add_epi16(_mm256_unpackhi_epi8(p, zero),
                                                                    _mm256_unpackhi_epi8(q, zero)), m[k]));
    }
    if (n & 1) {
      const __m256i p = load256(in.tap(k));
      lo = _mm256_add_epi16(lo, _mm256_mullo_epi16(_mm256_unpacklo_epi8(p, zero), m[k]));
      hi = _mm256_add_epi16(hi, _mm256_mullo_epi16(_mm256_unpackhi_epi8(p, zero), m[k]));
    }
    *high = hi;
    return lo;
  }
  for (; k < n; ++k) {
    const __m256i p = load256(in.tap(k));
    lo = _mm256_add_epi16(lo, _mm256_mullo_epi16(_mm256_unpacklo_epi8(p, zero), m[k]));
    hi = _mm256_add_epi16(hi, _mm256_mullo_epi16(_mm256_unpackhi_epi8(p, zero), m[k]));
  }
  *high = hi;
  return lo;
}

template <int kVariant, typename Taps>
AVX2 void integerSpanOf256(uint8_t* out, const Taps& in, const uint8_t* copyFrom, int count, int n,
                           uint32_t copiedMask, const IntegerForm& f) {
  constexpr bool kCopies = (kVariant & 4) != 0, kSymmetric = (kVariant & 8) != 0;
  constexpr bool kKeepFourth = (kVariant & 16) != 0;
  __m256i m[kConvolutionTaps];
  for (int k = 0; k < n; ++k) m[k] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(f.m[k])));
  const __m256i copied = _mm256_set1_epi32(static_cast<int>(copiedMask));
  const __m256i fourth = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  const IntegerFinish256<(kVariant & 1) != 0, (kVariant & 2) != 0> finish(f);
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    __m256i hi, lo = sumTapsLow256<kSymmetric>(in.shifted(4 * i), n, m, &hi);
    __m256i v = _mm256_packus_epi16(finish(lo), finish(hi));
    if (kCopies) v = _mm256_or_si256(v, _mm256_and_si256(copied, load256(copyFrom + 4 * i)));
    if (kKeepFourth) v = _mm256_or_si256(v, _mm256_and_si256(fourth, load256(out + 4 * i)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * i), v);
  }
  _mm256_zeroupper();
  if (i < count)
    integerSpanOf<kVariant>(out + 4 * i, in.shifted(4 * i), copyFrom + 4 * i, count - i, n, copiedMask, f);
}

#undef AVX2

template <int kVariant, bool kAvx2 = false>
void integerSpan(uint8_t* out, const uint8_t* in, ptrdiff_t step, const uint8_t* copyFrom,
                 int count, int n, uint32_t copiedMask, const IntegerForm& f) {
  if (kAvx2) integerSpanOf256<kVariant>(out, Strided{in, step}, copyFrom, count, n, copiedMask, f);
  else integerSpanOf<kVariant>(out, Strided{in, step}, copyFrom, count, n, copiedMask, f);
}
template <int kVariant, bool kAvx2 = false>
void integerRingSpan(uint8_t* out, const uint8_t* const* rows, const uint8_t* copyFrom,
                     int count, int n, uint32_t copiedMask, const IntegerForm& f) {
  if (kAvx2) integerSpanOf256<kVariant>(out, Listed{rows, 0}, copyFrom, count, n, copiedMask, f);
  else integerSpanOf<kVariant>(out, Listed{rows, 0}, copyFrom, count, n, copiedMask, f);
}

void rowDouble(uint8_t* out, const uint8_t* s, int a, int b, int n, unsigned channels,
               const DoubleForm& f, const DoubleScratch& d) {
  const int B = n / 2, count = b - a + 1;
  toPlanes(s + 4 * (a - B), count + n - 1, d.source);  // plane index 0 is column a - B
  int32_t* selected[3];
  selectChannels(d, channels, selected);
  for (int c = 0; c < 3; ++c) {
    if (!selected[c]) continue;
    const double* in[kConvolutionTaps];
    for (int k = 0; k < n; ++k) in[k] = d.source.p[c] + k;
    sumTaps(in, f.w[c], n, count, selected[c]);
  }
  packPixels(out + 4 * a, selected, count, s + 4 * a, copiedBytes(channels), nullptr);
}

// window[k] holds work row y - B + k of the strip starting at column x0.
void columnDouble(uint8_t* o, const Planes* window, const uint8_t* mid, int x0, int x1, int n,
                  unsigned channels, const DoubleForm& f, const DoubleScratch& d) {
  int32_t* selected[3];
  selectChannels(d, channels, selected);
  for (int c = 0; c < 3; ++c) {
    if (!selected[c]) continue;
    const double* in[kConvolutionTaps];
    for (int k = 0; k < n; ++k) in[k] = window[k].p[c];
    sumTaps(in, f.w[c], n, x1 - x0, selected[c]);
  }
  packPixels(o + 4 * x0, selected, x1 - x0, mid + 4 * x0, copiedBytes(channels), o + 4 * x0);
}

using IntegerPass = void (*)(uint8_t*, const uint8_t*, ptrdiff_t, const uint8_t*, int, int,
                            uint32_t, const IntegerForm&);

using IntegerRingPass = void (*)(uint8_t*, const uint8_t* const*, const uint8_t*, int, int,
                                 uint32_t, const IntegerForm&);

template <int... kVariants>
struct IntegerPasses {
  static constexpr IntegerPass table[] = {integerSpan<kVariants>...};
  static constexpr IntegerPass avx2[] = {integerSpan<kVariants, true>...};
};
using AllIntegerPasses =
    IntegerPasses<0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                  22, 23, 24, 25, 26, 27, 28, 29, 30, 31>;
template <int... kVariants>
struct IntegerRingPasses {
  static constexpr IntegerRingPass ring[] = {integerRingSpan<kVariants + 16>...};
  static constexpr IntegerRingPass avx2[] = {integerRingSpan<kVariants + 16, true>...};
};
using RingPasses = IntegerRingPasses<0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15>;

int integerVariant(const IntegerForm& f, unsigned channels, bool keepFourth) {
  return (f.negative ? 1 : 0) | (f.wide ? 2 : 0) | (copiedBytes(channels) ? 4 : 0) |
         (f.symmetric ? 8 : 0) | (keepFourth ? 16 : 0);
}
IntegerPass integerPass(const IntegerForm& f, unsigned channels, bool keepFourth) {
  const int variant = integerVariant(f, channels, keepFourth);
  return cpuHasAvx2() ? AllIntegerPasses::avx2[variant] : AllIntegerPasses::table[variant];
}
// The vertical pass over rows of a ring; it keeps the fourth byte.
IntegerRingPass integerRingPass(const IntegerForm& f, unsigned channels) {
  const int variant = integerVariant(f, channels, false);
  return cpuHasAvx2() ? RingPasses::avx2[variant] : RingPasses::ring[variant];
}

bool sameSize(const Pixels32& a, const Pixels32& b) {
  return a.width == b.width && a.height == b.height && a.width > 0 && a.height > 0;
}

// Doubles per plane, even so that every plane stays 16-byte aligned.
size_t even(size_t v) { return (v + 1) & ~static_cast<size_t>(1); }

size_t scratchBytes(int width, int n, bool horDouble, bool verDouble) {
  if (!horDouble && !verDouble) return 0;
  const size_t strip = even(width < kStrip ? width : kStrip);
  size_t doubles = (horDouble ? 3 * even(strip + n) : 0) + (verDouble ? 3 * strip * n : 0);
  return doubles * sizeof(double) + 3 * strip * sizeof(int32_t) + 16;
}

DoubleScratch carve(void* scratch, int width, int n, bool horDouble, bool verDouble) {
  DoubleScratch d = {};
  if (!horDouble && !verDouble) return d;  // the integer forms need none
  const size_t strip = even(width < kStrip ? width : kStrip), source = even(strip + n);
  double* at = reinterpret_cast<double*>(
      (reinterpret_cast<uintptr_t>(scratch) + 15) & ~static_cast<uintptr_t>(15));
  if (horDouble) {
    for (int c = 0; c < 3; ++c, at += source) d.source.p[c] = at;
  }
  if (verDouble) {
    for (int k = 0; k < n; ++k)
      for (int c = 0; c < 3; ++c, at += strip) d.ring[k].p[c] = at;
  }
  int32_t* ch = reinterpret_cast<int32_t*>(at);
  for (int c = 0; c < 3; ++c, ch += strip) d.channel[c] = ch;
  return d;
}

}  // namespace

size_t convolutionScratchBytes(int width, const double hor[kConvolutionTaps],
                               const double ver[kConvolutionTaps], int n, unsigned channels) {
  if (!convolutionTapsValid(n) || width <= 0) return 0;
  IntegerForm f;
  const bool horDouble = !integerForm(hor, n, channels, &f);
  const bool verDouble = !integerForm(ver, n, channels, &f);
  return scratchBytes(width, n, horDouble, verDouble);
}

bool convolveSeparable(const Pixels32& dst, const Pixels32& work, const Pixels32& src,
                       const double hor[kConvolutionTaps],
                       const double ver[kConvolutionTaps], int n, unsigned channels,
                       void* scratch) {
  if (!convolutionTapsValid(n) || !sameSize(dst, src) || !sameSize(work, src)) return false;
  Pass h, v;
  makePass(hor, n, channels, &h);
  makePass(ver, n, channels, &v);
  if ((!h.exact || !v.exact) && !scratch) return false;
  const DoubleScratch d = carve(scratch, src.width, n, !h.exact, !v.exact);

  const IntegerPass rowPass = integerPass(h.integer, channels, false);
  const IntegerPass columnPass = integerPass(v.integer, channels, true);
  const uint32_t copied = copiedBytes(channels);
  const int W = src.width, H = src.height, B = n / 2;
  const bool columns = B <= H - 2 * B;
  // Integer passes read whole rows; the double ring works in strips.
  const int strip = h.exact && v.exact ? W : kStrip;
  for (int x0 = 0; x0 < W; x0 += strip) {
    const int x1 = W - x0 < strip ? W : x0 + strip;
    const int a = x0 > B ? x0 : B, b = x1 - 1 < W - 2 * B ? x1 - 1 : W - 2 * B;
    for (int y = 0; y < H; ++y) {
      if (a <= b) {  // some column of the strip has room for the window
        if (h.exact) {
          rowPass(work.row(y) + 4 * a, src.row(y) + 4 * (a - B), 4, src.row(y) + 4 * a,
                  b - a + 1, n, copied, h.integer);
        }
        else rowDouble(work.row(y), src.row(y), a, b, n, channels, h.real, d);
      }
      if (!columns) continue;
      if (!v.exact) toPlanes(work.row(y) + 4 * x0, x1 - x0, d.ring[y % n]);
      const int out = y - (n - 1) + B;  // the row whose last tap is work row y
      if (out < B || out > H - 2 * B) continue;
      if (v.exact) {
        columnPass(dst.row(out) + 4 * x0, work.row(out - B) + 4 * x0, work.stride,
                   work.row(out) + 4 * x0, x1 - x0, n, copied, v.integer);
      } else {
        Planes window[kConvolutionTaps];
        for (int k = 0; k < n; ++k) window[k] = d.ring[(out - B + k) % n];
        columnDouble(dst.row(out), window, work.row(out), x0, x1, n, channels, v.real, d);
      }
    }
  }
  return true;
}

namespace {

// ---- weights m_k / D -------------------------------------------------------------
// Weights that are the doubles nearest to m_k / D, for small non-negative integers m_k
// (tenths, thirds): the integer sum N = sum of p_k m_k is exact in 16-bit lanes, and the
// double sum lies within far less than 1 / D of N / D. Where N / D is not an integer its
// truncation is therefore floor(N / D); only where D divides N can the double sum fall
// either side of the integer, and there the double sum itself is taken, from products
// computed exactly as the double form computes them.

constexpr int kMaxSumOfMultipliers = 257;  // 255 x 257 < 65536

struct RationalForm {
  alignas(16) int16_t m[kConvolutionTaps][8];  // 0 in the lanes of copied channels and the fourth byte
  alignas(16) uint16_t magic[8];               // floor(N / D) == mulhi(N, magic) >> shift for every N that can occur
  alignas(16) uint16_t divisor[8];
  alignas(16) uint16_t filtered[8];            // all ones in lanes of filtered channels
  int shift;
  bool symmetric;
  double products[kConvolutionTaps][256];      // products[k][p] == p x w_k, rounded as the double form rounds it
};

bool rationalForm(const double* w, int n, unsigned channels, RationalForm* f) {
  if ((channels & 7) == 0) return false;
  double weightSum = 0;
  for (int k = 0; k < n; ++k) {
    if (!(w[k] >= 0.0 && w[k] <= kMaxSumOfMultipliers)) return false;
    weightSum += w[k];
  }
  int divisor = 0, sum = 0;
  int m[kConvolutionTaps];
  for (int d = 2; d <= kMaxSumOfMultipliers && !divisor; ++d) {
    sum = 0;
    bool fits = true;
    for (int k = 0; k < n && fits; ++k) {
      const double v = std::nearbyint(w[k] * d);
      fits = v <= kMaxSumOfMultipliers && static_cast<double>(v) / d == w[k];
      m[k] = fits ? static_cast<int>(v) : 0;
      sum += m[k];
    }
    if (fits && sum <= kMaxSumOfMultipliers) divisor = d;
  }
  if (!divisor) return false;
  // Each weight is within 2^-53 of m_k / D relative to itself, each product and partial
  // sum rounds by at most 2^-53 of at most 255 x the weight sum (and a little): the
  // distance the double sum can stray must stay below 1 / D with room to spare.
  const double stray = 255.0 * weightSum * (n + 3) * std::ldexp(1.0, -53) * 1.01;
  if (!(stray * divisor < 0.5)) return false;
  const int top = 255 * sum;
  int shift = -1;
  uint32_t magic = 0;
  for (int s = 0; s < 16 && shift < 0; ++s) {
    magic = ((uint32_t{1} << (16 + s)) + divisor - 1) / divisor;
    if (magic > 0xFFFF) break;
    bool exact = true;
    for (uint32_t v = 0; v <= static_cast<uint32_t>(top) && exact; ++v)
      exact = ((v * magic) >> (16 + s)) == v / divisor;
    if (exact) shift = s;
  }
  if (shift < 0) return false;
  std::memset(f->m, 0, sizeof f->m);
  for (int lane = 0; lane < 8; ++lane) {
    const bool on = filtered(lane & 3, channels);
    for (int k = 0; k < n; ++k) f->m[k][lane] = on ? static_cast<int16_t>(m[k]) : 0;
    f->magic[lane] = static_cast<uint16_t>(magic);
    f->divisor[lane] = static_cast<uint16_t>(divisor);
    f->filtered[lane] = on ? 0xFFFF : 0;
  }
  f->shift = shift;
  f->symmetric = true;
  for (int k = 0; k < n / 2; ++k) f->symmetric = f->symmetric && m[k] == m[n - 1 - k];
  for (int k = 0; k < n; ++k)
    for (int p = 0; p < 256; ++p) f->products[k][p] = static_cast<double>(p) * w[k];
  return true;
}

// The double sum of one channel value, taps in order, as the double form takes it.
template <typename Taps>
inline uint8_t rationalByDouble(const Taps& in, int n, int c, const RationalForm& f) {
  double sum = 0.0;
  for (int k = 0; k < n; ++k) sum += f.products[k][in.tap(k)[c]];
  return static_cast<uint8_t>(truncateAndClamp(sum));
}

// Pixels per chunk: the bytes of a chunk that need the double sum are listed first and
// summed after, in a loop of their own that the processor can overlap.
constexpr int kRationalChunk = 256;

// One pass over count pixels, as integerSpanOf, for weights m_k / D.
template <bool kSymmetric, bool kCopies, bool kKeepFourth, typename Taps>
void rationalSpanOf(uint8_t* out, const Taps& in, const uint8_t* copyFrom, int count, int n,
                    uint32_t copiedMask, const RationalForm& f) {
  uint16_t divided[kRationalChunk / 4];
  const __m128i copied = _mm_set1_epi32(static_cast<int>(copiedMask));
  const __m128i fourth = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const __m128i magic = _mm_load_si128(reinterpret_cast<const __m128i*>(f.magic));
  const __m128i divisor = _mm_load_si128(reinterpret_cast<const __m128i*>(f.divisor));
  const __m128i filteredLanes = _mm_load_si128(reinterpret_cast<const __m128i*>(f.filtered));
  const __m128i shift = _mm_cvtsi32_si128(f.shift);
  const __m128i zero = _mm_setzero_si128();
  const __m128i* m = reinterpret_cast<const __m128i*>(f.m);
  auto quotient = [&](__m128i sum, __m128i* exact) {
    const __m128i q = _mm_srl_epi16(_mm_mulhi_epu16(sum, magic), shift);
    const __m128i r = _mm_sub_epi16(sum, _mm_mullo_epi16(q, divisor));
    *exact = _mm_and_si128(_mm_cmpeq_epi16(r, zero), filteredLanes);
    return q;
  };
  int i = 0;
  while (i + 4 <= count) {
    const int first = i, end = count - i > kRationalChunk ? i + kRationalChunk : count;
    for (; i + 4 <= end; i += 4) {
      const Taps at = in.shifted(4 * i);
      __m128i hi, lo = sumTapsLow<kSymmetric>(at, n, m, load128, &hi);
      __m128i exactLo, exactHi;
      lo = quotient(lo, &exactLo);
      hi = quotient(hi, &exactHi);
      __m128i v = _mm_packus_epi16(lo, hi);  // quotients stay below 32768 and clamp to 255 here
      if (kCopies) v = _mm_or_si128(v, _mm_and_si128(copied, load128(copyFrom + 4 * i)));
      if (kKeepFourth) v = _mm_or_si128(v, _mm_and_si128(fourth, load128(out + 4 * i)));
      store128(out + 4 * i, v);
      // Byte j of the 16 is channel j % 4 of pixel i + j / 4: byte 4 i + j of the span.
      divided[(i - first) / 4] = static_cast<uint16_t>(_mm_movemask_epi8(_mm_packs_epi16(exactLo, exactHi)));
    }
    for (int g = 0; g < (i - first) / 4; ++g)
      for (unsigned bits = divided[g]; bits; bits &= bits - 1) {
        const int at = 4 * (first + 4 * g) + __builtin_ctz(bits);
        const Taps taps = in.shifted(at);
        double sum = 0.0;
        int k = 0;
        for (; k + 2 <= n; k += 2)  // in tap order all the same
          sum = (sum + f.products[k][taps.tap(k)[0]]) + f.products[k + 1][taps.tap(k + 1)[0]];
        if (k < n) sum += f.products[k][taps.tap(k)[0]];
        out[at] = static_cast<uint8_t>(truncateAndClamp(sum));
      }
  }
  for (; i < count; ++i) {
    const Taps at = in.shifted(4 * i);
    uint32_t v = copiedMask & read32(copyFrom + 4 * i);
    if (kKeepFourth) v |= 0xFF000000u & read32(out + 4 * i);
    for (int c = 0; c < 3; ++c) {
      if (!f.filtered[c]) continue;
      uint32_t sum = 0;
      for (int k = 0; k < n; ++k) sum += static_cast<uint32_t>(f.m[k][c]) * at.tap(k)[c];
      const uint32_t q = sum % f.divisor[0] ? sum / f.divisor[0] : rationalByDouble(at, n, c, f);
      v |= (q > 255 ? 255 : q) << (8 * c);
    }
    write32(out + 4 * i, v);
  }
}

template <typename Taps>
using RationalPass = void (*)(uint8_t*, const Taps&, const uint8_t*, int, int, uint32_t, const RationalForm&);

template <typename Taps>
RationalPass<Taps> rationalPass(const RationalForm& f, unsigned channels, bool keepFourth) {
  static constexpr RationalPass<Taps> table[] = {
      rationalSpanOf<false, false, false, Taps>, rationalSpanOf<false, false, true, Taps>,
      rationalSpanOf<false, true, false, Taps>,  rationalSpanOf<false, true, true, Taps>,
      rationalSpanOf<true, false, false, Taps>,  rationalSpanOf<true, false, true, Taps>,
      rationalSpanOf<true, true, false, Taps>,   rationalSpanOf<true, true, true, Taps>};
  return table[(f.symmetric ? 4 : 0) | (copiedBytes(channels) ? 2 : 0) | (keepFourth ? 1 : 0)];
}

// A pass of the banded form: the exact integer form, else weights m_k / D, else doubles.
struct BandPass {
  Pass pass;
  bool rational;
  RationalForm ratio;
  bool needsDouble() const { return !pass.exact && !rational; }
};

void makeBandPass(const double* weights, int n, unsigned channels, BandPass* p) {
  makePass(weights, n, channels, &p->pass);
  double w[kConvolutionTaps];
  std::memcpy(w, weights, sizeof w);
  p->rational = !p->pass.exact && rationalForm(w, n, channels, &p->ratio);
}

size_t ringRowBytes(int width) { return (static_cast<size_t>(width) * 4 + 63) & ~static_cast<size_t>(63); }

size_t bandBytes(int width, int n, bool horDouble, bool verDouble) {
  return ringRowBytes(width) * n + ((scratchBytes(width, n, horDouble, verDouble) + 63) & ~size_t{63});
}

struct BandJob {
  const Pixels32* dst;
  const Pixels32* src;
  const BandPass* h;
  const BandPass* v;
  int n;
  unsigned channels;
  uint8_t* scratch;  // 64-byte aligned
  size_t perBand;
  int bands;
};

// Output rows of one band, rows B ... H - 2B split evenly. Work rows are made in the
// order the source ascends in memory; each output row is summed as soon as its last
// work row is in the ring, always over its taps in the same order.
void convolveBand(void* context, int band) {
  const BandJob& j = *static_cast<const BandJob*>(context);
  const Pixels32& src = *j.src;
  const Pixels32& dst = *j.dst;
  const Pass& h = j.h->pass;
  const Pass& v = j.v->pass;
  const bool hRational = j.h->rational, vRational = j.v->rational;
  const int n = j.n, W = src.width, H = src.height, B = n / 2;
  int o0, o1;
  bandRows(B, H - 2 * B + 1, band, j.bands, &o0, &o1);
  if (o0 >= o1) return;
  uint8_t* base = j.scratch + j.perBand * static_cast<size_t>(band);
  const size_t rowBytes = ringRowBytes(W);
  uint8_t* ring[kConvolutionTaps];
  for (int k = 0; k < n; ++k) ring[k] = base + rowBytes * k;
  // Columns outside B ... W - 2B stay 0, as in a zero-filled work buffer.
  std::memset(base, 0, rowBytes * n);
  const DoubleScratch d = carve(base + rowBytes * n, W, n, j.h->needsDouble(), j.v->needsDouble());
  const IntegerPass rowPass = integerPass(h.integer, j.channels, false);
  const IntegerRingPass columnPass = integerRingPass(v.integer, j.channels);
  const RationalPass<Strided> rowRatio = hRational ? rationalPass<Strided>(j.h->ratio, j.channels, false) : nullptr;
  const RationalPass<Listed> columnRatio = vRational ? rationalPass<Listed>(j.v->ratio, j.channels, true) : nullptr;
  const uint32_t copied = copiedBytes(j.channels);
  const bool descending = src.stride < 0;
  const int yFirst = o0 - B, yLast = o1 - 1 - B + n - 1;
  const int strip = j.h->needsDouble() || j.v->needsDouble() ? kStrip : W;
  for (int x0 = 0; x0 < W; x0 += strip) {
    const int x1 = W - x0 < strip ? W : x0 + strip;
    const int a = x0 > B ? x0 : B, b = x1 - 1 < W - 2 * B ? x1 - 1 : W - 2 * B;
    for (int i = 0; i <= yLast - yFirst; ++i) {
      const int y = descending ? yLast - i : yFirst + i;
      uint8_t* work = ring[y % n];
      if (a <= b) {
        if (h.exact)
          rowPass(work + 4 * a, src.row(y) + 4 * (a - B), 4, src.row(y) + 4 * a, b - a + 1, n, copied,
                  h.integer);
        else if (hRational)
          rowRatio(work + 4 * a, Strided{src.row(y) + 4 * (a - B), 4}, src.row(y) + 4 * a, b - a + 1, n, copied,
                   j.h->ratio);
        else rowDouble(work, src.row(y), a, b, n, j.channels, h.real, d);
      }
      if (j.v->needsDouble()) toPlanes(work + 4 * x0, x1 - x0, d.ring[y % n]);
      const int out = descending ? y + B : y - (n - 1) + B;  // its taps are all in the ring now
      if (out < o0 || out >= o1) continue;
      if (v.exact || vRational) {
        const uint8_t* rows[kConvolutionTaps];
        for (int k = 0; k < n; ++k) rows[k] = ring[(out - B + k) % n] + 4 * x0;
        if (v.exact)
          columnPass(dst.row(out) + 4 * x0, rows, ring[out % n] + 4 * x0, x1 - x0, n, copied, v.integer);
        else
          columnRatio(dst.row(out) + 4 * x0, Listed{rows, 0}, ring[out % n] + 4 * x0, x1 - x0, n, copied,
                      j.v->ratio);
      } else {
        Planes window[kConvolutionTaps];
        for (int k = 0; k < n; ++k) window[k] = d.ring[(out - B + k) % n];
        columnDouble(dst.row(out), window, ring[out % n], x0, x1, n, j.channels, v.real, d);
      }
    }
  }
}

}  // namespace

size_t convolutionBandScratchBytes(int width, const double hor[kConvolutionTaps],
                                   const double ver[kConvolutionTaps], int n, unsigned channels,
                                   int bands) {
  if (!convolutionTapsValid(n) || width <= 0 || bands < 1 || bands > kMaxBands) return 0;
  IntegerForm f;
  const bool horDouble = !integerForm(hor, n, channels, &f);
  const bool verDouble = !integerForm(ver, n, channels, &f);
  return bandBytes(width, n, horDouble, verDouble) * bands + 64;
}

bool convolveInBands(const Pixels32& dst, const Pixels32& src, const double hor[kConvolutionTaps],
                     const double ver[kConvolutionTaps], int n, unsigned channels, void* scratch,
                     int bands, const BandRunner* runner) {
  if (!convolutionTapsValid(n) || !sameSize(dst, src) || bands < 1 || bands > kMaxBands || !scratch)
    return false;
  const int B = n / 2;
  if (B > src.height - 2 * B) return true;  // no row has room for the vertical window
  // Large (the products tables), read by every band; static storage would not be safe
  // for two calls at once on different threads, so it is allocated by the caller's frame.
  BandPass h, v;
  makeBandPass(hor, n, channels, &h);
  makeBandPass(ver, n, channels, &v);
  BandJob job = {&dst, &src, &h, &v, n, channels,
                 reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(scratch) + 63) & ~uintptr_t{63}),
                 bandBytes(src.width, n, !h.pass.exact, !v.pass.exact), bands};
  runBands(runner, bands, convolveBand, &job);
  return true;
}
