// Block scaling and smooth enlargement. Halving averages 2 x 2 blocks four target pixels at
// a time in 16-bit lanes; the enlargement interpolates the four bytes of a pixel together.
#include "picture/kernels/scale.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>

#include "picture/kernels/bands.h"
#include "picture/kernels/stream.h"

namespace {

inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// The first source column (or row) of each block, kept so the block ends inside.
inline int blockStart(int i, double ratio, int block, int size) {
  const int s = static_cast<int>(i * ratio);
  return s > size - block ? size - block : s;
}

void halveRow(uint8_t* out, const uint8_t* a, const uint8_t* b, int w) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i keep = _mm_set1_epi32(0x00FFFFFF);
  auto one = [&](int x) {
    uint32_t v = 0;
    for (int c = 0; c < 3; ++c)
      v |= static_cast<uint32_t>((a[8 * x + c] + a[8 * x + 4 + c] + b[8 * x + c] + b[8 * x + 4 + c]) >> 2)
           << (8 * c);
    store32(out + 4 * x, v);
  };
  int x = 0;
  for (; x < w && !aligned16(out + 4 * x); ++x) one(x);
  for (; x + 4 <= w; x += 4) {
    // Two rows are read at once; fetching ahead keeps both streams coming.
    _mm_prefetch(reinterpret_cast<const char*>(a + 8 * x + 1024), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(b + 8 * x + 1024), _MM_HINT_T0);
    const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 8 * x));
    const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 8 * x + 16));
    const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 8 * x));
    const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 8 * x + 16));
    // Vertical pairs of source pixels 0 ... 7, two pixels a register.
    const __m128i v0 = _mm_add_epi16(_mm_unpacklo_epi8(a0, zero), _mm_unpacklo_epi8(b0, zero));
    const __m128i v1 = _mm_add_epi16(_mm_unpackhi_epi8(a0, zero), _mm_unpackhi_epi8(b0, zero));
    const __m128i v2 = _mm_add_epi16(_mm_unpacklo_epi8(a1, zero), _mm_unpacklo_epi8(b1, zero));
    const __m128i v3 = _mm_add_epi16(_mm_unpackhi_epi8(a1, zero), _mm_unpackhi_epi8(b1, zero));
    // Horizontal pairs: target pixels 0, 1 and 2, 3.
    const __m128i s01 = _mm_add_epi16(_mm_unpacklo_epi64(v0, v1), _mm_unpackhi_epi64(v0, v1));
    const __m128i s23 = _mm_add_epi16(_mm_unpacklo_epi64(v2, v3), _mm_unpackhi_epi64(v2, v3));
    const __m128i q = _mm_packus_epi16(_mm_srli_epi16(s01, 2), _mm_srli_epi16(s23, 2));
    stream128(out + 4 * x, _mm_and_si128(q, keep));
  }
  for (; x < w; ++x) one(x);
}

// Target rows first ... end - 1 of the block scaling, in ascending address order.
void scaleBlockRows(const Pixels32& dst, const Pixels32& src, int first, int end) {
  const int W = src.width, H = src.height, w = dst.width, h = dst.height;
  const double rx = static_cast<double>(W) / w, ry = static_cast<double>(H) / h;
  const int bw = static_cast<int>(std::ceil(rx)), bh = static_cast<int>(std::ceil(ry));
  const uint64_t n = static_cast<uint64_t>(bw) * static_cast<uint64_t>(bh);
  const bool up = dst.stride < 0;
  // Exact halving: blocks of 2 x 2 at columns 2x and rows 2y.
  const bool halving = W == 2 * static_cast<int64_t>(w) && H == 2 * static_cast<int64_t>(h);
  for (int k = first; k < end; ++k) {
    const int y = up ? end - 1 - (k - first) : k;  // rows in ascending address order
    const int sy = blockStart(y, ry, bh, H);
    uint8_t* out = dst.row(y);
    if (halving) {
      halveRow(out, src.row(sy), src.row(sy + 1), w);
      continue;
    }
    if (n == 1) {
      const uint8_t* in = src.row(sy);
      for (int x = 0; x < w; ++x)
        store32(out + 4 * x, load32(in + 4 * blockStart(x, rx, 1, W)) & 0x00FFFFFFu);
      continue;
    }
    for (int x = 0; x < w; ++x) {
      const int sx = blockStart(x, rx, bw, W);
      uint64_t sum[3] = {0, 0, 0};
      for (int j = 0; j < bh; ++j) {
        const uint8_t* p = src.row(sy + j) + 4 * static_cast<ptrdiff_t>(sx);
        for (int i = 0; i < bw; ++i, p += 4) {
          sum[0] += p[0];
          sum[1] += p[1];
          sum[2] += p[2];
        }
      }
      store32(out + 4 * x, static_cast<uint32_t>((sum[0] / n) & 0xFF) |
                               static_cast<uint32_t>((sum[1] / n) & 0xFF) << 8 |
                               static_cast<uint32_t>((sum[2] / n) & 0xFF) << 16);
    }
  }
  // Each thread orders its own streamed stores before its band counts as done.
  streamDone();
}

