// Tone adjustments: per-channel maps of red, green and blue, built as tables, applied per pixel.
#include "picture/kernels/tone.h"

#include <emmintrin.h>
#include <immintrin.h>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "picture/kernels/rows.h"

namespace {

// Clamped to 0..255, then truncated; NaN has no integer value and reads as 0.
uint8_t truncateClamped(double v) {
  if (v > 255) v = 255;
  else if (!(v >= 0)) v = 0;
  return static_cast<uint8_t>(static_cast<int>(v));
}

}  // namespace

uint8_t toneCustom(int c, double a, double b) {
  return truncateClamped(c * a + b);
}

uint8_t toneContrast(int c, double x) {
  return truncateClamped(127 + (1 + x) * (c - 127));
}

uint8_t toneBrightnessAbsolute(int c, double x) {
  // Compared in double so that an x far outside the int range still clamps: truncate(v)
  // exceeds 255 exactly when v >= 256 and is negative exactly when v <= -1.
  double v = c + x;
  if (v >= 256) return 255;
  if (!(v > -1)) return 0;
  return static_cast<uint8_t>(static_cast<int>(v));
}

uint8_t toneBrightnessLinear(int c, double x) {
  double offset, scale;
  if (x < 0) {
    offset = 0;
    scale = (x + 255) / 255;
  } else {
    offset = x;
    scale = (255 - x) / 255;
  }
  double v = offset + scale * c;
  // Not clamped: the result is the integer's low byte. Every double of magnitude 2^62 or
  // more is a multiple of 256, so its low byte is 0; below that the 64-bit value is exact.
  if (!(std::fabs(v) < 4611686018427387904.0)) return 0;
  return static_cast<uint8_t>(static_cast<uint64_t>(static_cast<int64_t>(v)));
}

void fillCustomTable(uint8_t table[256], double a, double b) {
  for (int c = 0; c < 256; ++c) table[c] = toneCustom(c, a, b);
}

void fillContrastTable(uint8_t table[256], double x) {
  for (int c = 0; c < 256; ++c) table[c] = toneContrast(c, x);
}

void fillBrightnessAbsoluteTable(uint8_t table[256], double x) {
  for (int c = 0; c < 256; ++c) table[c] = toneBrightnessAbsolute(c, x);
}

void fillBrightnessLinearTable(uint8_t table[256], double x) {
  for (int c = 0; c < 256; ++c) table[c] = toneBrightnessLinear(c, x);
}

