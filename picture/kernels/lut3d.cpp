// 3-D lookup table. The tetrahedron is looked up from the three remainders; red and green
// are interpolated as a pair of doubles, blue beside them.
#include "picture/kernels/lut3d.h"

#include <emmintrin.h>

#include <cstring>

namespace {

// Per channel value: the lower grid position's offset into the table along that axis, the
// step to the upper one (0 at the last position used), the remainder and the fraction.
struct Axis {
  int32_t base[256], step[256], rem[256];
  double fraction[256];
};

void buildAxis(Axis* a, int stride) {
  for (int v = 0; v < 256; ++v) {
    const int i = v / 17;
    a->base[v] = i * stride;
    a->step[v] = i + 1 > 15 ? 0 : stride;
    a->rem[v] = v % 17;
    a->fraction[v] = (v % 17) / 17.0;
  }
}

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

// The tetrahedron of every combination of remainders, (rr x 17 + rg) x 17 + rb.
struct Choice {
  uint8_t at[17 * 17 * 17];
};
void buildChoice(Choice* c) {
  for (int rr = 0; rr < 17; ++rr)
    for (int rg = 0; rg < 17; ++rg)
      for (int rb = 0; rb < 17; ++rb)
        c->at[(rr * 17 + rg) * 17 + rb] = static_cast<uint8_t>(tetrahedron(rr, rg, rb));
}

inline uint32_t clampTruncate(double v) {
  if (v >= 255.0) return 255;
  if (v > 0.0) return static_cast<uint32_t>(v);
  return 0;
}

}  // namespace

bool mapPictureLut3D(const Pixels32& dst, const Pixels32& src, const double* table,
                     const MatrixRectangle& r) {
  if (dst.width != src.width || dst.height != src.height) return false;
  if (r.left >= r.right || r.top >= r.bottom) return true;
  Axis axis[3];
  buildAxis(&axis[0], kLutGrid * kLutGrid * 3);
  buildAxis(&axis[1], kLutGrid * 3);
  buildAxis(&axis[2], 3);
  Choice choice;
  buildChoice(&choice);
  const __m128d one = _mm_set1_pd(1.0);
  const __m128d top = _mm_set1_pd(255.0);
  const __m128d zero = _mm_setzero_pd();
  const bool up = src.stride < 0;
  for (int k = 0; k < r.bottom - r.top; ++k) {
    const int y = up ? r.bottom - 1 - k : r.top + k;
    const uint8_t* in = src.row(y);
    uint8_t* out = dst.row(y);
    for (int x = r.left; x < r.right; ++x) {
      const uint8_t* p = in + 4 * x;
      const int v[3] = {p[2], p[1], p[0]};  // red, green, blue
      const Order& o =
          kOrders[choice.at[(axis[0].rem[v[0]] * 17 + axis[1].rem[v[1]]) * 17 + axis[2].rem[v[2]]]];
      const double f1 = axis[o.first].fraction[v[o.first]];
      const double f2 = axis[o.second].fraction[v[o.second]];
      const double f3 = axis[o.third].fraction[v[o.third]];
      const double* c000 = table + axis[0].base[v[0]] + axis[1].base[v[1]] + axis[2].base[v[2]];
      const double* ca = c000 + axis[o.first].step[v[o.first]];
      const double* cab = ca + axis[o.second].step[v[o.second]];
      const double* cabc = cab + axis[o.third].step[v[o.third]];
      // (1 - f1) C000 + (f1 - f2) Ca + (f2 - f3) Cab + f3 C111, summed left to right.
      const __m128d w0 = _mm_sub_pd(one, _mm_set1_pd(f1));
      const __m128d w1 = _mm_set1_pd(f1 - f2), w2 = _mm_set1_pd(f2 - f3), w3 = _mm_set1_pd(f3);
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
      const uint32_t value = red << 16 | green << 8 | blue;
      std::memcpy(out + 4 * x, &value, 4);
    }
  }
  return true;
}
