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

void combineChannels(const Pixels32& dst, const Pixels32& red, const Pixels32& green,
                     const Pixels32& blue) {
  const __m128i mr = _mm_set1_epi32(0xFF0000), mg = _mm_set1_epi32(0xFF00), mb = _mm_set1_epi32(0xFF);
  const int w = dst.width;
  for (int i = 0; i < dst.height; ++i) {
    const int y = rowInMemoryOrder(dst.stride, 0, dst.height, i);
    const uint8_t *r = red.row(y), *g = green.row(y), *b = blue.row(y);
    uint8_t* o = dst.row(y);
    int x = 0;
    for (; x + 4 <= w; x += 4) {
      const __m128i v = _mm_or_si128(_mm_and_si128(load4(r + 4 * x), mr),
                                     _mm_or_si128(_mm_and_si128(load4(g + 4 * x), mg),
                                                  _mm_and_si128(load4(b + 4 * x), mb)));
      store4(o + 4 * x, v);
    }
    for (; x < w; ++x)
      storePixel(o + 4 * x, (loadPixel(r + 4 * x) & 0xFF0000) | (loadPixel(g + 4 * x) & 0xFF00) |
                                (loadPixel(b + 4 * x) & 0xFF));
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

void blendWeighted(const Pixels32& dst, const Pixels32& source, const Pixels32& dest, int32_t ws,
                   int32_t wd) {
  const int w = dst.width;
  // Weights of 16 bits let one multiply-add form both products and their sum exactly
  // (255 * 32768 * 2 stays far below 2^31); wider weights take the per-channel form.
  const bool narrow = ws >= -32768 && ws <= 32767 && wd >= -32768 && wd <= 32767;
  const __m128i weights = _mm_setr_epi16(int16_t(ws), int16_t(wd), int16_t(ws), int16_t(wd),
                                         int16_t(ws), int16_t(wd), 0, 0);
  const __m128i zero = _mm_setzero_si128(), round = _mm_set1_epi32(1023);
  const __m128i top = _mm_set1_epi16(255), low = _mm_set1_epi16(0xFF);
  for (int i = 0; i < dst.height; ++i) {
    const int y = rowInMemoryOrder(dst.stride, 0, dst.height, i);
    const uint8_t *s = source.row(y), *d = dest.row(y);
    uint8_t* o = dst.row(y);
    int x = 0;
    if (narrow) {
      for (; x + 4 <= w; x += 4) {
        const __m128i sv = load4(s + 4 * x), dv = load4(d + 4 * x);
        const __m128i slo = _mm_unpacklo_epi8(sv, zero), shi = _mm_unpackhi_epi8(sv, zero);
        const __m128i dlo = _mm_unpacklo_epi8(dv, zero), dhi = _mm_unpackhi_epi8(dv, zero);
        __m128i n0 = _mm_madd_epi16(_mm_unpacklo_epi16(slo, dlo), weights);
        __m128i n1 = _mm_madd_epi16(_mm_unpackhi_epi16(slo, dlo), weights);
        __m128i n2 = _mm_madd_epi16(_mm_unpacklo_epi16(shi, dhi), weights);
        __m128i n3 = _mm_madd_epi16(_mm_unpackhi_epi16(shi, dhi), weights);
        // Division toward zero: negative sums get 1023 added before the shift.
        n0 = _mm_srai_epi32(_mm_add_epi32(n0, _mm_and_si128(_mm_srai_epi32(n0, 31), round)), 10);
        n1 = _mm_srai_epi32(_mm_add_epi32(n1, _mm_and_si128(_mm_srai_epi32(n1, 31), round)), 10);
        n2 = _mm_srai_epi32(_mm_add_epi32(n2, _mm_and_si128(_mm_srai_epi32(n2, 31), round)), 10);
        n3 = _mm_srai_epi32(_mm_add_epi32(n3, _mm_and_si128(_mm_srai_epi32(n3, 31), round)), 10);
        // |n| < 2^14 packs exactly; then at most 255, and the low 8 bits of what is negative.
        const __m128i a = _mm_and_si128(_mm_min_epi16(_mm_packs_epi32(n0, n1), top), low);
        const __m128i b = _mm_and_si128(_mm_min_epi16(_mm_packs_epi32(n2, n3), top), low);
        store4(o + 4 * x, _mm_packus_epi16(a, b));
      }
    }
    for (; x < w; ++x) {
      const uint8_t *p = s + 4 * x, *q = d + 4 * x;
      uint8_t* r = o + 4 * x;
      r[0] = blendChannel(p[0], q[0], ws, wd);
      r[1] = blendChannel(p[1], q[1], ws, wd);
      r[2] = blendChannel(p[2], q[2], ws, wd);
      r[3] = 0;
    }
  }
}

namespace {

// Two pixels in 16-bit lanes (blue, green, red, fourth each): the mask weight of each pixel
// in all four of its lanes. x / 3 is (x * 43691) >> 17 for every x up to 765.
inline __m128i maskWeight(__m128i m16, __m128i noFourth) {
  const __m128i t = _mm_and_si128(m16, noFourth);
  // [b, g, r, 0] + [g, b, 0, r] = [b+g, b+g, r, r]; adding its halves swapped gives the sum.
  __m128i u = _mm_add_epi16(t, _mm_shufflehi_epi16(_mm_shufflelo_epi16(t, 0xB1), 0xB1));
  u = _mm_add_epi16(u, _mm_shufflehi_epi16(_mm_shufflelo_epi16(u, 0x4E), 0x4E));
  return _mm_srli_epi16(_mm_mulhi_epu16(u, _mm_set1_epi16(int16_t(43691))), 1);
}

// (s * (255 - m) + d * m) / 255 per lane; y / 255 is (y + 1 + (y >> 8)) >> 8 up to 255 * 255.
inline __m128i maskMix(__m128i s16, __m128i d16, __m128i m) {
  const __m128i full = _mm_set1_epi16(255), one = _mm_set1_epi16(1);
  const __m128i y = _mm_add_epi16(_mm_mullo_epi16(s16, _mm_sub_epi16(full, m)), _mm_mullo_epi16(d16, m));
  return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(y, one), _mm_srli_epi16(y, 8)), 8);
}

inline uint8_t maskChannel(int s, int d, int m) {
  const int n = (s * (255 - m) + d * m) / 255;
  return n > 255 ? 255 : static_cast<uint8_t>(n);
}

}  // namespace

