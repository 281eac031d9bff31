// Quarter and half turns, mirrors and InvertZKR through the host.
#include <climits>
#include <random>
#include "tests/kernels/transform_reference.h"
#include "tests/picture/pictures.h"

using namespace testing_support;
using namespace pictures;

namespace {

// Moves, mirrors and inverts pictures through the host and checks where each source pixel ends up.
// The table kMoves pairs a declaration with the reference operation that predicts landing places
// and result size, and the pixel, nil and failure tests all loop over it. InvertZKR takes a
// rectangle and so has its own cases beside the table. Moves keep a 32-bit pixel whole, while the
// inversion clears the fourth byte and leaves everything outside the rectangle as a new picture
// has it.
class Transform : public pictures::TessalyTest<Transform> {};

const char* const kRotate90 = "Rotate90ZKR as picture";
const char* const kRotate180 = "Rotate180ZKR as picture";
const char* const kRotate270 = "Rotate270ZKR as picture";
const char* const kVMirror = "VMirrorZKR as picture";
const char* const kHMirror = "HMirrorZKR as picture";
const char* const kInvert =
    "InvertZKR(left as integer,top as integer,width as integer,height as integer) as picture";

// Each member's move, as the kernel tests' reference has it: where source pixel (x, y) of a
// w x h picture lands, and the result's size.
const struct Move {
  const char*              declaration;
  transform_reference::Op op;
  // True when the result is h x w instead of w x h, as after a quarter turn.
  bool swapsSides() const { return transform_reference::swapsSides(op); }
  // Writes the landing place to tx and ty; w and h are the source's size, not the result's.
  void land(int w, int h, int x, int y, int* tx, int* ty) const { transform_reference::landing(op, w, h, x, y, tx, ty); }
} kMoves[] = {
    {kRotate90, transform_reference::kRotate90},
    {kRotate180, transform_reference::kRotate180},
    {kRotate270, transform_reference::kRotate270},
    {kVMirror, transform_reference::kMirrorTopBottom},
    {kHMirror, transform_reference::kMirrorLeftRight},
};



TEST_F(Transform, TwoByOneTurns) {
  // All eight bytes differ, so a lost or swapped byte shows, the fourth one included.
  const uint32_t a = 0x11223344, b = 0xAABBCCDD;
  Owned p(host().picture(2, 1));
  host().setPixel(p, 0, 0, a);
  host().setPixel(p, 1, 0, b);
  // Fixes the direction of the turns: the right pixel B ends on top after Rotate90ZKR, so that is
  // a quarter turn counterclockwise, and Rotate270ZKR is the clockwise one.
  static const struct { const char* declaration; int w, h; uint32_t first, second; } kCases[] = {
      {kRotate90, 1, 2, 0xAABBCCDD, 0x11223344},   // B on top
      {kRotate270, 1, 2, 0x11223344, 0xAABBCCDD},  // A on top
      {kRotate180, 2, 1, 0xAABBCCDD, 0x11223344},
  };
  for (const auto& c : kCases) {
    Owned r(host().call("Picture", c.declaration, p));
    ASSERT_TRUE(r) << c.declaration;
    ASSERT_EQ(host().width(r), c.w) << c.declaration;
    ASSERT_EQ(host().height(r), c.h) << c.declaration;
    EXPECT_EQ(host().pixel(r, 0, 0), c.first) << c.declaration;
    // The far corner is the second pixel in both shapes: (0, 1) in a 1 x 2 result and (1, 0) in a
    // 2 x 1 result.
    EXPECT_EQ(host().pixel(r, c.w - 1, c.h - 1), c.second) << c.declaration;
  }
  EXPECT_EQ(host().pixel(p, 0, 0), a);
}

TEST_F(Transform, EveryPixelLandsWhereItShould) {
  // 32-bit pixels move whole, fourth byte included; 8-bit ones arrive as their colours.
  for (int depth : {32, 8}) {
    // Unequal sides make a result with unswapped sides fail the size checks, which also keep the
    // landing places below within the picture.
    const int w = 37, h = 23;
    Owned p(depth == 32 ? randomPicture(w, h, 5) : eightBitPicture(w, h));
    for (const Move& m : kMoves) {
      Owned r(host().call("Picture", m.declaration, p));
      ASSERT_TRUE(r) << m.declaration;
      EXPECT_EQ(host().depth(r), 32);
      ASSERT_EQ(host().width(r), m.swapsSides() ? h : w) << m.declaration;
      ASSERT_EQ(host().height(r), m.swapsSides() ? w : h) << m.declaration;
      // Walks the source and looks up each landing place. As a move sends no two pixels to the
      // same spot, this covers all 851 result pixels too.
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          int tx = 0, ty = 0;
          m.land(w, h, x, y, &tx, &ty);
          uint32_t got = host().pixel(r, tx, ty), want = host().pixel(p, x, y);
          // For 8-bit sources only the colour is compared; the result's fourth byte is left open.
          if (depth == 8) got &= 0xFFFFFF;
          ASSERT_EQ(got, want) << m.declaration << " depth " << depth << " from " << x << "," << y;
        }
    }
  }
}

