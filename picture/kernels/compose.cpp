// Composition: channels of three pictures into one, weighted and masked blends, tinting.
#include "picture/kernels/compose.h"

#include <immintrin.h>
#include <cstring>
#include "picture/kernels/band_views.h"
#include "picture/kernels/rows.h"
#include "picture/kernels/vectors.h"

#define AVX2 __attribute__((target("avx2")))

namespace {
template <bool kStream>
void combineRows(const Pixels32& dst, const Pixels32& red, const Pixels32& green, const Pixels32& blue) {
  const __m128i mr = _mm_set1_epi32(0xFF0000), mg = _mm_set1_epi32(0xFF00), mb = _mm_set1_epi32(0xFF);
  const int w = dst.width;
  for (int i = 0; i < dst.height; ++i) {
    const int y = rowInMemoryOrder(dst.stride, 0, dst.height, i);
    const uint8_t *r = red.row(y), *g = green.row(y), *b = blue.row(y);
    uint8_t* o = dst.row(y);
    auto one = [&](int x) {
      storeWord(o + 4 * x, (loadWord(r + 4 * x) & 0xFF0000) | (loadWord(g + 4 * x) & 0xFF00) |
                                (loadWord(b + 4 * x) & 0xFF));
    };
    int x = 0;
    for (const int head = kStream ? pixelsToAlign16(o, w) : 0; x < head; ++x) one(x);
    for (; x + 4 <= w; x += 4) {
      const __m128i v = _mm_or_si128(_mm_and_si128(load4(r + 4 * x), mr),
                                     _mm_or_si128(_mm_and_si128(load4(g + 4 * x), mg),
                                                  _mm_and_si128(load4(b + 4 * x), mb)));
      storePixels<kStream>(o + 4 * x, v);
    }
    for (; x < w; ++x) one(x);
  }
}
}  // namespace

void combineChannels(const Pixels32& dst, const Pixels32& red, const Pixels32& green,
                     const Pixels32& blue) {
  if (streamsResult(dst)) {
    combineRows<true>(dst, red, green, blue);
    _mm_sfence();
  } else {
    combineRows<false>(dst, red, green, blue);
  }
}

int32_t blendWeight(double percent) {
  const double v = percent * 1024.0;
  // The conversion truncates; anything it cannot hold (NaN too) is INT32_MIN.
  if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(v);
}

uint8_t blendChannel(int s, int d, int32_t ws, int32_t wd) {
  // Wrapping 32-bit products and sum, as the integer arithmetic of the method is.
  const uint32_t sum = static_cast<uint32_t>(s) * static_cast<uint32_t>(ws) +
                       static_cast<uint32_t>(d) * static_cast<uint32_t>(wd);
  const int32_t n = static_cast<int32_t>(sum) / 1024;
  return n > 255 ? 255 : static_cast<uint8_t>(n);
}

