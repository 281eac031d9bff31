// Three-shear rotation. Rows are skewed with a table of the weighted channel values built
// once per row; columns row by row, each source pixel's weighted part computed once and
// carried to the next row up.
#include "picture/kernels/rotate.h"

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

void fill(uint8_t* row, int from, int to, uint32_t v) {
  for (int x = from; x < to; ++x) store32(row + 4 * x, v);
}

}  // namespace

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

void skewRows(const Pixels32& dst, const Pixels32& src, const Skew* rows, uint32_t background) {
  if (dst.height != src.height) return;
  const int sw = src.width, dw = dst.width;
  const bool up = dst.stride < 0;
  for (int k = 0; k < dst.height; ++k) {
    const int y = up ? dst.height - 1 - k : k;  // rows in ascending address order
    const int32_t offset = rows[y].offset;
    const double weight = rows[y].weight;
    uint8_t table[256];
    for (int v = 0; v < 256; ++v) table[v] = static_cast<uint8_t>(weight * v);
    auto part = [&table](uint32_t v) {
      return static_cast<uint32_t>(table[v & 0xFF]) | static_cast<uint32_t>(table[(v >> 8) & 0xFF]) << 8 |
             static_cast<uint32_t>(table[(v >> 16) & 0xFF]) << 16;
    };
    const uint8_t* in = src.row(y);
    uint8_t* out = dst.row(y);
    // Target columns lo ... hi - 1 take the run and the pixel after it; the rest background.
    const int lo = clampTo(offset, 0, dw), hi = clampTo(static_cast<int64_t>(sw) + offset + 1, 0, dw);
    fill(out, 0, lo, background);
    fill(out, hi, dw, background);
    if (lo >= hi) continue;
    const int first = lo - offset;  // source column stored at lo
    uint32_t previous = first > 0 ? part(load32(in + 4 * (first - 1))) : part(background);
    const int last = hi - offset < sw ? hi - offset : sw;  // source columns first ... last - 1
    uint8_t* o = out + 4 * static_cast<ptrdiff_t>(lo);
    for (int i = first; i < last; ++i, o += 4) {
      const uint32_t p = load32(in + 4 * i);
      const uint32_t q = part(p);
      store32(o, blend(p, q, previous));
      previous = q;
    }
    if (static_cast<int64_t>(sw) + offset < hi) store32(o, blend(background, part(background), previous));
  }
}

void skewColumns(const Pixels32& dst, const Pixels32& src, const Skew* columns,
                 uint32_t background, uint32_t* carry) {
  if (dst.width != src.width) return;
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
