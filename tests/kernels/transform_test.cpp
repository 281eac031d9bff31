// Quarter turns, half turn, mirrors and rectangle inversion against plain per-pixel loops.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "picture/kernels/transform.h"
#include "tests/kernels/kernel_image.h"
#include "tests/kernels/transform_reference.h"

namespace {

// Sizes that hit whole tiles, whole 4 x 4 blocks and every kind of leftover.
const struct { int w, h; } kSizes[] = {
    {1, 1}, {2, 1}, {1, 2}, {1, 13}, {13, 1}, {3, 5}, {4, 4}, {5, 3}, {16, 16},
    {17, 33}, {64, 64}, {65, 63}, {130, 67}, {7, 200}, {200, 7}, {523, 37}, {37, 523},
    // Destination rows of whole cache lines: the turns go through 16 x 16 tiles.
    {80, 48}, {35, 64}, {64, 35}, {161, 96}, {96, 161}};

using namespace transform_reference;

// Each row states whether the sides swap, and the tests size the destination from it: a quarter
// turn of 523 x 37 needs a picture of 37 x 523.
const struct {
  const char* name;
  Op op;
  bool swapsSides;
} kOps[] = {
    {"rotate90", kRotate90, true},
    {"rotate180", kRotate180, false},
    {"rotate270", kRotate270, true},
    {"mirrorTopBottom", kMirrorTopBottom, false},
    {"mirrorLeftRight", kMirrorLeftRight, false},
};

// There is no default branch: an Op without a case here would leave dst untouched, and the
// comparison that follows would run against its old content.
void run(Op op, const Pixels32& dst, const Pixels32& src) {
  switch (op) {
    case kRotate90: rotate90(dst, src); break;
    case kRotate180: rotate180(dst, src); break;
    case kRotate270: rotate270(dst, src); break;
    case kMirrorTopBottom: mirrorTopBottom(dst, src); break;
    case kMirrorLeftRight: mirrorLeftRight(dst, src); break;
  }
}

// The bits of layout serve twice, for the row orders and for the offsets. Layout 5 is binary 101:
// srcUp is set, dstUp is not, the source offset is 4 and the destination offset 8.
TEST(Transforms, MatchPlainLoops) {
  for (const auto& op : kOps)
    for (const auto& s : kSizes)
      for (int layout = 0; layout < 8; ++layout) {
        // Row order of both sides, padded rows, and starts off 16-byte boundaries.
        const bool srcUp = layout & 1, dstUp = layout & 2;
        const int dw = op.swapsSides ? s.h : s.w, dh = op.swapsSides ? s.w : s.h;
        // Both offsets take the values 0, 4, 8 and 12, but at a different pace, so the two sides
        // have equal offsets only in layouts 0 and 7.
        const int srcOffset = 4 * (layout & 3), dstOffset = 4 * ((layout >> 1) & 3);
        KernelImage src(s.w, s.h, srcUp, 0, srcOffset);
        KernelImage dst(dw, dh, dstUp, layout == 3 ? 3 : 0, dstOffset);
        src.fillRandom(s.w * 1000 + s.h);
        run(op.op, dst.view(), src.view());
        // landing() sends different source pixels to different places and both pictures have
        // equally many pixels, so walking the source checks the whole destination.
        for (int y = 0; y < s.h; ++y)
          for (int x = 0; x < s.w; ++x) {
            int tx, ty;
            landing(op.op, s.w, s.h, x, y, &tx, &ty);
            ASSERT_EQ(dst.get(tx, ty), src.get(x, y))
                << op.name << " " << s.w << "x" << s.h << " layout " << layout << " from "
                << x << "," << y;
          }
        ASSERT_TRUE(dst.sentinelsIntact()) << op.name << " " << s.w << "x" << s.h;
      }
}

// 1029 x 1027 pixels of four bytes are 4,227,132 bytes, just above the 4,194,304 of 4 MiB. Making
// these sizes smaller could drop the test below the threshold without any check failing.
TEST(Transforms, LargePicturesWrittenAroundTheCacheMatchPlainLoops) {
  // From 4 MiB of result on the rows are stored with non-temporal stores after a head of
  // pixels up to a 16-byte boundary; odd sizes and offsets leave heads and tails.
  const struct { int w, h, srcOffset, dstOffset, pad; bool srcUp, dstUp; } kLarge[] = {
      {1029, 1027, 4, 8, 0, true, true}, {1030, 1030, 0, 12, 3, false, true}};
  for (const auto& op : kOps)
    for (const auto& s : kLarge) {
      const int dw = op.swapsSides ? s.h : s.w, dh = op.swapsSides ? s.w : s.h;
      KernelImage src(s.w, s.h, s.srcUp, 0, s.srcOffset);
      KernelImage dst(dw, dh, s.dstUp, s.pad, s.dstOffset);
      src.fillRandom(s.w);
      run(op.op, dst.view(), src.view());
      for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
          int tx, ty;
          landing(op.op, s.w, s.h, x, y, &tx, &ty);
          ASSERT_EQ(dst.get(tx, ty), src.get(x, y)) << op.name << " " << s.w << " from " << x << "," << y;
        }
      ASSERT_TRUE(dst.sentinelsIntact()) << op.name << " " << s.w;
    }
  KernelImage src(1030, 1029, true, 0, 4), dst(1030, 1029, true, 0, 8);
  src.fillRandom(5);
  // The rectangle starts at column 1, so column 0 must keep its fill. Its 1029 x 1029 pixels alone
  // are 4,235,364 bytes, still above 4 MiB.
  invertRect(dst.view(), src.view(), 1, 0, 1029, 1029);
  // The complement is taken before the mask, so inverted pixels are expected with a top byte of
  // zero, whatever the source held there.
  for (int y = 0; y < 1029; ++y)
    for (int x = 0; x < 1030; ++x)
      ASSERT_EQ(dst.get(x, y), x == 0 ? 0xBDBDBDBDu : ~src.get(x, y) & 0x00FFFFFFu) << x << "," << y;
  ASSERT_TRUE(dst.sentinelsIntact());
}

