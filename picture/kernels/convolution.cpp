// Separable convolution passes: an exact 16-bit integer form for weights that are
// small multiples of a power of two, double precision (as summed by the filter's
// definition) for all other weights.
#include "picture/kernels/convolution.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>

namespace {

constexpr int kMaxShift = 16;       // finest weight step in the integer form: 2^-16
constexpr long kSumRange = 65535;   // a 16-bit lane holds every possible sum

// Multiplier of one pass in 16-bit lanes: lane order blue, green, red, fourth, twice.
struct IntegerForm {
  alignas(16) int16_t m[kConvolutionTaps][8];
  alignas(16) uint16_t offset[8];  // minus the lowest possible sum; 0 in unused lanes
  int shift;                       // the weights are m / 2^shift
};

// Per-lane weights for the double form: (blue, green) and (red, fourth).
struct DoubleForm {
  alignas(16) double w[kConvolutionTaps][4];
};

// Bytes of a pixel that the pass copies instead of filtering.
uint32_t copiedBytes(unsigned channels) {
  uint32_t mask = 0;
  if (!(channels & kConvolveBlue)) mask |= 0x000000FFu;
  if (!(channels & kConvolveGreen)) mask |= 0x0000FF00u;
  if (!(channels & kConvolveRed)) mask |= 0x00FF0000u;
  return mask;
}

bool laneSelected(int lane, unsigned channels) {
  switch (lane & 3) {
    case 0: return (channels & kConvolveBlue) != 0;
    case 1: return (channels & kConvolveGreen) != 0;
    case 2: return (channels & kConvolveRed) != 0;
    default: return false;
  }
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
    if (!laneSelected(lane, channels)) continue;
    for (int k = 0; k < n; ++k) f->m[k][lane] = m[k];
    f->offset[lane] = static_cast<uint16_t>(negative * 255);
  }
  f->shift = shift;
  return true;
}

void doubleForm(const double* w, int n, unsigned channels, DoubleForm* f) {
  std::memset(f, 0, sizeof *f);
  for (int k = 0; k < n; ++k)
    for (int lane = 0; lane < 4; ++lane)
      if (laneSelected(lane, channels)) f->w[k][lane] = w[k];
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

// The 16-bit lanes back to channel values: T = S + offset is exact and
// non-negative; max(S, 0) >> shift is the truncated sum, then at most 255.
struct IntegerFinish {
  __m128i offset, shift, top;
  explicit IntegerFinish(const IntegerForm& f)
      : offset(_mm_load_si128(reinterpret_cast<const __m128i*>(f.offset))),
        shift(_mm_cvtsi32_si128(f.shift)),
        top(_mm_set1_epi16(255)) {}
  __m128i operator()(__m128i sum) const {
    __m128i u = _mm_subs_epu16(_mm_add_epi16(sum, offset), offset);
    u = _mm_srl_epi16(u, shift);
    return _mm_sub_epi16(u, _mm_subs_epu16(u, top));
  }
};

// Doubles to channel values: truncated toward zero and clamped to 0 ... 255. A
// value that is too large, too negative or NaN converts to INT_MIN, which the
// saturating packs turn into 0; only the upper side needs the explicit bound.
inline __m128i finishDoubles(__m128d lo, __m128d hi) {
  const __m128d top = _mm_set1_pd(255.0);
  __m128i a = _mm_cvttpd_epi32(_mm_min_pd(top, lo));
  __m128i b = _mm_cvttpd_epi32(_mm_min_pd(top, hi));
  __m128i v = _mm_unpacklo_epi64(a, b);
  v = _mm_packs_epi32(v, v);
  return _mm_packus_epi16(v, v);
}

inline __m128d lowDoubles(__m128i px32) { return _mm_cvtepi32_pd(px32); }
inline __m128d highDoubles(__m128i px32) {
  return _mm_cvtepi32_pd(_mm_srli_si128(px32, 8));
}
inline __m128i widen(__m128i px, __m128i zero) {
  return _mm_unpacklo_epi16(_mm_unpacklo_epi8(px, zero), zero);
}

bool sameSize(const Pixels32& a, const Pixels32& b) {
  return a.width == b.width && a.height == b.height && a.width > 0 && a.height > 0;
}

void rowsInteger(const Pixels32& work, const Pixels32& src, int n, unsigned channels,
                 const IntegerForm& f) {
  const int B = n / 2, first = B, last = src.width - 2 * B;
  const __m128i zero = _mm_setzero_si128();
  const __m128i copied = _mm_set1_epi32(static_cast<int>(copiedBytes(channels)));
  const IntegerFinish finish(f);
  const __m128i* m = reinterpret_cast<const __m128i*>(f.m);
  for (int y = 0; y < src.height; ++y) {
    const uint8_t* s = src.row(y);
    uint8_t* w = work.row(y);
    int x = first;
    for (; x + 3 <= last; x += 4) {
      const uint8_t* in = s + 4 * (x - B);
      __m128i lo = zero, hi = zero;
      for (int k = 0; k < n; ++k) {
        __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * k));
        lo = _mm_add_epi16(lo, _mm_mullo_epi16(_mm_unpacklo_epi8(p, zero), m[k]));
        hi = _mm_add_epi16(hi, _mm_mullo_epi16(_mm_unpackhi_epi8(p, zero), m[k]));
      }
      __m128i v = _mm_packus_epi16(finish(lo), finish(hi));
      __m128i keep = _mm_and_si128(
          copied, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 4 * x), _mm_or_si128(v, keep));
    }
    for (; x <= last; ++x) {
      const uint8_t* in = s + 4 * (x - B);
      __m128i acc = zero;
      for (int k = 0; k < n; ++k)
        acc = _mm_add_epi16(acc,
                            _mm_mullo_epi16(_mm_unpacklo_epi8(load32(in + 4 * k), zero), m[k]));
      __m128i v = _mm_packus_epi16(finish(acc), zero);
      store32(w + 4 * x, _mm_or_si128(v, _mm_and_si128(copied, load32(s + 4 * x))));
    }
  }
}