namespace {

// A pixel read or written as one word, whatever the buffer was declared as.
typedef uint32_t __attribute__((may_alias, aligned(1))) PixelWord;

constexpr int64_t kUnbounded = int64_t{1} << 60;
constexpr int kMaxShift = 22;        // keeps 255 << shift, and so the offset, below 2^30
constexpr int kShiftsTried = 2;      // from the largest shift the scale allows
constexpr int32_t kMaxOffset = 1 << 30;

// The offsets that reproduce table t with scale m at shift s: low..high, empty when
// low > high. Entry c needs clamp((c*m + k) >> s) == t[c].
struct OffsetRange {
  int64_t low, high;
  int64_t width() const { return high - low; }
};

OffsetRange offsetRange(const uint8_t t[256], int64_t m, int s) {
  OffsetRange r{-kUnbounded, kUnbounded};
  const int64_t one = int64_t{1} << s;
  for (int c = 0; c < 256; ++c) {
    const int64_t cm = c * m;
    if (t[c] > 0) r.low = std::max(r.low, t[c] * one - cm);
    if (t[c] < 255) r.high = std::min(r.high, (t[c] + 1) * one - cm - 1);
  }
  return r;
}

// Scales worth trying at shift s: the two unclamped entries furthest apart bound the
// slope. Empty (lo > hi) when the slope cannot be held in 16 bits.
void scaleWindow(const uint8_t t[256], int s, int64_t* lo, int64_t* hi) {
  int c1 = -1, c2 = -1;
  for (int c = 0; c < 256; ++c)
    if (t[c] > 0 && t[c] < 255) {
      if (c1 < 0) c1 = c;
      c2 = c;
    }
  *lo = -32768;
  *hi = 32767;
  if (c1 < 0 || c2 == c1) return;
  const int64_t d = t[c2] - t[c1], n = c2 - c1, one = int64_t{1} << s;
  // (d - 1) * 2^s / n < m < (d + 1) * 2^s / n, widened by one for the roundings.
  const int64_t a = (d - 1) * one, b = (d + 1) * one;
  *lo = std::max<int64_t>(*lo, (a >= 0 ? a / n : -((-a + n - 1) / n)) - 1);
  *hi = std::min<int64_t>(*hi, (b >= 0 ? (b + n - 1) / n : -(-b / n)) + 1);
}

// The widest offset range over scales lo..hi: it is concave in the scale (a minimum of
// lines less a maximum of lines), so a ternary search finds it.
bool fitChannel(const uint8_t t[256], int s, int64_t lo, int64_t hi, int32_t* scale,
                int32_t* offset) {
  while (hi - lo > 2) {
    const int64_t m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
    const int64_t g1 = offsetRange(t, m1, s).width(), g2 = offsetRange(t, m2, s).width();
    if (g1 < g2) lo = m1 + 1;
    else if (g1 > g2) hi = m2 - 1;
    else lo = m1, hi = m2;
  }
  for (int64_t m = lo; m <= hi; ++m) {
    const OffsetRange r = offsetRange(t, m, s);
    if (r.low > r.high) continue;
    const int64_t k = std::min(std::max<int64_t>(0, r.low), r.high);
    if (k < -kMaxOffset || k > kMaxOffset) continue;
    *scale = static_cast<int32_t>(m);
    *offset = static_cast<int32_t>(k);
    return true;
  }
  return false;
}

// What the vector pass computes for one channel value.
inline int affineValue(int c, int32_t scale, int32_t offset, int shift) {
  const int32_t v = (c * scale + offset) >> shift;
  return v < 0 ? 0 : v > 255 ? 255 : v;
}

template <bool kStream>
void applyToneTables(const Pixels32& dst, const Pixels32& src, const ToneTables& tables) {
  // One table of words, each part already at its channel's place in the output pixel,
  // so a pixel is three loads and two ors; the fourth byte comes out 0.
  uint32_t t[768];
  for (int c = 0; c < 256; ++c) {
    t[c] = tables.blue[c];
    t[256 + c] = static_cast<uint32_t>(tables.green[c]) << 8;
    t[512 + c] = static_cast<uint32_t>(tables.red[c]) << 16;
  }
  const int width = src.width;
  for (int i = 0; i < src.height; ++i) {
    const int y = rowInMemoryOrder(src.stride, 0, src.height, i);
    const PixelWord* in = reinterpret_cast<const PixelWord*>(src.row(y));
    PixelWord* out = reinterpret_cast<PixelWord*>(dst.row(y));
    auto map = [&](uint32_t p) { return t[p & 0xFF] | t[256 + ((p >> 8) & 0xFF)] | t[512 + ((p >> 16) & 0xFF)]; };
    int x = 0;
    if (kStream) {
      for (const int head = pixelsToAlign16(reinterpret_cast<uint8_t*>(out), width); x < head; ++x) out[x] = map(in[x]);
      for (; x + 4 <= width; x += 4) {
        const __m128i v = _mm_setr_epi32(static_cast<int>(map(in[x])), static_cast<int>(map(in[x + 1])),
                                         static_cast<int>(map(in[x + 2])), static_cast<int>(map(in[x + 3])));
        storePixels<true>(reinterpret_cast<uint8_t*>(out + x), v);
      }
    }
    for (; x + 2 <= width; x += 2) {
      const uint32_t p = in[x], q = in[x + 1];
      out[x] = map(p);
      out[x + 1] = map(q);
    }
    for (; x < width; ++x) out[x] = map(in[x]);
  }
}

template <bool kStream>
void applyToneAffine(const Pixels32& dst, const Pixels32& src, const ToneAffine& f,
                     const ToneTables& tables) {
  // One 32-bit lane per channel: madd multiplies the channel (upper half zero) by the
  // scale; the fourth lane has scale and offset 0. The two packs clamp to 0..255.
  const __m128i scale = _mm_setr_epi32(f.scale[0], f.scale[1], f.scale[2], 0);
  const __m128i offset = _mm_setr_epi32(f.offset[0], f.offset[1], f.offset[2], 0);
  const __m128i shift = _mm_cvtsi32_si128(f.shift);
  const __m128i zero = _mm_setzero_si128();
  const int width = src.width;
  for (int i = 0; i < src.height; ++i) {
    const int y = rowInMemoryOrder(src.stride, 0, src.height, i);
    const uint8_t* in = src.row(y);
    uint8_t* out = dst.row(y);
    auto one = [&](int x) {
      const uint8_t* p = in + 4 * x;
      uint8_t* q = out + 4 * x;
      q[0] = tables.blue[p[0]];
      q[1] = tables.green[p[1]];
      q[2] = tables.red[p[2]];
      q[3] = 0;
    };
    int x = 0;
    for (const int head = kStream ? pixelsToAlign16(out, width) : 0; x < head; ++x) one(x);
    for (; x + 4 <= width; x += 4) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * x));
      const __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
      __m128i p0 = _mm_unpacklo_epi16(lo, zero), p1 = _mm_unpackhi_epi16(lo, zero);
      __m128i p2 = _mm_unpacklo_epi16(hi, zero), p3 = _mm_unpackhi_epi16(hi, zero);
      p0 = _mm_sra_epi32(_mm_add_epi32(_mm_madd_epi16(p0, scale), offset), shift);
      p1 = _mm_sra_epi32(_mm_add_epi32(_mm_madd_epi16(p1, scale), offset), shift);
      p2 = _mm_sra_epi32(_mm_add_epi32(_mm_madd_epi16(p2, scale), offset), shift);
      p3 = _mm_sra_epi32(_mm_add_epi32(_mm_madd_epi16(p3, scale), offset), shift);
      const __m128i r = _mm_packus_epi16(_mm_packs_epi32(p0, p1), _mm_packs_epi32(p2, p3));
      storePixels<kStream>(out + 4 * x, r);
    }
    for (; x < width; ++x) one(x);
  }
}