// The expected values are written by hand instead of coming from landing(), so a direction mixed
// up in both the kernels and the reference still shows. Comparing all 32 bits also shows that
// turns carry the top byte along.
TEST(Transforms, TwoByOneTurns) {
  const uint32_t a = 0x11223344u, b = 0xAABBCCDDu;
  KernelImage src(2, 1);
  src.set(0, 0, a);
  src.set(1, 0, b);
  KernelImage r90(1, 2), r270(1, 2), r180(2, 1);
  rotate90(r90.view(), src.view());
  rotate270(r270.view(), src.view());
  rotate180(r180.view(), src.view());
  EXPECT_EQ(r90.get(0, 0), b);
  EXPECT_EQ(r90.get(0, 1), a);
  EXPECT_EQ(r270.get(0, 0), a);
  EXPECT_EQ(r270.get(0, 1), b);
  EXPECT_EQ(r180.get(0, 0), b);
  EXPECT_EQ(r180.get(1, 0), a);
}

// transpose is not among the Ops, so it is checked here: (x, y) goes to (y, x) with neither axis
// reversed.
TEST(Transforms, TransposeSwapsAxes) {
  KernelImage src(37, 21, true), dst(21, 37);
  src.fillRandom(3);
  transpose(dst.view(), src.view());
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 37; ++x) ASSERT_EQ(dst.get(y, x), src.get(x, y));
}

// The extreme rows matter for their sums: 3 + INT32_MAX does not fit 32 bits and must clip to 20,
// while INT32_MIN + INT32_MAX is -1, which ends left of the picture and leaves nothing to write.
const struct {
  const char* name;
  int32_t left, top, width, height;
} kRects[] = {
    {"inside", 2, 3, 5, 4},
    {"whole picture", 0, 0, 20, 11},
    {"left edge clipped", -5, 0, 10, 11},
    {"oversized", 0, 0, 120, 111},
    {"empty width", 4, 4, 0, 3},
    {"negative width", 4, 4, -3, 3},
    {"wholly right of the picture", 25, 0, 5, 11},
    {"wholly above the picture", 0, -20, 20, 5},
    {"one pixel", 19, 10, 1, 1},
    {"right edge would overflow int", 3, 2, INT32_MAX, INT32_MAX},
    {"far left, long enough to reach in", INT32_MIN, 0, INT32_MAX, 11},
    {"most negative origin and size", INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN},
    {"huge origin", INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
};

TEST(InvertRect, WritesTheClippedRectangleOnly) {
  const int w = 20, h = 11;
  for (const auto& r : kRects)
    for (bool bottomUp : {false, true}) {
      KernelImage src(w, h, bottomUp), dst(w, h, !bottomUp);
      src.fillRandom(99);
      invertRect(dst.view(), src.view(), r.left, r.top, r.width, r.height);
      // The edges are widened before the addition, so the reference itself cannot overflow. A
      // width of -3 at left 4 gives x0 = 4 and x1 = 1, a range no x satisfies.
      const long long x0 = std::max<long long>(r.left, 0), y0 = std::max<long long>(r.top, 0);
      const long long x1 = std::min<long long>((long long)r.left + r.width, w);
      const long long y1 = std::min<long long>((long long)r.top + r.height, h);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
          const uint32_t p = src.get(x, y);
          // Each channel is subtracted from 255 on its own: 0x00102030 becomes 0x00EFDFCF. Outside
          // the rectangle the destination's fill must survive.
          const uint32_t want =
              inside ? (uint32_t{255u - (p & 0xFF)} | uint32_t{255u - ((p >> 8) & 0xFF)} << 8 |
                        uint32_t{255u - ((p >> 16) & 0xFF)} << 16)
                     : 0xBDBDBDBDu;
          ASSERT_EQ(dst.get(x, y), want) << r.name << " at " << x << "," << y;
        }
      ASSERT_TRUE(dst.sentinelsIntact()) << r.name;
    }
}

}  // namespace
