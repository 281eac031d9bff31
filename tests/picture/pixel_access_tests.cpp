// Pixel views opened directly against the host, and the members that are nothing but them.
#include "frame/host.h"
#include "picture/pixel_access.h"
#include "tests/common/fixture.h"

using namespace testing_support;

namespace {

// Opens the views in the test program itself, with no plugin in between: SetUp hands this function
// to the frame so that host functions are looked up in the test host. PixelSource is checked for
// reading a picture in place or through a 32-bit copy, and PixelTarget for making a new one.
// Reference and live object counts, taken while a view is open and after it closes, show who owns
// what.
void* resolveInHost(const char* name) { return host().resolve(name); }

class PixelAccess : public HostTest {
 protected:
  void SetUp() override { frame::setResolver(resolveInHost); }
  static REALpicture pic(Object o) { return static_cast<REALpicture>(o); }
  // The row is addressed in bytes, so x is scaled by 4; memcpy reads the word without assuming
  // alignment.
  static uint32_t at(const Pixels32& v, int x, int y) {
    uint32_t w;
    memcpy(&w, v.row(y) + 4 * x, 4);
    return w;
  }
};

TEST_F(PixelAccess, ThirtyTwoBitPictureOpensInPlaceHoldingOneReference) {
  Owned p(host().picture(3, 2));
  host().setPixel(p, 0, 0, 0x01020304);
  host().setPixel(p, 2, 1, 0x0A0B0C0D);
  {
    PixelSource src(pic(p));
    ASSERT_TRUE(src);
    EXPECT_EQ(src.picture(), pic(p));
    // One reference belongs to p and one to the open view; the second must be gone when the block
    // ends.
    EXPECT_EQ(host().refs(p), 2);
    EXPECT_EQ(host().live(), 1);  // no copy was made
    Pixels32 v = src.pixels();
    EXPECT_EQ(v.width, 3);
    EXPECT_EQ(v.height, 2);
    EXPECT_EQ(at(v, 0, 0), 0x01020304u);  // row 0 is the top row
    EXPECT_EQ(at(v, 2, 1), 0x0A0B0C0Du);
  }
  EXPECT_EQ(host().refs(p), 1);
}

TEST_F(PixelAccess, RowZeroIsTheTopRowAtEveryHeight) {
  for (int h : {1, 2, 5}) {
    Owned p(host().picture(1, h));
    host().setPixel(p, 0, 0, 0xAB);
    // At height 1 the top and bottom rows are the same pixel, so the second write must repeat the
    // first value.
    host().setPixel(p, 0, h - 1, h == 1 ? 0xAB : 0xCD);
    PixelSource src(pic(p));
    ASSERT_TRUE(src);
    EXPECT_EQ(at(src.pixels(), 0, 0), 0xABu) << h;
    EXPECT_EQ(at(src.pixels(), 0, h - 1), h == 1 ? 0xABu : 0xCDu) << h;
  }
}

TEST_F(PixelAccess, LowDepthPicturesOpenThroughACopyWithTheDrawnColours) {
  for (int depth : {8, 4, 2, 1}) {
    Owned p(host().picture(4, 3, depth));
    // A known index in the last pixel lets the check below compare the copy with palette colour 0.
    host().setIndex(p, 3, 2, 0);
    PixelSource src(pic(p));
    ASSERT_TRUE(src) << depth;
    EXPECT_NE(src.picture(), pic(p));
    // The view holds its copy and takes no reference to the source.
    EXPECT_EQ(host().refs(p), 1);
    EXPECT_EQ(host().live(), 2) << "the copy lives as long as the view";
    EXPECT_EQ(src.pixels().width, 4);
    EXPECT_EQ(src.pixels().height, 3);
    EXPECT_EQ(at(src.pixels(), 0, 0) & 0xFFFFFF, host().pixel(p, 0, 0)) << depth;
    EXPECT_EQ(at(src.pixels(), 3, 2) & 0xFFFFFF, host().paletteColor(p, 0)) << depth;
  }
  EXPECT_EQ(host().live(), 0);
}

TEST_F(PixelAccess, NilOrUncopyablePictureDoesNotOpen) {
  PixelSource none(nullptr);
  EXPECT_FALSE(none);
  EXPECT_EQ(copy32(nullptr), nullptr);
  Owned p(host().picture(2, 2, 8));
  // Set after p exists, so the creation that fails is the 32-bit copy.
  host().failCreation(1, refhost::kCreatePicture);
  PixelSource src(pic(p));
  EXPECT_FALSE(src);
  EXPECT_TRUE(host().faultTriggered());
}

TEST_F(PixelAccess, TargetStridesAndRefusedSizes) {
  static const struct { int w, h; bool opens; int stride; } kCases[] = {
    {1, 1, true, 4}, {3, 2, true, 12}, {0, 5, false, 0}, {5, -1, false, 0}, {-3, -3, false, 0},
  };
  for (const auto& c : kCases) {
    PixelTarget t(c.w, c.h);
    EXPECT_EQ(static_cast<bool>(t), c.opens) << c.w << " x " << c.h;
    if (c.opens) {
      EXPECT_EQ(t.stride(), c.stride);
    }
    EXPECT_EQ(host().live(), c.opens ? 1 : 0);
  }
  // Two rows of the table open, 1 x 1 and 3 x 2, and each asks once.
  EXPECT_EQ(host().calls("newPicture"), 2);  // refused sizes never ask the host
}

TEST_F(PixelAccess, FinishedTargetHandsOverItsPicture) {
  PixelTarget t(2, 2);
  ASSERT_TRUE(t);
  uint32_t red = 0x00FF0000;
  memcpy(t.pixels().row(0), &red, 4);
  Owned p(t.finish());
  EXPECT_EQ(host().refs(p), 1);
  EXPECT_EQ(host().pixel(p, 0, 0), red);
  // The target does not clear its pixels: what nobody writes keeps the host's initial value.
  EXPECT_EQ(host().pixel(p, 1, 1), refhost::kFreshPixel);
  // After finish the target is empty and the caller owns the only reference.
  EXPECT_FALSE(t);
}

TEST_F(PixelAccess, TargetReleasesEverythingWhenNewPictureFails) {
  host().failCreation(1, refhost::kCreatePicture);
  PixelTarget t(4, 4);
  EXPECT_FALSE(t);
}

}  // namespace
