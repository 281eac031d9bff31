// Colour counts, histograms, lookup tables and the exports into memory blocks, through the
// host: worked values, byref variables as the host passes them, blocks too small, failures.
#include <cstring>
#include "tests/picture/pictures.h"

using namespace testing_support;
using namespace pictures;

namespace {

// Calls the Picture extension methods by declaration string, so arguments must follow the order
// written there, which is red, blue, green for the histogram and table methods. The pictures are
// small enough to work out by hand, or the expected values are recomputed pixel by pixel, and the
// host's blocks and pictures are then read back. Export tests fill the target block with a
// sentinel first, so a stray write shows as a changed byte. Owned wrappers drop their reference at
// the end of the scope, while blocks received through byref variables are raw objects that the
// tests release themselves.
class Channels : public pictures::TessalyTest<Channels> {};

const char* const kCount = "CountColorZKR(col as color) as integer";
// The blocks come as red, blue, green, but a pixel holds red in bits 16 to 23, green in 8 to 15
// and blue in 0 to 7. Exchanging the last two in a call raises no type error, since both are
// memory blocks; it shows only as swapped histograms.
const char* const kCounts = "CountColorsZKR(byref red as memoryblock, byref blue as memoryblock, byref green as memoryblock, byref count as integer)";
const char* const kTransform = "TransformColorsZKR(red as memoryblock, blue as memoryblock, green as memoryblock) as picture";
const char* const kRGB = "CopyRGBtoMemoryblock(destination as memoryblock, offset as integer) as boolean";
const char* const kARGB = "CopyARGBtoMemoryblock(destination as memoryblock, offset as integer, LittleEndian as boolean, AlphaValue as integer) as boolean";
const char* const kR = "CopyRtoMemoryblock(destination as memoryblock, offset as integer, PixelByteSize as integer) as boolean";
const char* const kG = "CopyGtoMemoryblock(destination as memoryblock, offset as integer, PixelByteSize as integer) as boolean";
const char* const kB = "CopyBtoMemoryblock(destination as memoryblock, offset as integer, PixelByteSize as integer) as boolean";

// Differs from each colour and alpha byte that ExportsWriteTheirLayoutAndNothingElse writes, so
// there a byte still holding it was not written.
constexpr uint8_t kUntouched = 0xBD;

Owned sentinelBlock(int size) {
  Owned b(host().memoryBlock(size));
  memset(host().blockData(b), kUntouched, size);
  return b;
}
// Copies the whole block, so that one comparison covers the bytes before, between and after the
// exported ones.
std::vector<uint8_t> bytesOf(Object block) {
  const uint8_t* d = host().blockData(block);
  return std::vector<uint8_t>(d, d + host().blockSize(block));
}
// A histogram is 256 counters of 4 bytes, 1024 in all, so i runs from 0 to 255 and counter 255
// starts at byte 1020. memcpy reads it without assuming that the block is aligned for uint32_t.
uint32_t counter(Object block, int i) {
  uint32_t v;
  memcpy(&v, host().blockData(block) + 4 * i, 4);
  return v;
}

TEST_F(Channels, CountColorMatchesOnlyRedGreenAndBlue) {
  Owned p(flatPicture(2, 2, 0x0A141E));
  host().setPixel(p, 1, 1, 0xFF0A141E);  // a fourth byte of its own still counts
  Owned e(eightBitPicture(5, 3));
  // The pixel's fourth byte is ignored, but the colour asked for is not masked: 0x0A141E counts
  // all four pixels, including the one stored as 0xFF0A141E, while 0x010A141E counts none.
  static const struct { const char* name; uint32_t col; int want; } kCases[] = {
      {"every pixel of the colour", 0x0A141E, 4}, {"another colour", 0x0A141F, 0},
      {"top bits set match nothing", 0x010A141E, 0}};
  for (const auto& c : kCases) EXPECT_EQ(host().call("Picture", kCount, p, {c.col}).integer(), c.want) << c.name;
  // A nil picture gives -1, which a caller can tell from 0, the count for a colour that does not
  // occur.
  EXPECT_EQ(host().call("Picture", kCount, nullptr, {0}).integer(), -1) << "nil";
  EXPECT_EQ(host().call("Picture", kCount, e, {host().paletteColor(e, 7)}).integer(), 1) << "8-bit by colour";
}

TEST_F(Channels, CountColorsFillsThreeHistogramsAndReleasesWhatTheVariablesHeld) {
  Owned p(host().picture(3, 1));
  // 0x000102 splits into red 0, green 1 and blue 2, and the third pixel differs in red alone. So
  // red counts 2 at 0 and 1 at 255, while green has 3 at 1 and blue 3 at 2.
  host().setPixel(p, 0, 0, 0x00000102);
  host().setPixel(p, 1, 0, 0x00000102);
  host().setPixel(p, 2, 0, 0x00FF0102);
  // Raw objects rather than Owned ones: the call releases what the variables hold and stores new
  // blocks in them, so a wrapper would release the old block a second time.
  Object red = host().memoryBlock(4), blue = host().memoryBlock(4), green = nullptr;
  int32_t count = 99;
  host().call("Picture", kCounts, p, {&red, &blue, &green, &count});
  EXPECT_EQ(count, 3);
  ASSERT_TRUE(red && blue && green);
  ASSERT_EQ(host().blockSize(red), 1024);
  EXPECT_EQ(counter(red, 0), 2u);
  EXPECT_EQ(counter(red, 255), 1u);
  EXPECT_EQ(counter(green, 1), 3u);
  EXPECT_EQ(counter(blue, 2), 3u);
  uint64_t total = 0;
  for (int i = 0; i < 256; ++i) total += counter(red, i) + counter(green, i) + counter(blue, i);
  // Three pixels add one to each of three histograms, so a sum of 9 means that no other counter
  // holds anything.
  EXPECT_EQ(total, 9u);
  // Called again, the blocks from the first call are released before the new ones come.
  Object first = red;
  host().call("Picture", kCounts, p, {&red, &blue, &green, &count});
  EXPECT_EQ(host().refs(first), 0);
  // The blocks of the second call belong to the test now; those of the first were released by that
  // call.
  for (Object b : {red, blue, green}) host().release(b);
}

TEST_F(Channels, CountColorsOnAnEightBitPictureCountsItsColours) {
  Owned e(eightBitPicture(6, 4));
  Object red = nullptr, blue = nullptr, green = nullptr;
  int32_t count = 0;
  host().call("Picture", kCounts, e, {&red, &blue, &green, &count});
  EXPECT_EQ(count, 24);
  ASSERT_TRUE(red && blue && green);
  uint32_t want[3][256] = {};
  // The red index c >> 16 is not masked, so colours() must give values with a zero top byte here,
  // or the index would run past 255. Rows of want are red, green, blue, unlike the argument order
  // of the call.
  for (uint32_t c : colours(e)) ++want[0][c >> 16], ++want[1][(c >> 8) & 0xFF], ++want[2][c & 0xFF];
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(counter(red, i), want[0][i]) << i;
    ASSERT_EQ(counter(green, i), want[1][i]) << i;
    ASSERT_EQ(counter(blue, i), want[2][i]) << i;
  }
  for (Object b : {red, blue, green}) host().release(b);
}