void blendWithMask(const Pixels32& dst, const Pixels32& source, const Pixels32& dest,
                   const Pixels32& mask) {
  const int w = dst.width;
  const __m128i zero = _mm_setzero_si128();
  const __m128i noFourth = _mm_setr_epi16(-1, -1, -1, 0, -1, -1, -1, 0);
  for (int i = 0; i < dst.height; ++i) {
    const int y = rowInMemoryOrder(dst.stride, 0, dst.height, i);
    const uint8_t *s = source.row(y), *d = dest.row(y), *k = mask.row(y);
    uint8_t* o = dst.row(y);
    int x = 0;
    for (; x + 4 <= w; x += 4) {
      const __m128i sv = load4(s + 4 * x), dv = load4(d + 4 * x), kv = load4(k + 4 * x);
      const __m128i lo = _mm_and_si128(maskMix(_mm_unpacklo_epi8(sv, zero), _mm_unpacklo_epi8(dv, zero),
                                               maskWeight(_mm_unpacklo_epi8(kv, zero), noFourth)),
                                       noFourth);
      const __m128i hi = _mm_and_si128(maskMix(_mm_unpackhi_epi8(sv, zero), _mm_unpackhi_epi8(dv, zero),
                                               maskWeight(_mm_unpackhi_epi8(kv, zero), noFourth)),
                                       noFourth);
      store4(o + 4 * x, _mm_packus_epi16(lo, hi));
    }
    for (; x < w; ++x) {
      const uint8_t *p = s + 4 * x, *q = d + 4 * x, *m = k + 4 * x;
      const int weight = (m[0] + m[1] + m[2]) / 3;
      uint8_t* r = o + 4 * x;
      r[0] = maskChannel(p[0], q[0], weight);
      r[1] = maskChannel(p[1], q[1], weight);
      r[2] = maskChannel(p[2], q[2], weight);
      r[3] = 0;
    }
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
}  // namespace

void tint(const Pixels32& dst, const Pixels32& src, const TintWeights& t) {
  // The products come from tables; each is the same double the multiplication gives.
  double gp[256], rp[256], bp[256];
  for (int c = 0; c < 256; ++c) {
    gp[c] = c * t.grey[1];
    rp[c] = c * t.grey[2];
    bp[c] = c * t.grey[0];
  }
  const int w = dst.width;
  for (int i = 0; i < dst.height; ++i) {
    const int y = rowInMemoryOrder(dst.stride, 0, dst.height, i);
    const uint8_t* s = src.row(y);
    uint8_t* o = dst.row(y);
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = s + 4 * x;
      const double u = gp[p[1]] + rp[p[2]] + bp[p[0]];
      storePixel(o + 4 * x, tintChannel(u, t.sepia[0]) | tintChannel(u, t.sepia[1]) << 8 |
                                tintChannel(u, t.sepia[2]) << 16);
    }
  }
}