// rows(band, first, end) for each of count bands of the h rows of a target.
struct RowBands {
  int h, count;
  void (*rows)(const RowBands* self, int band, int first, int end);
};
void runRowBands(const BandRunner* runner, RowBands* bands) {
  runBands(runner, bands->count, [](void* context, int b) {
    const RowBands* c = static_cast<const RowBands*>(context);
    int first, end;
    bandRows(0, c->h, b, c->count, &first, &end);
    c->rows(c, b, first, end);
  }, bands);
}

}  // namespace

void scaleBlocks(const Pixels32& dst, const Pixels32& src, const BandRunner* runner) {
  const int W = src.width, H = src.height, w = dst.width, h = dst.height;
  if (W <= 0 || H <= 0 || w <= 0 || h <= 0) return;
  struct Blocks : RowBands {
    const Pixels32* dst;
    const Pixels32* src;
  } bands;
  bands.h = h;
  // Exact halving only streams memory, which more threads do not speed up but slow down.
  const bool halving = W == 2 * static_cast<int64_t>(w) && H == 2 * static_cast<int64_t>(h);
  bands.count = bandsFor(halving ? nullptr : runner, int64_t{w} * h, h);
  bands.rows = [](const RowBands* self, int, int first, int end) {
    const Blocks* b = static_cast<const Blocks*>(self);
    scaleBlockRows(*b->dst, *b->src, first, end);
  };
  bands.dst = &dst;
  bands.src = &src;
  runRowBands(runner, &bands);
}

// ---- smooth enlargement --------------------------------------------------------------

namespace {

// One count of each array: the larger target side and five more.
inline uint64_t scratchCount(int w, int h) { return static_cast<uint64_t>(w > h ? w : h) + 5; }

// The four weights of the samples at s - 1, s, s + 1, s + 2, in single precision.
void keysWeights(float f, float* k) {
  const float a = 0.0f;
  const float f2 = f * f, f3 = f2 * f;
  k[3] = a * f2 - a * f3;                                 // K0, for s + 2
  k[2] = (2 * a + 3) * f2 - (a + 2) * f3 - a * f;         // K1, for s + 1
  k[1] = (a + 2) * f3 - (a + 3) * f2 + 1;                 // K2, for s
  k[0] = a * f - 2 * a * f2 + a * f3;                     // K3, for s - 1
}

// Position and fraction of target index i of n over a source of size:
// (i x size) div n and ((i x size) mod n) / n.
void place(int i, int size, int n, int32_t* position, float* weights) {
  const int64_t p = static_cast<int64_t>(i) * size;
  *position = static_cast<int32_t>(p / n);
  keysWeights(static_cast<float>(p % n) / static_cast<float>(n), weights);
}

}  // namespace

// Bytes of the line and two rows of one band past the first: 4 n doubles and 8 n floats.
inline uint64_t bandBytes(uint64_t n) { return 4 * n * 8 + 2 * 4 * n * 4; }

size_t smoothScratchBytes(int w, int h, int bands) {
  if (w <= 0 || h <= 0 || bands < 1 || bands > kMaxBands) return 0;
  const uint64_t n = scratchCount(w, h);
  // positions, weights (4 n + 5 floats each), the line (4 n doubles), the column pairs
  // (2 n doubles), two rows (4 n floats each), and room to align; then each further band's
  // line and rows, and room to align them
  const uint64_t bytes = 2 * n * 4 + 2 * (4 * n + 5) * 4 + 4 * n * 8 + 2 * n * 8 + 2 * 4 * n * 4 + 64 +
                         (bands - 1) * bandBytes(n) + 16;
  if (bytes > static_cast<uint64_t>(SIZE_MAX / 2)) return 0;
  return static_cast<size_t>(bytes);
}

