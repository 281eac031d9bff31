// Scaling, the shear rotation, sepia and the 3-D lookup table written plainly from their
// definitions, for the kernel tests and the fuzz target to compare the kernels against.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "picture/kernels/lut3d.h"
#include "tests/kernels/kernel_image.h"

namespace resample_reference {

// Block scaling as a loop over blocks; a block that would pass the last column or row is
// moved back to end on it.
inline void plainBlocks(KernelImage& dst, KernelImage& src) {
  const int W = src.width(), H = src.height(), w = dst.width(), h = dst.height();
  const double rx = double(W) / w, ry = double(H) / h;
  // The block size is the ratio rounded up, so neighbours can overlap. From 10 columns to 4 the
  // ratio is 2.5 and blocks are 3 wide, starting at 0, 2, 5 and 7: the first two share column 2
  // and the last ends on column 9.
  const int bw = int(std::ceil(rx)), bh = int(std::ceil(ry));
  const long long n = (long long)bw * bh;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int sx = int(x * rx), sy = int(y * ry);
      if (sx + bw > W) sx = W - bw;
      if (sy + bh > H) sy = H - bh;
      long long sum[3] = {0, 0, 0};
      for (int j = sy; j < sy + bh; ++j)
        for (int i = sx; i < sx + bw; ++i)
          for (int c = 0; c < 3; ++c) sum[c] += (src.get(i, j) >> (8 * c)) & 0xFF;
      uint32_t v = 0;
      // The mean is cut down, not rounded, and the fourth byte is left 0.
      for (int c = 0; c < 3; ++c) v |= uint32_t((sum[c] / n) & 0xFF) << (8 * c);
      dst.set(x, y, v);
    }
}

// The four Keys weights for a = 0, in single precision, for the samples s - 1 ... s + 2.
inline void keys(float f, float k[4]) {
  // With a = 0 the outer weights are 0 and the inner two sum to 1: f = 0.25 gives 0.84375 and
  // 0.15625. The terms stay in this form because regrouping them could change the single-precision
  // rounding.
  const float a = 0.0f, f2 = f * f, f3 = f2 * f;
  k[0] = a * f - 2 * a * f2 + a * f3;          // K3
  k[1] = (a + 2) * f3 - (a + 3) * f2 + 1;      // K2
  k[2] = (2 * a + 3) * f2 - (a + 2) * f3 - a * f;  // K1
  k[3] = a * f2 - a * f3;                      // K0
}

// The enlargement byte by byte and row by row, all four taps, sums as written.
inline void plainSmooth(KernelImage& dst, KernelImage& src) {
  const int W = src.width(), H = src.height(), w = dst.width(), h = dst.height();
  std::vector<int> sx(w), sy(h);
  std::vector<float> kx(4 * w), ky(4 * h), line(W);
  for (int x = 0; x < w; ++x) {
    // Whole position and remainder come from integers, so the fraction is exact until the last
    // division. From 3 columns to 8, x = 4 gives 12 / 8: sample 1, fraction 0.5. The long long
    // keeps x * W from overflowing.
    sx[x] = int((long long)x * W / w);
    keys(float((long long)x * W % w) / float(w), &kx[4 * x]);
  }
  for (int y = 0; y < h; ++y) {
    sy[y] = int((long long)y * H / h);
    keys(float((long long)y * H % h) / float(h), &ky[4 * y]);
  }
  for (int b = 0; b < 4; ++b)
    for (int y = 0; y < h; ++y) {
      for (int c = 0; c < W; ++c) {
        float s = 0;
        for (int o = 0; o < 4; ++o) {
          const int r = sy[y] - 1 + o;
          // A tap outside the picture is dropped and its weight is not given to the others, so the
          // far edges darken. From 3 rows to 8, row 7 has sample 2 and fraction 0.625; row 3 does
          // not exist, and 200 counts just 0.316 times, about 63.
          if (r >= 0 && r < H) s = s + ky[4 * y + o] * float((src.get(c, r) >> (8 * b)) & 0xFF);
        }
        line[c] = s;
      }
      for (int x = 0; x < w; ++x) {
        // The columns are summed in double, although the row sums in line were kept as float;
        // changing either type could move a result across a whole number.
        double sum = 0;
        for (int o = 0; o < 4; ++o) {
          const int c = sx[x] - 1 + o;
          if (c >= 0 && c < W) sum += double(line[c]) * double(kx[4 * x + o]);
        }
        const double v = 0.5 + sum;
        const uint32_t byte = v <= 0 ? 0 : v >= 255 ? 255 : uint32_t(v);
        // Replaces byte b alone, so the passes for the other bytes, the fourth included, keep
        // their results.
        dst.set(x, y, (dst.get(x, y) & ~(0xFFu << (8 * b))) | byte << (8 * b));
      }
    }
}

