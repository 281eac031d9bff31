// PictureMinMaxZKR and EmbededMaskZKR through the host: worked searches, which fields each
// search writes, pictures that cannot be read, and the mask in both directions.
#include "tests/picture/pictures.h"

using namespace testing_support;
using namespace pictures;

namespace {

// Runs the searches for extreme values and the mask property through the host and checks what each
// one writes and what it leaves alone. The search tests fill the 24 result fields with a marker,
// run one method and compare the whole list, so a stray write shows as clearly as a missing one.
// The mask tests read whole 32-bit pixels, since the mask lives in the fourth byte, which the
// colour comparison leaves out. Both groups end on pictures that cannot be read or created, and on
// reference counts that must return to the test's own.
class MinMax : public pictures::TessalyTest<MinMax> {};
class Mask : public pictures::TessalyTest<Mask> {};

// The order matters: six fields for each of red, green, blue and sum, first the maximum's x, y and
// value, then the minimum's. Field k of quantity q is therefore at 6 * q + k, which the tests
// below rely on.
const char* const kFields[24] = {
    "RedMaxX",   "RedMaxY",   "RedMax",   "RedMinX",   "RedMinY",   "RedMin",
    "GreenMaxX", "GreenMaxY", "GreenMax", "GreenMinX", "GreenMinY", "GreenMin",
    "BlueMaxX",  "BlueMaxY",  "BlueMax",  "BlueMinX",  "BlueMinY",  "BlueMin",
    "SumMaxX",   "SumMaxY",   "SumMax",   "SumMinX",   "SumMinY",   "SumMin"};

std::vector<int> fields(Object m) {
  std::vector<int> v;
  for (const char* f : kFields) v.push_back(host().get(m, f).integer());
  return v;
}
void setAll(Object m, int value) {
  for (const char* f : kFields) host().set(m, f, value);
}
// The search methods differ only in name, so the rest of the declaration is added here.
bool find(Object m, const std::string& method, Object p) {
  return host().call("PictureMinMaxZKR", method + "(p as picture) as boolean", m, {p}).boolean();
}

// Starting values of red, green, blue and sum, in field order.
const std::vector<int> kStart = {-1, -1, 0, -1, -1, 255, -1, -1, 0, -1, -1, 255,
                                 -1, -1, 0, -1, -1, 255, -1, -1, 0, -1, -1, 765};

TEST_F(MinMax, FieldsReadZeroBeforeAnySearch) {
  Owned m(host().newInstance("PictureMinMaxZKR"));
  ASSERT_TRUE(m);
  // Zeros, not the starting values: those are written only when a search begins.
  EXPECT_EQ(fields(m), std::vector<int>(24, 0));
  host().call("PictureMinMaxZKR", "Close", m);
}

TEST_F(MinMax, WorkedSearches) {
  // One instance serves all the searches, so each must reset its fields and not build on the last
  // result.
  Owned m(host().newInstance("PictureMinMaxZKR"));
  Owned one(flatPicture(6, 7, 0));
  host().setPixel(one, 3, 5, 0x00C80000);
  ASSERT_TRUE(find(m, "FindRed", one));
  std::vector<int> f = fields(m);
  // 0xC8 is 200. The minimum is the first pixel, as 0 already beats 255 there and later zeros do
  // not beat 0.
  EXPECT_EQ(std::vector<int>(f.begin(), f.begin() + 6), (std::vector<int>{3, 5, 200, 0, 0, 0})) << "one red pixel";

  Owned ties(flatPicture(8, 2, 0));
  // Equal values at positions 7 and 8 when counted row by row; a search by columns would meet the
  // second one first.
  host().setPixel(ties, 7, 0, 0x00FA0000);
  host().setPixel(ties, 0, 1, 0x00FA0000);
  ASSERT_TRUE(find(m, "FindAll", ties));
  f = fields(m);
  EXPECT_EQ(f[0], 7);
  EXPECT_EQ(f[1], 0) << "the first in picture order wins";

  Owned black(flatPicture(4, 4, 0));
  ASSERT_TRUE(find(m, "FindAll", black));
  // Black never beats a maximum of 0, so those positions stay -1, while every minimum is found at
  // 0, 0.
  EXPECT_EQ(fields(m), (std::vector<int>{-1, -1, 0, 0, 0, 0, -1, -1, 0, 0, 0, 0, -1, -1, 0, 0, 0, 0, -1, -1, 0, 0, 0, 0}));

  Owned white(flatPicture(4, 4, 0xFFFFFF));
  ASSERT_TRUE(find(m, "FindAll", white));
  // The mirror case: 255 is not below 255, so no minimum gets a position.
  EXPECT_EQ(fields(m), (std::vector<int>{0, 0, 255, -1, -1, 255, 0, 0, 255, -1, -1, 255, 0, 0, 255, -1, -1, 255,
                                         0, 0, 765, -1, -1, 765}));

  Owned light(flatPicture(5, 5, 0xF0F0F0));
  host().setPixel(light, 2, 2, 0x00643264);  // sum 250
  host().setPixel(light, 4, 1, 0x00FFFFFF);
  ASSERT_TRUE(find(m, "FindSum", light));
  f = fields(m);
  // The background adds up to 720, so 765 and 250 are the only extremes. The sum's fields begin at
  // 18.
  EXPECT_EQ(std::vector<int>(f.begin() + 18, f.end()), (std::vector<int>{4, 1, 765, 2, 2, 250}));
}

TEST_F(MinMax, EachSearchWritesItsOwnFields) {
  Owned m(host().newInstance("PictureMinMaxZKR"));
  Owned p(randomPicture(11, 6, 8));
  ASSERT_TRUE(find(m, "FindAll", p));
  const std::vector<int> all = fields(m);
  // The FindMax methods write their quantity's minimum too, while the FindMin methods leave the
  // maximum alone.
  static const struct { const char* method; std::vector<int> written; } kCases[] = {
      {"FindAll", {0, 1, 2, 3}}, {"FindMaxAll", {0, 1, 2, 3}}, {"FindRed", {0}}, {"FindMaxRed", {0}},
      {"FindGreen", {1}}, {"FindMaxGreen", {1}}, {"FindBlue", {2}}, {"FindMaxBlue", {2}}, {"FindSum", {3}},
      {"FindMaxSum", {3}}, {"FindMinRed", {-1}}, {"FindMinGreen", {-2}}, {"FindMinBlue", {-3}}, {"FindMinSum", {-4}},
      {"FindMinAll", {-1, -2, -3, -4}}};
  // Quantity q (0 red .. 3 sum) written whole as q, its minimum only as -(q + 1).
  for (const auto& c : kCases) {
    // No search of this picture can give 12345: values end at 765 and positions at 10.
    setAll(m, 12345);
    EXPECT_TRUE(find(m, c.method, p)) << c.method;
    std::vector<int> want(24, 12345);
    for (int w : c.written) {
      // -3 stands for q = 2, blue, and the loop below then begins at 3, so only fields 15 to 17
      // are expected to change.
      const int q = w >= 0 ? w : -w - 1;
      for (int i = w >= 0 ? 0 : 3; i < 6; ++i) want[6 * q + i] = all[6 * q + i];
    }
    EXPECT_EQ(fields(m), want) << c.method;
  }
}

TEST_F(MinMax, AnEightBitPictureIsSearchedByItsColours) {
  Owned m(host().newInstance("PictureMinMaxZKR"));
  Owned e(eightBitPicture(7, 5));
  ASSERT_TRUE(find(m, "FindAll", e));
  const std::vector<uint32_t> c = colours(e);
  int best = -1, bx = -1, by = -1;
  for (int k = 0; k < 35; ++k) {
    const int sum = int(c[k] >> 16) + int((c[k] >> 8) & 0xFF) + int(c[k] & 0xFF);
    // The strict comparison keeps the first of equal sums, and sum > 0 leaves an all-black picture
    // without a position, as the search does.
    if (sum > best && sum > 0) best = sum, bx = k % 7, by = k / 7;
  }
  const std::vector<int> f = fields(m);
  EXPECT_EQ(f[20], best);
  EXPECT_EQ(f[18], bx);
  EXPECT_EQ(f[19], by);
  EXPECT_EQ(host().refs(e), 1);
}

TEST_F(MinMax, APictureThatCannotBeReadGivesFalseAndTheStartingValues) {
  Owned m(host().newInstance("PictureMinMaxZKR"));
  setAll(m, 7);
  EXPECT_FALSE(find(m, "FindAll", nullptr));
  EXPECT_EQ(fields(m), kStart);
  setAll(m, 7);
  // Even a failed search resets its fields, but only its own: the minimum of blue, 15 to 17.
  EXPECT_FALSE(find(m, "FindMinBlue", nullptr));
  std::vector<int> want(24, 7);
  want[15] = -1, want[16] = -1, want[17] = 255;
  EXPECT_EQ(fields(m), want);
  Owned e(eightBitPicture(3, 3));
  forEachCreationFailure([&] {
    const bool ok = find(m, "FindAll", e);
    EXPECT_EQ(ok, !host().faultTriggered());
    if (!ok) {
      // The results of an earlier successful pass must not survive in the reused instance.
      EXPECT_EQ(fields(m), kStart);
    }
  });
}

const char* const kMask = "EmbededMaskZKR(swap as boolean) as picture";

TEST_F(Mask, ReadsTheFourthByteAsGrey) {
  Owned p(flatPicture(3, 2, 0x00123456));
  // The fourth byte is 0 here and 0xC8 in the one pixel set next; the colours differ from both, so
  // reading the wrong byte would show.
  host().setPixel(p, 1, 0, 0xC8ABCDEF);
  Owned plain(host().call("Picture", kMask, p, {false})), swapped(host().call("Picture", kMask, p, {true}));
  ASSERT_TRUE(plain && swapped);
  EXPECT_EQ(host().pixel(plain, 0, 0), 0u) << "fourth bytes 0 read black";
  EXPECT_EQ(host().pixel(swapped, 0, 0), 0xFFFFFFu) << "and white swapped";
  EXPECT_EQ(host().pixel(plain, 1, 0), 0xC8C8C8u);
  // Swapping gives 255 minus the byte: 255 - 200 = 55, which is 0x37.
  EXPECT_EQ(host().pixel(swapped, 1, 0), 0x373737u);
  EXPECT_EQ(host().call("Picture", kMask, nullptr, {false}).object(), nullptr);
}

TEST_F(Mask, AssigningWritesTheMasksRedIntoTheFourthByteOnly) {
  Owned p(randomPicture(5, 4, 21));
  // Taken before the assignment, to show that the colours of the target are not touched.
  const std::vector<uint32_t> before = colours(p);
  Owned mask(flatPicture(5, 4, 0x00C80A0B));  // green and blue must not matter
  host().setPixel(mask, 4, 3, 0x00010000);
  host().callSetter("Picture", kMask, p, {false}, mask.get());
  EXPECT_EQ(colours(p), before) << "red, green and blue stay";
  EXPECT_EQ(host().pixel(p, 0, 0) >> 24, 200u);
  EXPECT_EQ(host().pixel(p, 4, 3) >> 24, 1u) << "the bottom-right pixel from the mask's";
  Owned grey(host().call("Picture", kMask, p, {false})), inverse(host().call("Picture", kMask, p, {true}));
  EXPECT_EQ(host().pixel(grey, 2, 1), 0xC8C8C8u);
  EXPECT_EQ(host().pixel(inverse, 2, 1), 0x373737u);
  Owned black(flatPicture(5, 4, 0));
  host().callSetter("Picture", kMask, p, {true}, black.get());
  EXPECT_EQ(host().pixel(p, 3, 2) >> 24, 255u) << "swap turns red 0 into 255";
  EXPECT_EQ(host().refs(mask), 1);
}

TEST_F(Mask, AssigningNilOrASmallerMaskChangesNothing) {
  Owned p(randomPicture(4, 3, 5));
  // Whole words are kept here, since a change to the fourth byte alone is just what must be
  // caught.
  std::vector<uint32_t> words;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) words.push_back(host().pixel(p, x, y));
  auto unchanged = [&](const char* name) {
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) ASSERT_EQ(host().pixel(p, x, y), words[y * 4 + x]) << name;
  };
  host().callSetter("Picture", kMask, p, {false}, nullptr);
  unchanged("nil");
  // One mask is a column short and the other a row short, so each dimension has to be checked by
  // itself.
  Owned narrow(flatPicture(3, 3, 0xFF0000)), low(flatPicture(4, 2, 0xFF0000));
  host().callSetter("Picture", kMask, p, {false}, narrow.get());
  unchanged("a narrower mask");
  host().callSetter("Picture", kMask, p, {false}, low.get());
  unchanged("a lower mask");
  Owned big(flatPicture(6, 5, 0x7F0000));
  host().callSetter("Picture", kMask, p, {false}, big.get());
  EXPECT_EQ(host().pixel(p, 3, 2) >> 24, 0x7Fu) << "a larger mask is read from its top left";
  host().callSetter("Picture", kMask, nullptr, {false}, big.get());
}

