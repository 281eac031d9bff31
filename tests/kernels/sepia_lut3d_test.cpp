// Sepia toning and the 3-D lookup table against plain loops written from their formulas.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "picture/kernels/bands.h"
#include "picture/kernels/lut3d.h"
#include "picture/kernels/sepia.h"
#include "tests/kernels/band_runners.h"
#include "tests/kernels/kernel_image.h"
#include "tests/kernels/resample_reference.h"

namespace {

using namespace resample_reference;

// Runs the sepia and table kernels over small pictures and compares every pixel with a reference
// function, which compareRect receives as a pointer together with its context. Inside the
// half-open rectangle the reference decides; outside it the target must still hold its 0xBD fill,
// so stray writes show up as differences too. An empty string means a match. The table tests hand
// one scratch object to successive calls, so a result must not depend on what an earlier call left
// in it. The banded test compares raw bytes of a whole and a divided run, then samples the whole
// run against the reference.
std::string compareRect(KernelImage& got, KernelImage& src, const MatrixRectangle& r,
                        uint32_t (*want)(uint32_t, const void*), const void* ctx) {
  for (int y = 0; y < src.height(); ++y)
    for (int x = 0; x < src.width(); ++x) {
      const bool inside = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
      const uint32_t w = inside ? want(src.get(x, y), ctx) : 0xBDBDBDBDu;
      if (got.get(x, y) != w) {
        char t[96];
        std::snprintf(t, sizeof t, "(%d, %d): got %08x, want %08x", x, y, got.get(x, y), w);
        return t;
      }
    }
  return "";
}

// Weights for red, green and blue in units of 1/1024, as sepiaWeight makes them, followed by the
// offsets for the three output channels.
struct SepiaCase {
  int wr, wg, wb, orr, og, ob;
};

TEST(Sepia, MatchesThePlainFormula) {
  // 32767 and -32768 are the ends of the signed 16-bit range and 32768 is the first value past it.
  // With INT_MAX and INT_MIN a product with a byte no longer fits 32 bits, yet the result must
  // still equal the plain formula.
  const SepiaCase kCases[] = {
      {306, 601, 116, 0, 0, 0},          {306, 601, 116, 40, 20, -20},   {1024, 0, 0, 0, 0, 0},
      {306, 601, -512, 300, 0, -300},    {32767, -32768, 32767, 5, -5, 0}, {-32768, -32768, -32768, 255, 512, 70000},
      {32768, 0, 0, 0, 0, 0},            {INT_MAX, INT_MIN, 7, 0, 0, 0},   {1, 1, 1, INT_MAX, INT_MIN, 100000},
      {-1, 2000, 3, -70000, 65536, 65537}};
  // The whole picture, a part reaching the far corner, an inner part, an empty rectangle that must
  // succeed and write nothing, and the last pixel alone.
  const MatrixRectangle kRects[] = {{0, 0, 37, 11}, {5, 5, 37, 11}, {3, 2, 20, 9}, {0, 0, 0, 0}, {36, 10, 37, 11}};
  for (const auto& c : kCases)
    for (const auto& r : kRects)
      for (int layout = 0; layout < 2; ++layout) {
        KernelImage src(37, 11, layout, 0, 4), got(37, 11, !layout, 2, 8);
        // The sum is unsigned because the cases hold INT_MAX and INT_MIN: it may wrap, where a
        // signed sum could overflow.
        src.fillRandom(uint32_t(c.wr) + uint32_t(c.orr) + uint32_t(r.left));
        ASSERT_TRUE(tonePictureSepia(got.view(), src.view(), c.wr, c.wg, c.wb, c.orr, c.og, c.ob, r));
        // A lambda without captures converts to the plain function pointer compareRect takes, so
        // the case has to travel through ctx.
        auto want = [](uint32_t p, const void* ctx) {
          const SepiaCase& k = *static_cast<const SepiaCase*>(ctx);
          return plainSepia(p, k.wr, k.wg, k.wb, k.orr, k.og, k.ob);
        };
        EXPECT_EQ(compareRect(got, src, r, want, &c), "") << c.wr << " " << c.wg << " " << c.wb << " " << c.orr;
        EXPECT_TRUE(got.sentinelsIntact());
      }
}

TEST(Sepia, WeightsTruncateAndSaturate) {
  // A weight is multiplied by 1024 and cut toward zero: 0.299 gives 306.176 and so 306, -0.0009
  // gives -0.92 and so 0. 2097151.999 gives 2147483646.976, just inside the int32_t range, and
  // must not be saturated.
  const struct { double in; int32_t want; } kWeights[] = {
      {0.299, 306}, {0.587, 601}, {0.114, 116}, {-0.5, -512}, {1.0, 1024}, {-0.0009, 0},
      {1e300, INT32_MAX}, {-1e300, INT32_MIN}, {NAN, 0}, {INFINITY, INT32_MAX}, {2097151.999, 2147483646}};
  for (const auto& w : kWeights) EXPECT_EQ(sepiaWeight(w.in), w.want) << w.in;
}

// ---- 3-D lookup table ------------------------------------------------------------

std::vector<double> randomTable(uint32_t seed, double lo, double hi) {
  // The fixed seed repeats the same table in each run, so a failing pixel can be looked at again.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> d(lo, hi);
  std::vector<double> t(kLutValues);
  for (double& v : t) v = d(rng);
  return t;
}

TEST(Lut3D, MatchesTheSixCases) {
  auto scratch = std::make_unique<Lut3DScratch>();
  // Every remainder combination, equal fractions included, once over a picture of all of
  // them, against tables in range, beyond it, and with NaN.
  KernelImage src(17 * 17, 17 * 4, true), got(17 * 17, 17 * 4, false, 3);
  for (int y = 0; y < src.height(); ++y)
    for (int x = 0; x < src.width(); ++x) {
      // The remainders by 17 are x / 17, x % 17 and y % 17, so the picture holds all 17 * 17 * 17
      // combinations. The multiples of 17 vary the cell. The largest value is 16 + 17 * 14 = 254,
      // so the limit of 255 below changes nothing.
      const int R = (x / 17) + 17 * (y % 15), G = (x % 17) + 17 * ((y / 4) % 15), B = (y % 17) + 17 * (y % 14);
      src.set(x, y, 0xAB000000u | uint32_t(std::min(R, 255)) << 16 | uint32_t(std::min(G, 255)) << 8 | uint32_t(std::min(B, 255)));
    }
  // Adds the value 255, which the pattern above never reaches.
  src.set(0, 0, 0xFFFFFFFFu);
  std::vector<std::vector<double>> tables = {randomTable(1, 0, 255), randomTable(2, -300, 600)};
  // A copy takes the NaNs, so the in-range table is still tested without them.
  tables.push_back(tables[0]);
  for (int i = 0; i < kLutValues; i += 97) tables.back()[i] = NAN;
  for (auto& t : tables) {
    const MatrixRectangle r = {0, 0, src.width(), src.height()};
    ASSERT_TRUE(mapPictureLut3D(got.view(), src.view(), t.data(), r, scratch.get()));
    EXPECT_EQ(compareRect(got, src, r, plainLut, t.data()), "");
    EXPECT_TRUE(got.sentinelsIntact());
  }
  // Random pictures, a rectangle, both row orders.
  for (int layout = 0; layout < 2; ++layout) {
    KernelImage s(53, 21, layout, 1, 4), g(53, 21, !layout);
    s.fillRandom(77 + layout);
    const MatrixRectangle r = {5, 5, 50, 20};
    ASSERT_TRUE(mapPictureLut3D(g.view(), s.view(), tables[1].data(), r, scratch.get()));
    EXPECT_EQ(compareRect(g, s, r, plainLut, tables[1].data()), "");
    EXPECT_TRUE(g.sentinelsIntact());
  }
}

TEST(Lut3D, GridPointsAndPositionsNeverRead) {
  auto scratch = std::make_unique<Lut3DScratch>();
  std::vector<double> t(kLutValues, 0.0);
  for (int x = 0; x < 3; ++x) {
    // The fractions show truncation: 100.7, 101.7 and 102.7 must come out as 100, 101 and 102.
    t[lutIndex(2, 0, 15, x)] = 100.7 + x;
    t[lutIndex(15, 15, 15, x)] = 12.9 + 100 * x;
    t[lutIndex(0, 0, 0, x)] = 300 - 305.0 * x;  // 300, -5, -310
    t[lutIndex(1, 0, 0, x)] = 34 * (x + 1);
  }
  // 255 is 15 * 17, so the largest byte falls on grid point 15 with remainder 0. Layers 16 and 17
  // have no share in any colour, and a kernel that read them would spoil the sum.
  for (int i = 0; i < kLutGrid; ++i)
    for (int j = 0; j < kLutGrid; ++j)
      for (int x = 0; x < 3; ++x) {
        t[lutIndex(16, i, j, x)] = t[lutIndex(i, 16, j, x)] = t[lutIndex(i, j, 16, x)] = NAN;  // even a zero weight would show it
        t[lutIndex(17, i, j, x)] = t[lutIndex(i, 17, j, x)] = t[lutIndex(i, j, 17, x)] = INFINITY;
      }
  KernelImage src(6, 1), got(6, 1);
  src.set(4, 0, 0xFFFF00u);              // 255 beside smaller values: every upper corner read
  src.set(5, 0, 0x00FFFEu);
  src.set(0, 0, 34u << 16 | 255);        // grid point (2, 0, 15)
  src.set(1, 0, 0xFFFFFF);               // (15, 15, 15)
  src.set(2, 0, 0);                      // (0, 0, 0): 300, -5 and -310 clamped
  src.set(3, 0, 8u << 16);               // 9/17 of (0, 0, 0) and 8/17 of (1, 0, 0)
  ASSERT_TRUE(mapPictureLut3D(got.view(), src.view(), t.data(), MatrixRectangle{0, 0, 6, 1}, scratch.get()));
  for (int x = 4; x < 6; ++x) EXPECT_EQ(got.get(x, 0), plainLut(src.get(x, 0), t.data())) << x;
  EXPECT_EQ(got.get(0, 0), 100u << 16 | 101u << 8 | 102u);
  EXPECT_EQ(got.get(1, 0), 12u << 16 | 112u << 8 | 212u);
  EXPECT_EQ(got.get(2, 0), 255u << 16);
  uint32_t want = 0;
  for (int x = 0; x < 3; ++x) {
    // Clamping follows the blend. Channel 0 is 9/17 of 300 plus 8/17 of 34, or 174.8, giving 174;
    // clamping the corner to 255 first would give 151. Channel 1 gives 29, and channel 2 is
    // negative and becomes 0.
    const double v = (9 / 17.0) * t[lutIndex(0, 0, 0, x)] + (8 / 17.0) * t[lutIndex(1, 0, 0, x)];
    want |= uint32_t(v < 0 ? 0 : v > 255 ? 255 : int(v)) << (16 - 8 * x);
  }
  EXPECT_EQ(got.get(3, 0), want);
}

// Rectangles above the banding threshold, in bands of uneven heights, both row orders: the
// bytes of one pass, and nothing outside the rectangle written.
TEST(Lut3D, BandedMappingGivesTheSameBytes) {
  const BandRunner runners[] = {{runBackwards, 2}, {runOnThreads, 5}, {runOnThreads, 16}};
  auto scratch = std::make_unique<Lut3DScratch>();
  const std::vector<double> table = randomTable(3, -40, 300);
  // Both rectangles must stay above the banding threshold. With a smaller picture the test could
  // pass without dividing the work.
  const int w = 1031, h = 1030;
  const MatrixRectangle rects[] = {{0, 0, w, h}, {3, 1, w - 2, h - 3}};
  for (int layout = 0; layout < 2; ++layout) {
    TestImage src(w, h, 0, layout), whole(w, h, 0xBD, !layout), banded(w, h, 0xBD, !layout);
    src.randomize(21 + layout);
    for (const MatrixRectangle& r : rects) {
      // Refilled for each rectangle, since pixels left by the larger one would look like writes
      // outside the smaller.
      std::fill(whole.bytes.begin(), whole.bytes.end(), 0xBD);
      ASSERT_TRUE(mapPictureLut3D(whole.view(), src.view(), table.data(), r, scratch.get()));
      for (const BandRunner& runner : runners) {
        std::fill(banded.bytes.begin(), banded.bytes.end(), 0xBD);
        ASSERT_TRUE(mapPictureLut3D(banded.view(), src.view(), table.data(), r, scratch.get(), &runner));
        ASSERT_TRUE(banded.bytes == whole.bytes) << "layout " << layout << ", " << runner.threads << " bands";
      }
    }
    // The last whole pass itself against the plain formula, on a stripe across every band.
    const MatrixRectangle& r = rects[1];
    // Takes 11 pixels from each of 148 rows, 1628 in all, and the start column shifts with the row
    // so that the samples do not line up.
    for (int y = 0; y < h; y += 7)
      for (int x = y % 13; x < w; x += 97) {
        uint32_t s, g;
        // Copying the four bytes reads the pixel whatever the alignment of its address.
        std::memcpy(&s, src.at(x, y), 4);
        std::memcpy(&g, whole.at(x, y), 4);
        const bool inside = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
        ASSERT_EQ(g, inside ? plainLut(s, table.data()) : 0xBDBDBDBDu) << x << "," << y;
      }
  }
}

}  // namespace