// A zero-filled picture stored row by row. at does not check its arguments, so the skews test the
// target position before writing.
struct Plain {
  int w, h;
  std::vector<uint32_t> p;
  Plain(int w_, int h_) : w(w_), h(h_), p(size_t(w_) * h_, 0) {}
  uint32_t& at(int x, int y) { return p[size_t(y) * w + x]; }
};

// Cuts the product down to a whole number. The part moved out of a pixel is the same number that
// the next pixel receives, so the cut loses nothing between them.
inline uint32_t weighted(uint32_t v, double w) {
  uint32_t out = 0;
  for (int c = 0; c < 3; ++c) out |= uint32_t(int(w * ((v >> (8 * c)) & 0xFF))) << (8 * c);
  return out;
}
// a - (b - c) in each channel, modulo 256.
inline uint32_t mix(uint32_t a, uint32_t b, uint32_t c) {
  uint32_t out = 0;
  for (int k = 0; k < 3; ++k) {
    // With a weight of 0.25, a pixel of 200 after one of 100 gives 200 - (50 - 25) = 175, which is
    // 0.75 x 200 + 0.25 x 100.
    const int v = int((a >> (8 * k)) & 0xFF) - (int((b >> (8 * k)) & 0xFF) - int((c >> (8 * k)) & 0xFF));
    out |= uint32_t(v & 0xFF) << (8 * k);
  }
  return out;
}

inline void plainRowSkew(Plain& src, Plain& dst, int y, int offset, double w, uint32_t b) {
  for (int x = 0; x < dst.w; ++x) dst.at(x, y) = b;
  const uint32_t bw = weighted(b, w);
  // Starting from the background's part blends the first pixel with the background at its left.
  uint32_t previous = bw;
  for (int i = 0; i < src.w; ++i) {
    const uint32_t p = src.at(i, y), part = weighted(p, w);
    if (i + offset >= 0 && i + offset < dst.w) dst.at(i + offset, y) = mix(p, part, previous);
    // Carried on even when the pixel fell outside dst, because the next one may be inside and
    // needs it.
    previous = part;
  }
  // One pixel past the row's end takes the part left over from the last source pixel, mixed with
  // background.
  const int x = src.w + offset;
  if (x >= 0 && x < dst.w) dst.at(x, y) = mix(b, bw, previous);
}

// The same shift as plainRowSkew but down a column; x is the same column in both pictures.
inline void plainColumnSkew(Plain& src, Plain& dst, int x, int offset, double w, uint32_t b) {
  for (int y = 0; y < dst.h; ++y) dst.at(x, y) = b;
  const uint32_t bw = weighted(b, w);
  uint32_t previous = bw;
  for (int i = 0; i < src.h; ++i) {
    const uint32_t p = src.at(x, i), part = weighted(p, w);
    if (i + offset >= 0 && i + offset < dst.h) dst.at(x, i + offset) = mix(p, part, previous);
    previous = part;
  }
  const int y = src.h + offset;
  if (y >= 0 && y < dst.h) dst.at(x, y) = mix(b, bw, previous);
}

// The whole rotation of src by theta (0 < theta < 90) as written.
inline Plain plainShearRotation(Plain& src, double theta, uint32_t b) {
  const int W = src.w, H = src.h;
  // The rotation is three skews: rows by tan(theta / 2), columns by sin(theta), then rows again by
  // the tangent.
  const double r = theta * 3.141592653589793 / 180, s = std::sin(r), t = std::tan(r / 2);
  const int W1 = W + int(std::fabs(t) * H);
  Plain p1(W1, H);
  for (int y = 0; y < H; ++y) {
    // The whole part of the shift moves the row and the fraction, from 0 up to 1, becomes the
    // blend weight. floor keeps that fraction from going negative, where a cast would cut towards
    // zero.
    const double shear = ((t >= 0 ? y : y - H) + 0.5) * t, offset = std::floor(shear);
    plainRowSkew(src, p1, y, int(offset), shear - offset, b);
  }
  const double c = std::cos(r);
  const int H2 = int(H * c + W * std::fabs(s)) + 1;
  Plain p2(W1, H2);
  // Column 0 moves down most, by (W - 1) * s, and the shift shrinks by s a column. For W = 4, H =
  // 2 and 30 degrees it starts near 1.5 in a picture 4 rows high.
  double o = s > 0 ? (W - 1) * s : -s * (W - W1);
  for (int x = 0; x < W1; ++x) {
    const double offset = std::floor(o);
    plainColumnSkew(p1, p2, x, int(offset), o - offset, b);
    o = o - s;
  }
  const int W3 = int(W * c + H * std::fabs(s)) + 1;
  Plain p3(W3, H2);
  o = s >= 0 ? -t * ((W - 1) * s) : t * (-s * (W - 1) + 1 - H2);
  for (int y = 0; y < H2; ++y) {
    const double offset = std::floor(o);
    plainRowSkew(p2, p3, y, int(offset), o - offset, b);
    // Stepping o by adding carries its rounding from row to row; computing it afresh from y could
    // give another floor.
    o = o + t;
  }
  return p3;
}

