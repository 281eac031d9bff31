// Block scaling and the smooth enlargement against plain loops written from their formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "picture/kernels/bands.h"
#include "picture/kernels/scale.h"
#include "tests/kernels/band_runners.h"
#include "tests/kernels/kernel_image.h"
#include "tests/kernels/resample_reference.h"

namespace {

using namespace resample_reference;

std::string firstDifference(KernelImage& got, KernelImage& want) {
  for (int y = 0; y < want.height(); ++y)
    for (int x = 0; x < want.width(); ++x)
      if (got.get(x, y) != want.get(x, y)) {
        char t[96];
        std::snprintf(t, sizeof t, "(%d, %d): got %08x, want %08x", x, y, got.get(x, y), want.get(x, y));
        return t;
      }
  return "";
}

const struct { int W, H, w, h; } kBlockSizes[] = {
    {4, 4, 2, 2},     {10, 3, 4, 3},   {8, 8, 4, 4},     {9, 7, 4, 3},     {37, 23, 18, 11},
    {100, 60, 7, 9},  {3, 3, 7, 5},    {5, 5, 5, 5},     {1, 1, 9, 4},     {640, 480, 33, 17},
    {13, 11, 13, 5},  {999, 3, 1, 1},  {16, 16, 3, 16},  {6, 6, 4, 4},     {2, 2, 4, 4},
    {3000, 2, 7, 1},  {7, 1000, 3, 7}, {64, 32, 32, 16}, {66, 34, 33, 17}, {4095, 17, 4096, 3}};

TEST(ScaleBlocks, MatchThePlainLoop) {
  for (const auto& s : kBlockSizes)
    for (int layout = 0; layout < 4; ++layout) {
      KernelImage src(s.W, s.H, layout & 1, 0, 4 * (layout & 3));
      KernelImage got(s.w, s.h, layout & 2, layout, 0), want(s.w, s.h, layout & 2);
      src.fillRandom(s.W * 31 + s.H + layout);
      scaleBlocks(got.view(), src.view());
      plainBlocks(want, src);
      EXPECT_EQ(firstDifference(got, want), "") << s.W << "x" << s.H << " to " << s.w << "x" << s.h;
      EXPECT_TRUE(got.sentinelsIntact()) << s.W << "x" << s.H << " to " << s.w << "x" << s.h;
    }
}

TEST(ScaleBlocks, AveragesTruncatedAndBlockStarts) {
  // Halving 4 x 4: red values 1, 2, 3, 4 in the top left block give 2.
  KernelImage src(4, 4), half(2, 2);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) src.set(x, y, 0xFF000000u | uint32_t(1 + x % 2 + 2 * (y % 2)) << 16);
  scaleBlocks(half.view(), src.view());
  EXPECT_EQ(half.get(0, 0), 0x00020000u);
  // Ten columns to four: blocks of three columns from 0, 2, 5 and 7.
  KernelImage ten(10, 1), four(4, 1);
  for (int x = 0; x < 10; ++x) ten.set(x, 0, uint32_t(x * 9));
  scaleBlocks(four.view(), ten.view());
  const int starts[4] = {0, 2, 5, 7};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(four.get(x, 0), uint32_t((starts[x] * 3 + 3) * 9 / 3)) << x;
  // Doubling 2 x 2 repeats each pixel in a 2 x 2 block, fourth bytes cleared.
  KernelImage two(2, 2), doubled(4, 4);
  two.fillRandom(9);
  scaleBlocks(doubled.view(), two.view());
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(doubled.get(x, y), two.get(x / 2, y / 2) & 0xFFFFFF);
}

const struct { int W, H, w, h; } kSmoothSizes[] = {
    {1, 1, 2, 2},    {2, 2, 4, 4},    {3, 2, 7, 5},     {5, 4, 6, 5},     {17, 13, 40, 29},
    {8, 8, 16, 16},  {9, 3, 100, 4},  {2, 30, 3, 31},   {31, 17, 95, 100}, {64, 48, 129, 97},
    {7, 5, 8, 600},  {250, 3, 251, 9},
    // exact doubling, every alignment of the rows
    {3, 5, 6, 10},   {17, 13, 34, 26}, {64, 48, 128, 96}, {5, 1, 10, 2},   {1, 7, 2, 14}, {33, 9, 66, 18}};