TEST_F(Channels, CountColorsFailuresGiveMinusOneAndLeakNothing) {
  Owned p(flatPicture(2, 2, 0x010203)), e(eightBitPicture(2, 2));
  {
    // Red starts with a block of its own, so the check for nil below shows that the variables are
    // cleared even when there is no picture to count.
    Object red = host().memoryBlock(8), blue = nullptr, green = nullptr;
    int32_t count = 5;
    host().call("Picture", kCounts, nullptr, {&red, &blue, &green, &count});
    EXPECT_EQ(count, -1) << "nil";
    EXPECT_EQ(red, nullptr) << "the variables are cleared first";
  }
  for (Object pic : {p.get(), e.get()})
    forEachCreationFailure([&] {
      Object red = nullptr, blue = nullptr, green = nullptr;
      int32_t count = 5;
      host().call("Picture", kCounts, pic, {&red, &blue, &green, &count});
      // The lambda also runs without the fault being reached, and then the 2 x 2 picture must
      // count 4. With a fault the count is -1 and no claim is made about the blocks, so the loop
      // below releases whichever are set.
      EXPECT_EQ(count, host().faultTriggered() ? -1 : 4);
      if (!host().faultTriggered()) {
        EXPECT_TRUE(red && blue && green);
      }
      for (Object b : {red, blue, green})
        if (b) host().release(b);
    });
}

