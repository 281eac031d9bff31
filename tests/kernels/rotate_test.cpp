// Three-shear rotation against the shears written out as plain loops: fill, then walk each
// row or column carrying the previous pixel's weighted part.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "picture/kernels/bands.h"
#include "picture/kernels/rotate.h"
#include "tests/kernels/band_runners.h"
#include "tests/kernels/kernel_image.h"
#include "tests/kernels/resample_reference.h"

namespace {

using namespace resample_reference;

// The kernels' rotation, between images of the given row orders.
struct Turned {
  // Filled by planShear. When ok is false no pass has run, so pixels is empty and intact keeps its
  // default; a caller has to look at ok first.
  ShearPlan plan;
  bool ok;
  // Stored row by row, w3 pixels to a row: pixel (x, y) is at y * w3 + x.
  std::vector<uint32_t> pixels;
  bool intact = true;
};
Turned kernelShearRotation(KernelImage& src, double theta, uint32_t b, int layout) {
  Turned out;
  out.ok = planShear(src.width(), src.height(), theta, &out.plan);
  if (!out.ok) return out;
  const ShearPlan& p = out.plan;
  const int H = src.height();
  // One buffer serves all three shears, with an entry per source row, then per column of the first
  // result, then per row of the second, hence the largest of the three counts. For 10 x 10 at 45
  // degrees that is the largest of 10, 14 and 15.
  std::vector<Skew> skews(std::max({H, p.w1, p.h2}));
  std::vector<uint32_t> carry(4 * p.w1);
  // The first and third shear set a new width, the second a new height. The three bits of layout
  // choose the row order of each result separately, so passes also run between images of opposite
  // orders.
  KernelImage p1(p.w1, H, layout & 1, 1, 4), p2(p.w1, p.h2, layout & 2, 0, 8), p3(p.w3, p.h2, layout & 4, 2);
  firstShear(skews.data(), H, p);
  skewRows(p1.view(), src.view(), skews.data(), b);
  // This overwrites the entries of the first shear, so the row pass above must be done with them.
  // The second and third shear are given the width of the source, not that of the image they are
  // applied to.
  secondShear(skews.data(), src.width(), p);
  skewColumns(p2.view(), p1.view(), skews.data(), b, carry.data());
  thirdShear(skews.data(), src.width(), p);
  skewRows(p3.view(), p2.view(), skews.data(), b);
  for (int y = 0; y < p.h2; ++y)
    for (int x = 0; x < p.w3; ++x) out.pixels.push_back(p3.get(x, y));
  // The intermediate images count too: a stray write in an early pass could still leave the final
  // pixels right.
  out.intact = p1.sentinelsIntact() && p2.sentinelsIntact() && p3.sentinelsIntact();
  return out;
}

TEST(ShearRotation, MatchesTheShearsAsWritten) {
  const struct { int w, h; } kSizes[] = {{1, 1}, {10, 10}, {100, 50}, {3, 17}, {31, 2}, {64, 64}, {7, 5}};
  const double kAngles[] = {45, 30, 0.001, 1, 10, 44.9, 60, 89, 89.999, 17.3};
  const uint32_t kBackgrounds[] = {0x00FFFFFFu, 0xAB123456u, 0};
  int layout = 0;
  for (const auto& s : kSizes)
    for (double a : kAngles)
      for (uint32_t b : kBackgrounds) {
        // The same background returns every 3 cases, and 3 shares no factor with 8, so each
        // background meets all eight layouts as sizes and angles advance.
        layout = (layout + 1) % 8;
        KernelImage src(s.w, s.h, layout & 1, 0, 4);
        src.fillRandom(s.w * 13 + s.h + layout);
        Plain plain(s.w, s.h);
        for (int y = 0; y < s.h; ++y)
          for (int x = 0; x < s.w; ++x) plain.at(x, y) = src.get(x, y);
        const Plain want = plainShearRotation(plain, a, b);
        const Turned got = kernelShearRotation(src, a, b, layout);
        ASSERT_TRUE(got.ok);
        // The sizes must agree before the loop below, which indexes got.pixels by the length of
        // the reference.
        ASSERT_EQ(got.plan.w3, want.w);
        ASSERT_EQ(got.plan.h2, want.h);
        EXPECT_TRUE(got.intact);
        for (size_t i = 0; i < want.p.size(); ++i)
          ASSERT_EQ(got.pixels[i], want.p[i]) << s.w << "x" << s.h << " by " << a << " at " << i % want.w << ","
                                              << i / want.w;
      }
}

TEST(ShearRotation, Sizes) {
  // The expected w1 equals w + h * tan(angle / 2) cut to a whole number, while h2 and w3 are w *
  // sin + h * cos and w * cos + h * sin taken up. For 100 x 50 at 30 degrees these are 113.4, 93.3
  // and 111.6, giving 113, 94 and 112.
  const struct { int w, h; double angle; int w1, h2, w3; } kCases[] = {
      {10, 10, 45, 14, 15, 15}, {1, 1, 45, 1, 2, 2}, {100, 50, 30, 113, 94, 112}, {16384, 1, 45, 16384, 11586, 11586}};
  for (const auto& c : kCases) {
    ShearPlan p;
    ASSERT_TRUE(planShear(c.w, c.h, c.angle, &p));
    EXPECT_EQ(p.w1, c.w1);
    EXPECT_EQ(p.h2, c.h2);
    EXPECT_EQ(p.w3, c.w3);
  }
  ShearPlan p;
  // The first width would be about 2.8 billion, more than an int holds, so the plan has to be
  // refused.
  EXPECT_FALSE(planShear(2000000000, 2000000000, 45, &p));
}

TEST(ShearRotation, OneColourKeepsItsMiddleAndTheCornersTheBackground) {
  KernelImage src(40, 40);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) src.set(x, y, 0x00336699u);
  const Turned got = kernelShearRotation(src, 45, 0x00FF8040u, 0);
  const int w = got.plan.w3, h = got.plan.h2;
  // The turned square touches the middle of each side; the corners stay background.
  for (int y : {2, h - 3})
    for (int x : {2, w - 3}) EXPECT_EQ(got.pixels[size_t(y) * w + x], 0x00FF8040u) << x << "," << y;
  // Around the centre every blended pixel has the same colour, so the carried part and the part
  // left behind must add up to it exactly, through all three passes.
  EXPECT_EQ(got.pixels[size_t(h / 2) * w + w / 2], 0x00336699u);
}

