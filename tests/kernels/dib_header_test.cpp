// Packed DIB headers: what the block must hold, read from blocks of exactly that size so the
// sanitizer sees any read past them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "picture/kernels/dib_header.h"

namespace {

// Builds small packed bitmap headers in memory and asks dibHoldsImage whether a block of a given
// length can hold the image they describe. An Info gives the fields, block lays them out at their
// byte offsets, and holds passes on a buffer of exactly the tested length. Core headers, with
// their narrower fields, are written by hand in their own test.
struct Info {
  uint32_t size = 40;
  int32_t  width = 5, height = 3;
  uint16_t bits = 24;
  uint32_t compression = 0, imageSize = 0, colorsUsed = 0;
};

// The header, then zeros up to the block size asked.
std::vector<uint8_t> block(const Info& i, size_t size) {
  // Everything beyond the fields written stays zero, including the colour table, the pixels and
  // the rest of a header longer than 40 bytes.
  std::vector<uint8_t> b(size, 0);
  uint8_t h[40] = {};
  uint16_t planes = 1;
  std::memcpy(h, &i.size, 4);
  std::memcpy(h + 4, &i.width, 4);
  std::memcpy(h + 8, &i.height, 4);
  std::memcpy(h + 12, &planes, 2);
  std::memcpy(h + 14, &i.bits, 2);
  std::memcpy(h + 16, &i.compression, 4);
  std::memcpy(h + 20, &i.imageSize, 4);
  std::memcpy(h + 32, &i.colorsUsed, 4);
  // A block shorter than 40 bytes gets a cut-off header, so the copy stays inside the vector.
  std::memcpy(b.data(), h, size < 40 ? size : 40);
  return b;
}

bool holds(const Info& i, size_t size) {
  std::vector<uint8_t> b = block(i, size);
  return dibHoldsImage(b.data(), b.size());
}

TEST(DibHeader, TheExactSizeHoldsAndOneByteLessDoesNot) {
  // Sizes are written as header + table + rows, with rows padded to 4 bytes: 33 pixels of 1 bit
  // take 5 bytes, padded to 8. Coded rows count by their stated size, 77, whatever the height.
  static const struct { const char* name; Info info; size_t size; } kCases[] = {
    {"24 bits, rows padded to 16 bytes", {40, 5, 3, 24}, 40 + 16 * 3},
    {"32 bits", {40, 5, 3, 32}, 40 + 20 * 3},
    {"8 bits with 256 colours", {40, 5, 3, 8}, 40 + 1024 + 8 * 3},
    {"8 bits with 3 colours used", {40, 5, 3, 8, 0, 0, 3}, 40 + 12 + 8 * 3},
    {"1 bit", {40, 33, 2, 1}, 40 + 8 + 8 * 2},
    {"4 bits", {40, 9, 1, 4}, 40 + 64 + 8},
    {"16 bits", {40, 3, 2, 16}, 40 + 8 * 2},
    {"top-down", {40, 5, -3, 24}, 40 + 16 * 3},
    {"bit fields keep three masks after the header", {40, 2, 2, 32, 3}, 40 + 12 + 8 * 2},
    {"a 124-byte header keeps them inside", {124, 2, 2, 32, 3}, 124 + 8 * 2},
    {"coded rows of a stated size", {40, 100, 100, 8, 1, 77}, 40 + 1024 + 77},
  };
  for (const auto& c : kCases) {
    EXPECT_TRUE(holds(c.info, c.size)) << c.name;
    EXPECT_FALSE(holds(c.info, c.size - 1)) << c.name;
  }
}

TEST(DibHeader, CoreHeaders) {
  // width 5 and height 3 as 16-bit fields, 8 bits: 12 + 768 + 8 * 3 bytes.
  std::vector<uint8_t> b(12 + 768 + 24, 0);
  uint32_t size = 12;
  uint16_t w = 5, h = 3, planes = 1, bits = 8;
  std::memcpy(&b[0], &size, 4);
  std::memcpy(&b[4], &w, 2);
  std::memcpy(&b[6], &h, 2);
  std::memcpy(&b[8], &planes, 2);
  std::memcpy(&b[10], &bits, 2);
  EXPECT_EQ(dibColorCount(b.data()), 256u);
  // Colours after a core header take 3 bytes, not 4, so 256 * 3 = 768 and the pixels start at 12 +
  // 768 = 780.
  EXPECT_EQ(dibColorTableSize(b.data()), 768u);
  EXPECT_EQ(dibPixelsOffset(b.data()), 780u);
  EXPECT_TRUE(dibHoldsImage(b.data(), b.size()));
  EXPECT_FALSE(dibHoldsImage(b.data(), b.size() - 1));
  // One byte less than the core header itself.
  std::vector<uint8_t> shortCore(b.begin(), b.begin() + 11);
  EXPECT_FALSE(dibHoldsImage(shortCore.data(), shortCore.size()));
}

TEST(DibHeader, HeadersThatDescribeNoImage) {
  static const struct { const char* name; Info info; } kCases[] = {
    {"header size 0", {0}},
    {"header size 20", {20}},
    {"header size 39", {39}},
    {"header larger than the block", {5000}},
    {"width 0", {40, 0, 3, 24}},
    {"negative width", {40, -5, 3, 24}},
    {"height 0", {40, 5, 0, 24}},
    {"bit count 0", {40, 5, 3, 0}},
    {"bit count 7", {40, 5, 3, 7}},
    {"coded rows without a size", {40, 5, 3, 8, 1, 0}},
    {"a colour table of 2^30 entries", {40, 5, 3, 24, 0, 0, 1u << 30}},
    {"a colour table past 32 bits", {40, 5, 3, 24, 0, 0, 0xFFFFFFFFu}},
    {"rows past 32 bits", {40, 0x7FFFFFFF, 0x7FFFFFFF, 32}},
    {"the most negative height", {40, 5, INT32_MIN, 24}},
  };
  // The 4096-byte block has room for the ordinary images in the list, so those are refused for
  // their fields. A table of 2^30 entries takes 2^32 bytes, which would wrap to 0 in 32 bits and
  // seem to fit.
  for (const auto& c : kCases) EXPECT_FALSE(holds(c.info, 4096)) << c.name;
  // Even the 4-byte size field is incomplete here, so the length must be checked before it is
  // read.
  uint8_t three[3] = {40, 0, 0};
  EXPECT_FALSE(dibHoldsImage(three, 3));
}

}  // namespace