// A picture of a million pixels and more is counted and mapped in bands of rows on the
// worker threads: every pixel counted once, pixels in the first and last bands mapped.
TEST_F(Channels, LargePicturesAreCountedAndMappedWhole) {
  // 1024 x 1030 is 1,054,720 pixels. The pixels set below lie in row 0, row 515 and row 1029, the
  // last.
  const int w = 1024, h = 1030;
  Owned p(host().picture(w, h));
  host().setPixel(p, 0, 0, 0x00010203);
  host().setPixel(p, 1023, 1029, 0x00010203);
  host().setPixel(p, 500, 515, 0x00FFFFFF);
  Object red = nullptr, blue = nullptr, green = nullptr;
  int32_t count = 0;
  host().call("Picture", kCounts, p, {&red, &blue, &green, &count});
  ASSERT_TRUE(red && blue && green);
  EXPECT_EQ(count, w * h);
  // All but the three pixels set above keep the host's fresh value, so 1,054,717 must fall on a
  // single counter in each channel. A band counted twice or left out would change that number.
  const uint32_t fresh = w * h - 3;
  EXPECT_EQ(counter(blue, refhost::kFreshPixel & 0xFF), fresh);
  EXPECT_EQ(counter(green, (refhost::kFreshPixel >> 8) & 0xFF), fresh);
  EXPECT_EQ(counter(red, (refhost::kFreshPixel >> 16) & 0xFF), fresh);
  EXPECT_EQ(counter(red, 1), 2u);
  EXPECT_EQ(counter(green, 2), 2u);
  EXPECT_EQ(counter(blue, 3), 2u);
  // The one white pixel adds 1 at index 255 of each channel, hence 3 over the three histograms.
  EXPECT_EQ(counter(red, 255) + counter(green, 255) + counter(blue, 255), 3u);
  for (Object b : {red, blue, green}) host().release(b);

  // Three different tables, so a table applied to the wrong channel gives another colour. They are
  // passed below as r, b, g to match the declaration.
  Owned r(host().memoryBlock(256)), g(host().memoryBlock(256)), b(host().memoryBlock(256));
  for (int i = 0; i < 256; ++i) {
    host().blockData(r)[i] = uint8_t(i * 7 + 1);
    host().blockData(g)[i] = uint8_t(i ^ 0x5A);
    host().blockData(b)[i] = uint8_t(255 - i);
  }
  Owned t(host().call("Picture", kTransform, p, {r.get(), b.get(), g.get()}));
  ASSERT_TRUE(t);
  // Recomputes the tables' formulas instead of reading the blocks. 0x010203 becomes red 1 * 7 + 1
  // = 8, green 0x02 ^ 0x5A = 0x58 and blue 255 - 3 = 0xFC, so 0x0858FC. For white, red is 1786,
  // which the cast to a byte reduces to 0xFA. The result's fourth byte is expected to be 0.
  auto mapped = [](uint32_t s) {
    return uint32_t(uint8_t(((s >> 16) & 0xFF) * 7 + 1)) << 16 | uint32_t(((s >> 8) & 0xFF) ^ 0x5A) << 8 | (255 - (s & 0xFF));
  };
  EXPECT_EQ(host().pixel(t, 0, 0), mapped(0x010203));
  EXPECT_EQ(host().pixel(t, 1023, 1029), mapped(0x010203));
  EXPECT_EQ(host().pixel(t, 500, 515), mapped(0xFFFFFF));
  for (int y : {1, 64, 514, 1028}) EXPECT_EQ(host().pixel(t, 700, y), mapped(refhost::kFreshPixel & 0xFFFFFF)) << "row " << y;
}

TEST_F(Channels, TransformColorsMapsEachChannelThroughItsTable) {
  Owned p(randomPicture(7, 5, 11));
  // The blue table has 300 bytes: a longer block is accepted and its first 256 bytes serve as the
  // table. One of 255 bytes is refused further down.
  Owned red(host().memoryBlock(256)), blue(host().memoryBlock(300)), green(host().memoryBlock(256));
  for (int i = 0; i < 256; ++i) {
    host().blockData(red)[i] = uint8_t(255 - i);
    host().blockData(green)[i] = uint8_t(i * 3);
    host().blockData(blue)[i] = uint8_t(i);
  }
  Owned r(host().call("Picture", kTransform, p, {red.get(), blue.get(), green.get()}));
  ASSERT_TRUE(r);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) {
      const uint32_t s = host().pixel(p, x, y);
      // The cast wraps green as the table does: 100 * 3 = 300 is stored as 44. Blue maps to
      // itself, so it passes through unchanged.
      const uint32_t want = uint32_t(255 - ((s >> 16) & 0xFF)) << 16 | uint32_t(uint8_t(((s >> 8) & 0xFF) * 3)) << 8 | (s & 0xFF);
      ASSERT_EQ(host().pixel(r, x, y), want) << x << "," << y;
    }
  Owned shortTable(host().memoryBlock(255));
  EXPECT_EQ(host().call("Picture", kTransform, p, {red.get(), nullptr, green.get()}).object(), nullptr) << "nil table";
  EXPECT_EQ(host().call("Picture", kTransform, p, {red.get(), blue.get(), shortTable.get()}).object(), nullptr) << "255 bytes";
  EXPECT_EQ(host().call("Picture", kTransform, nullptr, {red.get(), blue.get(), green.get()}).object(), nullptr) << "nil picture";
  Owned e(eightBitPicture(3, 2));
  forEachCreationFailure([&] {
    Owned t(host().call("Picture", kTransform, e, {red.get(), blue.get(), green.get()}));
    // The result must be nil exactly when a creation failed; neither a picture after a failure nor
    // nil without one is accepted.
    EXPECT_EQ(t.get() == nullptr, host().faultTriggered());
  });
}

