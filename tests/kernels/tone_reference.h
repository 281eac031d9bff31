// The tone maps written out plainly, for the kernel tests and the tests through the host.
#pragma once

namespace tone_reference {

inline int clampTruncate(double v) { return v > 255 ? 255 : v < 0 ? 0 : static_cast<int>(v); }
inline int custom(int c, double a, double b) { return clampTruncate(c * a + b); }
inline int contrast(int c, double x) { return clampTruncate(127 + (1 + x) * (c - 127)); }
inline int brightnessAbsolute(int c, double x) {
  int n = static_cast<int>(c + x);
  return n > 255 ? 255 : n < 0 ? 0 : n;
}
inline int brightnessLinear(int c, double x) {
  double offset = x < 0 ? 0 : x, scale = x < 0 ? (x + 255) / 255 : (255 - x) / 255;
  return static_cast<int>(offset + scale * c) & 0xFF;
}

}  // namespace tone_reference