namespace {

// Weights of 16 bits let one multiply-add form both products and their sum exactly
// (255 * 32768 * 2 stays far below 2^31). Wider ones are split into a signed low half and
// a high half, w = hi * 65536 + lo modulo 2^32: two exact multiply-adds, the high one moved
// up 16 bits, give the same wrapped 32-bit sum. With neither weight negative no sum is, so
// the division is a shift and the packs clamp at 255.
enum BlendForm { kWide, kNarrow, kNonNegative };

struct SplitWeight {
  int16_t lo, hi;
};
inline SplitWeight splitWeight(int32_t w) {
  const int16_t lo = static_cast<int16_t>(static_cast<uint32_t>(w) & 0xFFFF);
  const uint32_t rest = static_cast<uint32_t>(w) - static_cast<uint32_t>(static_cast<int32_t>(lo));
  return SplitWeight{lo, static_cast<int16_t>(rest >> 16)};
}

inline uint8_t* blendPixel(uint8_t* r, const uint8_t* p, const uint8_t* q, int32_t ws, int32_t wd) {
  r[0] = blendChannel(p[0], q[0], ws, wd);
  r[1] = blendChannel(p[1], q[1], ws, wd);
  r[2] = blendChannel(p[2], q[2], ws, wd);
  r[3] = 0;
  return r;
}

// The sum of four channel pairs (16-bit lanes s, d) divided toward zero: negative sums get
// 1023 added before the shift.
template <BlendForm kForm>
inline __m128i blendSum(__m128i pairs, __m128i lo, __m128i hi) {
  __m128i n = _mm_madd_epi16(pairs, lo);
  if (kForm == kWide) n = _mm_add_epi32(n, _mm_slli_epi32(_mm_madd_epi16(pairs, hi), 16));
  if (kForm == kNonNegative) return _mm_srai_epi32(n, 10);
  return _mm_srai_epi32(_mm_add_epi32(n, _mm_and_si128(_mm_srai_epi32(n, 31), _mm_set1_epi32(1023))), 10);
}

// Two vectors of quotients to eight 16-bit lanes of at most 255, and the low 8 bits of
// what is negative. Narrow quotients (|n| < 2^14) pack exactly; wide ones first become
// 255 above it (all ones, then the low byte) and their low byte otherwise.
template <BlendForm kForm>
inline __m128i blendNarrow(__m128i a, __m128i b) {
  const __m128i low = _mm_set1_epi32(0xFF), top = _mm_set1_epi32(255);
  if (kForm == kNonNegative) return _mm_packs_epi32(a, b);
  if (kForm == kNarrow) return _mm_and_si128(_mm_min_epi16(_mm_packs_epi32(a, b), _mm_set1_epi16(255)), _mm_set1_epi16(0xFF));
  a = _mm_and_si128(_mm_or_si128(a, _mm_cmpgt_epi32(a, top)), low);
  b = _mm_and_si128(_mm_or_si128(b, _mm_cmpgt_epi32(b, top)), low);
  return _mm_packs_epi32(a, b);
}

template <BlendForm kForm, bool kStream>
void blendRows(const Pixels32& dst, const Pixels32& source, const Pixels32& dest, int32_t ws, int32_t wd) {
  const int w = dst.width;
  const SplitWeight s16 = splitWeight(ws), d16 = splitWeight(wd);
  const __m128i lo = _mm_setr_epi16(s16.lo, d16.lo, s16.lo, d16.lo, s16.lo, d16.lo, 0, 0);
  const __m128i hi = _mm_setr_epi16(s16.hi, d16.hi, s16.hi, d16.hi, s16.hi, d16.hi, 0, 0);
  const __m128i zero = _mm_setzero_si128();
  for (int i = 0; i < dst.height; ++i) {
    const int y = rowInMemoryOrder(dst.stride, 0, dst.height, i);
    const uint8_t *s = source.row(y), *d = dest.row(y);
    uint8_t* o = dst.row(y);
    int x = 0;
    for (const int head = kStream ? pixelsToAlign16(o, w) : 0; x < head; ++x)
      blendPixel(o + 4 * x, s + 4 * x, d + 4 * x, ws, wd);
    for (; x + 4 <= w; x += 4) {
      // Source and dest bytes interleaved, then widened: each pixel's channel pairs.
      const __m128i sv = load4(s + 4 * x), dv = load4(d + 4 * x);
      const __m128i l = _mm_unpacklo_epi8(sv, dv), h = _mm_unpackhi_epi8(sv, dv);
      const __m128i n0 = blendSum<kForm>(_mm_unpacklo_epi8(l, zero), lo, hi);
      const __m128i n1 = blendSum<kForm>(_mm_unpackhi_epi8(l, zero), lo, hi);
      const __m128i n2 = blendSum<kForm>(_mm_unpacklo_epi8(h, zero), lo, hi);
      const __m128i n3 = blendSum<kForm>(_mm_unpackhi_epi8(h, zero), lo, hi);
      storePixels<kStream>(o + 4 * x, _mm_packus_epi16(blendNarrow<kForm>(n0, n1), blendNarrow<kForm>(n2, n3)));
    }
    for (; x < w; ++x) blendPixel(o + 4 * x, s + 4 * x, d + 4 * x, ws, wd);
  }
}

// The same eight pixels a step with AVX2: every operation works within each 16-byte half,
// so unpacking and packing again keep the pixels in place.
template <BlendForm kForm>
AVX2 inline __m256i blendSum8(__m256i pairs, __m256i lo, __m256i hi) {
  __m256i n = _mm256_madd_epi16(pairs, lo);
  if (kForm == kWide) n = _mm256_add_epi32(n, _mm256_slli_epi32(_mm256_madd_epi16(pairs, hi), 16));
  if (kForm == kNonNegative) return _mm256_srai_epi32(n, 10);
  // Toward zero: the magnitude shifted, the sign given back (INT32_MIN's magnitude reads as
  // 2^31 unsigned, and its quotient -2^21 comes out right).
  return _mm256_sign_epi32(_mm256_srli_epi32(_mm256_abs_epi32(n), 10), n);
}

template <BlendForm kForm>
AVX2 inline __m256i blendNarrow8(__m256i a, __m256i b) {
  if (kForm == kNonNegative) return _mm256_packs_epi32(a, b);
  const __m256i low = _mm256_set1_epi32(0xFF), top = _mm256_set1_epi32(255);
  // Above 255 made 255, the rest (negative too) its low byte; both then pack exactly.
  return _mm256_packs_epi32(_mm256_and_si256(_mm256_min_epi32(a, top), low), _mm256_and_si256(_mm256_min_epi32(b, top), low));
}

template <BlendForm kForm, bool kStream>
AVX2 void blendRowsAvx2(const Pixels32& dst, const Pixels32& source, const Pixels32& dest, int32_t ws, int32_t wd) {
  const int w = dst.width;
  const SplitWeight s16 = splitWeight(ws), d16 = splitWeight(wd);
  const __m256i lo = _mm256_setr_epi16(s16.lo, d16.lo, s16.lo, d16.lo, s16.lo, d16.lo, 0, 0,
                                       s16.lo, d16.lo, s16.lo, d16.lo, s16.lo, d16.lo, 0, 0);
  const __m256i hi = _mm256_setr_epi16(s16.hi, d16.hi, s16.hi, d16.hi, s16.hi, d16.hi, 0, 0,
                                       s16.hi, d16.hi, s16.hi, d16.hi, s16.hi, d16.hi, 0, 0);
  const __m256i zero = _mm256_setzero_si256();
  for (int i = 0; i < dst.height; ++i) {
    const int y = rowInMemoryOrder(dst.stride, 0, dst.height, i);
    const uint8_t *s = source.row(y), *d = dest.row(y);
    uint8_t* o = dst.row(y);
    int x = 0;
    for (const int head = kStream ? pixelsToAlign32(o, w) : 0; x < head; ++x)
      blendPixel(o + 4 * x, s + 4 * x, d + 4 * x, ws, wd);
    for (; x + 8 <= w; x += 8) {
      const __m256i sv = load8(s + 4 * x), dv = load8(d + 4 * x);
      const __m256i l = _mm256_unpacklo_epi8(sv, dv), h = _mm256_unpackhi_epi8(sv, dv);
      const __m256i n0 = blendSum8<kForm>(_mm256_unpacklo_epi8(l, zero), lo, hi);
      const __m256i n1 = blendSum8<kForm>(_mm256_unpackhi_epi8(l, zero), lo, hi);
      const __m256i n2 = blendSum8<kForm>(_mm256_unpacklo_epi8(h, zero), lo, hi);
      const __m256i n3 = blendSum8<kForm>(_mm256_unpackhi_epi8(h, zero), lo, hi);
      store8<kStream>(o + 4 * x, _mm256_packus_epi16(blendNarrow8<kForm>(n0, n1), blendNarrow8<kForm>(n2, n3)));
    }
    for (; x < w; ++x) blendPixel(o + 4 * x, s + 4 * x, d + 4 * x, ws, wd);
  }
}

template <BlendForm kForm>
void blendAll(const Pixels32& dst, const Pixels32& source, const Pixels32& dest, int32_t ws, int32_t wd) {
  const bool stream = streamsResult(dst);
  if (cpuHasAvx2()) {
    if (stream) blendRowsAvx2<kForm, true>(dst, source, dest, ws, wd);
    else blendRowsAvx2<kForm, false>(dst, source, dest, ws, wd);
  } else {
    if (stream) blendRows<kForm, true>(dst, source, dest, ws, wd);
    else blendRows<kForm, false>(dst, source, dest, ws, wd);
  }
  if (stream) _mm_sfence();
}

}  // namespace

