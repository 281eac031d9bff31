// The composition global methods through the host: worked values, 8-bit sources, sizes that
// differ, nil pictures and failed creations.
#include "tests/picture/pictures.h"

using namespace testing_support;
using namespace pictures;

namespace {

// Checks the four global methods that build a new picture from one, two or three others: combine,
// blend, blend with mask, and tint. Exact arithmetic is pinned on 1 x 1 pictures, where only()
// reads the single pixel. Larger pictures are then compared with formulas written out in the
// tests, or with the 1 x 1 result for the same colours, so errors in rows, columns or bands show
// separately from errors in arithmetic. Reference counts of the sources are read after some calls,
// since a source must come back with just the test's own reference.
class Compose : public pictures::TessalyTest<Compose> {};

// Blue comes before green in the arguments, though green lies above blue in the pixel.
const char* const kCombine = "CombinePicturesZKR(red as picture, blue as picture, green as picture) as picture";
const char* const kBlend = "BlendPicturesZKR(source as picture, sourcepercent as double, dest as picture, destpercent as double) as picture";
const char* const kMasked = "BlendPicturesWithMaskZKR(source as picture, dest as picture, mask as picture) as picture";
const char* const kTint = "TintPictureZKR(source as picture, GreyBase as color, SepiaBase as color) as picture";

// A 1 x 1 result's pixel, or a marker when there is none.
uint32_t only(const Owned& r) { return r ? host().pixel(r, 0, 0) : 0xDEADBEEF; }

TEST_F(Compose, WorkedValues) {
  Owned a(flatPicture(1, 1, 0x7FC8FF)), b(flatPicture(1, 1, 0x326400)), white(flatPicture(1, 1, 0xFFFFFF));
  Owned redMask(flatPicture(1, 1, 0xFF0000)), grey(flatPicture(1, 1, 0x646464)), c(flatPicture(1, 1, 0x0A141E));
  // Method 1 blends p and r with weights x and y and leaves q unused; method 2 takes p, q and r as
  // source, dest and mask. Blended red at half and half is (127 + 50) / 2 = 88.5, cut to 0x58.
  // Sums clamp at 255 but not at 0: 127 * -0.5 = -63.5 is cut to -63, whose low 8 bits are 0xC1.
  // Mask 0xFF0000 weighs 255 / 3 = 85, so red is (255 * 170 + 50 * 85) / 255 = 186, or 0xBA.
  const struct { const char* name; int method; Object p, q, r; double x, y; uint32_t want; } kCases[] = {
      {"half and half is the truncated mean", 1, a, nullptr, b, 0.5, 0.5, 0x58967F},
      {"full weights clamp at 255", 1, a, nullptr, b, 1.0, 1.0, 0xB1FFFF},
      {"0.999 makes 255 into 254", 1, a, nullptr, b, 0.999, 0.0, 0x7EC7FE},
      {"a negative sum keeps its low 8 bits", 1, a, nullptr, b, -0.5, 0.0, 0xC19C81},
      {"a mask of red 255 weighs 85", 2, white, b, redMask, 0, 0, 0xBACBAA},
      {"a white mask gives the dest", 2, a, b, white, 0, 0, 0x326400},
  };
  for (const auto& t : kCases) {
    Owned r(t.method == 1 ? host().callGlobal(kBlend, {t.p, t.x, t.r, t.y}) : host().callGlobal(kMasked, {t.p, t.q, t.r}));
    EXPECT_EQ(only(r), t.want) << t.name;
  }
  // Each channel is 100 and a white grey base counts it in full, so the grey is 3 * 100 = 300.
  EXPECT_EQ(only(Owned(host().callGlobal(kTint, {grey.get(), 0xFFFFFF, 0xFFFFFF}))), 0xFFFFFFu) << "u = 300 clamps";
  EXPECT_EQ(only(Owned(host().callGlobal(kTint, {c.get(), 0xFF0000, 0xFFFFFF}))), 0x0A0A0Au) << "grey from red alone";
  EXPECT_EQ(only(Owned(host().callGlobal(kTint, {c.get(), 0x000000, 0xFFFFFF}))), 0u) << "black grey base";
  // The channels sum to 127 + 200 + 255 = 582, and 582 * 128 / 255 is about 292. That grey is not
  // clamped before the second base scales it: 292 * 64 / 255 gives 73, or 0x49, where a grey cut
  // to 255 would give 64.
  EXPECT_EQ(only(Owned(host().callGlobal(kTint, {a.get(), 0x808080, 0x4080C0}))), 0x4992DBu) << "both bases scale";
  // Red 0x7F comes from a, blue 0x00 from b and green 0xFF from white. Read as red, green, blue
  // the same call would give 0x7F64FF.
  EXPECT_EQ(only(Owned(host().callGlobal(kCombine, {a.get(), b.get(), white.get()}))), 0x7FFF00u) << "red, then blue, then green";
}

TEST_F(Compose, CombiningAPictureWithItselfCopiesItAndClearsTheFourthByte) {
  Owned p(randomPicture(13, 7, 1));
  Owned r(host().callGlobal(kCombine, {p.get(), p.get(), p.get()}));
  ASSERT_TRUE(r);
  EXPECT_EQ(host().depth(r), 32);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 13; ++x) ASSERT_EQ(host().pixel(r, x, y), host().pixel(p, x, y) & 0xFFFFFF) << x << "," << y;
  // The same picture was passed three times; each reference taken on it during the call must be
  // gone.
  EXPECT_EQ(host().refs(p), 1);
}

