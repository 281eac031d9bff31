// The MemoryBlock members' range rules: refusals at the bounds, cuts, and unknown sizes.
// Blocks are exactly sized heap buffers, so the sanitizer reports any access past them.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "memory/kernels/block.h"
#include "tests/kernels/memory_reference.h"

using Bytes = std::vector<uint8_t>;

// Bytes run 1, 2, 3 and so on, so in these small buffers a value tells which position it came from
// and is never zero. With n = 4 the result is 1, 2, 3, 4.
static Bytes counting(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i + 1);
  return b;
}

TEST(MemoryBlock, FixedWidthRefusalBoundaries) {
  // The whole access must fit: offset 4 with width 4 ends exactly at size 8 and passes, while
  // offset 5 would end at 9. In the INT32_MAX row a 32-bit sum of offset and width would wrap to a
  // negative number and look small enough. A size of zero or less means unknown, which leaves only
  // the sign of the offset to check.
  static const struct { const char* name; int32_t size, offset, width; bool allowed; } kCases[] = {
    { "4 bytes ending at the size",       8, 4, 4, true },
    { "4 bytes one past the size",        8, 5, 4, false },
    { "8 bytes ending at the size",       8, 0, 8, true },
    { "8 bytes one past the size",        8, 1, 8, false },
    { "at the size",                      8, 8, 4, false },
    { "negative offset",                  8, -1, 4, false },
    { "no overflow near the top",         8, INT32_MAX, 4, false },
    { "unknown size checks only offset",  0, 100, 8, true },
    { "unknown size, negative offset",    0, -1, 8, false },
    { "negative size is unknown",        -5, 100, 8, true },
  };
  Bytes mem = counting(8);
  for (const auto& c : kCases) {
    const ByteBlock b{mem.data(), c.size};
    // The pointer is only compared, never read through, because the unknown-size rows use offset
    // 100 while the buffer really holds eight bytes.
    uint8_t* p = fixedWidthAt(b, c.offset, c.width);
    EXPECT_EQ(p != nullptr, c.allowed) << c.name;
    if (p) {
      EXPECT_EQ(p, mem.data() + c.offset) << c.name;
    }
  }
  // A usable size does not make up for a missing address; the null check has to come before any
  // pointer is formed.
  EXPECT_EQ(fixedWidthAt({nullptr, 8}, 0, 4), nullptr) << "no address";
}

TEST(MemoryBlock, AddressAndStringRanges) {
  Bytes mem = counting(8);
  const ByteBlock b{mem.data(), 8}, unknown{mem.data(), 0};
  const uintptr_t base = reinterpret_cast<uintptr_t>(mem.data());
  // Offset 8 is accepted here although fixedWidthAt refuses it for the same block: an address
  // alone reads no bytes, so one past the last byte is still a valid answer. Refusals come back as
  // 0.
  EXPECT_EQ(addressAt(b, 8), base + 8) << "the end itself";
  EXPECT_EQ(addressAt(b, 9), 0u) << "past the end";
  EXPECT_EQ(addressAt(b, -1), 0u) << "negative";
  EXPECT_EQ(addressAt(unknown, 1000), base + 1000) << "unknown size";
  EXPECT_EQ(addressAt({nullptr, 8}, 0), 0u) << "no address";

  // Unlike a fixed-width access, a string that runs too far is shortened, not refused: from offset
  // 2 in 8 bytes, a request for 100 leaves 8 - 2 = 6. The INT32_MAX row needs the count compared
  // with the room left, since adding it to offset 4 would overflow. With an unknown size there is
  // nothing to cut against, so the count of 100 comes back unchanged.
  static const struct { const char* name; ByteBlock block; int32_t offset, numBytes; ByteRange want; }
  kStrings[] = {
    { "cut to the end",               b, 2, 100, {2, 6} },
    { "at the end gives nothing",     b, 8, 1,   {0, 0} },
    { "past the end",                 b, 9, 1,   {0, 0} },
    { "zero bytes",                   b, 0, 0,   {0, 0} },
    { "negative count",               b, 0, -1,  {0, 0} },
    { "negative offset",              b, -1, 2,  {0, 0} },
    { "no overflow in offset + count", b, 4, INT32_MAX, {4, 4} },
    { "unknown size on trust",        unknown, 3, 100, {3, 100} },
  };
  for (const auto& c : kStrings) {
    const ByteRange r = stringRange(c.block, c.offset, c.numBytes);
    EXPECT_EQ(r.count, c.want.count) << c.name;
    // For an empty range only the count is a promise; its offset is left unchecked.
    if (c.want.count) {
      EXPECT_EQ(r.offset, c.want.offset) << c.name;
    }
  }
}