void blendWeighted(const Pixels32& dst, const Pixels32& source, const Pixels32& dest, int32_t ws,
                   int32_t wd, const BandRunner* runner) {
  const bool fits = ws >= -32768 && ws <= 32767 && wd >= -32768 && wd <= 32767;
  void (*const all)(const Pixels32&, const Pixels32&, const Pixels32&, int32_t, int32_t) =
      !fits ? blendAll<kWide> : ws >= 0 && wd >= 0 ? blendAll<kNonNegative> : blendAll<kNarrow>;
  // Only the wide form does enough arithmetic per byte to gain from more threads.
  inRowBands(fits ? nullptr : runner, dst.width, dst.height, [&](int, int first, int end) {
    all(bandView(dst, first, end), bandView(source, first, end), bandView(dest, first, end), ws, wd);
  });
}

namespace {

// Four pixels' mask weights, each in the low half of its 32-bit lane: the sum of blue, green
// and red (blue + red from one multiply-add of the 16-bit halves), then x / 3 as
// (x * 43691) >> 17, exact for every x up to 765.
inline __m128i maskWeights(__m128i k) {
  const __m128i sum = _mm_add_epi32(_mm_madd_epi16(_mm_and_si128(k, _mm_set1_epi32(0x00FF00FF)), _mm_set1_epi16(1)),
                                    _mm_and_si128(_mm_srli_epi32(k, 8), _mm_set1_epi32(0xFF)));
  return _mm_srli_epi32(_mm_mulhi_epu16(sum, _mm_set1_epi32(43691)), 1);
}

// Two pixels' weights from the low half of m (as 32-bit lanes) in all four 16-bit lanes each.
inline __m128i spread(__m128i pair) {
  return _mm_or_si128(pair, _mm_slli_epi32(pair, 16));
}

// (s * (255 - m) + d * m) / 255 per lane; y / 255 is (y * 0x8081) >> 23 up to 255 * 255.
inline __m128i maskMix(__m128i s16, __m128i d16, __m128i m) {
  const __m128i full = _mm_set1_epi16(255);
  const __m128i y = _mm_add_epi16(_mm_mullo_epi16(s16, _mm_sub_epi16(full, m)), _mm_mullo_epi16(d16, m));
  return _mm_srli_epi16(_mm_mulhi_epu16(y, _mm_set1_epi16(int16_t(0x8081))), 7);
}

inline uint8_t maskChannel(int s, int d, int m) {
  const int n = (s * (255 - m) + d * m) / 255;
  return n > 255 ? 255 : static_cast<uint8_t>(n);
}

inline void maskPixel(uint8_t* r, const uint8_t* p, const uint8_t* q, const uint8_t* m) {
  const int weight = (m[0] + m[1] + m[2]) / 3;
  r[0] = maskChannel(p[0], q[0], weight);
  r[1] = maskChannel(p[1], q[1], weight);
  r[2] = maskChannel(p[2], q[2], weight);
  r[3] = 0;
}

template <bool kStream>
void maskRows(const Pixels32& dst, const Pixels32& source, const Pixels32& dest, const Pixels32& mask) {
  const int w = dst.width;
  const __m128i zero = _mm_setzero_si128();
  const __m128i noFourth = _mm_setr_epi16(-1, -1, -1, 0, -1, -1, -1, 0);
  for (int i = 0; i < dst.height; ++i) {
    const int y = rowInMemoryOrder(dst.stride, 0, dst.height, i);
    const uint8_t *s = source.row(y), *d = dest.row(y), *k = mask.row(y);
    uint8_t* o = dst.row(y);
    auto one = [&](int x) { maskPixel(o + 4 * x, s + 4 * x, d + 4 * x, k + 4 * x); };
    int x = 0;
    for (const int head = kStream ? pixelsToAlign16(o, w) : 0; x < head; ++x) one(x);
    for (; x + 4 <= w; x += 4) {
      const __m128i sv = load4(s + 4 * x), dv = load4(d + 4 * x);
      const __m128i m = maskWeights(load4(k + 4 * x));
      const __m128i lo = maskMix(_mm_unpacklo_epi8(sv, zero), _mm_unpacklo_epi8(dv, zero), spread(_mm_unpacklo_epi32(m, m)));
      const __m128i hi = maskMix(_mm_unpackhi_epi8(sv, zero), _mm_unpackhi_epi8(dv, zero), spread(_mm_unpackhi_epi32(m, m)));
      storePixels<kStream>(o + 4 * x, _mm_packus_epi16(_mm_and_si128(lo, noFourth), _mm_and_si128(hi, noFourth)));
    }
    for (; x < w; ++x) one(x);
  }
}

// The same eight pixels a step with AVX2, every step within each 16-byte half: blue + green
// and red from one multiply-add of the bytes, their sum from a second, x / 3 as above.
AVX2 inline __m256i maskWeights8(__m256i k) {
  const __m256i pairs = _mm256_maddubs_epi16(k, _mm256_set1_epi32(0x00010101));
  const __m256i sum = _mm256_madd_epi16(pairs, _mm256_set1_epi16(1));
  return _mm256_srli_epi32(_mm256_mulhi_epu16(sum, _mm256_set1_epi32(43691)), 1);
}

// (s * (255 - m) + d * m) / 255 per 16-bit lane; m comes as each pixel's weight (a byte)
// copied into its four lanes by one shuffle.
AVX2 inline __m256i maskMix8(__m256i s16, __m256i d16, __m256i m) {
  const __m256i full = _mm256_set1_epi16(255);
  const __m256i y = _mm256_add_epi16(_mm256_mullo_epi16(s16, _mm256_sub_epi16(full, m)), _mm256_mullo_epi16(d16, m));
  return _mm256_srli_epi16(_mm256_mulhi_epu16(y, _mm256_set1_epi16(int16_t(0x8081))), 7);
}

template <bool kStream>
AVX2 void maskRowsAvx2(const Pixels32& dst, const Pixels32& source, const Pixels32& dest, const Pixels32& mask) {
  const int w = dst.width;
  const __m256i zero = _mm256_setzero_si256();
  const __m256i noFourth = _mm256_set1_epi64x(0x0000FFFFFFFFFFFFll);
  const __m256i spreadLo = _mm256_setr_epi8(0, -1, 0, -1, 0, -1, 0, -1, 4, -1, 4, -1, 4, -1, 4, -1,
                                            0, -1, 0, -1, 0, -1, 0, -1, 4, -1, 4, -1, 4, -1, 4, -1);
  const __m256i spreadHi = _mm256_setr_epi8(8, -1, 8, -1, 8, -1, 8, -1, 12, -1, 12, -1, 12, -1, 12, -1,
                                            8, -1, 8, -1, 8, -1, 8, -1, 12, -1, 12, -1, 12, -1, 12, -1);
  for (int i = 0; i < dst.height; ++i) {
    const int y = rowInMemoryOrder(dst.stride, 0, dst.height, i);
    const uint8_t *s = source.row(y), *d = dest.row(y), *k = mask.row(y);
    uint8_t* o = dst.row(y);
    int x = 0;
    for (const int head = kStream ? pixelsToAlign32(o, w) : 0; x < head; ++x) maskPixel(o + 4 * x, s + 4 * x, d + 4 * x, k + 4 * x);
    for (; x + 8 <= w; x += 8) {
      const __m256i sv = load8(s + 4 * x), dv = load8(d + 4 * x);
      const __m256i m = maskWeights8(load8(k + 4 * x));
      const __m256i lo = maskMix8(_mm256_unpacklo_epi8(sv, zero), _mm256_unpacklo_epi8(dv, zero), _mm256_shuffle_epi8(m, spreadLo));
      const __m256i hi = maskMix8(_mm256_unpackhi_epi8(sv, zero), _mm256_unpackhi_epi8(dv, zero), _mm256_shuffle_epi8(m, spreadHi));
      store8<kStream>(o + 4 * x, _mm256_packus_epi16(_mm256_and_si256(lo, noFourth), _mm256_and_si256(hi, noFourth)));
    }
    for (; x < w; ++x) maskPixel(o + 4 * x, s + 4 * x, d + 4 * x, k + 4 * x);
  }
}

}  // namespace

