// PaletteZKR and the palette global methods through the host: the predefined tables, Col,
// Mem, CountColors and NewPicture, the Picture member that reads nil, and failed creations.
#include <cstring>
#include "tests/picture/pictures.h"
#include "tests/picture/screen.h"

using namespace testing_support;
using namespace pictures;

namespace {

// Creates palettes by calling global methods through the host, then compares what comes back with
// colours, counts and picture depths written out in the tests. Global methods are found by their
// declaration strings, and col, count and countColors turn the calls on a palette into plain
// numbers. Results go into Owned, which releases the reference at the end of the scope, so
// reference counts stay predictable. A second suite at the end checks the order in which classes
// and globals are registered.
class Palette : public pictures::TessalyTest<Palette> {};

const char* const kCol = "Col(i as integer) as color";
const char* const kMem = "Mem as Memoryblock";
const char* const kCountColors = "CountColors as integer";
const char* const kNewPicture = "NewPicture(width as integer,height as integer) as picture";
const char* const kNewPalette = "NewPaletteZKR(count as integer) as PaletteZKR";

// Tests pick entries by position: 0 is grey, 5 system, 6 windows, 7 palm. The registration test
// also takes entry 0 as the first palette global, so a new entry must not shift these.
const char* const kConstructors[] = {
    "NewGrayPaletteZKR as PaletteZKR",   "NewWebPaletteZKR as PaletteZKR",     "NewRedPaletteZKR as PaletteZKR",
    "NewGreenPaletteZKR as PaletteZKR",  "NewBluePaletteZKR as PaletteZKR",    "NewSystemPaletteZKR as PaletteZKR",
    "NewWindowsPaletteZKR as PaletteZKR", "NewPalmPaletteZKR as PaletteZKR"};

// The slot number is passed on unmasked, so a test can ask for -1 or 256 and see how the palette
// itself reduces it.
uint32_t col(Object p, int i) { return host().call("PaletteZKR", kCol, p, {i}).word; }
int count(Object p) { return host().get(p, "Count").integer(); }
int countColors(Object p) { return host().call("PaletteZKR", kCountColors, p).integer(); }

TEST_F(Palette, PredefinedPalettesHoldTheirTables) {
  // Each row lists sample slots and the number of distinct colours among all 256. The web table is
  // black from slot 215 to the end, so the repeats add nothing and the count is 216. The system
  // palette is left out because its contents depend on the display.
  static const struct { const char* name; const char* declaration; std::vector<std::pair<int, uint32_t>> slots; int distinct; } kCases[] = {
      {"grey", kConstructors[0], {{0, 0}, {128, 0x808080}, {255, 0xFFFFFF}}, 256},
      {"web", kConstructors[1], {{0, 0xFFFFFF}, {1, 0xFFFFCC}, {5, 0xFFFF00}, {6, 0xFFCCFF}, {215, 0}, {216, 0}, {255, 0}}, 216},
      {"red", kConstructors[2], {{1, 0x010000}, {200, 0xC80000}}, 256},
      {"green", kConstructors[3], {{1, 0x000100}, {200, 0x00C800}}, 256},
      {"blue", kConstructors[4], {{1, 0x000001}, {200, 0x0000C8}}, 256},
      {"windows", kConstructors[6], {{0, 0xFFFFFF}, {9, 0x004040}, {28, 0xA6CAF0}, {127, 0xC559FF}, {253, 0xFFFBF0}, {255, 0}}, 256},
      {"palm", kConstructors[7], {{0, 0xFFFFFF}, {1, 0xFFCCFF}, {6, 0xFFFFCC}, {18, 0xCCFFFF}, {108, 0xFFFF66}, {209, 0x000033},
                                  {214, 0x003300}, {215, 0x111111}, {225, 0xCCCCCC}, {229, 0x008888}, {230, 0}, {255, 0}}, 230},
  };
  for (const auto& c : kCases) {
    Owned p(host().callGlobal(c.declaration));
    ASSERT_TRUE(p) << c.name;
    EXPECT_EQ(count(p), 256) << c.name;
    for (const auto& s : c.slots) EXPECT_EQ(col(p, s.first), s.second) << c.name << " slot " << s.first;
    EXPECT_EQ(countColors(p), c.distinct) << c.name;
  }
}

TEST_F(Palette, WindowsTableIsAllTwoHundredFiftySixRows) {
  // Every row of the table, as words: a slip in any slot changes the sum or the distinct count.
  Owned p(host().callGlobal(kConstructors[6]));
  ASSERT_TRUE(p);
  uint64_t sum = 0;
  // The weight i + 1 makes position matter: exchanging two different colours changes the sum,
  // which a plain total would miss. It starts at 1 so that slot 0 counts too. The total goes past
  // 32 bits, hence the 64-bit product.
  for (int i = 0; i < 256; ++i) sum += col(p, i) * uint64_t(i + 1);
  EXPECT_EQ(sum, 326483506574ull);
}

TEST_F(Palette, SystemPaletteOfAScreenAboveEightBitsIsTheWindowsTable) {
  HDC dc = GetDC(nullptr);
  // Colour depth is planes times bits per pixel; either value alone would be too small on a
  // display that uses several planes.
  const int bits = GetDeviceCaps(dc, PLANES) * GetDeviceCaps(dc, BITSPIXEL);
  ReleaseDC(nullptr, dc);
  Owned sys(host().callGlobal(kConstructors[5])), win(host().callGlobal(kConstructors[6]));
  ASSERT_TRUE(sys && win);
  if (bits > 8) {
    EXPECT_EQ(count(sys), 256);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(col(sys, i), col(win, i)) << i;
  } else {
    // At 8 bits or fewer the count follows the depth: 4 bits give 16 entries, 8 bits give 256.
    EXPECT_EQ(count(sys), 1 << bits);
  }
}

// Run on a display of 8 bits per pixel (the palette display test); skipped elsewhere.
class EightBitPalette : public pictures::TessalyTest<EightBitPalette> {
 protected:
  void SetUp() override {
    // A skip raised in SetUp keeps the test body from running, so the body can rely on a screen
    // palette being there.
    if (screen::displayBits() != 8) GTEST_SKIP() << "needs a display of 8 bits per pixel";
  }
};

TEST_F(EightBitPalette, SystemPaletteHoldsTheScreensEntries) {
  PALETTEENTRY entries[256] = {};
  HDC dc = GetDC(nullptr);
  ASSERT_EQ(GetSystemPaletteEntries(dc, 0, 256, entries), 256u);
  ReleaseDC(nullptr, dc);
  Owned sys(host().callGlobal(kConstructors[5])), win(host().callGlobal(kConstructors[6]));
  ASSERT_TRUE(sys && win);
  EXPECT_EQ(count(sys), 256);
  int differences = 0;
  for (int i = 0; i < 256; ++i) {
    const PALETTEENTRY& e = entries[i];
    // The entry's bytes are packed as 0xRRGGBB to match Col; peFlags is no part of the colour and
    // is left out.
    ASSERT_EQ(col(sys, i), uint32_t(e.peRed) << 16 | uint32_t(e.peGreen) << 8 | e.peBlue) << "slot " << i;
    // The windows table has white in slot 0 while this screen has black there, so at least that
    // slot must add to the total.
    differences += col(sys, i) != col(win, i);
  }
  // The screen's own table, not the one for screens without a palette: black first, white
  // last, dark red second.
  EXPECT_GT(differences, 0);
  EXPECT_EQ(col(sys, 0), 0u);
  EXPECT_EQ(col(sys, 1), 0x800000u);
  EXPECT_EQ(col(sys, 255), 0xFFFFFFu);
}

TEST_F(Palette, NewPaletteKeepsItsCountAndSizesItsPictures) {
  // A depth of 0 marks a count for which no picture may be made. Otherwise the depth is the
  // smallest of 1, 2, 4 and 8 bits that can index the count: 3 needs 2 bits, 5 needs 4, 17 needs
  // 8. New slots are all black, hence one colour, while counts of 0 and -5 come back from
  // CountColors unchanged.
  static const struct { int count; int colours; int depth; } kCases[] = {
      {16, 1, 4}, {2, 1, 1}, {1, 1, 1}, {3, 1, 2}, {4, 1, 2}, {5, 1, 4}, {17, 1, 8}, {256, 1, 8},
      {0, 0, 0}, {-5, -5, 0}, {257, 1, 0}, {100000, 1, 0}};
  for (const auto& c : kCases) {
    Owned p(host().callGlobal(kNewPalette, {c.count}));
    ASSERT_TRUE(p) << c.count;
    // The count is kept as given, even when negative or above 256; such a palette exists but makes
    // no pictures.
    EXPECT_EQ(count(p), c.count);
    EXPECT_EQ(countColors(p), c.colours) << "count " << c.count;
    Owned pic(host().call("PaletteZKR", kNewPicture, p, {10, 7}));
    if (c.depth == 0) {
      EXPECT_FALSE(pic) << "count " << c.count;
    } else {
      ASSERT_TRUE(pic) << "count " << c.count;
      EXPECT_EQ(host().depth(pic), c.depth) << "count " << c.count;
      EXPECT_EQ(host().width(pic), 10);
      EXPECT_EQ(host().height(pic), 7);
    }
  }
}

TEST_F(Palette, ColUsesTheLowEightBitsAndCountColorsOnlySlotsInUse) {
  Owned p(host().callGlobal(kNewPalette, {256}));
  // Three writes to a black palette fill slots 3, 255 and 7, because -1 and 263 keep just their
  // low eight bits. With black that makes four colours.
  host().callSetter("PaletteZKR", kCol, p, {3}, 0x123456u);
  host().callSetter("PaletteZKR", kCol, p, {-1}, 0xABCDEFu);
  host().callSetter("PaletteZKR", kCol, p, {256 + 7}, 0x000001u);
  EXPECT_EQ(col(p, 3), 0x123456u);
  EXPECT_EQ(col(p, 255), 0xABCDEFu) << "-1 is slot 255";
  EXPECT_EQ(col(p, -1), 0xABCDEFu);
  EXPECT_EQ(col(p, 7), 1u) << "263 is slot 7";
  EXPECT_EQ(col(p, 256), 0u) << "256 is slot 0";
  EXPECT_EQ(countColors(p), 4);
  host().set(p, "Count", 4);
  EXPECT_EQ(countColors(p), 2) << "slots 0..3: black and one colour";
  host().set(p, "Count", 2000000000);
  EXPECT_EQ(countColors(p), 4) << "a count past 256 looks at the 256 slots";
  host().set(p, "Count", 256);
  // This replaces 0xABCDEF in slot 255 with the colour already in slot 3, leaving black, 0x123456
  // and 0x000001.
  host().callSetter("PaletteZKR", kCol, p, {255}, 0x123456u);
  EXPECT_EQ(countColors(p), 3) << "a duplicate in the last slot";
}

TEST_F(Palette, MemIsThePalettesOwnSlots) {
  Owned p(host().callGlobal(kConstructors[0]));
  Owned mem(host().call("PaletteZKR", kMem, p));
  ASSERT_TRUE(mem);
  uint8_t* bytes = host().blockData(mem);
  // Slots are four bytes: blue, green, red, then zero. Grey slot 200 therefore starts with 200 at
  // byte 800.
  EXPECT_EQ(bytes[4 * 200], 200);
  EXPECT_EQ(bytes[4 * 200 + 3], 0);
  const uint8_t red[4] = {0, 0, 255, 0};
  // Changes must show both ways: a write through the block is read by Col, and the later Col
  // assignment is read through the block.
  memcpy(bytes, red, 4);
  EXPECT_EQ(col(p, 0), 0xFF0000u);
  host().callSetter("PaletteZKR", kCol, p, {1}, 0x0A0B0Cu);
  EXPECT_EQ(bytes[4], 0x0C);
  EXPECT_EQ(bytes[6], 0x0A);
  EXPECT_EQ(host().instanceData(p, "PaletteZKR") + 4, bytes) << "the block starts at the first slot";
}

TEST_F(Palette, PicturesReadNoPaletteAndIgnoreOne) {
  Owned pic(host().picture(2, 2)), e(eightBitPicture(2, 2));
  Owned pal(host().callGlobal(kConstructors[0]));
  // The cast gives the list a single element type, without which the loop would not compile. The
  // nil entry checks that both accessors accept a nil picture.
  for (Object p : {pic.get(), e.get(), static_cast<Object>(nullptr)}) {
    EXPECT_EQ(host().call("Picture", "PaletteZKR as PaletteZKR", p).object(), nullptr);
    host().callSetter("Picture", "PaletteZKR as PaletteZKR", p, {}, pal.get());
  }
  // Still the test's own reference: none of the three assignments kept the palette.
  EXPECT_EQ(host().refs(pal), 1);
  EXPECT_EQ(host().call("Picture", "PaletteZKR as PaletteZKR", pic).object(), nullptr);
}

TEST_F(Palette, FailedCreationsGiveNilAndLeakNothing) {
  for (const char* decl : kConstructors)
    forEachCreationFailure([&] {
      Owned p(host().callGlobal(decl));
      // Both directions are checked: nil when a creation failed, and an object when none did.
      EXPECT_EQ(p.get() == nullptr, host().faultTriggered()) << decl;
    });
  forEachCreationFailure([&] {
    Owned p(host().callGlobal(kNewPalette, {8}));
    EXPECT_EQ(p.get() == nullptr, host().faultTriggered());
  });
  // Made outside the callbacks, so the failures below strike the picture or the memory block and
  // not the palette itself.
  Owned p(host().callGlobal(kNewPalette, {8}));
  forEachCreationFailure([&] {
    Owned pic(host().call("PaletteZKR", kNewPicture, p, {3, 3}));
    EXPECT_EQ(pic.get() == nullptr, host().faultTriggered());
  });
  forEachCreationFailure([&] {
    Owned mem(host().call("PaletteZKR", kMem, p));
    EXPECT_EQ(mem.get() == nullptr, host().faultTriggered());
  });
}

}  // namespace

