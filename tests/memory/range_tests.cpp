// Ranges through the MemoryBlock extension: swapping, comparing, copying, filling, gathering,
// searching, and the members that do nothing on this platform.
#include "tests/memory/bytefold_fixture.h"

namespace bytefold_tests {
namespace {

TEST_F(Bytefold, SwapsReverseRangesAndUnits) {
  // The range is first cut to the block, then split into whole units, and a remainder stays as it
  // is. From offset 1, a count of 100 becomes 7: the one whole 32-bit unit 2, 3, 4, 5 turns into
  // 5, 4, 3, 2, while 6, 7, 8 are too few for another. Counts of 0 or less and offsets outside the
  // block change nothing.
  static const struct { const char* name; const char* decl; int offset, numBytes; Bytes want; } kCases[] = {
    { "whole range",                 kSwap,   0, 8,   {8, 7, 6, 5, 4, 3, 2, 1} },
    { "16-bit units, odd byte stays", kSwap16, 0, 5,  {2, 1, 4, 3, 5, 6, 7, 8} },
    { "32-bit units",                kSwap32, 0, 8,   {4, 3, 2, 1, 8, 7, 6, 5} },
    { "32-bit units from an odd offset, cut", kSwap32, 1, 100, {1, 5, 4, 3, 2, 6, 7, 8} },
    { "range cut to the end",        kSwap,   5, 100, {1, 2, 3, 4, 5, 8, 7, 6} },
    { "at the size",                 kSwap,   8, 1,   counting(8) },
    { "negative offset",             kSwap16, -1, 4,  counting(8) },
    { "no bytes",                    kSwap32, 0, 0,   counting(8) },
    { "negative count",              kSwap,   0, -8,  counting(8) },
  };
  for (const auto& c : kCases) {
    // Swapping works in place, so each row needs a fresh block.
    Owned b(block(counting(8)));
    call(c.decl, b, {c.offset, c.numBytes});
    EXPECT_EQ(bytesOf(b), c.want) << c.name;
  }
}

// True means the ranges differ.
TEST_F(Bytefold, BytesEqualIsTrueWhenRangesDiffer) {
  Owned a(block({1, 2, 3, 4, 5, 6}));
  // b holds the first five bytes of a, moved up by one behind a 9. Offset 0 in a therefore matches
  // offset 1 in b for five bytes.
  Owned b(block({9, 1, 2, 3, 4, 5}));
  // A range that does not fit is not cut here but counts as different: six bytes from offset 1
  // would need seven in b, which has six. A count of 0 or less gives false whatever the bytes are.
  static const struct { const char* name; int srcOfs, numBytes, destOfs; bool differ; } kCases[] = {
    { "equal ranges",                          0, 5, 1, false },
    { "differ in the last byte",               0, 6, 0, true },
    { "differ in the first byte",              0, 1, 0, true },
    { "no bytes",                              0, 0, 0, false },
    { "negative count",                        0, -2, 1, false },
    { "equal as far as the block holds",       0, 6, 1, true },
    { "negative offset",                       -1, 2, 0, true },
  };
  for (const auto& c : kCases)
    EXPECT_EQ(call(kBytesEqual, a, {c.srcOfs, c.numBytes, b.get(), c.destOfs}).boolean(), c.differ) << c.name;
  EXPECT_TRUE(call(kBytesEqual, a, {0, 1, nullptr, 0}).boolean()) << "nil block";
  // The count is decisive before the block is: with no bytes to compare, even nil does not differ.
  EXPECT_FALSE(call(kBytesEqual, a, {0, 0, nullptr, 0}).boolean()) << "nil block, no bytes";
  EXPECT_FALSE(call(kBytesEqual, a, {1, 4, a.get(), 1}).boolean()) << "a range equals itself";
}

TEST_F(Bytefold, CopiesOverlapAndAreCut) {
  // The count is cut to the smaller of what is left in the source and at the destination: from 4
  // to 0 with a count of 6, two bytes remain. Overlapping ranges must behave as if the source were
  // read first; a plain forward copy from 0 to 2 would repeat its own output and give 1, 2, 1, 2,
  // 1, 2.
  static const struct { const char* name; int srcOfs, numBytes, destOfs; Bytes want; } kWithin[] = {
    { "overlapping upwards",    0, 4, 2,  {1, 2, 1, 2, 3, 4} },
    { "overlapping downwards",  2, 4, 0,  {3, 4, 5, 6, 5, 6} },
    { "cut at the destination", 0, 6, 3,  {1, 2, 3, 1, 2, 3} },
    { "cut at the source",      4, 6, 0,  {5, 6, 3, 4, 5, 6} },
    { "negative count",         0, -4, 2, counting(6) },
    { "negative source",        -1, 2, 0, counting(6) },
    { "destination at the end", 0, 2, 6,  counting(6) },
  };
  for (const auto& c : kWithin) {
    // The copy changes the block it reads from, so rows cannot share one.
    Owned b(block(counting(6)));
    call(kCopyWithin, b, {c.srcOfs, c.numBytes, c.destOfs});
    EXPECT_EQ(bytesOf(b), c.want) << c.name;
  }

  Owned src(block(counting(6)));
  Owned small(block(Bytes(3, 0xBD)));
  // Four bytes are left in src from offset 2 and two in small from offset 1, so two of the six
  // requested are copied: 3 and 4.
  call(kCopyToBlock, src, {2, 6, small.get(), 1});
  EXPECT_EQ(bytesOf(small), (Bytes{0xBD, 3, 4})) << "cut to what the smaller block holds";
  call(kCopyToBlock, src, {0, 2, nullptr, 0});  // nil destination: nothing to write to
  EXPECT_EQ(bytesOf(src), counting(6));

  // Two blocks over the same memory overlap like one.
  Owned raw(host().callGlobal(kFromPtr, {host().blockData(src)}));
  // src and raw are different objects, so comparing the objects would not reveal the overlap. raw
  // reports no size that could cut the copy, and the count is chosen so that 2 + 4 ends at the
  // real end, 6.
  call(kCopyToBlock, src, {0, 4, raw.get(), 2});
  EXPECT_EQ(bytesOf(src), (Bytes{1, 2, 1, 2, 3, 4}));
}

TEST_F(Bytefold, FillSetsTheLowByte) {
  // Unlike in the swaps and copies, a count of 0 or less does not mean nothing: it takes
  // everything from the offset to the end, so offset 2 of five bytes fills three. Of the value
  // just the low byte is used, and 0x1FF writes 0xFF.
  static const struct { const char* name; int offset, count, value; Bytes want; } kCases[] = {
    { "inside",                      1, 2, 7,      {0xBD, 7, 7, 0xBD, 0xBD} },
    { "count 0 fills the block",     0, 0, 0x1FF,  Bytes(5, 0xFF) },
    { "negative count, from offset", 2, -1, 7,     {0xBD, 0xBD, 7, 7, 7} },
    { "cut to the end",              3, 100, 7,    {0xBD, 0xBD, 0xBD, 7, 7} },
    { "at the size",                 5, 1, 7,      Bytes(5, 0xBD) },
    { "negative offset",             -1, 2, 7,     Bytes(5, 0xBD) },
  };
  for (const auto& c : kCases) {
    Owned b(block(Bytes(5, 0xBD)));
    call(kFill, b, {c.offset, c.count, c.value});
    EXPECT_EQ(bytesOf(b), c.want) << c.name;
  }
}

TEST_F(Bytefold, CopyNthGathersRecords) {
  const Bytes source = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC};
  // Record n is read at srcOfs + n * step and written at destOfs + n * byteCount, so the records
  // end up side by side. With offsets 2 and 1, two bytes and a step of 4, source bytes 2, 3 and 6,
  // 7 go to 1 to 4. A record that fits only in part is left out whole: in a destination of three,
  // the second two-byte record would need bytes 2 and 3, so 0xBD stays.
  static const struct { const char* name; int destSize, srcOfs, destOfs, byteCount, step, steps; Bytes want; } kCases[] = {
    { "every fourth byte",              3, 0, 0, 1, 4, 3, {0x11, 0x55, 0x99} },
    { "two-byte records",               5, 2, 1, 2, 4, 2, {0xBD, 0x33, 0x44, 0x77, 0x88} },
    { "stops at the destination end",   2, 0, 0, 1, 4, 3, {0x11, 0x55} },
    { "stops at the source end",        4, 1, 0, 2, 6, 5, {0x22, 0x33, 0x88, 0x99} },
    { "partial record not copied",      3, 0, 0, 2, 4, 2, {0x11, 0x22, 0xBD} },
    { "no steps",                       3, 0, 0, 1, 4, 0, Bytes(3, 0xBD) },
    { "negative byte count",            3, 0, 0, -1, 4, 3, Bytes(3, 0xBD) },
    { "negative source offset",         3, -1, 0, 1, 4, 3, Bytes(3, 0xBD) },
  };
  Owned src(block(source));
  for (const auto& c : kCases) {
    Owned dest(block(Bytes(size_t(c.destSize), 0xBD)));
    // The call is made on the destination; the source is its first argument.
    call(kCopyNth, dest, {src.get(), c.srcOfs, c.destOfs, c.byteCount, c.step, c.steps});
    EXPECT_EQ(bytesOf(dest), c.want) << c.name;
  }
  Owned dest(block(Bytes(3, 0xBD)));
  call(kCopyNth, dest, {nullptr, 0, 0, 1, 1, 3});
  EXPECT_EQ(bytesOf(dest), Bytes(3, 0xBD)) << "nil source";
}

TEST_F(Bytefold, FindStringInABCDCD) {
  // The result counts from the start of the block, even when the search starts later. -1 means
  // that the search found nothing, -2 that the arguments allowed no search. A maxBytes of 0
  // reaches to the end, and the whole match has to lie in the range: three bytes from 0 are ABC,
  // which cuts CD in half, while four are enough.
  static const struct { const char* name; int srcOfs, maxBytes; const char* target; int want; } kCases[] = {
    { "from 0",                            0, 0, "CD", 2 },
    { "from 3, counted from the start",    3, 0, "CD", 4 },
    { "range of three is too short",       0, 3, "CD", -1 },
    { "range of four is enough",           0, 4, "CD", 2 },
    { "from the size",                     6, 0, "CD", -2 },
    { "empty target",                      0, 0, "",   -2 },
    { "nil target",                        0, 0, nullptr, -2 },
    { "negative start",                    -1, 0, "CD", -2 },
    { "negative maxBytes",                 0, -1, "CD", -2 },
    { "maxBytes past the end is cut",      1, 99, "CD", 2 },
    { "target longer than the block",      0, 0, "ABCDCDX", -1 },
  };
  // Searching changes nothing, so all rows can use the same block.
  Owned b(block(textBytes("ABCDCD")));
  for (const auto& c : kCases) {
    Owned target(c.target ? host().string(c.target) : nullptr);
    EXPECT_EQ(call(kFindString, b, {c.srcOfs, c.maxBytes, target.get()}).integer(), c.want) << c.name;
  }
}

TEST_F(Bytefold, FindBytesTakesThePatternFromABlock) {
  // The pattern is cut out of the target first: offset 2 and length 2 of xxCDCD give CD, and so
  // does offset 4 with the rest. A pattern reaching past the target's end, such as two bytes from
  // 5, is refused with -2 and not shortened, whereas a maxBytes that is merely too small gives -1.
  static const struct { const char* name; int srcOfs, maxBytes, targOfs, targLen; int want; } kCases[] = {
    { "two bytes of the target",          0, 0, 2, 2, 2 },
    { "from 3",                           3, 0, 2, 2, 4 },
    { "targLen 0 takes the rest",         0, 0, 4, 0, 2 },
    { "negative targLen takes the rest",  0, 0, 4, -1, 2 },
    { "rest of the whole target absent",  0, 0, 0, 0, -1 },
    { "target offset at its size",        0, 0, 6, 1, -2 },
    { "negative target offset",           0, 0, -1, 2, -2 },
    { "pattern past the target end",      0, 0, 5, 2, -2 },
    { "range too short",                  0, 3, 2, 2, -1 },
    { "start at the size",                6, 0, 2, 2, -2 },
  };
  Owned b(block(textBytes("ABCDCD")));
  Owned target(block(textBytes("xxCDCD")));
  for (const auto& c : kCases)
    EXPECT_EQ(call(kFindBytes, b, {c.srcOfs, c.maxBytes, target.get(), c.targOfs, c.targLen}).integer(), c.want)
        << c.name;
  EXPECT_EQ(call(kFindBytes, b, {0, 0, nullptr, 0, 2}).integer(), -2) << "nil target";
  // A target over raw memory has no size: targLen is taken on trust, 0 takes nothing.
  Owned raw(host().callGlobal(kFromPtr, {host().blockData(target)}));
  EXPECT_EQ(call(kFindBytes, b, {0, 0, raw.get(), 2, 2}).integer(), 2);
  // With a reported size of 0 there is no rest to take, so the pattern is empty and is refused.
  EXPECT_EQ(call(kFindBytes, b, {0, 0, raw.get(), 2, 0}).integer(), -2);
}

// A block over raw memory searches maxBytes from srcOfs, and needs maxBytes.
TEST_F(Bytefold, FindInAnUnknownSize) {
  Owned memory(block(textBytes("ABCDCD")));
  Owned raw(host().callGlobal(kFromPtr, {host().blockData(memory)}));
  Owned cd(host().string("CD"));
  // Without a size, a maxBytes of 0 leaves the search no end, hence -2 although CD is there.
  EXPECT_EQ(call(kFindString, raw, {0, 0, cd.get()}).integer(), -2);
  // 1 + 5 is exactly the real end of the six bytes; the caller has to get this right, as nothing
  // cuts the range.
  EXPECT_EQ(call(kFindString, raw, {1, 5, cd.get()}).integer(), 2);
  EXPECT_EQ(call(kFindString, raw, {3, 3, cd.get()}).integer(), 4);
  EXPECT_EQ(call(kFindString, raw, {0, 3, cd.get()}).integer(), -1);
}

TEST_F(Bytefold, MacPointersHandlesAndFileSpecsDoNothing) {
  Owned b(block(counting(8)));
  const int address = static_cast<int>(reinterpret_cast<uintptr_t>(host().blockData(b)));
  for (const char* decl : {kToMacPtr, kFromMacPtr, kToMacHandle, kFromMacHandle}) {
    // The addresses are real ones inside b, tried in the last and in the first place. A member
    // that did copy would move bytes between the two halves of the block, and the check below
    // would notice.
    call(decl, b, {0, 4, address + 4});
    call(decl, b, {address + 4, 4, 0});
    EXPECT_EQ(bytesOf(b), counting(8)) << decl;
  }
  EXPECT_EQ(call(kFSSpec, b, {0}).object(), nullptr);
  Owned f(host().folderItem("C:\\windows"));
  assign(kFSSpec, b, {0}, f.get());
  // The assignment must not hold on to the item either.
  EXPECT_EQ(host().refs(f), 1);
  EXPECT_EQ(bytesOf(b), counting(8));
}

}  // namespace
}  // namespace bytefold_tests
