// 3-D lookup table. Weights and corners of each combination of remainders are worked out
// once per mapping, over a copy of the grid whose extra last position spares the pixels of
// value 255 a case of their own; red and green are interpolated as a pair of doubles, blue
// beside them.
#include "picture/kernels/lut3d.h"

#include <emmintrin.h>

#include <cstring>

#include "picture/kernels/bands.h"

namespace {

// The six tetrahedra, as the axes taken in order of falling fraction: 0 red, 1 green, 2 blue.
// Where fractions are equal the order is the one that picks the same tetrahedron as the
// comparisons fr > fg, fg > fb, fr > fb, fb > fg, fb > fr would.
struct Order {
  int first, second, third;
};
const Order kOrders[6] = {
    {0, 1, 2},  // fr > fg > fb
    {0, 2, 1},  // fr > fg, fg <= fb, fr > fb
    {2, 0, 1},  // fr > fg, fg <= fb, fr <= fb
    {2, 1, 0},  // fr <= fg, fb > fg
    {1, 2, 0},  // fr <= fg, fb <= fg, fb > fr
    {1, 0, 2},  // fr <= fg, fb <= fg, fb <= fr
};

inline int tetrahedron(int rr, int rg, int rb) {
  if (rr > rg) return rg > rb ? 0 : rr > rb ? 1 : 2;
  return rb > rg ? 3 : rb > rr ? 4 : 5;
}

// Rows first ... end - 1 of r, the source's rows in ascending address order.
void mapRows(const Pixels32& dst, const Pixels32& src, const MatrixRectangle& r, int first, int end,
             const Lut3DScratch* scratch, const uint32_t (*place)[256]) {
  const double* grid = scratch->grid;
  const int32_t toABC = 17 * 17 * 3 + 17 * 3 + 3;  // to the corner one step along every axis
  const __m128d top = _mm_set1_pd(255.0);
  const __m128d zero = _mm_setzero_pd();
  const bool up = src.stride < 0;
  for (int k = 0; k < end - first; ++k) {
    const int y = up ? end - 1 - k : first + k;
    const uint8_t* in = src.row(y);
    uint8_t* out = dst.row(y);
    for (int x = r.left; x < r.right; ++x) {
      const uint8_t* p = in + 4 * x;
      const uint32_t at = place[0][p[2]] + place[1][p[1]] + place[2][p[0]];
      const Lut3DWeights& e = scratch->at[at >> 16];
      const double* c000 = grid + (at & 0xFFFF);
      const double* ca = c000 + e.toA;
      const double* cab = c000 + e.toAB;
      const double* cabc = c000 + toABC;
      const __m128d w0 = _mm_load_pd(e.w[0]), w1 = _mm_load_pd(e.w[1]);
      const __m128d w2 = _mm_load_pd(e.w[2]), w3 = _mm_load_pd(e.w[3]);
      // (1 - f1) C000 + (f1 - f2) Ca + (f2 - f3) Cab + f3 C111, summed left to right.
      __m128d rg = _mm_mul_pd(w0, _mm_loadu_pd(c000));
      rg = _mm_add_pd(rg, _mm_mul_pd(w1, _mm_loadu_pd(ca)));
      rg = _mm_add_pd(rg, _mm_mul_pd(w2, _mm_loadu_pd(cab)));
      rg = _mm_add_pd(rg, _mm_mul_pd(w3, _mm_loadu_pd(cabc)));
      __m128d bb = _mm_mul_sd(w0, _mm_load_sd(c000 + 2));
      bb = _mm_add_sd(bb, _mm_mul_sd(w1, _mm_load_sd(ca + 2)));
      bb = _mm_add_sd(bb, _mm_mul_sd(w2, _mm_load_sd(cab + 2)));
      bb = _mm_add_sd(bb, _mm_mul_sd(w3, _mm_load_sd(cabc + 2)));
      // NaN goes to 0 as the ordered comparisons send it: max(NaN, 0) is 0.
      rg = _mm_min_pd(_mm_max_pd(rg, zero), top);
      bb = _mm_min_sd(_mm_max_sd(bb, zero), top);
      const __m128i ig = _mm_cvttpd_epi32(rg);
      const uint32_t red = static_cast<uint32_t>(_mm_cvtsi128_si32(ig));
      const uint32_t green = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(ig, 4)));
      const uint32_t blue = static_cast<uint32_t>(_mm_cvttsd_si32(bb));
      _mm_stream_si32(reinterpret_cast<int*>(out + 4 * x), static_cast<int>(red << 16 | green << 8 | blue));
    }
  }
  // Each thread orders its own streamed stores before the band counts as done.
  _mm_sfence();
}

}  // namespace

bool mapPictureLut3D(const Pixels32& dst, const Pixels32& src, const double* table,
                     const MatrixRectangle& r, Lut3DScratch* scratch, const BandRunner* runner) {
  if (dst.width != src.width || dst.height != src.height) return false;
  if (r.left >= r.right || r.top >= r.bottom) return true;
  // Grid positions 0 ... 15, and 16 repeating 15 along each axis.
  constexpr int kSteps[3] = {17 * 17 * 3, 17 * 3, 3};
  for (int a = 0; a < 17; ++a)
    for (int b = 0; b < 17; ++b)
      for (int c = 0; c < 17; ++c)
        for (int x = 0; x < 3; ++x)
          scratch->grid[a * kSteps[0] + b * kSteps[1] + c * kSteps[2] + x] =
              table[lutIndex(a < 15 ? a : 15, b < 15 ? b : 15, c < 15 ? c : 15, x)];
  for (int rr = 0; rr < 17; ++rr)
    for (int rg = 0; rg < 17; ++rg)
      for (int rb = 0; rb < 17; ++rb) {
        const Order& o = kOrders[tetrahedron(rr, rg, rb)];
        const double f[3] = {rr / 17.0, rg / 17.0, rb / 17.0};
        const double f1 = f[o.first], f2 = f[o.second], f3 = f[o.third];
        Lut3DWeights& e = scratch->at[(rr * 17 + rg) * 17 + rb];
        const double w[4] = {1 - f1, f1 - f2, f2 - f3, f3};
        for (int i = 0; i < 4; ++i) e.w[i][0] = e.w[i][1] = w[i];
        e.toA = kSteps[o.first];
        e.toAB = kSteps[o.first] + kSteps[o.second];
      }
  // Per channel value: the lower grid position's offset in the low half, the remainder's
  // share of the combination index in the high half; the three add up without carries.
  uint32_t place[3][256];
  const uint32_t share[3] = {289, 17, 1};
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v < 256; ++v)
      place[c][v] = static_cast<uint32_t>(v / 17 * kSteps[c]) | static_cast<uint32_t>(v % 17 * share[c]) << 16;
  // Rows of a band are mapped from the tables above, which no band changes.
  struct Band {
    const Pixels32* dst;
    const Pixels32* src;
    const MatrixRectangle* r;
    const Lut3DScratch* scratch;
    const uint32_t (*place)[256];
    int count;
  } band{&dst, &src, &r, scratch, place, 1};
  band.count = bandsFor(runner, int64_t{r.right - r.left} * (r.bottom - r.top), r.bottom - r.top);
  runBands(runner, band.count, [](void* context, int b) {
    const Band& c = *static_cast<const Band*>(context);
    int first, end;
    bandRows(c.r->top, c.r->bottom, b, c.count, &first, &end);
    mapRows(*c.dst, *c.src, *c.r, first, end, c.scratch, c.place);
  }, &band);
  return true;
}
