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

// The i-th of rows first ... end - 1 taken in ascending address order: from the bottom up
// when the view is bottom-up, as the host's pictures are. The hardware prefetches forward,
// and walking such pictures from the top row measured 1.4 to 2.8 times slower.
inline int rowInMemoryOrder(ptrdiff_t stride, int first, int end, int i) {
  return stride < 0 ? end - 1 - i : first + i;
}