namespace {

class Registration : public pictures::TessalyTest<Registration> {};

int indexOf(const std::vector<std::string>& v, const std::string& s) {
  for (size_t i = 0; i < v.size(); ++i)
    if (v[i] == s) return int(i);
  return -1;
}

TEST_F(Registration, PaletteBeforeTheMatrixClassesMinMaxLastAndGlobalsInTheirPlaces) {
  std::vector<std::string> classes, globals;
  // Extensions get a prefix so that a lookup by bare name cannot find an extension in place of a
  // class.
  for (const auto& c : host().classes()) classes.push_back((c.extension ? "extension " : "") + c.name);
  for (const auto& g : host().globals()) globals.push_back(g.declaration);
  const int palette = indexOf(classes, "PaletteZKR");
  ASSERT_GE(palette, 0);
  EXPECT_LT(indexOf(classes, "PictureConvolutionZKR"), palette);
  EXPECT_EQ(indexOf(classes, "PictureMatrixZKR"), palette + 1);
  EXPECT_EQ(classes.back(), "PictureMinMaxZKR");
  // The slots begin 4 bytes into the instance data and take 4 * 256 = 1024 bytes, which leaves 4
  // bytes after them.
  EXPECT_EQ(host().findClass("PaletteZKR")->dataSize, 1032u);
  EXPECT_EQ(host().findClass("PictureMinMaxZKR")->dataSize, 96u);
  const int first = indexOf(globals, kConstructors[0]);
  ASSERT_GE(first, 0);
  const char* const kOrder[] = {
      "NewGrayPaletteZKR as PaletteZKR", "NewWebPaletteZKR as PaletteZKR", "NewRedPaletteZKR as PaletteZKR",
      "NewGreenPaletteZKR as PaletteZKR", "NewBluePaletteZKR as PaletteZKR", "NewSystemPaletteZKR as PaletteZKR",
      "NewWindowsPaletteZKR as PaletteZKR", "NewPalmPaletteZKR as PaletteZKR", kNewPalette,
      "BinaryStringtoPictureZKR(data as String) as Picture", "PicturetoBinaryStringZKR(p as picture) as string",
      "CombinePicturesZKR(red as picture, blue as picture, green as picture) as picture",
      "BlendPicturesZKR(source as picture, sourcepercent as double, dest as picture, destpercent as double) as picture",
      "BlendPicturesWithMaskZKR(source as picture, dest as picture, mask as picture) as picture",
      "TintPictureZKR(source as picture, GreyBase as color, SepiaBase as color) as picture"};
  // Position i must be first + i, so a missing, moved or inserted global fails here; a missing one
  // gives -1, which no expected position equals.
  for (size_t i = 0; i < sizeof kOrder / sizeof *kOrder; ++i)
    EXPECT_EQ(indexOf(globals, kOrder[i]), first + int(i)) << kOrder[i];
  EXPECT_EQ(first + 15, int(globals.size())) << "the composition methods are the last globals";
}

}  // namespace