TEST_F(Compose, RowsAndColumnsStayInStepAcrossPictures) {
  // Distinct pictures whose rows differ, so a source read from the wrong row or column shows.
  Owned r(randomPicture(9, 5, 2)), g(randomPicture(9, 5, 3)), b(randomPicture(9, 5, 4)), m(randomPicture(9, 5, 5));
  Owned c(host().callGlobal(kCombine, {r.get(), b.get(), g.get()}));
  // 0.25 and 0.75 are exact in binary, so the integer formula with 256 and 768 over 1024 below
  // truncates to the same values.
  Owned bl(host().callGlobal(kBlend, {r.get(), 0.25, g.get(), 0.75}));
  Owned mk(host().callGlobal(kMasked, {r.get(), g.get(), m.get()}));
  ASSERT_TRUE(c && bl && mk);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 9; ++x) {
      const uint32_t pr = host().pixel(r, x, y), pg = host().pixel(g, x, y), pb = host().pixel(b, x, y), pm = host().pixel(m, x, y);
      ASSERT_EQ(host().pixel(c, x, y), (pr & 0xFF0000) | (pg & 0xFF00) | (pb & 0xFF)) << x << "," << y;
      // The mask's weight is the truncated mean of its three channels. Weight 0 keeps the source
      // and 255 gives the dest.
      const int weight = (int(pm & 0xFF) + int((pm >> 8) & 0xFF) + int((pm >> 16) & 0xFF)) / 3;
      uint32_t blended = 0, masked = 0;
      for (int sh = 0; sh < 24; sh += 8) {
        const int s = (pr >> sh) & 0xFF, d = (pg >> sh) & 0xFF;
        blended |= uint32_t((s * 256 + d * 768) / 1024) << sh;
        masked |= uint32_t((s * (255 - weight) + d * weight) / 255) << sh;
      }
      ASSERT_EQ(host().pixel(bl, x, y), blended) << x << "," << y;
      ASSERT_EQ(host().pixel(mk, x, y), masked) << x << "," << y;
    }
}

TEST_F(Compose, EightBitSourcesAreReadByTheirColours) {
  Owned e(eightBitPicture(6, 4)), black(flatPicture(6, 4, 0));
  Owned c(host().callGlobal(kCombine, {e.get(), e.get(), e.get()}));
  // Black adds nothing at any weight, so with weight 1.0 the result must be the palette colour
  // itself.
  Owned bl(host().callGlobal(kBlend, {e.get(), 1.0, black.get(), 1.0}));
  // A pure red grey base and a white second base turn each pixel into its red value in all three
  // channels.
  Owned t(host().callGlobal(kTint, {e.get(), 0xFF0000, 0xFFFFFF}));
  ASSERT_TRUE(c && bl && t);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      // Pixel (x, y) of the 8-bit picture holds palette index x * 7 + y * 31. The largest here is
      // 35 + 93 = 128, so nothing wraps in the cast.
      const uint32_t colour = host().paletteColor(e, uint8_t(x * 7 + y * 31));
      EXPECT_EQ(host().pixel(c, x, y), colour);
      EXPECT_EQ(host().pixel(bl, x, y), colour);
      EXPECT_EQ(host().pixel(t, x, y), ((colour >> 16) & 0xFF) * 0x010101u);
    }
  EXPECT_EQ(host().refs(e), 1);
}