// The same with AVX2, eight pixels a step; each 128-bit half does what the SSE2 step does.
template <bool kStream>
__attribute__((target("avx2"))) void applyToneAffineAvx2(const Pixels32& dst, const Pixels32& src,
                                                          const ToneAffine& f, const ToneTables& tables) {
  const __m256i scale = _mm256_setr_epi32(f.scale[0], f.scale[1], f.scale[2], 0, f.scale[0], f.scale[1], f.scale[2], 0);
  const __m256i offset =
      _mm256_setr_epi32(f.offset[0], f.offset[1], f.offset[2], 0, f.offset[0], f.offset[1], f.offset[2], 0);
  const __m128i shift = _mm_cvtsi32_si128(f.shift);
  const __m256i zero = _mm256_setzero_si256();
  const int width = src.width;
  for (int i = 0; i < src.height; ++i) {
    const int y = rowInMemoryOrder(src.stride, 0, src.height, i);
    const uint8_t* in = src.row(y);
    uint8_t* out = dst.row(y);
    int x = 0;
    for (const int head = kStream ? static_cast<int>(((32 - (reinterpret_cast<uintptr_t>(out) & 31)) & 31) / 4) : 0;
         x < head && x < width; ++x) {
      out[4 * x] = tables.blue[in[4 * x]];
      out[4 * x + 1] = tables.green[in[4 * x + 1]];
      out[4 * x + 2] = tables.red[in[4 * x + 2]];
      out[4 * x + 3] = 0;
    }
    for (; x + 8 <= width; x += 8) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * x));
      const __m256i lo = _mm256_unpacklo_epi8(v, zero), hi = _mm256_unpackhi_epi8(v, zero);
      __m256i p0 = _mm256_unpacklo_epi16(lo, zero), p1 = _mm256_unpackhi_epi16(lo, zero);
      __m256i p2 = _mm256_unpacklo_epi16(hi, zero), p3 = _mm256_unpackhi_epi16(hi, zero);
      p0 = _mm256_sra_epi32(_mm256_add_epi32(_mm256_madd_epi16(p0, scale), offset), shift);
      p1 = _mm256_sra_epi32(_mm256_add_epi32(_mm256_madd_epi16(p1, scale), offset), shift);
      p2 = _mm256_sra_epi32(_mm256_add_epi32(_mm256_madd_epi16(p2, scale), offset), shift);
      p3 = _mm256_sra_epi32(_mm256_add_epi32(_mm256_madd_epi16(p3, scale), offset), shift);
      const __m256i r = _mm256_packus_epi16(_mm256_packs_epi32(p0, p1), _mm256_packs_epi32(p2, p3));
      if (kStream) _mm256_stream_si256(reinterpret_cast<__m256i*>(out + 4 * x), r);
      else _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x), r);
    }
    for (; x < width; ++x) {
      out[4 * x] = tables.blue[in[4 * x]];
      out[4 * x + 1] = tables.green[in[4 * x + 1]];
      out[4 * x + 2] = tables.red[in[4 * x + 2]];
      out[4 * x + 3] = 0;
    }
  }
  _mm256_zeroupper();
}

}  // namespace

