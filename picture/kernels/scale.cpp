// Block scaling and smooth enlargement. Halving averages 2 x 2 blocks four target pixels at
// a time in 16-bit lanes; the enlargement interpolates the four bytes of a pixel together.
#include "picture/kernels/scale.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>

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
  int x = 0;
  for (; x + 4 <= w; x += 4) {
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
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), _mm_and_si128(q, keep));
  }
  for (; x < w; ++x) {
    uint32_t v = 0;
    for (int c = 0; c < 3; ++c)
      v |= static_cast<uint32_t>((a[8 * x + c] + a[8 * x + 4 + c] + b[8 * x + c] + b[8 * x + 4 + c]) >> 2)
           << (8 * c);
    store32(out + 4 * x, v);
  }
}

}  // namespace

void scaleBlocks(const Pixels32& dst, const Pixels32& src) {
  const int W = src.width, H = src.height, w = dst.width, h = dst.height;
  if (W <= 0 || H <= 0 || w <= 0 || h <= 0) return;
  const double rx = static_cast<double>(W) / w, ry = static_cast<double>(H) / h;
  const int bw = static_cast<int>(std::ceil(rx)), bh = static_cast<int>(std::ceil(ry));
  const uint64_t n = static_cast<uint64_t>(bw) * static_cast<uint64_t>(bh);
  const bool up = dst.stride < 0;
  // Exact halving: blocks of 2 x 2 at columns 2x and rows 2y.
  const bool halving = W == 2 * static_cast<int64_t>(w) && H == 2 * static_cast<int64_t>(h);
  for (int k = 0; k < h; ++k) {
    const int y = up ? h - 1 - k : k;  // rows in ascending address order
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

inline __m128 bytesToFloats(const uint8_t* p) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i v = _mm_cvtsi32_si128(static_cast<int>(load32(p)));
  return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(v, zero), zero));
}

}  // namespace

size_t smoothScratchBytes(int w, int h) {
  if (w <= 0 || h <= 0) return 0;
  const uint64_t n = scratchCount(w, h);
  // positions, weights (4 n + 5 floats each) and the line (4 n doubles)
  const uint64_t bytes = 2 * n * 4 + 2 * (4 * n + 5) * 4 + 4 * n * 8 + 16;
  if (bytes > static_cast<uint64_t>(SIZE_MAX / 2)) return 0;
  return static_cast<size_t>(bytes);
}

SmoothScratch smoothScratch(void* memory, int w, int h) {
  const size_t n = static_cast<size_t>(scratchCount(w, h));
  uint8_t* p = static_cast<uint8_t*>(memory);
  SmoothScratch s;
  s.line = reinterpret_cast<double*>(p + ((8 - reinterpret_cast<uintptr_t>(p) % 8) % 8));
  uint8_t* q = reinterpret_cast<uint8_t*>(s.line + 4 * n);
  s.columnWeights = reinterpret_cast<float*>(q);
  s.rowWeights = s.columnWeights + 4 * n + 5;
  s.columnPositions = reinterpret_cast<int32_t*>(s.rowWeights + 4 * n + 5);
  s.rowPositions = s.columnPositions + n;
  return s;
}

bool enlargeSmooth(const Pixels32& dst, const Pixels32& src, const SmoothScratch& s) {
  const int W = src.width, H = src.height, w = dst.width, h = dst.height;
  if (W <= 0 || H <= 0 || w <= W || h <= H) return false;
  for (int x = 0; x < w; ++x) place(x, W, w, &s.columnPositions[x], &s.columnWeights[4 * x]);
  for (int y = 0; y < h; ++y) place(y, H, h, &s.rowPositions[y], &s.rowWeights[4 * y]);
  // With a = 0 the outer weights are exactly +0, and adding +0 changes none of the sums,
  // so only the two inner samples are summed. A zero column past the last one stands in
  // for the sample that lies outside.
  double* line = s.line;
  std::memset(line + 4 * W, 0, 4 * sizeof(double));
  const __m128d half = _mm_set1_pd(0.5), zero = _mm_setzero_pd(), top = _mm_set1_pd(255.0);
  const bool up = dst.stride < 0;
  for (int k = 0; k < h; ++k) {
    const int y = up ? h - 1 - k : k;  // rows in ascending address order
    const int sy = s.rowPositions[y];
    const __m128 k2 = _mm_set1_ps(s.rowWeights[4 * y + 1]);
    const __m128 k1 = _mm_set1_ps(s.rowWeights[4 * y + 2]);
    const uint8_t* a = src.row(sy);
    const bool below = sy + 1 < H;
    const uint8_t* b = below ? src.row(sy + 1) : a;
    for (int c = 0; c < W; ++c) {
      __m128 v = _mm_mul_ps(k2, bytesToFloats(a + 4 * c));
      if (below) v = _mm_add_ps(v, _mm_mul_ps(k1, bytesToFloats(b + 4 * c)));
      _mm_storeu_pd(line + 4 * c, _mm_cvtps_pd(v));
      _mm_storeu_pd(line + 4 * c + 2, _mm_cvtps_pd(_mm_movehl_ps(v, v)));
    }
    uint8_t* out = dst.row(y);
    for (int x = 0; x < w; ++x) {
      const double* l = line + 4 * s.columnPositions[x];
      const __m128d c2 = _mm_set1_pd(s.columnWeights[4 * x + 1]);
      const __m128d c1 = _mm_set1_pd(s.columnWeights[4 * x + 2]);
      __m128d lo = _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(l), c2), _mm_mul_pd(_mm_loadu_pd(l + 4), c1));
      __m128d hi = _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(l + 2), c2), _mm_mul_pd(_mm_loadu_pd(l + 6), c1));
      lo = _mm_min_pd(_mm_max_pd(_mm_add_pd(half, lo), zero), top);
      hi = _mm_min_pd(_mm_max_pd(_mm_add_pd(half, hi), zero), top);
      const __m128i q = _mm_unpacklo_epi64(_mm_cvttpd_epi32(lo), _mm_cvttpd_epi32(hi));
      const __m128i b8 = _mm_packus_epi16(_mm_packs_epi32(q, q), q);
      store32(out + 4 * x, static_cast<uint32_t>(_mm_cvtsi128_si32(b8)));
    }
  }
  return true;
}