TEST(MemoryBlock, StoreStringCutsAtTheEnd) {
  // A store past the end keeps the part that fits: at offset 4 of a six-byte block only 'a' and
  // 'b' are written. A negative offset drops the whole store; it does not skip the leading
  // characters.
  static const struct { const char* name; int32_t offset, length; Bytes want; } kCases[] = {
    { "inside",                 1, 3, {0xBD, 'a', 'b', 'c', 0xBD, 0xBD} },
    { "cut to the end",         4, 5, {0xBD, 0xBD, 0xBD, 0xBD, 'a', 'b'} },
    { "at the size",            6, 5, Bytes(6, 0xBD) },
    { "negative offset",        -1, 5, Bytes(6, 0xBD) },
    { "empty text",             0, 0, Bytes(6, 0xBD) },
  };
  for (const auto& c : kCases) {
    // The filler 0xBD occurs in none of the letters, so any byte written outside the expected
    // range shows up when the whole buffer is compared.
    Bytes mem(6, 0xBD);
    // The text has five bytes, so no length in the table may exceed 5, or the source itself would
    // be overrun.
    const Bytes text = {'a', 'b', 'c', 'd', 'e'};
    storeString({mem.data(), 6}, c.offset, text.data(), c.length);
    EXPECT_EQ(mem, c.want) << c.name;
  }
}

TEST(MemoryBlock, SwapRangeIsCut) {
  // The count is cut to the block first and then split into units, and a remainder shorter than a
  // unit stays as it was. From offset 1 a count of 100 becomes 7, which holds one 32-bit unit: 2,
  // 3, 4, 5 turns into 5, 4, 3, 2, and 6, 7, 8 are left alone. Five bytes in 16-bit units swap two
  // pairs and keep the fifth byte.
  static const struct { const char* name; int32_t offset, numBytes; SwapUnit unit; Bytes want; } kCases[] = {
    { "whole block",             0, 8,   SwapUnit::whole,  {8, 7, 6, 5, 4, 3, 2, 1} },
    { "cut to the end",          4, 100, SwapUnit::whole,  {1, 2, 3, 4, 8, 7, 6, 5} },
    { "16-bit, odd count",       0, 5,   SwapUnit::bits16, {2, 1, 4, 3, 5, 6, 7, 8} },
    { "32-bit from an odd start", 1, 100, SwapUnit::bits32, {1, 5, 4, 3, 2, 6, 7, 8} },
    { "at the size",             8, 1,   SwapUnit::whole,  {1, 2, 3, 4, 5, 6, 7, 8} },
    { "negative offset",         -1, 4,  SwapUnit::whole,  {1, 2, 3, 4, 5, 6, 7, 8} },
    { "zero count",              0, 0,   SwapUnit::whole,  {1, 2, 3, 4, 5, 6, 7, 8} },
  };
  for (const auto& c : kCases) {
    Bytes mem = counting(8);
    swapRange({mem.data(), 8}, c.offset, c.numBytes, c.unit);
    EXPECT_EQ(mem, c.want) << c.name;
  }
}

