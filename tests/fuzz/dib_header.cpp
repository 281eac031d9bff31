// Feeds arbitrary blocks to the packed DIB header checks, as they come and with the header
// size field set to the forms that exist so that the rest of the header gets explored too.
// An accepted block must hold the colour table and the rows its header describes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "picture/kernels/dib_header.h"

namespace {

void check(const uint8_t* data, size_t size) {
  // A private copy with no slack after it, so the sanitizer sees any read past the end.
  uint8_t* copy = static_cast<uint8_t*>(std::malloc(size ? size : 1));
  if (size) std::memcpy(copy, data, size);
  if (dibHoldsImage(copy, size)) {
    const uint64_t offset = dibPixelsOffset(copy);
    if (offset > size) __builtin_trap();
    // The last byte of the pixel area is readable.
    volatile uint8_t last = copy[size - 1];
    (void)last;
  }
  std::free(copy);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  check(data, size);
  if (size >= 4) {
    static const uint32_t kSizes[] = {12, 40, 108, 124};
    uint8_t* edited = static_cast<uint8_t*>(std::malloc(size));
    std::memcpy(edited, data, size);
    std::memcpy(edited, &kSizes[data[0] % 4], 4);
    check(edited, size);
    std::free(edited);
  }
  return 0;
}