TEST_F(Mask, EightBitPicturesAndMasksAndFailedCreations) {
  Owned e(eightBitPicture(3, 3)), m8(eightBitPicture(3, 3)), p(flatPicture(3, 3, 0));
  host().callSetter("Picture", kMask, e, {false}, p.get());  // a copy is changed, not e
  host().callSetter("Picture", kMask, p, {false}, m8.get());
  // The mask is 8 bits deep, so its red comes from the palette. Pixel k = 4 has index 1 * 7 + 1 *
  // 31 = 38, and the shift by 16 leaves that entry's red.
  for (int k = 0; k < 9; ++k)
    EXPECT_EQ(host().pixel(p, k % 3, k / 3) >> 24, host().paletteColor(m8, uint8_t((k % 3) * 7 + (k / 3) * 31)) >> 16);
  forEachCreationFailure([&] {
    Owned r(host().call("Picture", kMask, e, {true}));
    // Nil must come back exactly when a creation failed.
    EXPECT_EQ(r.get() == nullptr, host().faultTriggered());
  });
  // An assignment returns nothing, so these passes are judged by the reference counts below.
  forEachCreationFailure([&] { host().callSetter("Picture", kMask, p, {true}, m8.get()); });
  EXPECT_EQ(host().refs(e), 1);
  EXPECT_EQ(host().refs(m8), 1);
}

}  // namespace