TEST(MemoryBlock, RangesDifferWhereTheyLeaveTheirBlocks) {
  // The second buffer holds the first one shifted up by one place, so a from offset 0 matches b
  // from offset 1 for five bytes.
  Bytes a = {1, 2, 3, 4, 5, 6}, b = {9, 1, 2, 3, 4, 5};
  const ByteBlock A{a.data(), 6}, B{b.data(), 6}, unknownB{b.data(), 0};
  // Being cut short counts as a difference even if all bytes that can be compared are equal: six
  // bytes from b's offset 1 leave only five, and those five match, yet the answer is true. A count
  // of zero or less is settled as equal.
  static const struct { const char* name; int32_t aOfs, n, bOfs; bool differ; } kCases[] = {
    { "equal ranges",                       0, 5, 1, false },
    { "differ in the last byte",            0, 6, 0, true },
    { "zero bytes never differ",            0, 0, 0, false },
    { "negative count compares nothing",    0, -3, 0, false },
    { "equal up to an end, then cut short", 0, 6, 1, true },
    { "negative offset",                    -1, 2, 0, true },
  };
  for (const auto& c : kCases) EXPECT_EQ(rangesDiffer(A, c.aOfs, c.n, B, c.bOfs), c.differ) << c.name;
  // With no size to cut against, the count must fit the real buffer: offset 1 plus 5 bytes ends
  // exactly at its six.
  EXPECT_FALSE(rangesDiffer(A, 0, 5, unknownB, 1)) << "unknown size taken on trust";
  EXPECT_TRUE(rangesDiffer(A, 0, 1, {nullptr, 0}, 0)) << "nil block differs";
  EXPECT_FALSE(rangesDiffer(A, 2, 3, A, 2)) << "a range equals itself";
}

TEST(MemoryBlock, CopyRangeOverlapsAndCuts) {
  // Source and destination are the same block, so the copy must act as if the source were read
  // completely first. Moving 4 bytes from 0 to 2 gives 1, 2, 1, 2, 3, 4; a plain forward loop
  // would reread its own output and give 1, 2, 1, 2, 1, 2. A negative offset on either side
  // cancels the copy.
  static const struct { const char* name; int32_t srcOfs, n, dstOfs; Bytes want; } kSame[] = {
    { "overlap upwards",        0, 4, 2,  {1, 2, 1, 2, 3, 4} },
    { "overlap downwards",      2, 4, 0,  {3, 4, 5, 6, 5, 6} },
    { "cut by the destination", 0, 6, 4,  {1, 2, 3, 4, 1, 2} },
    { "cut by the source",      4, 6, 0,  {5, 6, 3, 4, 5, 6} },
    { "negative count",         0, -1, 2, {1, 2, 3, 4, 5, 6} },
    { "negative source",        -1, 2, 2, {1, 2, 3, 4, 5, 6} },
    { "negative destination",   0, 2, -1, {1, 2, 3, 4, 5, 6} },
    { "destination at the end", 0, 2, 6,  {1, 2, 3, 4, 5, 6} },
  };
  for (const auto& c : kSame) {
    Bytes mem = counting(6);
    const ByteBlock b{mem.data(), 6};
    copyRange(b, c.srcOfs, c.n, b, c.dstOfs);
    EXPECT_EQ(mem, c.want) << c.name;
  }
  Bytes src = counting(4), dst(3, 0xBD);
  // Offset 1 leaves three source bytes and the destination has room for three, so the requested 10
  // becomes 3.
  copyRange({src.data(), 4}, 1, 10, {dst.data(), 3}, 0);
  EXPECT_EQ(dst, (Bytes{2, 3, 4})) << "cut to the smaller block";
  copyRange({src.data(), 4}, 0, 2, {nullptr, 0}, 0);  // nil destination: nothing to see, no crash
}