void rowsDouble(const Pixels32& work, const Pixels32& src, int n, unsigned channels,
                const DoubleForm& f, void* scratch) {
  const int B = n / 2, first = B, last = src.width - 2 * B;
  const __m128i zero = _mm_setzero_si128();
  const __m128i copied = _mm_cvtsi32_si128(static_cast<int>(copiedBytes(channels)));
  // One row as doubles, two vectors per pixel, so each source value converts once.
  __m128d* d = reinterpret_cast<__m128d*>(
      (reinterpret_cast<uintptr_t>(scratch) + 15) & ~static_cast<uintptr_t>(15));
  const __m128d* wv = reinterpret_cast<const __m128d*>(f.w);
  for (int y = 0; y < src.height; ++y) {
    const uint8_t* s = src.row(y);
    uint8_t* w = work.row(y);
    for (int x = 0; x < src.width; ++x) {
      __m128i p = widen(load32(s + 4 * x), zero);
      d[2 * x] = lowDoubles(p);
      d[2 * x + 1] = highDoubles(p);
    }
    for (int x = first; x <= last; ++x) {
      const __m128d* in = d + 2 * (x - B);
      __m128d lo = _mm_setzero_pd(), hi = _mm_setzero_pd();
      for (int k = 0; k < n; ++k) {
        lo = _mm_add_pd(lo, _mm_mul_pd(in[2 * k], wv[2 * k]));
        hi = _mm_add_pd(hi, _mm_mul_pd(in[2 * k + 1], wv[2 * k + 1]));
      }
      __m128i v = finishDoubles(lo, hi);
      store32(w + 4 * x, _mm_or_si128(v, _mm_and_si128(copied, load32(s + 4 * x))));
    }
  }
}

void columnsInteger(const Pixels32& dst, const Pixels32& work, int n, unsigned channels,
                    const IntegerForm& f) {
  const int B = n / 2, first = B, last = work.height - 2 * B;
  const __m128i zero = _mm_setzero_si128();
  const __m128i copied = _mm_set1_epi32(static_cast<int>(copiedBytes(channels)));
  const __m128i fourth = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const IntegerFinish finish(f);
  const __m128i* m = reinterpret_cast<const __m128i*>(f.m);
  const int width = work.width;
  for (int y = first; y <= last; ++y) {
    const uint8_t* mid = work.row(y);
    const uint8_t* top = work.row(y - B);
    const ptrdiff_t stride = work.stride;
    uint8_t* o = dst.row(y);
    int x = 0;
    for (; x + 4 <= width; x += 4) {
      const uint8_t* in = top + 4 * x;
      __m128i lo = zero, hi = zero;
      for (int k = 0; k < n; ++k, in += stride) {
        __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        lo = _mm_add_epi16(lo, _mm_mullo_epi16(_mm_unpacklo_epi8(p, zero), m[k]));
        hi = _mm_add_epi16(hi, _mm_mullo_epi16(_mm_unpackhi_epi8(p, zero), m[k]));
      }
      __m128i v = _mm_packus_epi16(finish(lo), finish(hi));
      __m128i* out = reinterpret_cast<__m128i*>(o + 4 * x);
      v = _mm_or_si128(v, _mm_and_si128(copied, _mm_loadu_si128(
                                                     reinterpret_cast<const __m128i*>(mid + 4 * x))));
      v = _mm_or_si128(v, _mm_and_si128(fourth, _mm_loadu_si128(out)));
      _mm_storeu_si128(out, v);
    }
    for (; x < width; ++x) {
      const uint8_t* in = top + 4 * x;
      __m128i acc = zero;
      for (int k = 0; k < n; ++k, in += stride)
        acc = _mm_add_epi16(acc, _mm_mullo_epi16(_mm_unpacklo_epi8(load32(in), zero), m[k]));
      __m128i v = _mm_packus_epi16(finish(acc), zero);
      v = _mm_or_si128(v, _mm_and_si128(copied, load32(mid + 4 * x)));
      v = _mm_or_si128(v, _mm_and_si128(fourth, load32(o + 4 * x)));
      store32(o + 4 * x, v);
    }
  }
}