// Pictures of a million pixels and more go to the worker threads in bands of rows: pixels
// in the first, a middle and the last band give what they give alone.
TEST_F(Compose, LargePicturesGiveWhatEachPixelGivesAlone) {
  const int w = 1024, h = 1030;
  // The spots lie in the first row, the last row, the last column and between them, with masks
  // from black to white.
  const struct { int x, y; uint32_t a, b, m; } kSpots[] = {
      {0, 0, 0x00102030, 0x00FFEEDD, 0x00808080}, {1023, 517, 0x00FF00FF, 0x0000FF00, 0x00FFFFFF},
      {511, 1029, 0x007F7F7F, 0x00010203, 0x00000000}, {5, 200, 0x00C0FFEE, 0x00BADA55, 0x00123456}};
  Owned a(host().picture(w, h)), b(host().picture(w, h)), m(host().picture(w, h));
  for (const auto& s : kSpots) host().setPixel(a, s.x, s.y, s.a), host().setPixel(b, s.x, s.y, s.b), host().setPixel(m, s.x, s.y, s.m);
  Owned tinted(host().callGlobal(kTint, {a.get(), 0x4D9619, 0xFFC88C}));
  Owned masked(host().callGlobal(kMasked, {a.get(), b.get(), m.get()}));
  // Weights far from 1 push the sums past both ends: at (1023, 517) red is 255 * 39.1, far above
  // 255, while green is 0 * 39.1 - 255 * 0.003 = -0.765, just below zero.
  Owned wide(host().callGlobal(kBlend, {a.get(), 39.1, b.get(), -0.003}));
  ASSERT_TRUE(tinted && masked && wide);
  for (const auto& s : kSpots) {
    Owned a1(flatPicture(1, 1, s.a)), b1(flatPicture(1, 1, s.b)), m1(flatPicture(1, 1, s.m));
    EXPECT_EQ(host().pixel(tinted, s.x, s.y), only(Owned(host().callGlobal(kTint, {a1.get(), 0x4D9619, 0xFFC88C})))) << s.x << "," << s.y;
    EXPECT_EQ(host().pixel(masked, s.x, s.y), only(Owned(host().callGlobal(kMasked, {a1.get(), b1.get(), m1.get()})))) << s.x << "," << s.y;
    EXPECT_EQ(host().pixel(wide, s.x, s.y), only(Owned(host().callGlobal(kBlend, {a1.get(), 39.1, b1.get(), -0.003})))) << s.x << "," << s.y;
  }
  // The untouched pixels all hold the host's fresh pattern: each result's are all the same.
  Owned fresh(flatPicture(1, 1, refhost::kFreshPixel & 0xFFFFFF));
  // The 1 x 1 picture drops the fresh value's fourth byte, which is enough because the tint
  // depends on the colour channels.
  const uint32_t freshTint = only(Owned(host().callGlobal(kTint, {fresh.get(), 0x4D9619, 0xFFC88C})));
  for (int y : {1, 64, 515, 1028}) EXPECT_EQ(host().pixel(tinted, 300, y), freshTint) << "row " << y;
}

TEST_F(Compose, NilOrDifferentSizesGiveNil) {
  Owned p(flatPicture(4, 3, 1)), wide(flatPicture(5, 3, 1)), tall(flatPicture(4, 4, 1));
  // Sizes differ by one pixel, in width or in height, and the odd picture stands in different
  // argument positions, so a check that skips one dimension or one argument is caught.
  const struct { const char* name; const char* declaration; std::vector<Value> args; } kCases[] = {
      {"combine: blue one pixel wider", kCombine, {p.get(), wide.get(), p.get()}},
      {"combine: green one pixel higher", kCombine, {p.get(), p.get(), tall.get()}},
      {"combine: red nil", kCombine, {nullptr, p.get(), p.get()}},
      {"combine: green nil", kCombine, {p.get(), p.get(), nullptr}},
      {"blend: dest wider", kBlend, {p.get(), 0.5, wide.get(), 0.5}},
      {"blend: source nil", kBlend, {nullptr, 0.5, p.get(), 0.5}},
      {"blend: dest nil", kBlend, {p.get(), 0.5, nullptr, 0.5}},
      {"masked: mask higher", kMasked, {p.get(), p.get(), tall.get()}},
      {"masked: dest wider", kMasked, {p.get(), wide.get(), p.get()}},
      {"masked: mask nil", kMasked, {p.get(), p.get(), nullptr}},
      {"tint: nil", kTint, {nullptr, 0xFFFFFF, 0xFFFFFF}},
  };
  for (const auto& c : kCases) EXPECT_EQ(host().callGlobal(c.declaration, c.args).object(), nullptr) << c.name;
  EXPECT_EQ(host().refs(p), 1);
}

TEST_F(Compose, FailedCreationsGiveNilAndLeakNothing) {
  Owned p(flatPicture(3, 2, 0x102030)), e(eightBitPicture(3, 2));
  // Each call has at least one 8-bit source, so the faults also reach creations made on behalf of
  // such sources.
  const struct { const char* declaration; std::vector<Value> args; } kCalls[] = {
      {kCombine, {e.get(), e.get(), e.get()}}, {kBlend, {e.get(), 0.5, p.get(), 0.5}}, {kMasked, {p.get(), e.get(), e.get()}}, {kTint, {e.get(), 0xFFFFFF, 0x808080}}};
  for (const auto& c : kCalls)
    forEachCreationFailure([&] {
      Owned r(host().callGlobal(c.declaration, c.args));
      EXPECT_EQ(r.get() == nullptr, host().faultTriggered()) << c.declaration;
    });
}

}  // namespace