TEST(MemoryBlock, FillRange) {
  // A count of zero or less means "up to the end of the block", not "nothing": -4 from offset 2
  // fills the last three of five bytes. Callers with a computed count must therefore handle zero
  // themselves if they want no write.
  static const struct { const char* name; int32_t offset, count; Bytes want; } kCases[] = {
    { "inside",                    1, 2,  {0xBD, 7, 7, 0xBD, 0xBD} },
    { "count 0 is the whole size", 0, 0,  {7, 7, 7, 7, 7} },
    { "negative count from offset", 2, -4, {0xBD, 0xBD, 7, 7, 7} },
    { "cut to the end",            3, 10, {0xBD, 0xBD, 0xBD, 7, 7} },
    { "at the size",               5, 1,  Bytes(5, 0xBD) },
    { "negative offset",           -1, 2, Bytes(5, 0xBD) },
  };
  for (const auto& c : kCases) {
    Bytes mem(5, 0xBD);
    fillRange({mem.data(), 5}, c.offset, c.count, 7);
    EXPECT_EQ(mem, c.want) << c.name;
  }
  Bytes mem(5, 0xBD);
  // Count 0 takes its length from the block size, and here there is none to take.
  fillRange({mem.data(), 0}, 0, 0, 7);
  EXPECT_EQ(mem, Bytes(5, 0xBD)) << "count 0 on an unknown size fills nothing";
  // An explicit count is used as given, so it has to stay within the five bytes that really exist.
  fillRange({mem.data(), 0}, 1, 2, 7);
  EXPECT_EQ(mem, (Bytes{0xBD, 7, 7, 0xBD, 0xBD})) << "unknown size, count on trust";
}

TEST(MemoryBlock, CopyNthGathersRecords) {
  Bytes src = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC};
  // Source offsets move by step while records are packed back to back in the destination. Going
  // backwards from 10 by -4 reads offsets 10, 6 and 2, then stops before -2, leaving the fourth
  // byte as filler. Copying ends at the first record that does not fit completely in both blocks:
  // two-byte records at source offsets 2 and 7 fit into 12 bytes, the next at 12 does not.
  static const struct { const char* name; int32_t dstSize, srcOfs, dstOfs, byteCount, step, steps; Bytes want; }
  kCases[] = {
    { "one byte of every four",          3, 0, 0, 1, 4, 3,  {0x11, 0x55, 0x99} },
    { "two-byte records",                4, 1, 0, 2, 6, 2,  {0x22, 0x33, 0x88, 0x99} },
    { "stops at the destination end",    2, 0, 0, 1, 4, 3,  {0x11, 0x55} },
    { "stops at the source end",         4, 2, 0, 2, 5, 9,  {0x33, 0x44, 0x88, 0x99} },
    { "backwards steps stop before 0",   4, 10, 0, 1, -4, 9, {0xBB, 0x77, 0x33, 0xBD} },
    { "step 0 repeats a record",         3, 5, 0, 1, 0, 3,  {0x66, 0x66, 0x66} },
    { "zero records",                    3, 0, 0, 1, 4, 0,  {0xBD, 0xBD, 0xBD} },
    { "negative byte count",             3, 0, 0, -1, 4, 3, {0xBD, 0xBD, 0xBD} },
    { "partial record is not copied",    3, 0, 0, 2, 4, 3,  {0x11, 0x22, 0xBD} },
  };
  for (const auto& c : kCases) {
    Bytes dst(size_t(c.dstSize), 0xBD);
    copyNthRecords({dst.data(), c.dstSize}, {src.data(), 12}, c.srcOfs, c.dstOfs, c.byteCount, c.step, c.steps);
    EXPECT_EQ(dst, c.want) << c.name;
  }
  Bytes dst(3, 0xBD);
  copyNthRecords({dst.data(), 3}, {nullptr, 0}, 0, 0, 1, 1, 3);
  EXPECT_EQ(dst, Bytes(3, 0xBD)) << "nil source";
}