void columnsDouble(const Pixels32& dst, const Pixels32& work, int n, unsigned channels,
                   const DoubleForm& f) {
  const int B = n / 2, first = B, last = work.height - 2 * B;
  const __m128i zero = _mm_setzero_si128();
  const __m128i copied = _mm_cvtsi32_si128(static_cast<int>(copiedBytes(channels)));
  const __m128i fourth = _mm_cvtsi32_si128(static_cast<int>(0xFF000000u));
  const __m128d* wv = reinterpret_cast<const __m128d*>(f.w);
  for (int y = first; y <= last; ++y) {
    const uint8_t* mid = work.row(y);
    const uint8_t* top = work.row(y - B);
    const ptrdiff_t stride = work.stride;
    uint8_t* o = dst.row(y);
    for (int x = 0; x < work.width; ++x) {
      const uint8_t* in = top + 4 * x;
      __m128d lo = _mm_setzero_pd(), hi = _mm_setzero_pd();
      for (int k = 0; k < n; ++k, in += stride) {
        __m128i p = widen(load32(in), zero);
        lo = _mm_add_pd(lo, _mm_mul_pd(lowDoubles(p), wv[2 * k]));
        hi = _mm_add_pd(hi, _mm_mul_pd(highDoubles(p), wv[2 * k + 1]));
      }
      __m128i v = finishDoubles(lo, hi);
      v = _mm_or_si128(v, _mm_and_si128(copied, load32(mid + 4 * x)));
      v = _mm_or_si128(v, _mm_and_si128(fourth, load32(o + 4 * x)));
      store32(o + 4 * x, v);
    }
  }
}

}  // namespace

size_t convolutionScratchBytes(int width, const double hor[kConvolutionTaps], int n,
                               unsigned channels) {
  if (!convolutionTapsValid(n) || width <= 0) return 0;
  IntegerForm f;
  if (integerForm(hor, n, channels, &f)) return 0;
  return static_cast<size_t>(width) * 2 * sizeof(__m128d) + 16;
}

bool convolveRows(const Pixels32& work, const Pixels32& src,
                  const double hor[kConvolutionTaps], int n, unsigned channels,
                  void* scratch) {
  if (!convolutionTapsValid(n) || !sameSize(work, src)) return false;
  const int B = n / 2;
  if (B > src.width - 2 * B) return true;  // no column has room for the window
  double w[kConvolutionTaps];
  std::memcpy(w, hor, sizeof w);
  IntegerForm fi;
  if (integerForm(w, n, channels, &fi)) {
    rowsInteger(work, src, n, channels, fi);
    return true;
  }
  if (!scratch) return false;
  DoubleForm fd;
  doubleForm(w, n, channels, &fd);
  rowsDouble(work, src, n, channels, fd, scratch);
  return true;
}

bool convolveColumns(const Pixels32& dst, const Pixels32& work,
                     const double ver[kConvolutionTaps], int n, unsigned channels) {
  if (!convolutionTapsValid(n) || !sameSize(dst, work)) return false;
  const int B = n / 2;
  if (B > work.height - 2 * B) return true;
  double w[kConvolutionTaps];
  std::memcpy(w, ver, sizeof w);
  IntegerForm fi;
  if (integerForm(w, n, channels, &fi)) {
    columnsInteger(dst, work, n, channels, fi);
    return true;
  }
  DoubleForm fd;
  doubleForm(w, n, channels, &fd);
  columnsDouble(dst, work, n, channels, fd);
  return true;
}

bool convolveSeparable(const Pixels32& dst, const Pixels32& work, const Pixels32& src,
                       const double hor[kConvolutionTaps],
                       const double ver[kConvolutionTaps], int n, unsigned channels,
                       void* scratch) {
  if (!convolutionTapsValid(n) || !sameSize(dst, src) || !sameSize(work, src)) return false;
  return convolveRows(work, src, hor, n, channels, scratch) &&
         convolveColumns(dst, work, ver, n, channels);
}