void blendWithMask(const Pixels32& dst, const Pixels32& source, const Pixels32& dest,
                   const Pixels32& mask, const BandRunner* runner) {
  if (runner) {
    inRowBands(runner, dst.width, dst.height, [&](int, int first, int end) {
      blendWithMask(bandView(dst, first, end), bandView(source, first, end), bandView(dest, first, end),
                    bandView(mask, first, end));
    });
    return;
  }
  const bool stream = streamsResult(dst);
  if (cpuHasAvx2()) {
    if (stream) maskRowsAvx2<true>(dst, source, dest, mask);
    else maskRowsAvx2<false>(dst, source, dest, mask);
  } else {
    if (stream) maskRows<true>(dst, source, dest, mask);
    else maskRows<false>(dst, source, dest, mask);
  }
  if (stream) _mm_sfence();
}

TintWeights tintWeights(uint32_t greyBase, uint32_t sepiaBase) {
  TintWeights t;
  for (int c = 0; c < 3; ++c) {
    t.grey[c] = ((greyBase >> (8 * c)) & 0xFF) / 255.0;
    t.sepia[c] = ((sepiaBase >> (8 * c)) & 0xFF) / 255.0;
  }
  return t;
}

namespace {

inline uint32_t tintChannel(double u, double sepia) {
  double v = u * sepia;
  if (v > 255) v = 255;
  return static_cast<uint32_t>(static_cast<int>(v));
}

inline void tintPixel(uint8_t* o, const uint8_t* p, const TintWeights& t, const double* gp, const double* rp,
                      const double* bp) {
  const double u = gp[p[1]] + rp[p[2]] + bp[p[0]];
  storeWord(o, tintChannel(u, t.sepia[0]) | tintChannel(u, t.sepia[1]) << 8 | tintChannel(u, t.sepia[2]) << 16);
}

// Two pixels in the two lanes of each double vector; the same operations in the same order
// as tintChannel, so the bytes are the same.
inline __m128i tintPair(__m128d u, __m128d sb, __m128d sg, __m128d sr, __m128d top) {
  const __m128i b = _mm_cvttpd_epi32(_mm_min_pd(_mm_mul_pd(u, sb), top));
  const __m128i g = _mm_cvttpd_epi32(_mm_min_pd(_mm_mul_pd(u, sg), top));
  const __m128i r = _mm_cvttpd_epi32(_mm_min_pd(_mm_mul_pd(u, sr), top));
  return _mm_or_si128(b, _mm_or_si128(_mm_slli_epi32(g, 8), _mm_slli_epi32(r, 16)));
}

template <bool kStream>
void tintRows(const Pixels32& dst, const Pixels32& src, const TintWeights& t, const double* gp, const double* rp,
              const double* bp) {
  const __m128d sb = _mm_set1_pd(t.sepia[0]), sg = _mm_set1_pd(t.sepia[1]), sr = _mm_set1_pd(t.sepia[2]);
  const __m128d top = _mm_set1_pd(255.0);
  const int w = dst.width;
  for (int i = 0; i < dst.height; ++i) {
    const int y = rowInMemoryOrder(dst.stride, 0, dst.height, i);
    const uint8_t* s = src.row(y);
    uint8_t* o = dst.row(y);
    auto one = [&](int x) { tintPixel(o + 4 * x, s + 4 * x, t, gp, rp, bp); };
    auto u2 = [&](const uint8_t* p) {
      const __m128d g = _mm_setr_pd(gp[p[1]], gp[p[5]]), r = _mm_setr_pd(rp[p[2]], rp[p[6]]);
      return _mm_add_pd(_mm_add_pd(g, r), _mm_setr_pd(bp[p[0]], bp[p[4]]));
    };
    int x = 0;
    for (const int head = kStream ? pixelsToAlign16(o, w) : 0; x < head; ++x) one(x);
    for (; x + 4 <= w; x += 4) {
      const __m128i a = tintPair(u2(s + 4 * x), sb, sg, sr, top);
      const __m128i b = tintPair(u2(s + 4 * x + 8), sb, sg, sr, top);
      storePixels<kStream>(o + 4 * x, _mm_unpacklo_epi64(a, b));
    }
    for (; x < w; ++x) one(x);
  }
}

// Four pixels in the four lanes of each double vector with AVX2: the channels converted and
// multiplied here give the same doubles as the tables, and the sums go in the same order.
struct TintVectors {
  __m256d grey[3], sepia[3];
};

AVX2 inline __m128i tint4(__m128i v, const TintVectors& t) {
  const __m128i ff = _mm_set1_epi32(0xFF);
  const __m256d top = _mm256_set1_pd(255.0);
  const __m256d b = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_and_si128(v, ff)), t.grey[0]);
  const __m256d g = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(v, 8), ff)), t.grey[1]);
  const __m256d r = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(v, 16), ff)), t.grey[2]);
  const __m256d u = _mm256_add_pd(_mm256_add_pd(g, r), b);
  const __m128i ob = _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_mul_pd(u, t.sepia[0]), top));
  const __m128i og = _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_mul_pd(u, t.sepia[1]), top));
  const __m128i orr = _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_mul_pd(u, t.sepia[2]), top));
  return _mm_or_si128(ob, _mm_or_si128(_mm_slli_epi32(og, 8), _mm_slli_epi32(orr, 16)));
}

