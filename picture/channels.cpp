// Colour statistics and channel export: CountColorZKR, CountColorsZKR, TransformColorsZKR and
// the copies of the pixels into memory blocks.
#include "frame/owners.h"
#include "picture/filters.h"
#include "picture/kernels/channels.h"
#include "picture/kernels/tone.h"
#include "picture/members.h"
#include "picture/pixel_access.h"
#include "picture/workers.h"

#include <cstring>

namespace {

constexpr int kHistogramBytes = 1024;
constexpr int kTableBytes = 256;

// A block's memory when the host says it holds at least `bytes` bytes; a block whose size the
// host does not know (0) is never written.
uint8_t* blockBytes(REALmemoryBlock block, int64_t bytes) {
  if (!block) return nullptr;
  const int64_t size = memoryBlockGetSize(block);
  if (size <= 0 || bytes > size) return nullptr;
  return static_cast<uint8_t*>(memoryBlockGetPtr(block));
}

// Every export: the destination checked for room before the first byte is written.
template <typename Write>
HostBoolean exportPixels(REALpicture p, REALmemoryBlock destination, int32_t offset, Write write) {
  if (!p || !destination || offset < 0) return 0;
  PixelSource src(p);
  if (!src) return 0;
  return write(src) ? 1 : 0;
}

}  // namespace

int32_t CountColorZKR(REALpicture p, uint32_t col) {
  PixelSource src(p);
  if (!src) return -1;
  return static_cast<int32_t>(countColor(src.pixels(), col));
}

void CountColorsZKR(REALpicture p, REALmemoryBlock* red, REALmemoryBlock* blue, REALmemoryBlock* green,
                    int32_t* count) {
  if (!red || !blue || !green || !count) return;
  for (REALmemoryBlock* v : {red, blue, green}) unlockAndClear(*v);
  *count = -1;
  PixelSource src(p);
  if (!src) return;
  // Made and stored one by one: on failure the blocks made so far stay in their variables.
  REALmemoryBlock* variables[3] = {red, blue, green};
  uint8_t* bytes[3];
  for (int i = 0; i < 3; ++i) {
    *variables[i] = newMemoryBlock(kHistogramBytes);
    bytes[i] = blockBytes(*variables[i], kHistogramBytes);
    if (!bytes[i]) return;
  }
  ChannelHistograms scratch;
  uint32_t counts[3][256];  // blue, green, red
  const BandRunner workers = pictureWorkers();
  countColors(src.pixels(), &scratch, counts, &workers);
  std::memcpy(bytes[0], counts[2], kHistogramBytes);
  std::memcpy(bytes[1], counts[0], kHistogramBytes);
  std::memcpy(bytes[2], counts[1], kHistogramBytes);
  *count = src.width() * src.height();
}

REALpicture TransformColorsZKR(REALpicture p, REALmemoryBlock red, REALmemoryBlock blue, REALmemoryBlock green) {
  const uint8_t* r = blockBytes(red, kTableBytes);
  const uint8_t* b = blockBytes(blue, kTableBytes);
  const uint8_t* g = blockBytes(green, kTableBytes);
  if (!r || !g || !b) return nullptr;
  ToneTables tables;
  std::memcpy(tables.red, r, kTableBytes);
  std::memcpy(tables.green, g, kTableBytes);
  std::memcpy(tables.blue, b, kTableBytes);
  PixelSource src(p);
  if (!src) return nullptr;
  PixelTarget dst(src.width(), src.height());
  if (!dst) return nullptr;
  const BandRunner workers = pictureWorkers();
  transformColors(dst.pixels(), src.pixels(), tables, &workers);
  return dst.finish();
}

HostBoolean CopyRGBtoMemoryblock(REALpicture p, REALmemoryBlock destination, int32_t offset) {
  return exportPixels(p, destination, offset, [&](const PixelSource& src) {
    uint8_t* to = blockBytes(destination, offset + 3 * int64_t(src.width()) * src.height());
    if (!to) return false;
    exportRGB(to + offset, src.pixels());
    return true;
  });
}

HostBoolean CopyARGBtoMemoryblock(REALpicture p, REALmemoryBlock destination, int32_t offset,
                                  uint32_t LittleEndian, int32_t AlphaValue) {
  return exportPixels(p, destination, offset, [&](const PixelSource& src) {
    uint8_t* to = blockBytes(destination, offset + 4 * int64_t(src.width()) * src.height());
    if (!to) return false;
    exportARGB(to + offset, src.pixels(), hostBool(LittleEndian), AlphaValue);
    return true;
  });
}

namespace {
// One channel, PixelByteSize apart: every byte it would touch must lie inside the block,
// also when the spacing is 0 or runs backwards from the offset.
HostBoolean exportChannelOf(REALpicture p, REALmemoryBlock destination, int32_t offset, int32_t step,
                            int channel) {
  return exportPixels(p, destination, offset, [&](const PixelSource& src) {
    const int64_t last = int64_t(step) * (int64_t(src.width()) * src.height() - 1);
    if (offset + last < 0) return false;
    uint8_t* to = blockBytes(destination, offset + (last > 0 ? last : 0) + 1);
    if (!to) return false;
    exportChannel(to + offset, src.pixels(), channel, step);
    return true;
  });
}
}  // namespace

HostBoolean CopyRtoMemoryblock(REALpicture p, REALmemoryBlock destination, int32_t offset, int32_t PixelByteSize) {
  return exportChannelOf(p, destination, offset, PixelByteSize, 2);
}
HostBoolean CopyGtoMemoryblock(REALpicture p, REALmemoryBlock destination, int32_t offset, int32_t PixelByteSize) {
  return exportChannelOf(p, destination, offset, PixelByteSize, 1);
}
HostBoolean CopyBtoMemoryblock(REALpicture p, REALmemoryBlock destination, int32_t offset, int32_t PixelByteSize) {
  return exportChannelOf(p, destination, offset, PixelByteSize, 0);
}