// The closed-form record count against a record-by-record check, including in-place gathers.
TEST(MemoryBlock, CopyNthMatchesPlainLoop) {
  // The fixed seed gives the same rounds on each run, so a reported round number can be
  // reproduced.
  std::mt19937 rng(5);
  for (int round = 0; round < 20000; ++round) {
    const int32_t srcSize = 1 + int32_t(rng() % 40), dstSize = 1 + int32_t(rng() % 40);
    // Offsets run from -2 to 42 against sizes of 1 to 40, and the byte and record counts start at
    // -1, so refusals and cuts turn up along with ordinary copies.
    const int32_t srcOfs = int32_t(rng() % 45) - 2, dstOfs = int32_t(rng() % 45) - 2;
    const int32_t byteCount = int32_t(rng() % 6) - 1, step = int32_t(rng() % 17) - 8;
    const int32_t steps = int32_t(rng() % 12) - 1;
    const bool inPlace = rng() % 4 == 0;
    Bytes src(static_cast<size_t>(srcSize)), dst(static_cast<size_t>(inPlace ? srcSize : dstSize));
    for (auto& x : src) x = uint8_t(rng());
    for (auto& x : dst) x = uint8_t(rng());
    // The expected buffer is taken before either copy runs, so both start from identical
    // destination bytes.
    Bytes want = dst;
    if (inPlace) {
      // In place, the reference reads and writes the same buffer, so a later record can pick up
      // bytes written by an earlier one. The kernel must reproduce that record order, not just
      // handle overlap within one record.
      referenceCopyNth(want.data(), srcSize, want.data(), srcSize, srcOfs, dstOfs, byteCount, step, steps);
      const ByteBlock d{dst.data(), srcSize};
      copyNthRecords(d, d, srcOfs, dstOfs, byteCount, step, steps);
    } else {
      referenceCopyNth(want.data(), dstSize, src.data(), srcSize, srcOfs, dstOfs, byteCount, step, steps);
      copyNthRecords({dst.data(), dstSize}, {src.data(), srcSize}, srcOfs, dstOfs, byteCount, step, steps);
    }
    ASSERT_EQ(dst, want) << "round " << round;
  }
}

TEST(MemoryBlock, NewBlockRanges) {
  Bytes mem = counting(8);
  const ByteBlock b{mem.data(), 8}, unknown{mem.data(), 0};
  // These ranges never trust a count on an unknown size: midRange(unknown, 0, 4) is empty, whereas
  // stringRange would return the count. Oversized requests are cut, so the last 100 of 8 bytes are
  // {0, 8}, and a length of 100 from offset 6 becomes 2.
  static const struct { const char* name; ByteRange got, want; } kCases[] = {
    { "left",                          leftRange(b, 3),       {0, 3} },
    { "left cut to the size",          leftRange(b, 100),     {0, 8} },
    { "left of zero",                  leftRange(b, 0),       {0, 0} },
    { "left of an unknown size",       leftRange(unknown, 3), {0, 0} },
    { "right",                         rightRange(b, 3),      {5, 3} },
    { "right cut to the size",         rightRange(b, 100),    {0, 8} },
    { "right of negative",             rightRange(b, -1),     {0, 0} },
    { "right of an unknown size",      rightRange(unknown, 3), {0, 0} },
    { "mid to the end",                midRange(b, 5),        {5, 3} },
    { "mid at the size",               midRange(b, 8),        {0, 0} },
    { "mid negative",                  midRange(b, -1),       {0, 0} },
    { "mid of an unknown size",        midRange(unknown, 1),  {0, 0} },
    { "mid with length",               midRange(b, 2, 3),     {2, 3} },
    { "mid length cut",                midRange(b, 6, 100),   {6, 2} },
    { "mid length zero",               midRange(b, 2, 0),     {0, 0} },
    { "mid length at the size",        midRange(b, 8, 1),     {0, 0} },
    { "mid length, unknown size",      midRange(unknown, 0, 4), {0, 0} },
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.got.count, c.want.count) << c.name;
    if (c.want.count) {
      EXPECT_EQ(c.got.offset, c.want.offset) << c.name;
    }
  }
  // A negative count stands for unknown and adds nothing, so 3 and -1 give 3 and 0. If the sum
  // exceeds what an int32_t size can hold, as INT32_MAX + 1 does, both counts become 0; neither
  // part is shortened to fit.
  static const struct { const char* name; int32_t a, b, first, second; } kAppend[] = {
    { "both",                 5, 3, 5, 3 },
    { "empty and three",      0, 3, 0, 3 },
    { "three and unknown",    3, -1, 3, 0 },
    { "neither",              0, 0, 0, 0 },
    { "sum too large for a block", INT32_MAX, 1, 0, 0 },
  };
  for (const auto& c : kAppend) {
    const AppendCounts r = appendCounts(c.a, c.b);
    EXPECT_EQ(r.first, c.first) << c.name;
    EXPECT_EQ(r.second, c.second) << c.name;
  }
}