inline int clamp255(long long v) { return v < 0 ? 0 : v > 255 ? 255 : int(v); }

inline uint32_t plainSepia(uint32_t p, int wr, int wg, int wb, int orr, int og, int ob) {
  // The weights are in 1024ths and the division cuts towards zero before the offsets are added.
  // Weights 256, 512, 256 on 200, 100, 50 give 115200 / 1024 = 112; an offset of 40 makes 152.
  const long long l = (((p >> 16) & 0xFF) * (long long)wr + ((p >> 8) & 0xFF) * (long long)wg +
                       (p & 0xFF) * (long long)wb) / 1024;
  return uint32_t(clamp255(l + orr)) << 16 | uint32_t(clamp255(l + og)) << 8 | uint32_t(clamp255(l + ob));
}

inline double cornerValue(const double* t, int r, int g, int b, int x) { return t[lutIndex(r, g, b, x)]; }

// The six cases exactly as the comparisons choose them.
inline uint32_t plainLut(uint32_t p, const void* ctx) {
  const double* t = static_cast<const double*>(ctx);
  const int R = (p >> 16) & 0xFF, G = (p >> 8) & 0xFF, B = p & 0xFF;
  // The grid has 16 points a channel, 17 apart: 200 lies 13/17 of the way from point 11 to 12. 255
  // falls on point 15 with fraction 0, so holding the upper index at 15 changes no result for
  // finite entries.
  const int ri = R / 17, gi = G / 17, bi = B / 17;
  const int ru = std::min(ri + 1, 15), gu = std::min(gi + 1, 15), bu = std::min(bi + 1, 15);
  const double fr = (R % 17) / 17.0, fg = (G % 17) / 17.0, fb = (B % 17) / 17.0;
  uint32_t out = 0;
  for (int x = 0; x < 3; ++x) {
    auto C = [&](int a, int b, int c) { return cornerValue(t, a ? ru : ri, b ? gu : gi, c ? bu : bi, x); };
    double v;
    // The order of the fractions picks four corners on a path from (0, 0, 0) to (1, 1, 1), taking
    // the largest fraction's channel first. The weights sum to 1: fractions 0.75, 0.5 and 0.25
    // give 0.25 to each of the four. On a tie, the corner that depends on the order has weight 0.
    if (fr > fg) {
      if (fg > fb) v = (1 - fr) * C(0, 0, 0) + (fr - fg) * C(1, 0, 0) + (fg - fb) * C(1, 1, 0) + fb * C(1, 1, 1);
      else if (fr > fb) v = (1 - fr) * C(0, 0, 0) + (fr - fb) * C(1, 0, 0) + (fb - fg) * C(1, 0, 1) + fg * C(1, 1, 1);
      else v = (1 - fb) * C(0, 0, 0) + (fb - fr) * C(0, 0, 1) + (fr - fg) * C(1, 0, 1) + fg * C(1, 1, 1);
    } else {
      if (fb > fg) v = (1 - fb) * C(0, 0, 0) + (fb - fg) * C(0, 0, 1) + (fg - fr) * C(0, 1, 1) + fr * C(1, 1, 1);
      else if (fb > fr) v = (1 - fg) * C(0, 0, 0) + (fg - fb) * C(0, 1, 0) + (fb - fr) * C(0, 1, 1) + fr * C(1, 1, 1);
      else v = (1 - fg) * C(0, 0, 0) + (fg - fr) * C(0, 1, 0) + (fr - fb) * C(1, 1, 0) + fb * C(1, 1, 1);
    }
    // NaN, neither below 0 nor above 255, is taken as 0.
    const uint32_t c = v < 0.0 || std::isnan(v) ? 0 : v > 255.0 ? 255 : uint32_t(v);
    out |= c << (16 - 8 * x);
  }
  return out;
}


}  // namespace resample_reference
