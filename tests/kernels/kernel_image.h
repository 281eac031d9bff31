// Pictures in plain memory for the kernel tests.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "picture/kernels/pixels.h"

constexpr uint8_t kSentinel = 0xBD;

// Rows top-down or bottom-up, optional row padding, a chosen start offset (for
// alignment), and sentinel bytes around and between the rows to catch stray writes.
class KernelImage {
 public:
  KernelImage(int width, int height, bool bottomUp = false, int padPixels = 0,
              int offsetBytes = 0)
      : width_(width), height_(height), rowBytes_(4 * (width + padPixels)),
        guard_(kGuard + offsetBytes),
        bytes_(guard_ + kGuard + static_cast<size_t>(rowBytes_) * height, kSentinel),
        bottomUp_(bottomUp) {}

  Pixels32 view() {
    uint8_t* first = bytes_.data() + guard_;
    if (!bottomUp_) return {first, rowBytes_, width_, height_};
    return {first + static_cast<ptrdiff_t>(rowBytes_) * (height_ - 1), -rowBytes_, width_,
            height_};
  }

  uint32_t get(int x, int y) {
    uint32_t v;
    std::memcpy(&v, view().row(y) + 4 * x, 4);
    return v;
  }
  void set(int x, int y, uint32_t v) { std::memcpy(view().row(y) + 4 * x, &v, 4); }

  void fillRandom(uint32_t seed) {
    std::mt19937 rng(seed);
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) set(x, y, rng());
  }

  // True when no byte outside the pixels (guards and row padding) changed.
  bool sentinelsIntact() const {
    for (size_t i = 0; i < bytes_.size(); ++i) {
      bool inPixels = false;
      if (i >= guard_ && i < bytes_.size() - kGuard) {
        size_t inRow = (i - guard_) % rowBytes_;
        inPixels = inRow < static_cast<size_t>(4 * width_);
      }
      if (!inPixels && bytes_[i] != kSentinel) return false;
    }
    return true;
  }

  int width() const { return width_; }
  int height() const { return height_; }

 private:
  static constexpr size_t kGuard = 64;
  int width_, height_;
  ptrdiff_t rowBytes_;
  size_t guard_;  // bytes before the first pixel row
  std::vector<uint8_t> bytes_;
  bool bottomUp_;
};

// Owned bytes behind a Pixels32 view, no guards.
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