template <bool kStream>
AVX2 void tintRowsAvx2(const Pixels32& dst, const Pixels32& src, const TintWeights& t, const double* gp,
                       const double* rp, const double* bp) {
  TintVectors v;
  for (int c = 0; c < 3; ++c) v.grey[c] = _mm256_set1_pd(t.grey[c]), v.sepia[c] = _mm256_set1_pd(t.sepia[c]);
  const int w = dst.width;
  for (int i = 0; i < dst.height; ++i) {
    const int y = rowInMemoryOrder(dst.stride, 0, dst.height, i);
    const uint8_t* s = src.row(y);
    uint8_t* o = dst.row(y);
    int x = 0;
    for (const int head = kStream ? pixelsToAlign16(o, w) : 0; x < head; ++x) tintPixel(o + 4 * x, s + 4 * x, t, gp, rp, bp);
    for (; x + 8 <= w; x += 8) {
      storePixels<kStream>(o + 4 * x, tint4(load4(s + 4 * x), v));
      storePixels<kStream>(o + 4 * x + 16, tint4(load4(s + 4 * x + 16), v));
    }
    for (; x < w; ++x) tintPixel(o + 4 * x, s + 4 * x, t, gp, rp, bp);
  }
}

}  // namespace

void tint(const Pixels32& dst, const Pixels32& src, const TintWeights& t, const BandRunner* runner) {
  if (runner) {
    inRowBands(runner, dst.width, dst.height,
               [&](int, int first, int end) { tint(bandView(dst, first, end), bandView(src, first, end), t); });
    return;
  }
  // The products come from tables; each is the same double the multiplication gives.
  double gp[256], rp[256], bp[256];
  for (int c = 0; c < 256; ++c) {
    gp[c] = c * t.grey[1];
    rp[c] = c * t.grey[2];
    bp[c] = c * t.grey[0];
  }
  const bool stream = streamsResult(dst);
  if (cpuHasAvx2()) {
    if (stream) tintRowsAvx2<true>(dst, src, t, gp, rp, bp);
    else tintRowsAvx2<false>(dst, src, t, gp, rp, bp);
  } else {
    if (stream) tintRows<true>(dst, src, t, gp, rp, bp);
    else tintRows<false>(dst, src, t, gp, rp, bp);
  }
  if (stream) _mm_sfence();
}
