// Pictures the tessaly tests start from, and their colours read back through the host.
#pragma once
#include <random>
#include <vector>
#include "tests/common/fixture.h"

namespace pictures {

using testing_support::host;
using testing_support::Object;
using testing_support::Owned;

// Every suite loads tessaly once.
template <typename Derived> class TessalyTest : public testing_support::PluginTest<Derived> {
 public:
  static constexpr const char* kPlugin = "tessaly";
};

// A 32-bit picture of random words, fourth bytes included.
inline Owned randomPicture(int w, int h, uint32_t seed) {
  Owned p(host().picture(w, h));
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) host().setPixel(p, x, y, rng());
  return p;
}

// An 8-bit picture whose palette indices vary along both directions.
inline Owned eightBitPicture(int w, int h) {
  Owned p(host().picture(w, h, 8));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) host().setIndex(p, x, y, static_cast<uint8_t>(x * 7 + y * 31));
  return p;
}

inline Owned flatPicture(int w, int h, uint32_t rgb) {
  Owned p(host().picture(w, h));
  host().fill(p, rgb);
  return p;
}

// Red, green and blue of every pixel as 0x00RRGGBB, row by row from the top.
inline std::vector<uint32_t> colours(Object p) {
  std::vector<uint32_t> c;
  for (int y = 0; y < host().height(p); ++y)
    for (int x = 0; x < host().width(p); ++x) c.push_back(host().pixel(p, x, y) & 0xFFFFFF);
  return c;
}

}  // namespace pictures
