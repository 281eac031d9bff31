// The 32-bit pixel view every picture kernel works on.
#pragma once
#include <cstddef>
#include <cstdint>

struct Pixels32 {
  uint8_t*  top;     // top row; bytes blue, green, red, fourth
  ptrdiff_t stride;  // to the next row down; negative when bottom-up
  int       width, height;
  uint8_t*  row(int y) const { return top + y * stride; }
};