TEST(EnlargeSmooth, MatchesThePlainFormula) {
  for (const auto& s : kSmoothSizes)
    for (int layout = 0; layout < 4; ++layout) {
      KernelImage src(s.W, s.H, layout & 1, 0, 4 * (layout & 3));
      KernelImage got(s.w, s.h, layout & 2, layout, 0), want(s.w, s.h, layout & 2);
      src.fillRandom(s.W * 7 + s.h + layout);
      std::vector<uint8_t> scratch(smoothScratchBytes(s.w, s.h), 0);
      ASSERT_TRUE(enlargeSmooth(got.view(), src.view(), smoothScratch(scratch.data(), s.w, s.h)));
      plainSmooth(want, src);
      EXPECT_EQ(firstDifference(got, want), "") << s.W << "x" << s.H << " to " << s.w << "x" << s.h;
      EXPECT_TRUE(got.sentinelsIntact());
    }
}

TEST(EnlargeSmooth, DoublingKeepsEvenPixelsAndBlendsHalfway) {
  KernelImage src(2, 1), got(4, 2);
  src.set(0, 0, 0x0A640001u);
  src.set(1, 0, 0x05C80000u);
  std::vector<uint8_t> scratch(smoothScratchBytes(4, 2), 0);
  ASSERT_TRUE(enlargeSmooth(got.view(), src.view(), smoothScratch(scratch.data(), 4, 2)));
  EXPECT_EQ(got.get(0, 0), 0x0A640001u);  // fractions 0: the source pixel, fourth byte too
  // Half of each, rounded half up: (10 + 5) / 2 = 7.5 gives 8, 0.5 gives 1.
  EXPECT_EQ(got.get(1, 0), 0x08960001u);
  // Past the last column the weight is dropped, not moved: half of 5 and 200, plus 0.5.
  EXPECT_EQ(got.get(3, 0), 0x03640000u);
}

TEST(EnlargeSmooth, RefusesWhatDoesNotGrow) {
  KernelImage src(4, 4), dst(8, 4);
  std::vector<uint8_t> scratch(smoothScratchBytes(8, 4), 0);
  EXPECT_FALSE(enlargeSmooth(dst.view(), src.view(), smoothScratch(scratch.data(), 8, 4)));
  EXPECT_TRUE(dst.sentinelsIntact());
  EXPECT_EQ(smoothScratchBytes(0, 5), 0u);
  EXPECT_GT(smoothScratchBytes(100000, 100000), 0u);
}

// Targets above the banding threshold, in bands of uneven heights, both row orders: the
// bytes of one pass, for halving and doubling (kept to one band), other blocks, one-pixel
// blocks and the general enlargement (its scratch with a line and rows for every band).
TEST(Scale, BandedPassesGiveTheSameBytes) {
  const BandRunner runners[] = {{runBackwards, 2}, {runOnThreads, 5}, {runOnThreads, 16}};
  const struct { int W, H, w, h; bool smooth; } kCases[] = {
      {2062, 2060, 1031, 1030, false}, {1500, 1700, 1031, 1030, false}, {700, 600, 1031, 1030, false},
      {516, 515, 1032, 1030, true},    {700, 333, 1031, 1030, true}};
  for (const auto& c : kCases)
    for (int layout = 0; layout < 2; ++layout) {
      KernelImage src(c.W, c.H, layout, 1), whole(c.w, c.h, !layout, 3), banded(c.w, c.h, !layout, 3);
      src.fillRandom(31 + layout);
      std::vector<uint8_t> scratch(c.smooth ? smoothScratchBytes(c.w, c.h, 16) : 0, 0);
      auto pass = [&](KernelImage& out, const BandRunner* r) {
        if (c.smooth) ASSERT_TRUE(enlargeSmooth(out.view(), src.view(), smoothScratch(scratch.data(), c.w, c.h, 16), r));
        else scaleBlocks(out.view(), src.view(), r);
      };
      pass(whole, nullptr);
      for (const BandRunner& r : runners) {
        pass(banded, &r);
        ASSERT_EQ(firstDifference(banded, whole), "") << c.W << " x " << c.H << " to " << c.w << " x " << c.h << ", "
                                                       << r.threads << " bands, layout " << layout;
        EXPECT_TRUE(banded.sentinelsIntact());
      }
    }
}

}  // namespace