SmoothScratch smoothScratch(void* memory, int w, int h, int bands) {
  const size_t n = static_cast<size_t>(scratchCount(w, h));
  uint8_t* p = static_cast<uint8_t*>(memory);
  SmoothScratch s;
  s.count = static_cast<int32_t>(n);
  s.line = reinterpret_cast<double*>(p + ((16 - reinterpret_cast<uintptr_t>(p) % 16) % 16));
  s.columnPairs = s.line + 4 * n;
  s.rows[0] = reinterpret_cast<float*>(s.columnPairs + 2 * n);
  s.rows[1] = s.rows[0] + 4 * n;
  s.columnWeights = s.rows[1] + 4 * n;
  s.rowWeights = s.columnWeights + 4 * n + 5;
  s.columnPositions = reinterpret_cast<int32_t*>(s.rowWeights + 4 * n + 5);
  s.rowPositions = s.columnPositions + n;
  const uintptr_t more = reinterpret_cast<uintptr_t>(s.rowPositions + n);
  s.moreBands = reinterpret_cast<uint8_t*>((more + 15) & ~static_cast<uintptr_t>(15));
  s.bands = bands;
  return s;
}

namespace {

// The line and two rows of band b of the scratch: the first band's own, the others' after.
void smoothBandBuffers(const SmoothScratch& s, int b, double** line, float* rows[2]) {
  if (b == 0) {
    *line = s.line;
    rows[0] = s.rows[0];
    rows[1] = s.rows[1];
    return;
  }
  const size_t n = static_cast<size_t>(s.count);
  uint8_t* at = s.moreBands + (b - 1) * static_cast<size_t>(bandBytes(n));
  *line = reinterpret_cast<double*>(at);
  rows[0] = reinterpret_cast<float*>(*line + 4 * n);
  rows[1] = rows[0] + 4 * n;
}

}  // namespace

namespace {

// One target pixel from the line: 0.5 plus the two inner products, in double precision, as
// four 32-bit integers truncated toward zero. a is the line at the pixel's source column.
inline __m128i interpolated(const double* a, const double* k) {
  const __m128d half = _mm_set1_pd(0.5);
  __m128d lo, hi;
  if (k[1] == 0.0) {
    // The outer sample's product is +0 or -0: it changes no sum that 0.5 is then added to.
    if (k[0] == 1.0) {
      lo = _mm_loadu_pd(a);
      hi = _mm_loadu_pd(a + 2);
    } else {
      const __m128d k2 = _mm_set1_pd(k[0]);
      lo = _mm_mul_pd(_mm_loadu_pd(a), k2);
      hi = _mm_mul_pd(_mm_loadu_pd(a + 2), k2);
    }
  } else {
    const __m128d k2 = _mm_set1_pd(k[0]), k1 = _mm_set1_pd(k[1]);
    lo = _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(a), k2), _mm_mul_pd(_mm_loadu_pd(a + 4), k1));
    hi = _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(a + 2), k2), _mm_mul_pd(_mm_loadu_pd(a + 6), k1));
  }
  return _mm_unpacklo_epi64(_mm_cvttpd_epi32(_mm_add_pd(half, lo)), _mm_cvttpd_epi32(_mm_add_pd(half, hi)));
}

// Four pixels of 32-bit channels to bytes. The saturating packs give 0 for every value at or
// below 0 and 255 for every one at or above 255, as the clamp does, for all the values these
// sums of weights below 1 over bytes can reach.
inline __m128i packed(__m128i a, __m128i b, __m128i c, __m128i d) {
  return _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
}

