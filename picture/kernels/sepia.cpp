// Sepia toning. Weights that fit 16 bits go through pairwise 16-bit multiply-adds, eight
// pixels at a time; any others through 64-bit sums.
#include "picture/kernels/sepia.h"

#include <emmintrin.h>

#include <cstring>

#include "picture/kernels/stream.h"

namespace {

inline int64_t clampChannel(int64_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

uint32_t sepiaPixel(uint32_t p, int64_t wr, int64_t wg, int64_t wb, int64_t orr, int64_t og,
                    int64_t ob) {
  const int64_t l = (((p >> 16) & 0xFF) * wr + ((p >> 8) & 0xFF) * wg + (p & 0xFF) * wb) / 1024;
  return static_cast<uint32_t>(clampChannel(l + orr) << 16 | clampChannel(l + og) << 8 |
                               clampChannel(l + ob));
}

bool fits16(int32_t w) { return w >= -32768 && w <= 32767; }

// Whatever the offset, once it is beyond the 16-bit range the clamped result is the same:
// the grey level of 16-bit weights stays within 3 x 255 x 32768 / 1024.
inline int16_t boundedOffset(int32_t o) {
  return static_cast<int16_t>(o > 32767 ? 32767 : o < -32768 ? -32768 : o);
}

// Grey levels of four pixels from their two partial sums each: blue + green, red.
template <bool kNonNegative>
inline __m128i levels(__m128i plo, __m128i phi) {
  const __m128i a = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(plo), _mm_castsi128_ps(phi), 0x88));
  const __m128i b = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(plo), _mm_castsi128_ps(phi), 0xDD));
  __m128i sum = _mm_add_epi32(a, b);
  // Division by 1024 toward zero; with no negative weight there is no negative sum.
  if (!kNonNegative) sum = _mm_add_epi32(sum, _mm_and_si128(_mm_srai_epi32(sum, 31), _mm_set1_epi32(1023)));
  return _mm_srai_epi32(sum, 10);
}

template <bool kNonNegative>
void sepiaRow16(uint8_t* out, const uint8_t* in, int left, int right, int32_t wr, int32_t wg,
                int32_t wb, int32_t orr, int32_t og, int32_t ob) {
  // Bytes blue, green, red, fourth as 16-bit lanes, paired (blue, green) and (red, fourth).
  const __m128i weights = _mm_set_epi16(0, static_cast<int16_t>(wr), static_cast<int16_t>(wg),
                                        static_cast<int16_t>(wb), 0, static_cast<int16_t>(wr),
                                        static_cast<int16_t>(wg), static_cast<int16_t>(wb));
  // The fourth byte's "offset" takes any level below 0, so the pack writes it as 0.
  const __m128i offsets = _mm_set_epi16(-32768, boundedOffset(orr), boundedOffset(og), boundedOffset(ob), -32768,
                                        boundedOffset(orr), boundedOffset(og), boundedOffset(ob));
  const __m128i zero = _mm_setzero_si128();
  auto one = [&](int x) {
    uint32_t p;
    std::memcpy(&p, in + 4 * x, 4);
    const uint32_t v = sepiaPixel(p, wr, wg, wb, orr, og, ob);
    std::memcpy(out + 4 * x, &v, 4);
  };
  int x = left;
  for (; x < right && !aligned16(out + 4 * x); ++x) one(x);
  for (; x + 8 <= right; x += 8) {
    _mm_prefetch(reinterpret_cast<const char*>(in + 4 * x + 1024), _MM_HINT_T0);
    const __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * x));
    const __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * x + 16));
    const __m128i l0 = levels<kNonNegative>(_mm_madd_epi16(_mm_unpacklo_epi8(p0, zero), weights),
                                            _mm_madd_epi16(_mm_unpackhi_epi8(p0, zero), weights));
    const __m128i l1 = levels<kNonNegative>(_mm_madd_epi16(_mm_unpacklo_epi8(p1, zero), weights),
                                            _mm_madd_epi16(_mm_unpackhi_epi8(p1, zero), weights));
    // Eight levels in 16 bits (they fit), each spread over its pixel's four lanes; the
    // saturating additions and packs clamp.
    const __m128i l = _mm_packs_epi32(l0, l1);
    const __m128i d0 = _mm_unpacklo_epi16(l, l), d1 = _mm_unpackhi_epi16(l, l);
    const __m128i q0 = _mm_adds_epi16(_mm_unpacklo_epi32(d0, d0), offsets);
    const __m128i q1 = _mm_adds_epi16(_mm_unpackhi_epi32(d0, d0), offsets);
    const __m128i q2 = _mm_adds_epi16(_mm_unpacklo_epi32(d1, d1), offsets);
    const __m128i q3 = _mm_adds_epi16(_mm_unpackhi_epi32(d1, d1), offsets);
    stream128(out + 4 * x, _mm_packus_epi16(q0, q1));
    stream128(out + 4 * x + 16, _mm_packus_epi16(q2, q3));
  }
  for (; x < right; ++x) one(x);
}

}  // namespace

int32_t sepiaWeight(double weight) {
  const double v = weight * 1024;
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

bool tonePictureSepia(const Pixels32& dst, const Pixels32& src, int32_t wr, int32_t wg, int32_t wb,
                      int32_t offsetRed, int32_t offsetGreen, int32_t offsetBlue,
                      const MatrixRectangle& r) {
  if (dst.width != src.width || dst.height != src.height) return false;
  if (r.left >= r.right || r.top >= r.bottom) return true;
  const bool narrow = fits16(wr) && fits16(wg) && fits16(wb);
  // Rows in ascending address order.
  const bool up = src.stride < 0;
  for (int k = 0; k < r.bottom - r.top; ++k) {
    const int y = up ? r.bottom - 1 - k : r.top + k;
    const uint8_t* in = src.row(y);
    uint8_t* out = dst.row(y);
    if (narrow) {
      if (wr >= 0 && wg >= 0 && wb >= 0)
        sepiaRow16<true>(out, in, r.left, r.right, wr, wg, wb, offsetRed, offsetGreen, offsetBlue);
      else
        sepiaRow16<false>(out, in, r.left, r.right, wr, wg, wb, offsetRed, offsetGreen, offsetBlue);
      continue;
    }
    for (int x = r.left; x < r.right; ++x) {
      uint32_t p;
      std::memcpy(&p, in + 4 * x, 4);
      const uint32_t v = sepiaPixel(p, wr, wg, wb, offsetRed, offsetGreen, offsetBlue);
      std::memcpy(out + 4 * x, &v, 4);
    }
  }
  streamDone();
  return true;
}