TEST(ReduceAngle, OrdinaryHugeAndNotANumber) {
  // The result must stay below 360 even after rounding: -1e-20 + 360 is exactly 360 in a double,
  // so 0 is wanted there. The fractions are binary ones such as 0.25, which lets the results be
  // compared for equality.
  const struct { double in, want; } kCases[] = {
      {0, 0},          {360, 0},       {-90, 270},    {450, 90},     {720.5, 0.5},  {-720.5, 359.5},
      {-0.0, 0},       {359.5, 359.5}, {-1e-20, 0},   {1e300, std::fmod(1e300, 360.0)},
      {-1e300, 0}, {3600000000000.25, 0.25}};
  for (const auto& c : kCases) {
    // Starts outside the valid range, so a call that returned true without storing a result would
    // fail.
    double a = -1;
    ASSERT_TRUE(reduceAngle(c.in, &a)) << c.in;
    EXPECT_EQ(a, c.want) << c.in;
    EXPECT_TRUE(a >= 0 && a < 360) << c.in;
  }
  double a;
  EXPECT_FALSE(reduceAngle(NAN, &a));
  EXPECT_FALSE(reduceAngle(INFINITY, &a));
  EXPECT_FALSE(reduceAngle(-INFINITY, &a));
}

}  // namespace

namespace {

TEST(ShearRotation, ExactMultipliersGiveTheTruncatedProducts) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> d(0, 1);
  int found = 0;
  std::vector<double> weights = {0, 0.5, 0.25, 1 / 3.0, 0.999999, 1e-9};
  for (int k = 0; k < 20000; ++k) weights.push_back(d(rng));
  // Products of reciprocals often land on or next to a whole number, where truncation is most
  // sensitive. For 1 / 3.0 the byte 3 must give 1, which needs a multiplier of at least 21846, as
  // 3 * 21845 >> 16 is still 0.
  for (int k = 1; k < 256; ++k) weights.push_back(1.0 / k), weights.push_back(1 - 1.0 / k);
  for (double w : weights) {
    uint16_t m;
    if (!exactMultiplier(w, &m)) continue;
    ++found;
    for (int v = 0; v < 256; ++v) ASSERT_EQ((v * m) >> 16, int(w * v)) << w << " " << v;
  }
  // Refused weights are skipped above, so this keeps the test from passing with hardly any of the
  // 20516 weights checked.
  EXPECT_GT(found, 15000);
  uint16_t m;
  // A weight of 1 would need the multiplier 65536, one more than 16 bits hold; 65535 turns 255
  // into 254.
  EXPECT_FALSE(exactMultiplier(1.0, &m));
  EXPECT_FALSE(exactMultiplier(-0.1, &m));
  EXPECT_FALSE(exactMultiplier(NAN, &m));
}

