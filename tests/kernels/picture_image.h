// Test pictures for the pixel kernels: owned bytes behind a Pixels32 view.
#pragma once
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "picture/kernels/pixels.h"

struct TestImage {
  int width = 0, height = 0;
  bool bottomUp = false;
  std::vector<uint8_t> bytes;  // exact size, so the sanitizer sees any stray access

  TestImage(int w, int h, uint8_t fill = 0xBD, bool upsideDown = false)
      : width(w), height(h), bottomUp(upsideDown),
        bytes(static_cast<size_t>(w) * h * 4, fill) {}

  // Stored bottom row first when bottomUp, as the host's bitmaps are.
  Pixels32 view() {
    Pixels32 p;
    p.width = width;
    p.height = height;
    p.stride = (bottomUp ? -4 : 4) * static_cast<ptrdiff_t>(width);
    p.top = bytes.data() + (bottomUp ? (height - 1) * static_cast<size_t>(width) * 4 : 0);
    return p;
  }
  uint8_t* at(int x, int y) { return view().row(y) + 4 * x; }

  void randomize(uint32_t seed) {
    std::mt19937 rng(seed);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  }
  void fillPixels(uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
    for (size_t i = 0; i < bytes.size(); i += 4) {
      bytes[i] = b; bytes[i + 1] = g; bytes[i + 2] = r; bytes[i + 3] = a;
    }
  }
};

// "" when equal, else where the pictures first differ.
inline std::string difference(TestImage& got, TestImage& want) {
  for (int y = 0; y < want.height; ++y)
    for (int x = 0; x < want.width; ++x)
      for (int c = 0; c < 4; ++c)
        if (got.at(x, y)[c] != want.at(x, y)[c]) {
          char text[96];
          std::snprintf(text, sizeof text, "pixel (%d, %d) byte %d: got %d, want %d", x, y, c,
                        got.at(x, y)[c], want.at(x, y)[c]);
          return text;
        }
  return "";
}
