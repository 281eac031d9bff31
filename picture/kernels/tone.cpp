// Tone adjustments: per-channel maps of red, green and blue, applied through lookup tables.
#include "picture/kernels/tone.h"

#include <cmath>
#include <cstring>

namespace {

// v already lies in [0, 255] or is NaN; NaN has no integer value, so it reads as 0.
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

void applyTone(const Pixels32& dst, const Pixels32& src, const ToneTables& tables) {
  // Each table already sits at its channel's place in the output word, so a pixel is
  // three loads and two ors; the fourth byte comes out 0.
  uint32_t blue[256], green[256], red[256];
  for (int c = 0; c < 256; ++c) {
    blue[c] = tables.blue[c];
    green[c] = static_cast<uint32_t>(tables.green[c]) << 8;
    red[c] = static_cast<uint32_t>(tables.red[c]) << 16;
  }
  const int width = src.width;
  for (int y = 0; y < src.height; ++y) {
    const uint8_t* in = src.row(y);
    uint8_t* out = dst.row(y);
    int x = 0;
    for (; x + 2 <= width; x += 2) {
      uint32_t p0, p1;
      std::memcpy(&p0, in + 4 * x, 4);
      std::memcpy(&p1, in + 4 * x + 4, 4);
      uint32_t q0 = blue[p0 & 0xFF] | green[(p0 >> 8) & 0xFF] | red[(p0 >> 16) & 0xFF];
      uint32_t q1 = blue[p1 & 0xFF] | green[(p1 >> 8) & 0xFF] | red[(p1 >> 16) & 0xFF];
      std::memcpy(out + 4 * x, &q0, 4);
      std::memcpy(out + 4 * x + 4, &q1, 4);
    }
    for (; x < width; ++x) {
      uint32_t p;
      std::memcpy(&p, in + 4 * x, 4);
      uint32_t q = blue[p & 0xFF] | green[(p >> 8) & 0xFF] | red[(p >> 16) & 0xFF];
      std::memcpy(out + 4 * x, &q, 4);
    }
  }
}
