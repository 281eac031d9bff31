// Packed DIB headers read field by field.
#include "picture/kernels/dib_header.h"
#include <cstring>

namespace {
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kUncompressed = 0;  // BI_RGB
constexpr uint32_t kBitFields = 3;     // BI_BITFIELDS

template <typename T> T field(const uint8_t* header, size_t offset) {
  T v;
  std::memcpy(&v, header + offset, sizeof v);
  return v;
}

uint32_t headerSize(const uint8_t* header) { return field<uint32_t>(header, 0); }

// The larger headers (40 bytes and the later 108- and 124-byte ones) share the first 40
// bytes' layout; only the 12-byte core header is laid out differently.
bool isInfoHeader(const uint8_t* header) { return headerSize(header) >= kInfoHeaderSize; }

uint16_t bitCount(const uint8_t* header) {
  return isInfoHeader(header) ? field<uint16_t>(header, 14) : field<uint16_t>(header, 10);
}

// The later headers hold their masks inside.
uint32_t maskBytes(const uint8_t* header) {
  return headerSize(header) == kInfoHeaderSize && field<uint32_t>(header, 16) == kBitFields ? 12 : 0;
}
}  // namespace

uint32_t dibColorCount(const uint8_t* header) {
  if (isInfoHeader(header)) {
    uint32_t used = field<uint32_t>(header, 32);
    if (used) return used;
  }
  switch (bitCount(header)) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
  }
}

uint32_t dibColorTableSize(const uint8_t* header) {
  // Kept whole: cut to 16 bits the size of a large table would put the pixels inside it.
  uint64_t size = static_cast<uint64_t>(dibColorCount(header)) * (isInfoHeader(header) ? 4 : 3);
  return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
}

uint64_t dibPixelsOffset(const uint8_t* header) {
  return static_cast<uint64_t>(headerSize(header)) + dibColorTableSize(header) + maskBytes(header);
}

bool dibHoldsImage(const uint8_t* header, uint64_t size) {
  if (size < 4) return false;
  const uint32_t hs = headerSize(header);
  int64_t width, height;
  uint32_t compression = kUncompressed, imageSize = 0;
  if (hs == kCoreHeaderSize && size >= kCoreHeaderSize) {
    width = field<uint16_t>(header, 4);
    height = field<uint16_t>(header, 6);
  } else if (hs >= kInfoHeaderSize && hs <= size) {
    width = field<int32_t>(header, 4);
    height = field<int32_t>(header, 8);
    compression = field<uint32_t>(header, 16);
    imageSize = field<uint32_t>(header, 20);
  } else {
    return false;
  }
  if (height < 0) height = -height;
  if (width <= 0 || height == 0) return false;
  uint64_t rows;
  if (compression == kUncompressed || compression == kBitFields) {
    const uint16_t bits = bitCount(header);
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    rows = static_cast<uint64_t>((width * bits + 31) / 32 * 4) * static_cast<uint64_t>(height);
  } else {
    if (imageSize == 0) return false;  // run-length and other coded rows: only their stated size
    rows = imageSize;
  }
  const uint64_t offset = dibPixelsOffset(header);
  return offset <= size && rows <= size - offset;
}