bool fitToneAffine(const ToneTables& tables, ToneAffine* affine) {
  const uint8_t* t[3] = {tables.blue, tables.green, tables.red};
  int tried = 0;
  for (int s = kMaxShift; s >= 0 && tried < kShiftsTried; --s) {
    int64_t lo[3], hi[3];
    bool possible = true;
    for (int i = 0; i < 3; ++i) {
      scaleWindow(t[i], s, &lo[i], &hi[i]);
      possible = possible && lo[i] <= hi[i];
    }
    if (!possible) continue;
    ++tried;
    ToneAffine f;
    f.shift = s;
    bool fits = true;
    for (int i = 0; i < 3 && fits; ++i)
      fits = fitChannel(t[i], s, lo[i], hi[i], &f.scale[i], &f.offset[i]);
    if (!fits) continue;
    // The search only proposes; this check is what makes the vector pass exact.
    for (int i = 0; i < 3; ++i)
      for (int c = 0; c < 256; ++c)
        if (affineValue(c, f.scale[i], f.offset[i], s) != t[i][c]) return false;
    *affine = f;
    return true;
  }
  return false;
}

void applyTone(const Pixels32& dst, const Pixels32& src, const ToneTables& tables) {
  ToneAffine affine;
  const bool stream = streamsResult(dst);
  if (int64_t{src.width} * src.height >= kToneAffineMinPixels &&
      fitToneAffine(tables, &affine)) {
    if (cpuHasAvx2()) {
      if (stream) applyToneAffineAvx2<true>(dst, src, affine, tables);
      else applyToneAffineAvx2<false>(dst, src, affine, tables);
    } else if (stream) {
      applyToneAffine<true>(dst, src, affine, tables);
    } else {
      applyToneAffine<false>(dst, src, affine, tables);
    }
  } else {
    if (stream) applyToneTables<true>(dst, src, tables);
    else applyToneTables<false>(dst, src, tables);
  }
  if (stream) _mm_sfence();
}