// Columns that cannot take the fast path (a weight without an exact multiplier, offsets that
// rise) and top-down targets go pixel by pixel: the same bytes.
TEST(ShearRotation, ColumnSkewsOfEveryKind) {
  KernelImage src(37, 19, true);
  src.fillRandom(8);
  std::vector<Skew> rising(37), falling(37);
  std::mt19937 rng(9);
  for (int x = 0; x < 37; ++x) {
    // Offsets climb from -4 to 8 here and drop from 9 to -9 in the other set, so both cross zero.
    // Weights run from 0 to 0.999 and never reach 1.
    rising[x] = Skew{x / 3 - 4, (rng() % 1000) / 1000.0};
    falling[x] = Skew{9 - x / 2, (rng() % 1000) / 1000.0};
  }
  const std::vector<Skew>* kinds[] = {&rising, &falling};
  for (const auto* skews : kinds)
    for (bool up : {true, false}) {
      KernelImage got(37, 31, up, 1), want(37, 31, up);
      std::vector<uint32_t> scratch(4 * 37);
      skewColumns(got.view(), src.view(), skews->data(), 0xC0FFEE11u, scratch.data());
      Plain s(37, 19), w(37, 31);
      for (int y = 0; y < 19; ++y)
        for (int x = 0; x < 37; ++x) s.at(x, y) = src.get(x, y);
      for (int x = 0; x < 37; ++x) plainColumnSkew(s, w, x, (*skews)[x].offset, (*skews)[x].weight, 0xC0FFEE11u);
      for (int y = 0; y < 31; ++y)
        for (int x = 0; x < 37; ++x) ASSERT_EQ(got.get(x, y), w.at(x, y)) << x << "," << y << " up " << up;
      EXPECT_TRUE(got.sentinelsIntact());
    }
}

// Row skews of targets above the banding threshold, in bands of uneven heights, both row
// orders, for the first and the third shear: the bytes of one pass.
TEST(ShearRotation, BandedRowSkewsGiveTheSameBytes) {
  const BandRunner runners[] = {{runBackwards, 2}, {runOnThreads, 5}, {runOnThreads, 16}};
  for (double theta : {30.0, 71.5}) {
    ShearPlan p;
    ASSERT_TRUE(planShear(1031, 1030, theta, &p));
    for (int pass = 0; pass < 2; ++pass) {
      // The third shear gets a random source of the size the second would have produced, so each
      // row pass is tested by itself without running the column pass.
      const int sw = pass ? p.w1 : 1031, h = pass ? p.h2 : 1030, w = pass ? p.w3 : p.w1;
      std::vector<Skew> skews(h);
      if (pass) thirdShear(skews.data(), 1031, p);
      else firstShear(skews.data(), h, p);
      for (int layout = 0; layout < 2; ++layout) {
        KernelImage src(sw, h, layout, 1), whole(w, h, !layout, 2, 4), banded(w, h, !layout, 2, 4);
        src.fillRandom(51 + layout);
        skewRows(whole.view(), src.view(), skews.data(), 0xFF336699);
        for (const BandRunner& r : runners) {
          skewRows(banded.view(), src.view(), skews.data(), 0xFF336699, &r);
          // One flag and an early stop replace an assertion for each of more than a million
          // pixels.
          bool same = true;
          for (int y = 0; y < h && same; ++y)
            for (int x = 0; x < w && same; ++x) same = banded.get(x, y) == whole.get(x, y);
          EXPECT_TRUE(same) << theta << " degrees, pass " << pass << ", " << r.threads << " bands";
          EXPECT_TRUE(banded.sentinelsIntact());
        }
      }
    }
  }
}

}  // namespace