// A round trip cannot tell the two quarter turns apart, since four of either give the source back;
// the direction is settled by TwoByOneTurns.
TEST_F(Transform, RoundTripsGiveBackTheSource) {
  static const struct { const char* declaration; int times; } kTrips[] = {
      {kRotate90, 4}, {kRotate270, 4}, {kRotate180, 2}, {kVMirror, 2}, {kHMirror, 2}};
  Owned p(randomPicture(5, 3, 9));
  for (const auto& t : kTrips) {
    Owned r(host().call("Picture", t.declaration, p));
    // The call ends before its result replaces r, so the previous picture is still there while it
    // is read. A nil on the way stays nil through the later calls and is caught after the loop.
    for (int i = 1; i < t.times; ++i) r = Owned(host().call("Picture", t.declaration, r));
    ASSERT_TRUE(r) << t.declaration;
    ASSERT_EQ(host().width(r), 5);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) EXPECT_EQ(host().pixel(r, x, y), host().pixel(p, x, y)) << t.declaration;
  }
}

TEST_F(Transform, InvertWritesTheClippedRectangleOnly) {
  const int w = 20, h = 11;
  // The last four numbers are the expected rectangle after clipping, with x1 and y1 exclusive:
  // left 2 and width 5 give columns 2 to 6, so x1 is 7. In the extreme rows the right edge must
  // not be computed in int: 3 + INT_MAX overflows, whereas INT_MIN + INT_MAX is -1 and ends just
  // left of the picture.
  static const struct { const char* name; int left, top, width, height; int x0, y0, x1, y1; } kCases[] = {
      {"inside", 2, 3, 5, 4, 2, 3, 7, 7},
      {"left edge clipped: columns 0 to 4", -5, 0, 10, h, 0, 0, 5, h},
      {"oversized covers the picture", 0, 0, w + 100, h + 100, 0, 0, w, h},
      {"empty", 4, 4, 0, 3, 0, 0, 0, 0},
      {"wholly outside", w, 0, 5, h, 0, 0, 0, 0},
      {"negative size", 10, 5, -3, -3, 0, 0, 0, 0},
      {"far edges beyond the int range", 3, 2, INT_MAX, INT_MAX, 3, 2, w, h},
      {"far left, reaching in", INT_MIN, 0, INT_MAX, h, 0, 0, 0, 0},
      {"most negative everything", INT_MIN, INT_MIN, INT_MIN, INT_MIN, 0, 0, 0, 0},
  };
  for (int depth : {32, 8}) {
    Owned p(depth == 32 ? randomPicture(w, h, 2) : eightBitPicture(w, h));
    for (const auto& c : kCases) {
      Owned r(host().call("Picture", kInvert, p, {c.left, c.top, c.width, c.height}));
      // An empty or outside rectangle still gives a full-size picture, not nil.
      ASSERT_TRUE(r) << c.name;
      ASSERT_EQ(host().width(r), w);
      ASSERT_EQ(host().height(r), h);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          bool inside = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
          // The complement is taken first and masked after, so an inverted pixel has fourth byte
          // 0. Outside the rectangle the source is not copied: those pixels keep the fresh value.
          uint32_t want = inside ? ~host().pixel(p, x, y) & 0xFFFFFF : refhost::kFreshPixel;
          ASSERT_EQ(host().pixel(r, x, y), want) << c.name << " depth " << depth << " at " << x << "," << y;
        }
    }
  }
}

TEST_F(Transform, NilGivesNil) {
  for (const Move& m : kMoves) EXPECT_EQ(host().call("Picture", m.declaration, nullptr).object(), nullptr);
  EXPECT_EQ(host().call("Picture", kInvert, nullptr, {0, 0, 1, 1}).object(), nullptr);
}

TEST_F(Transform, FailedCreationsGiveNilAndLeakNothing) {
  for (int depth : {32, 8}) {
    Owned p(host().picture(4, 3, depth));
    // A call that meets a failed creation must give nil, and one that meets none must give a
    // picture.
    for (const Move& m : kMoves)
      forEachCreationFailure([&] {
        Owned r(host().call("Picture", m.declaration, p));
        EXPECT_EQ(r.get() == nullptr, host().faultTriggered()) << m.declaration;
      });
    // InvertZKR needs its four arguments, so it runs apart from the table, with a rectangle inside
    // the 4 x 3 picture.
    forEachCreationFailure([&] {
      Owned r(host().call("Picture", kInvert, p, {1, 1, 2, 2}));
      EXPECT_EQ(r.get() == nullptr, host().faultTriggered());
    });
  }
}

}  // namespace
