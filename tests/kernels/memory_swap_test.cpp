// Byte-order reversal of whole ranges and of 16- and 32-bit units, against plain loops.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "memory/kernels/endian.h"
#include "memory/kernels/swap.h"

using Bytes = std::vector<uint8_t>;

// Checks in-place byte reversal, over a whole range or within 2- and 4-byte units, and the loads
// and stores in both byte orders. Short hand-written cases fix the meaning, then random buffers
// are compared with referenceSwap, which works on its own copy. Its unit 0 reverses the range as
// one piece; otherwise bytes at the end that do not fill a unit stay as they are.
static Bytes referenceSwap(Bytes b, size_t from, size_t n, size_t unit) {
  if (unit == 0) {
    std::reverse(b.begin() + from, b.begin() + from + n);
  } else {
    for (size_t u = 0; u + unit <= n; u += unit)
      std::reverse(b.begin() + from + u, b.begin() + from + u + unit);
  }
  return b;
}

TEST(MemorySwap, EightByteBlock) {
  // Lengths under 8 also show that bytes past the length stay: with 5, the pairs 1 2 and 3 4 swap,
  // 5 has no partner, and 6 to 8 lie outside.
  static const struct { const char* name; void (*swap)(uint8_t*, size_t); size_t n; Bytes want; }
  kCases[] = {
    { "whole range reversed",      reverseBytes, 8, {8, 7, 6, 5, 4, 3, 2, 1} },
    { "16-bit units, odd byte stays", swapBytes16, 5, {2, 1, 4, 3, 5, 6, 7, 8} },
    { "32-bit units",              swapBytes32,  8, {4, 3, 2, 1, 8, 7, 6, 5} },
    { "32-bit units, three stay",  swapBytes32,  7, {4, 3, 2, 1, 5, 6, 7, 8} },
    { "one byte reversed is itself", reverseBytes, 1, {1, 2, 3, 4, 5, 6, 7, 8} },
  };
  for (const auto& c : kCases) {
    Bytes b = {1, 2, 3, 4, 5, 6, 7, 8};
    c.swap(b.data(), c.n);
    EXPECT_EQ(b, c.want) << c.name;
  }
}

// Every length around the vector widths, at unaligned starts, inside guard bytes.
TEST(MemorySwap, VectorPathsMatchPlainLoops) {
  std::mt19937 rng(3);
  const struct { void (*swap)(uint8_t*, size_t); size_t unit; } kinds[] = {
    { reverseBytes, 0 }, { swapBytes16, 2 }, { swapBytes32, 4 },
  };
  for (const auto& k : kinds) {
    for (size_t n = 0; n < 200; ++n) {
      for (size_t from = 0; from < 4; ++from) {
        // The bytes before from and the 3 after the range are random too and take part in the
        // comparison, so a write outside the range shows as a difference.
        Bytes b(from + n + 3);
        for (auto& x : b) x = uint8_t(rng());
        const Bytes want = referenceSwap(b, from, n, k.unit);
        k.swap(b.data() + from, n);
        ASSERT_EQ(b, want) << "unit " << k.unit << " length " << n << " from " << from;
      }
    }
  }
}

TEST(MemoryEndian, LoadsAndStoresBothOrders) {
  const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(loadUInt32(bytes, true), 0x04030201u);
  EXPECT_EQ(loadUInt32(bytes, false), 0x01020304u);
  EXPECT_EQ(loadUInt64(bytes, true), 0x0807060504030201u);
  EXPECT_EQ(loadUInt64(bytes, false), 0x0102030405060708u);

  uint8_t out[10];
  std::fill(out, out + 10, 0xBD);
  storeUInt64(out + 1, uint64_t(-5), false);
  // -5 is 0xFFFFFFFFFFFFFFFB in 64 bits, so with the high byte first the FB comes last.
  EXPECT_EQ(Bytes(out, out + 10), (Bytes{0xBD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFB, 0xBD}));
  storeUInt32(out + 1, 0x04030201u, true);
  // The sixth byte is still 0xFF from the 64-bit store above, which shows that the 32-bit store
  // stops after four bytes. These checks depend on the order of the stores.
  EXPECT_EQ(Bytes(out, out + 6), (Bytes{0xBD, 1, 2, 3, 4, 0xFF}));
  storeUInt32(out + 1, 0x04030201u, false);
  EXPECT_EQ(Bytes(out, out + 6), (Bytes{0xBD, 4, 3, 2, 1, 0xFF}));
  storeUInt64(out + 1, 0x0807060504030201u, true);
  EXPECT_EQ(Bytes(out, out + 10), (Bytes{0xBD, 1, 2, 3, 4, 5, 6, 7, 8, 0xBD}));
}
