// Reading packed DIB headers, and device bitmaps made from packed DIBs.
#include "picture/dibutil.h"
#include <cstring>

namespace {
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;

template <typename T> T field(const void* header, size_t offset) {
  T v;
  std::memcpy(&v, static_cast<const uint8_t*>(header) + offset, sizeof v);
  return v;
}

uint32_t headerSize(const void* header) { return field<uint32_t>(header, 0); }

// The larger headers (40 bytes and the later 108- and 124-byte ones) share the first 40
// bytes' layout; only the 12-byte core header is laid out differently.
bool isInfoHeader(const void* header) { return headerSize(header) >= kInfoHeaderSize; }

uint16_t bitCount(const void* header) {
  return isInfoHeader(header) ? field<uint16_t>(header, 14) : field<uint16_t>(header, 10);
}

// An exact 40-byte header with bit-field compression keeps its three colour masks between
// the header and the pixels; the later headers hold them inside.
uint32_t maskBytes(const void* header) {
  return headerSize(header) == kInfoHeaderSize && field<uint32_t>(header, 16) == BI_BITFIELDS ? 12 : 0;
}

// True when the block holds the whole DIB its header describes, so nothing made from it can
// read past the block whatever the header claims.
bool holdsPackedDib(const void* header, SIZE_T blockSize) {
  if (blockSize < 4) return false;
  uint32_t size = headerSize(header);
  int64_t width, height;
  uint32_t compression = BI_RGB, imageSize = 0;
  if (size == kCoreHeaderSize && blockSize >= kCoreHeaderSize) {
    width = field<uint16_t>(header, 4);
    height = field<uint16_t>(header, 6);
  } else if (size >= kInfoHeaderSize && size <= blockSize) {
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
  if (compression == BI_RGB || compression == BI_BITFIELDS) {
    uint16_t bits = bitCount(header);
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    rows = static_cast<uint64_t>((width * bits + 31) / 32 * 4) * static_cast<uint64_t>(height);
  } else {
    if (imageSize == 0) return false;  // run-length and other coded rows: only their stated size
    rows = imageSize;
  }
  uint64_t pixels = static_cast<uint64_t>(size) + PackedDibColorTableSize(header) + maskBytes(header);
  return pixels + rows <= blockSize;
}
}  // namespace

uint32_t PackedDibColorCount(const void* header) {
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

uint32_t PackedDibColorTableSize(const void* header) {
  // Kept in 32 bits: cut to 16 the size of a large table would put the pixels inside it.
  uint64_t size = static_cast<uint64_t>(PackedDibColorCount(header)) * (isInfoHeader(header) ? 4 : 3);
  return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
}

const uint8_t* PackedDibPixels(const void* header) {
  return static_cast<const uint8_t*>(header) + headerSize(header) + PackedDibColorTableSize(header) +
         maskBytes(header);
}

HBITMAP BitmapFromPackedDib(HGLOBAL dib, HPALETTE palette) {
  if (!dib) return nullptr;
  const void* header = GlobalLock(dib);
  if (!header) return nullptr;
  HBITMAP bitmap = nullptr;
  if (holdsPackedDib(header, GlobalSize(dib))) {
    if (HDC dc = GetDC(nullptr)) {
      HPALETTE old = palette ? SelectPalette(dc, palette, FALSE) : nullptr;
      RealizePalette(dc);
      bitmap = CreateDIBitmap(dc, static_cast<const BITMAPINFOHEADER*>(header), CBM_INIT, PackedDibPixels(header),
                              static_cast<const BITMAPINFO*>(header), DIB_RGB_COLORS);
      if (old) SelectPalette(dc, old, FALSE);
      ReleaseDC(nullptr, dc);
    }
  }
  GlobalUnlock(dib);
  return bitmap;
}