// Exact doubling has fractions 0 and 1/2 only: weights 1 and 0, or 1/2 and 1/2. Every row
// of the line is then a whole number or a half, every sum a multiple of a quarter, and the
// rounded result is exactly a rounded average in integers: the source pixel, the average
// of two neighbours, or of a 2 x 2 block. Samples past the last column or row count 0.
void doubleRows(const Pixels32& dst, const Pixels32& src, int first, int end) {
  const int W = src.width, H = src.height;
  const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2);
  const bool up = dst.stride < 0;
  for (int n = first; n < end; ++n) {
    const int y = up ? end - 1 - (n - first) : n;  // rows in ascending address order
    const int k = y / 2;
    const uint8_t* a = src.row(k);
    const uint8_t* b = (y & 1) && k + 1 < H ? src.row(k + 1) : nullptr;
    uint8_t* out = dst.row(y);
    auto pixel = [&](const uint8_t* row, int j) { return j < W && row ? load32(row + 4 * j) : 0u; };
    // Target pixels 2j and 2j + 1 from source columns j and j + 1.
    auto pair = [&](int j) {
      uint32_t even = 0, odd = 0;
      for (int c = 0; c < 4; ++c) {
        const int s = 8 * c;
        const uint32_t a0 = pixel(a, j) >> s & 0xFF, a1 = pixel(a, j + 1) >> s & 0xFF;
        if (y & 1) {
          const uint32_t b0 = pixel(b, j) >> s & 0xFF, b1 = pixel(b, j + 1) >> s & 0xFF;
          even |= ((a0 + b0 + 1) >> 1) << s;
          odd |= ((a0 + b0 + a1 + b1 + 2) >> 2) << s;
        } else {
          even |= a0 << s;
          odd |= ((a0 + a1 + 1) >> 1) << s;
        }
      }
      store32(out + 8 * j, even);
      store32(out + 8 * j + 4, odd);
    };
    int j = 0;
    if (j < W && !aligned16(out) && aligned16(out + 8)) pair(j++);
    const bool streamed = aligned16(out + 8 * j);
    // Four source pixels and the one after them give eight target pixels.
    for (; j + 5 <= W; j += 4) {
      const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 4 * j));
      const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 4 * j + 4));
      __m128i even, odd;
      if (y & 1) {
        const __m128i r = b ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 4 * j)) : zero;
        const __m128i t = b ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 4 * j + 4)) : zero;
        even = _mm_avg_epu8(p, r);
        const __m128i lo = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(p, zero), _mm_unpacklo_epi8(r, zero)),
                                         _mm_add_epi16(_mm_unpacklo_epi8(q, zero), _mm_unpacklo_epi8(t, zero)));
        const __m128i hi = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(p, zero), _mm_unpackhi_epi8(r, zero)),
                                         _mm_add_epi16(_mm_unpackhi_epi8(q, zero), _mm_unpackhi_epi8(t, zero)));
        odd = _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(lo, two), 2), _mm_srli_epi16(_mm_add_epi16(hi, two), 2));
      } else {
        even = p;
        odd = _mm_avg_epu8(p, q);
      }
      if (streamed) {
        stream128(out + 8 * j, _mm_unpacklo_epi32(even, odd));
        stream128(out + 8 * j + 16, _mm_unpackhi_epi32(even, odd));
      } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * j), _mm_unpacklo_epi32(even, odd));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * j + 16), _mm_unpackhi_epi32(even, odd));
      }
    }
    for (; j < W; ++j) pair(j);
  }
  streamDone();
}

