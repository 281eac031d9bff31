// Feeds arbitrary strings to the picture binary string reader, as they come and with the
// magic and size fields made right so that the rest of the header gets explored too.
// Accepted strings are read into a picture and written again; the pixel bytes must come
// back unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "picture/kernels/ppic.h"

namespace {

void readString(const uint8_t* data, size_t size) {
  // A private copy with no slack after it, so the sanitizer sees any read past the end.
  uint8_t* copy = static_cast<uint8_t*>(std::malloc(size ? size : 1));
  if (size) std::memcpy(copy, data, size);
  PpicLayout layout;
  if (ppicParse(copy, size, &layout)) {
    const size_t pixels = size_t(layout.width) * size_t(layout.height);
    if (layout.dataOffset + 3 * pixels > size) __builtin_trap();
    std::vector<uint8_t> picture(pixels * 4);
    Pixels32 view{picture.data() + (layout.height - 1) * size_t(layout.width) * 4,
                  -ptrdiff_t(layout.width) * 4, layout.width, layout.height};
    ppicRead(view, copy + layout.dataOffset);
    for (size_t i = 3; i < picture.size(); i += 4)
      if (picture[i] != 0) __builtin_trap();
    std::vector<uint8_t> again(ppicStringSize(layout.width, layout.height));
    if (again.size() != 40 + 3 * pixels) __builtin_trap();
    ppicWrite(again.data(), view);
    if (std::memcmp(again.data() + 40, copy + layout.dataOffset, 3 * pixels) != 0)
      __builtin_trap();
  }
  std::free(copy);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  readString(data, size);
  if (size >= 8) {
    std::vector<uint8_t> fixed(data, data + size);
    std::memcpy(fixed.data(), "PPIC", 4);
    for (int i = 0; i < 4; ++i) fixed[4 + i] = uint8_t(uint64_t{size} >> (24 - 8 * i));
    readString(fixed.data(), size);
  }
  return 0;
}