TEST_F(Channels, ExportsWriteTheirLayoutAndNothingElse) {
  Owned p(flatPicture(2, 2, 0x0A141E));
  host().setPixel(p, 1, 0, 0x77010203);  // pixel 1 differs, its fourth byte set
  const std::vector<uint8_t> px[4] = {{0x0A, 0x14, 0x1E}, {0x01, 0x02, 0x03}, {0x0A, 0x14, 0x1E}, {0x0A, 0x14, 0x1E}};
  // Describes the expected bytes of one pixel: order gives the channel at each position, with -1
  // for the alpha position, and alphaAt says where alpha is written, or -1 when that byte must
  // keep the sentinel. extra holds the arguments after the offset.
  struct Case { const char* name; const char* declaration; int offset; std::vector<Value> extra; int stride;
                std::vector<int> order; int alphaAt; int alpha; };  // order: red 0, green 1, blue 2
  // An alpha outside 0 to 255, here 256 and -1, leaves the alpha byte as it was. With little
  // endian, alpha 255 and offset 2, pixel 1 starts at byte 2 + 4 = 6 and is written 03 02 01 FF;
  // its own fourth byte 0x77 does not appear.
  const Case kCases[] = {
      {"RGB from 0", kRGB, 0, {}, 3, {0, 1, 2}, -1, 0},
      {"ARGB little, alpha 255, from 2", kARGB, 2, {true, 255}, 4, {2, 1, 0, -1}, 3, 255},
      {"ARGB big, alpha 255", kARGB, 1, {false, 255}, 4, {-1, 0, 1, 2}, 0, 255},
      {"ARGB little, alpha 256 keeps the fourth byte", kARGB, 0, {true, 256}, 4, {2, 1, 0, -1}, -1, 0},
      {"ARGB big, alpha -1 keeps the first byte", kARGB, 0, {false, -1}, 4, {-1, 0, 1, 2}, -1, 0},
      {"G at 1, every fourth byte", kG, 1, {4}, 4, {1}, -1, 0},
      {"R packed", kR, 3, {1}, 1, {0}, -1, 0},
      {"B three apart", kB, 0, {3}, 3, {2}, -1, 0},
  };
  for (const Case& c : kCases) {
    Owned block(sentinelBlock(24));
    std::vector<Value> args = {block.get(), c.offset};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    EXPECT_TRUE(host().call("Picture", c.declaration, p, args).boolean()) << c.name;
    // Starts as all sentinel and receives just the bytes the case describes, so the comparison
    // also covers the gaps between steps and the bytes around the export.
    std::vector<uint8_t> want(24, kUntouched);
    for (int k = 0; k < 4; ++k)
      for (size_t i = 0; i < c.order.size(); ++i) {
        const int at = c.offset + c.stride * k + int(i);
        if (c.order[i] >= 0) want[at] = px[k][c.order[i]];
        else if (c.alphaAt == int(i)) want[at] = uint8_t(c.alpha);
      }
    EXPECT_EQ(bytesOf(block), want) << c.name;
  }
}

