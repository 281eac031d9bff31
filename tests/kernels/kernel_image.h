// A picture in plain memory for kernel tests: rows top-down or bottom-up, optional row
// padding, a chosen start offset (for alignment), and sentinel bytes around and between
// the rows to catch stray writes.
#pragma once
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "picture/kernels/pixels.h"

constexpr uint8_t kSentinel = 0xBD;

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
