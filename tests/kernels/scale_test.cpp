// Block scaling and the smooth enlargement against plain loops written from their formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "picture/kernels/scale.h"
#include "tests/kernels/kernel_image.h"

namespace {

// Block scaling as a loop over blocks; a block that would pass the last column or row is
// moved back to end on it.
void plainBlocks(KernelImage& dst, KernelImage& src) {
  const int W = src.width(), H = src.height(), w = dst.width(), h = dst.height();
  const double rx = double(W) / w, ry = double(H) / h;
  const int bw = int(std::ceil(rx)), bh = int(std::ceil(ry));
  const long long n = (long long)bw * bh;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int sx = int(x * rx), sy = int(y * ry);
      if (sx + bw > W) sx = W - bw;
      if (sy + bh > H) sy = H - bh;
      long long sum[3] = {0, 0, 0};
      for (int j = sy; j < sy + bh; ++j)
        for (int i = sx; i < sx + bw; ++i)
          for (int c = 0; c < 3; ++c) sum[c] += (src.get(i, j) >> (8 * c)) & 0xFF;
      uint32_t v = 0;
      for (int c = 0; c < 3; ++c) v |= uint32_t((sum[c] / n) & 0xFF) << (8 * c);
      dst.set(x, y, v);
    }
}

// The four Keys weights for a = 0, in single precision, for the samples s - 1 ... s + 2.
void keys(float f, float k[4]) {
  const float a = 0.0f, f2 = f * f, f3 = f2 * f;
  k[0] = a * f - 2 * a * f2 + a * f3;          // K3
  k[1] = (a + 2) * f3 - (a + 3) * f2 + 1;      // K2
  k[2] = (2 * a + 3) * f2 - (a + 2) * f3 - a * f;  // K1
  k[3] = a * f2 - a * f3;                      // K0
}

// The enlargement byte by byte and row by row, all four taps, sums as written.
void plainSmooth(KernelImage& dst, KernelImage& src) {
  const int W = src.width(), H = src.height(), w = dst.width(), h = dst.height();
  std::vector<int> sx(w), sy(h);
  std::vector<float> kx(4 * w), ky(4 * h), line(W);
  for (int x = 0; x < w; ++x) {
    sx[x] = int((long long)x * W / w);
    keys(float((long long)x * W % w) / float(w), &kx[4 * x]);
  }
  for (int y = 0; y < h; ++y) {
    sy[y] = int((long long)y * H / h);
    keys(float((long long)y * H % h) / float(h), &ky[4 * y]);
  }
  for (int b = 0; b < 4; ++b)
    for (int y = 0; y < h; ++y) {
      for (int c = 0; c < W; ++c) {
        float s = 0;
        for (int o = 0; o < 4; ++o) {
          const int r = sy[y] - 1 + o;
          if (r >= 0 && r < H) s = s + ky[4 * y + o] * float((src.get(c, r) >> (8 * b)) & 0xFF);
        }
        line[c] = s;
      }
      for (int x = 0; x < w; ++x) {
        double sum = 0;
        for (int o = 0; o < 4; ++o) {
          const int c = sx[x] - 1 + o;
          if (c >= 0 && c < W) sum += double(line[c]) * double(kx[4 * x + o]);
        }
        const double v = 0.5 + sum;
        const uint32_t byte = v <= 0 ? 0 : v >= 255 ? 255 : uint32_t(v);
        dst.set(x, y, (dst.get(x, y) & ~(0xFFu << (8 * b))) | byte << (8 * b));
      }
    }
}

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

}  // namespace