TEST_F(Channels, ExportsRefuseBlocksTooSmallBeforeWriting) {
  Owned p(flatPicture(3, 2, 0x0A141E));
  struct Case { const char* name; const char* declaration; int size; std::vector<Value> args; bool ok; };
  // Six pixels: RGB needs offset + 18 bytes, so offset 2 fits 20 and offset 3 does not. With a
  // step the last byte is offset + 5 * step: 1 + 20 = 21 needs a size of 22, and 5 - 5 = 0 is the
  // lowest that fits. A step of 2000000000 gives 10,000,000,000, beyond 32 bits, and must be
  // refused too.
  const Case kCases[] = {
      {"RGB exactly fits", kRGB, 20, {2}, true},
      {"RGB one byte short", kRGB, 20, {3}, false},
      {"RGB offset -1", kRGB, 100, {-1}, false},
      {"ARGB exactly fits", kARGB, 24, {0, true, 255}, true},
      {"ARGB one byte short", kARGB, 24, {1, false, 255}, false},
      {"G step 4 exactly fits", kG, 22, {1, 4}, true},
      {"G step 4 one byte short", kG, 21, {1, 4}, false},
      {"B step 0 writes one byte", kB, 1, {0, 0}, true},
      {"B step 0 past the end", kB, 1, {1, 0}, false},
      {"R step -1 back to byte 0", kR, 6, {5, -1}, true},
      {"R step -1 below byte 0", kR, 6, {4, -1}, false},
      {"R step -2000000000 below byte 0", kR, 6, {5, -2000000000}, false},
      {"G step 2000000000 past the end", kG, 6, {0, 2000000000}, false},
      {"R offset -1", kR, 100, {-1, 1}, false},
  };
  for (const Case& c : kCases) {
    Owned block(sentinelBlock(c.size));
    std::vector<Value> args = {block.get()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(host().call("Picture", c.declaration, p, args).boolean(), c.ok) << c.name;
    if (!c.ok) {
      EXPECT_EQ(bytesOf(block), std::vector<uint8_t>(c.size, kUntouched)) << c.name;
    }
  }
  // With step 0 the byte ends as the bottom-right pixel's; a step of -1 writes backwards.
  host().setPixel(p, 2, 1, 0x00AABBCC);
  Owned one(sentinelBlock(1));
  EXPECT_TRUE(host().call("Picture", kB, p, {one.get(), 0, 0}).boolean());
  EXPECT_EQ(host().blockData(one)[0], 0xCC);
  Owned back(sentinelBlock(6));
  EXPECT_TRUE(host().call("Picture", kR, p, {back.get(), 5, -1}).boolean());
  // Pixel k goes to byte 5 - k, so the bottom-right pixel, number 5, puts its red 0xAA into byte
  // 0.
  EXPECT_EQ(bytesOf(back), (std::vector<uint8_t>{0xAA, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A}));
}

TEST_F(Channels, ExportsRefuseNilAndBlocksOfUnknownSize) {
  Owned p(flatPicture(1, 1, 0x0A141E));
  Owned block(sentinelBlock(64));
  // The check on Mem at the end of this test runs only if this call returns an instance.
  Owned instance(host().callGlobal("NewPaletteZKR(count as integer) as PaletteZKR", {16}));
  for (const char* decl : {kR, kG, kB}) {
    // 64 bytes are ample for a single pixel, so nil is the one reason left for the refusal.
    EXPECT_FALSE(host().call("Picture", decl, nullptr, {block.get(), 0, 1}).boolean()) << decl;
    EXPECT_FALSE(host().call("Picture", decl, p, {nullptr, 0, 1}).boolean()) << decl;
  }
  EXPECT_FALSE(host().call("Picture", kRGB, nullptr, {block.get(), 0}).boolean());
  EXPECT_FALSE(host().call("Picture", kARGB, p, {nullptr, 0, true, 0}).boolean());
  // A block over memory the host cannot size (a palette's Mem) is never written.
  if (instance) {
    Owned mem(host().call("PaletteZKR", "Mem as Memoryblock", instance));
    ASSERT_TRUE(mem);
    EXPECT_FALSE(host().call("Picture", kRGB, p, {mem.get(), 0}).boolean());
  }
}

TEST_F(Channels, ExportsOfEightBitPicturesUseTheirColoursAndLeakNothing) {
  Owned e(eightBitPicture(4, 3));
  // 12 pixels at 4 bytes are 48, the size the ARGB export below needs; the RGB export uses the
  // first 36.
  Owned block(sentinelBlock(48));
  ASSERT_TRUE(host().call("Picture", kRGB, e, {block.get(), 0}).boolean());
  const std::vector<uint32_t> c = colours(e);
  for (int k = 0; k < 12; ++k) {
    const uint8_t* q = host().blockData(block) + 3 * k;
    EXPECT_EQ(uint32_t(q[0]) << 16 | uint32_t(q[1]) << 8 | q[2], c[k]) << k;
  }
  forEachCreationFailure([&] {
    const bool ok = host().call("Picture", kARGB, e, {block.get(), 0, true, 1}).boolean();
    EXPECT_EQ(ok, !host().faultTriggered());
  });
}

}  // namespace
