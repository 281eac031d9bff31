// Composition: channels of three pictures into one, weighted and masked blends, tinting.
#include "picture/kernels/compose.h"

#include <emmintrin.h>
#include <cstring>
#include "picture/kernels/rows.h"

namespace {

inline __m128i load4(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store4(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline uint32_t loadPixel(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void storePixel(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

}  // namespace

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
      storePixel(o + 4 * x, (loadPixel(r + 4 * x) & 0xFF0000) | (loadPixel(g + 4 * x) & 0xFF00) |
                                (loadPixel(b + 4 * x) & 0xFF));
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
// (255 * 32768 * 2 stays far below 2^31); wider weights take the per-channel form. With
// neither weight negative no sum is, so the division is a shift and the packs clamp at 255.
enum BlendForm { kWide, kNarrow, kNonNegative };

template <BlendForm kForm, bool kStream>
void blendRows(const Pixels32& dst, const Pixels32& source, const Pixels32& dest, int32_t ws, int32_t wd) {
  const int w = dst.width;
  const __m128i weights = _mm_setr_epi16(int16_t(ws), int16_t(wd), int16_t(ws), int16_t(wd),
                                         int16_t(ws), int16_t(wd), 0, 0);
  const __m128i zero = _mm_setzero_si128(), round = _mm_set1_epi32(1023);
  const __m128i top = _mm_set1_epi16(255), low = _mm_set1_epi16(0xFF);
  // Division toward zero: negative sums get 1023 added before the shift.
  auto divide = [&](__m128i n) {
    if (kForm == kNonNegative) return _mm_srai_epi32(n, 10);
    return _mm_srai_epi32(_mm_add_epi32(n, _mm_and_si128(_mm_srai_epi32(n, 31), round)), 10);
  };
  // |n| < 2^14 packs exactly; then at most 255, and the low 8 bits of what is negative.
  auto narrow = [&](__m128i a, __m128i b) {
    const __m128i v = _mm_packs_epi32(a, b);
    return kForm == kNonNegative ? v : _mm_and_si128(_mm_min_epi16(v, top), low);
  };
  for (int i = 0; i < dst.height; ++i) {
    const int y = rowInMemoryOrder(dst.stride, 0, dst.height, i);
    const uint8_t *s = source.row(y), *d = dest.row(y);
    uint8_t* o = dst.row(y);
    auto one = [&](int x) {
      const uint8_t *p = s + 4 * x, *q = d + 4 * x;
      uint8_t* r = o + 4 * x;
      r[0] = blendChannel(p[0], q[0], ws, wd);
      r[1] = blendChannel(p[1], q[1], ws, wd);
      r[2] = blendChannel(p[2], q[2], ws, wd);
      r[3] = 0;
    };
    int x = 0;
    if (kForm != kWide) {
      for (const int head = kStream ? pixelsToAlign16(o, w) : 0; x < head; ++x) one(x);
      for (; x + 4 <= w; x += 4) {
        // Source and dest bytes interleaved, then widened: each pixel's channel pairs.
        const __m128i sv = load4(s + 4 * x), dv = load4(d + 4 * x);
        const __m128i lo = _mm_unpacklo_epi8(sv, dv), hi = _mm_unpackhi_epi8(sv, dv);
        const __m128i n0 = divide(_mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), weights));
        const __m128i n1 = divide(_mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), weights));
        const __m128i n2 = divide(_mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), weights));
        const __m128i n3 = divide(_mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), weights));
        storePixels<kStream>(o + 4 * x, _mm_packus_epi16(narrow(n0, n1), narrow(n2, n3)));
      }
    }
    for (; x < w; ++x) one(x);
  }
}

template <BlendForm kForm>
void blendAll(const Pixels32& dst, const Pixels32& source, const Pixels32& dest, int32_t ws, int32_t wd) {
  if (kForm != kWide && streamsResult(dst)) {
    blendRows<kForm, true>(dst, source, dest, ws, wd);
    _mm_sfence();
  } else {
    blendRows<kForm, false>(dst, source, dest, ws, wd);
  }
}

}  // namespace

void blendWeighted(const Pixels32& dst, const Pixels32& source, const Pixels32& dest, int32_t ws,
                   int32_t wd) {
  const bool fits = ws >= -32768 && ws <= 32767 && wd >= -32768 && wd <= 32767;
  if (!fits) blendAll<kWide>(dst, source, dest, ws, wd);
  else if (ws >= 0 && wd >= 0) blendAll<kNonNegative>(dst, source, dest, ws, wd);
  else blendAll<kNarrow>(dst, source, dest, ws, wd);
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

template <bool kStream>
void maskRows(const Pixels32& dst, const Pixels32& source, const Pixels32& dest, const Pixels32& mask) {
  const int w = dst.width;
  const __m128i zero = _mm_setzero_si128();
  const __m128i noFourth = _mm_setr_epi16(-1, -1, -1, 0, -1, -1, -1, 0);
  for (int i = 0; i < dst.height; ++i) {
    const int y = rowInMemoryOrder(dst.stride, 0, dst.height, i);
    const uint8_t *s = source.row(y), *d = dest.row(y), *k = mask.row(y);
    uint8_t* o = dst.row(y);
    auto one = [&](int x) {
      const uint8_t *p = s + 4 * x, *q = d + 4 * x, *m = k + 4 * x;
      const int weight = (m[0] + m[1] + m[2]) / 3;
      uint8_t* r = o + 4 * x;
      r[0] = maskChannel(p[0], q[0], weight);
      r[1] = maskChannel(p[1], q[1], weight);
      r[2] = maskChannel(p[2], q[2], weight);
      r[3] = 0;
    };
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

}  // namespace

void blendWithMask(const Pixels32& dst, const Pixels32& source, const Pixels32& dest,
                   const Pixels32& mask) {
  if (streamsResult(dst)) {
    maskRows<true>(dst, source, dest, mask);
    _mm_sfence();
  } else {
    maskRows<false>(dst, source, dest, mask);
  }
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
    auto one = [&](int x) {
      const uint8_t* p = s + 4 * x;
      const double u = gp[p[1]] + rp[p[2]] + bp[p[0]];
      storePixel(o + 4 * x, tintChannel(u, t.sepia[0]) | tintChannel(u, t.sepia[1]) << 8 |
                                tintChannel(u, t.sepia[2]) << 16);
    };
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

}  // namespace

void tint(const Pixels32& dst, const Pixels32& src, const TintWeights& t) {
  // The products come from tables; each is the same double the multiplication gives.
  double gp[256], rp[256], bp[256];
  for (int c = 0; c < 256; ++c) {
    gp[c] = c * t.grey[1];
    rp[c] = c * t.grey[2];
    bp[c] = c * t.grey[0];
  }
  if (streamsResult(dst)) {
    tintRows<true>(dst, src, t, gp, rp, bp);
    _mm_sfence();
  } else {
    tintRows<false>(dst, src, t, gp, rp, bp);
  }
}