// Target rows first ... end - 1 of the general enlargement, with a line and two float rows
// of their own; positions and weights are the scratch's, already placed.
void enlargeRows(const Pixels32& dst, const Pixels32& src, const SmoothScratch& s, double* line,
                 float* const rowBuffers[2], int first, int end) {
  const int W = src.width, H = src.height, w = dst.width;
  // With a = 0 the outer weights are exactly +0, and adding their products changes none of
  // the sums, so only the two inner samples are summed. A zero column past the last one
  // stands in for the sample that lies outside.
  std::memset(line + 4 * W, 0, 4 * sizeof(double));
  // Source rows as floats, two at a time, converted once each.
  int converted[2] = {-1, -1};
  auto rowAsFloats = [&](int r, int keep) -> const float* {
    for (int k = 0; k < 2; ++k)
      if (converted[k] == r) return rowBuffers[k];
    const int k = converted[0] == keep ? 1 : 0;
    const uint8_t* in = src.row(r);
    const __m128i zero = _mm_setzero_si128();
    for (int c = 0; c < W; ++c) {
      const __m128i v = _mm_cvtsi32_si128(static_cast<int>(load32(in + 4 * c)));
      _mm_storeu_ps(rowBuffers[k] + 4 * c, _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(v, zero), zero)));
    }
    converted[k] = r;
    return rowBuffers[k];
  };
  const bool up = dst.stride < 0;
  for (int n = first; n < end; ++n) {
    const int y = up ? end - 1 - (n - first) : n;  // rows in ascending address order
    const int sy = s.rowPositions[y];
    const float k2 = s.rowWeights[4 * y + 1], k1 = s.rowWeights[4 * y + 2];
    const float* a = rowAsFloats(sy, sy + 1);
    if (sy + 1 < H && k1 != 0.0f) {
      const float* b = rowAsFloats(sy + 1, sy);
      const __m128 m2 = _mm_set1_ps(k2), m1 = _mm_set1_ps(k1);
      for (int c = 0; c < W; ++c) {
        const __m128 v = _mm_add_ps(_mm_mul_ps(m2, _mm_loadu_ps(a + 4 * c)), _mm_mul_ps(m1, _mm_loadu_ps(b + 4 * c)));
        _mm_store_pd(line + 4 * c, _mm_cvtps_pd(v));
        _mm_store_pd(line + 4 * c + 2, _mm_cvtps_pd(_mm_movehl_ps(v, v)));
      }
    } else {
      // The row below is outside or weighs +0: its product leaves the sum as it is.
      const __m128 m2 = _mm_set1_ps(k2);
      for (int c = 0; c < W; ++c) {
        const __m128 v = _mm_mul_ps(m2, _mm_loadu_ps(a + 4 * c));
        _mm_store_pd(line + 4 * c, _mm_cvtps_pd(v));
        _mm_store_pd(line + 4 * c + 2, _mm_cvtps_pd(_mm_movehl_ps(v, v)));
      }
    }
    uint8_t* out = dst.row(y);
    auto one = [&](int x) {
      const __m128i q = interpolated(line + 4 * s.columnPositions[x], s.columnPairs + 2 * x);
      store32(out + 4 * x, static_cast<uint32_t>(_mm_cvtsi128_si32(packed(q, q, q, q))));
    };
    int x = 0;
    for (; x < w && !aligned16(out + 4 * x); ++x) one(x);
    for (; x + 4 <= w; x += 4) {
      const __m128i p0 = interpolated(line + 4 * s.columnPositions[x], s.columnPairs + 2 * x);
      const __m128i p1 = interpolated(line + 4 * s.columnPositions[x + 1], s.columnPairs + 2 * x + 2);
      const __m128i p2 = interpolated(line + 4 * s.columnPositions[x + 2], s.columnPairs + 2 * x + 4);
      const __m128i p3 = interpolated(line + 4 * s.columnPositions[x + 3], s.columnPairs + 2 * x + 6);
      stream128(out + 4 * x, packed(p0, p1, p2, p3));
    }
    for (; x < w; ++x) one(x);
  }
  // Each thread orders its own streamed stores before its band counts as done.
  streamDone();
}

}  // namespace

bool enlargeSmooth(const Pixels32& dst, const Pixels32& src, const SmoothScratch& s, const BandRunner* runner) {
  const int W = src.width, H = src.height, w = dst.width, h = dst.height;
  if (W <= 0 || H <= 0 || w <= W || h <= H) return false;
  const bool doubling = w == 2 * static_cast<int64_t>(W) && h == 2 * static_cast<int64_t>(H);
  if (!doubling) {
    for (int x = 0; x < w; ++x) {
      place(x, W, w, &s.columnPositions[x], &s.columnWeights[4 * x]);
      s.columnPairs[2 * x] = s.columnWeights[4 * x + 1];
      s.columnPairs[2 * x + 1] = s.columnWeights[4 * x + 2];
    }
    for (int y = 0; y < h; ++y) place(y, H, h, &s.rowPositions[y], &s.rowWeights[4 * y]);
  }
  // Doubling needs no scratch; the general case has a line and two rows for each band.
  struct Enlarge : RowBands {
    const Pixels32* dst;
    const Pixels32* src;
    const SmoothScratch* s;
  } bands;
  bands.h = h;
  // Exact doubling only streams memory, which more threads do not speed up but slow down.
  bands.count = doubling ? 1 : bandsFor(runner, int64_t{w} * h, h);
  if (bands.count > s.bands) bands.count = s.bands;
  bands.dst = &dst;
  bands.src = &src;
  bands.s = &s;
  if (doubling) {
    bands.rows = [](const RowBands* self, int, int first, int end) {
      const Enlarge* e = static_cast<const Enlarge*>(self);
      doubleRows(*e->dst, *e->src, first, end);
    };
  } else {
    bands.rows = [](const RowBands* self, int band, int first, int end) {
      const Enlarge* e = static_cast<const Enlarge*>(self);
      double* line;
      float* rows[2];
      smoothBandBuffers(*e->s, band, &line, rows);
      enlargeRows(*e->dst, *e->src, *e->s, line, rows, first, end);
    };
  }
  runRowBands(runner, &bands);
  return true;
}
