// Three-shear rotation. Weighted parts come from a 16-bit multiplier that gives exactly the
// truncated double products, four pixels at a time; where no such multiplier exists, from a
// table of the row's products, or for columns from the products themselves. Columns are
// skewed row by row, each source pixel read once and carried to the next row up.
#include "picture/kernels/rotate.h"

#include <emmintrin.h>

#include "picture/kernels/band_views.h"
#include "picture/kernels/stream.h"

#include <cmath>
#include <cstring>

namespace {

constexpr double kPi = 3.141592653589793;

inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// value - (part - previous) in each of blue, green and red, modulo 256; fourth byte 0.
inline uint32_t blend(uint32_t value, uint32_t part, uint32_t previous) {
  constexpr uint32_t kOuter = 0x00FF00FFu, kGuard = 0x01000100u;
  const uint32_t outer = ((value & kOuter) + kGuard - (part & kOuter) + (previous & kOuter)) & kOuter;
  const uint32_t green = ((value >> 8) - (part >> 8) + (previous >> 8)) & 0xFFu;
  return outer | green << 8;
}

// truncate(weight x channel) for each channel, the fourth byte 0.
inline uint32_t weightedPart(uint32_t v, double weight) {
  return static_cast<uint32_t>(weight * (v & 0xFF)) |
         static_cast<uint32_t>(weight * ((v >> 8) & 0xFF)) << 8 |
         static_cast<uint32_t>(weight * ((v >> 16) & 0xFF)) << 16;
}

inline int32_t floorToInt(double v) { return static_cast<int32_t>(std::floor(v)); }

inline Skew skewAt(double position) {
  const int32_t offset = floorToInt(position);
  return Skew{offset, position - offset};
}

inline int clampTo(int64_t v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : static_cast<int>(v); }

inline __m128i load128(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store128(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// The weighted parts of four pixels: blue, green and red times their lane's multiplier, the
// fourth byte's multiplier 0.
inline __m128i partsOf(__m128i p, __m128i mlo, __m128i mhi) {
  const __m128i zero = _mm_setzero_si128();
  return _mm_packus_epi16(_mm_mulhi_epu16(_mm_unpacklo_epi8(p, zero), mlo),
                          _mm_mulhi_epu16(_mm_unpackhi_epi8(p, zero), mhi));
}

// value - part + previous in each byte, the fourth byte cleared.
inline __m128i blend4(__m128i value, __m128i part, __m128i previous) {
  return _mm_and_si128(_mm_add_epi8(_mm_sub_epi8(value, part), previous), _mm_set1_epi32(0x00FFFFFF));
}

inline __m128i multiplierLanes(uint16_t m) {
  return _mm_set_epi16(0, static_cast<short>(m), static_cast<short>(m), static_cast<short>(m), 0,
                       static_cast<short>(m), static_cast<short>(m), static_cast<short>(m));
}

// Source columns first ... last - 1 of one row, stored from out on, four at a time once out
// is aligned; returns the part of the last one.
uint32_t skewRun(uint8_t* out, const uint8_t* in, int first, int last, uint16_t m, uint32_t previous) {
  const __m128i lanes = multiplierLanes(m);
  auto one = [&](int i) {
    const __m128i p = _mm_cvtsi32_si128(static_cast<int>(load32(in + 4 * i)));
    const __m128i part = partsOf(p, lanes, lanes);
    store32(out, static_cast<uint32_t>(_mm_cvtsi128_si32(blend4(p, part, _mm_cvtsi32_si128(static_cast<int>(previous))))));
    previous = static_cast<uint32_t>(_mm_cvtsi128_si32(part));
    out += 4;
  };
  int i = first;
  for (; i < last && !aligned16(out); ++i) one(i);
  __m128i carry = _mm_cvtsi32_si128(static_cast<int>(previous));
  for (; i + 4 <= last; i += 4, out += 16) {
    const __m128i p = load128(in + 4 * i);
    const __m128i parts = partsOf(p, lanes, lanes);
    stream128(out, blend4(p, parts, _mm_or_si128(_mm_slli_si128(parts, 4), carry)));
    carry = _mm_srli_si128(parts, 12);
  }
  previous = static_cast<uint32_t>(_mm_cvtsi128_si32(carry));
  for (; i < last; ++i) one(i);
  return previous;
}

}  // namespace

bool exactMultiplier(double weight, uint16_t* m) {
  if (!(weight >= 0 && weight < 1)) return false;
  int32_t t[256];
  for (int v = 0; v < 256; ++v) t[v] = static_cast<int32_t>(weight * v);
  // Any multiplier that works lies within a few units of weight x 65536.
  const int32_t base = static_cast<int32_t>(weight * 65536);
  const int32_t candidates[4] = {base + 1, base, base + 2, base - 1};
  for (int32_t c : candidates) {
    if (c < 0 || c > 65535) continue;
    int v = 1;
    while (v < 256 && (v * c) >> 16 == t[v]) ++v;
    if (v == 256) {
      *m = static_cast<uint16_t>(c);
      return true;
    }
  }
  return false;
}

bool reduceAngle(double angle, double* reduced) {
  if (!std::isfinite(angle)) return false;
  // fmod is exact, as every subtraction of 360 from an angle of ordinary size is.
  double a = std::fmod(angle, 360.0);
  if (a < 0) a += 360.0;
  // A tiny negative angle rounds up to 360 when 360 is added: a whole turn, so 0.
  if (a >= 360.0) a = 0.0;
  *reduced = a;
  return true;
}

bool planShear(int W, int H, double theta, ShearPlan* plan) {
  const double r = theta * kPi / 180;
  plan->s = std::sin(r);
  plan->t = std::tan(r / 2);
  plan->c = std::cos(r);
  const double w1 = W + std::trunc(std::fabs(plan->t) * H);
  const double h2 = std::trunc(H * plan->c + W * std::fabs(plan->s)) + 1;
  const double w3 = std::trunc(W * plan->c + H * std::fabs(plan->s)) + 1;
  const double sizes[3] = {w1, h2, w3};
  for (double v : sizes)
    if (!(v >= 1 && v <= 2147483647.0)) return false;
  plan->w1 = static_cast<int>(w1);
  plan->h2 = static_cast<int>(h2);
  plan->w3 = static_cast<int>(w3);
  return true;
}

void firstShear(Skew* rows, int H, const ShearPlan& p) {
  for (int y = 0; y < H; ++y) rows[y] = skewAt(((p.t >= 0 ? y : y - H) + 0.5) * p.t);
}

void secondShear(Skew* columns, int W, const ShearPlan& p) {
  double o = p.s > 0 ? (W - 1) * p.s : -p.s * (W - p.w1);
  for (int x = 0; x < p.w1; ++x) {
    columns[x] = skewAt(o);
    o = o - p.s;
  }
}

void thirdShear(Skew* rows, int W, const ShearPlan& p) {
  double o = p.s >= 0 ? -p.t * ((W - 1) * p.s) : p.t * (-p.s * (W - 1) + 1 - p.h2);
  for (int y = 0; y < p.h2; ++y) {
    rows[y] = skewAt(o);
    o = o + p.t;
  }
}

void skewRows(const Pixels32& dst, const Pixels32& src, const Skew* rows, uint32_t background,
              const BandRunner* runner) {
  if (dst.height != src.height) return;
  if (runner) {
    inRowBands(runner, dst.width, dst.height, [&](int, int first, int end) {
      skewRows(bandView(dst, first, end), bandView(src, first, end), rows + first, background, nullptr);
    });
    return;
  }
  const int sw = src.width, dw = dst.width;
  const bool up = dst.stride < 0;
  for (int k = 0; k < dst.height; ++k) {
    const int y = up ? dst.height - 1 - k : k;  // rows in ascending address order
    const int32_t offset = rows[y].offset;
    const double weight = rows[y].weight;
    const uint8_t* in = src.row(y);
    uint8_t* out = dst.row(y);
    // Target columns lo ... hi - 1 take the run and the pixel after it; the rest background.
    const int lo = clampTo(offset, 0, dw), hi = clampTo(static_cast<int64_t>(sw) + offset + 1, 0, dw);
    streamFill(out, 0, lo, background);
    streamFill(out, hi, dw, background);
    if (lo >= hi) continue;
    const int first = lo - offset;  // source column stored at lo
    uint32_t previous = weightedPart(first > 0 ? load32(in + 4 * (first - 1)) : background, weight);
    const int last = hi - offset < sw ? hi - offset : sw;  // source columns first ... last - 1
    uint8_t* o = out + 4 * static_cast<ptrdiff_t>(lo);
    uint16_t m;
    if (exactMultiplier(weight, &m)) {
      previous = skewRun(o, in, first, last, m, previous);
      o += 4 * static_cast<ptrdiff_t>(last - first);
    } else {
      uint8_t table[256];
      for (int v = 0; v < 256; ++v) table[v] = static_cast<uint8_t>(weight * v);
      for (int i = first; i < last; ++i, o += 4) {
        const uint32_t p = load32(in + 4 * i);
        const uint32_t q = static_cast<uint32_t>(table[p & 0xFF]) | static_cast<uint32_t>(table[(p >> 8) & 0xFF]) << 8 |
                           static_cast<uint32_t>(table[(p >> 16) & 0xFF]) << 16;
        store32(o, blend(p, q, previous));
        previous = q;
      }
    }
    if (static_cast<int64_t>(sw) + offset < hi) store32(o, blend(background, weightedPart(background, weight), previous));
  }
  streamDone();
}

namespace {

// Any skews, either row order: pixel by pixel with the double products.
void skewColumnsPlain(const Pixels32& dst, const Pixels32& src, const Skew* columns,
                      uint32_t background, uint32_t* carry) {
  const int w = dst.width, sh = src.height, dh = dst.height;
  // Walk the target rows bottom first (ascending addresses when bottom-up); the part of the
  // pixel each column reads in one row is the preceding pixel's part in the row above it.
  const int start = dst.stride < 0 ? dh - 1 : 0;
  const int step = dst.stride < 0 ? -1 : 1;
  auto partAt = [&](int x, int i) { return weightedPart(load32(src.row(i) + 4 * x), columns[x].weight); };
  // With step -1 the carried part is that of the column's current source pixel; with +1 that
  // of the one before it.
  for (int x = 0; x < w; ++x) {
    const int64_t i = static_cast<int64_t>(start) - columns[x].offset;
    if (step < 0) carry[x] = i >= 0 && i < sh ? partAt(x, static_cast<int>(i)) : 0;
    else carry[x] = i >= 1 && i <= sh ? partAt(x, static_cast<int>(i - 1)) : weightedPart(background, columns[x].weight);
  }
  for (int k = 0; k < dh; ++k) {
    const int j = start + step * k;
    uint8_t* out = dst.row(j);
    for (int x = 0; x < w; ++x) {
      const int64_t i = static_cast<int64_t>(j) - columns[x].offset;
      uint32_t value = background;
      if (i >= 0 && i <= sh) {
        const double weight = columns[x].weight;
        if (step < 0) {
          const uint32_t before = i >= 1 ? partAt(x, static_cast<int>(i - 1)) : weightedPart(background, weight);
          if (i < sh) value = blend(load32(src.row(static_cast<int>(i)) + 4 * x), carry[x], before);
          else value = blend(background, weightedPart(background, weight), before);
          carry[x] = before;
        } else {
          const uint32_t before = carry[x];
          if (i < sh) {
            const uint32_t p = load32(src.row(static_cast<int>(i)) + 4 * x);
            const uint32_t q = weightedPart(p, weight);
            value = blend(p, q, before);
            carry[x] = q;
          } else {
            value = blend(background, weightedPart(background, weight), before);
          }
        }
      } else if (step > 0 && i < 0) {
        carry[x] = weightedPart(background, columns[x].weight);
      }
      store32(out + 4 * x, value);
    }
  }
}

// The first column from `from` on whose source row j - offset reaches k; offsets never rise
// from column to column, so those rows never fall.
int firstReaching(const Skew* columns, int from, int to, int64_t j, int64_t k) {
  while (from < to) {
    const int mid = from + (to - from) / 2;
    if (j - columns[mid].offset >= k) to = mid;
    else from = mid + 1;
  }
  return from;
}

// Bottom-up targets with offsets that never rise and exact multipliers: row by row from the
// bottom, each column carrying the source pixel it will show next and that pixel's part.
void skewColumnsFast(const Pixels32& dst, const Pixels32& src, const Skew* columns,
                     uint32_t background, uint16_t* multipliers, uint32_t* pixel, uint32_t* part) {
  const int w = dst.width, sh = src.height, dh = dst.height;
  auto partOf = [&](uint32_t v, int x) {
    const __m128i m = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(multipliers + 4 * x));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(partsOf(_mm_cvtsi32_si128(static_cast<int>(v)), m, m)));
  };
  auto at = [&](int x, int64_t i) { return load32(src.row(static_cast<int>(i)) + 4 * x); };
  for (int x = 0; x < w; ++x) {
    const int64_t i = static_cast<int64_t>(dh - 1) - columns[x].offset;
    pixel[x] = part[x] = 0;
    if (i >= 0 && i < sh) {
      pixel[x] = at(x, i);
      part[x] = partOf(pixel[x], x);
    }
  }
  for (int j = dh - 1; j >= 0; --j) {
    uint8_t* out = dst.row(j);
    const int x0 = firstReaching(columns, 0, w, j, 0);
    const int xa = firstReaching(columns, x0, w, j, 1);
    const int xb = firstReaching(columns, xa, w, j, sh);
    const int xc = firstReaching(columns, xb, w, j, static_cast<int64_t>(sh) + 1);
    streamFill(out, 0, x0, background);
    for (int x = x0; x < xa; ++x)  // the run's first pixel: mixed with the background before it
      store32(out + 4 * x, blend(pixel[x], part[x], partOf(background, x)));
    auto one = [&](int x) {
      const uint32_t next = at(x, j - 1 - columns[x].offset), q = partOf(next, x);
      store32(out + 4 * x, blend(pixel[x], part[x], q));
      pixel[x] = next;
      part[x] = q;
    };
    int x = xa;
    for (; x < xb && !aligned16(out + 4 * x); ++x) one(x);
    for (; x + 4 <= xb; x += 4) {
      const int64_t r = j - 1;
      const __m128i next = _mm_setr_epi32(
          static_cast<int>(at(x, r - columns[x].offset)), static_cast<int>(at(x + 1, r - columns[x + 1].offset)),
          static_cast<int>(at(x + 2, r - columns[x + 2].offset)), static_cast<int>(at(x + 3, r - columns[x + 3].offset)));
      const __m128i parts = partsOf(next, load128(reinterpret_cast<const uint8_t*>(multipliers + 4 * x)),
                                    load128(reinterpret_cast<const uint8_t*>(multipliers + 4 * x + 8)));
      const uint8_t* pp = reinterpret_cast<const uint8_t*>(pixel + x);
      const uint8_t* qq = reinterpret_cast<const uint8_t*>(part + x);
      stream128(out + 4 * x, blend4(load128(pp), load128(qq), parts));
      store128(reinterpret_cast<uint8_t*>(pixel + x), next);
      store128(reinterpret_cast<uint8_t*>(part + x), parts);
    }
    for (; x < xb; ++x) one(x);
    for (x = xb; x < xc; ++x) {  // one past the run: the last pixel mixed with the background
      const uint32_t next = at(x, sh - 1), q = partOf(next, x);
      store32(out + 4 * x, blend(background, partOf(background, x), q));
      pixel[x] = next;
      part[x] = q;
    }
    streamFill(out, xc, w, background);
  }
  streamDone();
}

}  // namespace

void skewColumns(const Pixels32& dst, const Pixels32& src, const Skew* columns,
                 uint32_t background, uint32_t* scratch) {
  if (dst.width != src.width) return;
  const int w = dst.width;
  bool fast = dst.stride < 0;
  uint16_t* multipliers = reinterpret_cast<uint16_t*>(scratch);
  for (int x = 0; x < w && fast; ++x) {
    uint16_t m = 0;
    fast = exactMultiplier(columns[x].weight, &m) && (x == 0 || columns[x].offset <= columns[x - 1].offset);
    multipliers[4 * x] = multipliers[4 * x + 1] = multipliers[4 * x + 2] = m;
    multipliers[4 * x + 3] = 0;
  }
  if (fast) skewColumnsFast(dst, src, columns, background, multipliers, scratch + 2 * w, scratch + 3 * w);
  else skewColumnsPlain(dst, src, columns, background, scratch);
}
