// Separable convolution passes against plain loops written from the filter's definition.
#include "picture/kernels/convolution.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "picture/kernels/rows.h"
#include "tests/kernels/band_runners.h"
#include "tests/kernels/filter_reference.h"
#include "tests/kernels/kernel_image.h"

namespace {

using namespace filter_reference;

// Checks a two-pass picture filter by running the kernel and a plain double-precision reference on
// the same pictures and comparing the results byte by byte. Most cases go through
// expectSameAsReference, which runs the whole form, the reference, and then the banded form by way
// of bandedDifference. Targets start as 0xBD, so pixels the filter must leave alone are part of
// the expected result. Later tests pin the edge rules with pixels worked out by hand and check
// which arguments are refused.
struct Weights {
  double hor[kConvolutionTaps] = {};
  double ver[kConvolutionTaps] = {};
};

// Taps past the end of a list stay zero, so the two directions may be given lists of different
// lengths and still share one tap count. Neither list may be longer than kConvolutionTaps.
Weights weights(std::vector<double> hor, std::vector<double> ver) {
  Weights w;
  for (size_t k = 0; k < hor.size(); ++k) w.hor[k] = hor[k];
  for (size_t k = 0; k < ver.size(); ++k) w.ver[k] = ver[k];
  return w;
}

// Bands one after another, last band first: a band that relied on another's rows shows.
const BandRunner kBackwards = {runBackwards, 2};

// Every band on a thread of its own, all at once.
const BandRunner kThreads = {runOnThreads, 4};

// The banded form into a fresh target of dst's layout; "" when it gives want.
std::string bandedDifference(TestImage& src, const Weights& w, int n, unsigned channels, int bands,
                             const BandRunner* runner, TestImage& want) {
  // The sentinel fill has to match the one want started from, because difference also compares the
  // rows and fourth bytes that the filter leaves untouched.
  TestImage dst(src.width, src.height, 0xBD, want.bottomUp);
  // Scratch full of noise: the kernel must not depend on it being zero.
  std::vector<uint8_t> scratch(convolutionBandScratchBytes(src.width, w.hor, w.ver, n, channels, bands), 0x5C);
  // Any text other than "" fails the caller's comparison, so a refusal is reported as such and not
  // as a pixel mismatch.
  if (!convolveInBands(dst.view(), src.view(), w.hor, w.ver, n, channels, scratch.data(), bands, runner))
    return "refused";
  return difference(dst, want);
}

// Runs the kernel and the reference on the same picture, layout and sentinel target, and
// the banded form as one band and as three run backwards.
void expectSameAsReference(int line, TestImage& src, const Weights& w, int n, unsigned channels) {
  // The caller passes its own __LINE__, since a failure inside this helper would otherwise name
  // only the helper's lines.
  SCOPED_TRACE(::testing::Message() << "case at line " << line);
  // The target is stored in the opposite row order to the source, so a pass that walks both with
  // one stride gives a flipped picture. Copying dst gives the reference the same layout and
  // sentinel.
  TestImage dst(src.width, src.height, 0xBD, !src.bottomUp), want = dst;
  // The work buffers must start at zero. The horizontal pass skips the columns near the edges, and
  // the vertical pass then reads those columns and turns them into black.
  TestImage work(src.width, src.height, 0), wantWork = work;
  std::vector<uint8_t> scratch(convolutionScratchBytes(src.width, w.hor, w.ver, n, channels));
  ASSERT_TRUE(convolveSeparable(dst.view(), work.view(), src.view(), w.hor, w.ver, n, channels,
                                scratch.data()));
  referenceConvolve(want, wantWork, src, w.hor, w.ver, n, channels);
  // Comparing the intermediate picture tells an error in the horizontal pass from one in the
  // vertical pass.
  EXPECT_EQ(difference(work, wantWork), "") << "work buffer";
  EXPECT_EQ(difference(dst, want), "") << "result";
  // The banded form takes no work picture, only scratch, yet it must give the same bytes,
  // including the black edge columns.
  EXPECT_EQ(bandedDifference(src, w, n, channels, 1, nullptr, want), "") << "one band";
  EXPECT_EQ(bandedDifference(src, w, n, channels, 3, &kBackwards, want), "") << "three bands";
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Weights on both sides of the points where exact arithmetic could give way to doubles. With 257
// the largest sum is 257 * 255 = 65535, the top of 16 bits; with 257 and 1 it is 258 * 255 =
// 65790, just past it. An infinite weight gives 255 on a nonzero byte, but infinity times 0 is
// NaN, which the reference turns into 0.
static const struct {
  const char* name;
  std::vector<double> hor, ver;
  // Tap count for both directions; it may exceed the length of either list, as in "thirds and
  // tenths", where hor gets two zero taps to reach five.
  int n;
} kWeightCases[] = {
  {"identity", {0, 1, 0}, {0, 1, 0}, 3},
  {"sums clamp, not normalised", {1, 1, 1}, {1, 1, 1}, 3},
  {"negative sums give 0", {-1, -2, 1}, {1, -3, 1}, 3},
  {"two taps", {0.5, 0.5}, {1, 0}, 2},
  {"binomial five taps", {1 / 16., 4 / 16., 6 / 16., 4 / 16., 1 / 16.},
   {1 / 16., 4 / 16., 6 / 16., 4 / 16., 1 / 16.}, 5},
  {"sharpen with negative halves", {-0.5, 2, -0.5}, {-0.25, 1.5, -0.25}, 3},
  {"largest exact integer window", {257}, {-257, 0}, 2},
  {"just past the integer window", {257, 1}, {-1, 257, -1}, 3},
  {"finest exact step", {std::ldexp(1, -16) * 255, 1}, {std::ldexp(1, -16), 0.5}, 2},
  {"finer than the exact step", {std::ldexp(1, -17), 1}, {std::ldexp(3, -20), 1}, 2},
  {"thirds and tenths", {1 / 3., 1 / 3., 1 / 3.}, {0.1, 0.2, 0.4, 0.2, 0.1}, 5},
  {"fractions near integer sums", {0.2, 0.2, 0.2, 0.2, 0.2}, {0.3, 0.3, 0.4, 0, 0}, 5},
  {"sum of 12.9 truncates", {12.9 / 255, 0}, {0, 1}, 2},
  {"signed zero weights", {-0.0, 1, -0.0}, {-0.0, 1, 0}, 3},
  {"huge weights saturate", {1e300, -1e300, 1e300}, {1e10, 0, 1}, 3},
  {"infinite and NaN weights", {kInf, 0, 0}, {kNaN, 1, 1}, 3},
  {"negative infinity", {-kInf, 1, 0}, {1, kInf, -kInf}, 3},
  {"twenty taps", {1, -1, 2, -2, 3, -3, 0.5, 0.25, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
   {0.05, 0.05, 0.05, 0.05, 0.05, 0.05, 0.05, 0.05, 0.05, 0.05, 0.05, 0.05, 0.05, 0.05, 0.05,
    0.05, 0.05, 0.05, 0.05, 0.05}, 20},
  {"nineteen taps", {1 / 19., 1 / 19., 1 / 19., 1 / 19., 1 / 19., 1 / 19., 1 / 19., 1 / 19.,
                     1 / 19., 1 / 19., 1 / 19., 1 / 19., 1 / 19., 1 / 19., 1 / 19., 1 / 19.,
                     1 / 19., 1 / 19., 1 / 19.}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 19},
  {"four taps, even window", {0.25, 0.25, 0.25, 0.25}, {0, 0, 1, 1}, 4},
};

TEST(Convolution, MatchesReferenceForWeightsChannelsAndSizes) {
  // Several sizes are too small for a pass on purpose. With 20 taps the reach is 10, so filtering
  // needs at least 30 pixels in a direction, and only 40x40 has that in both: columns and rows 10
  // to 20.
  const struct { int w, h; } sizes[] = {{13, 11}, {1, 9}, {2, 7}, {7, 2}, {31, 5}, {40, 40}};
  for (const auto& c : kWeightCases) {
    SCOPED_TRACE(c.name);
    Weights w = weights(c.hor, c.ver);
    // The channel sets include 0, where both passes merely copy, and a mask with all the high bits
    // set over 3, which must act as plain 3: red and green.
    for (const auto& s : sizes)
      for (unsigned channels : {7u, 1u, 2u, 4u, 5u, 0u, 0xFFFFFFF8u | 3u}) {
        SCOPED_TRACE(::testing::Message() << s.w << "x" << s.h << " channels " << channels);
        // The parity of width plus channels picks the row order, so both layouts occur without
        // another loop: 13 + 7 = 20 is even and gives bottom-up.
        TestImage src(s.w, s.h, 0, (s.w + channels) % 2 == 0);
        src.randomize(s.w * 131 + s.h + channels);
        expectSameAsReference(__LINE__, src, w, c.n, channels);
      }
  }
}

TEST(Convolution, MatchesReferenceOnFlatAndRandomWeights) {
  // Flat pictures put many exact sums on integers, where double rounding decides.
  std::mt19937 rng(7);
  for (int round = 0; round < 60; ++round) {
    // The tap count sweeps 2 to 20, and 60 rounds go through that range three times with three
    // rounds left over.
    const int n = 2 + round % 19;
    Weights w;
    for (int k = 0; k < n; ++k) {
      // The kind rotates with the tap and shifts by one after each sweep of 19 rounds, so a given
      // tap count meets a different mix each time. The horizontal weights are sixteenths, 1/n or
      // arbitrary; the vertical ones are 1/n or multiples of 1/32.
      const int kind = (round / 19 + k) % 3;
      double r = std::uniform_real_distribution<double>(-1, 1)(rng);
      w.hor[k] = kind == 0 ? std::round(r * 16) / 16 : kind == 1 ? 1.0 / n : r;
      w.ver[k] = kind == 2 ? std::round(r * 64) / 32 : 1.0 / n;
    }
    SCOPED_TRACE(::testing::Message() << "round " << round << " n " << n);
    TestImage flat(3 * n + 5, 3 * n + 2, 0);
    // The fourth byte is 9, not the sentinel, so a kernel that copied it to the target would be
    // caught.
    flat.fillPixels(static_cast<uint8_t>(rng()), 128, 255, 9);
    expectSameAsReference(__LINE__, flat, w, n, 7);
    TestImage noise(3 * n + 6, 3 * n + 1, 0, true);
    noise.randomize(round);
    expectSameAsReference(__LINE__, noise, w, n, round % 8);
  }
}

TEST(Convolution, DoubleSumsNearIntegersMatchReference) {
  // Weights of many magnitudes, with flat pictures and pictures of few values, so that
  // many double sums land on or next to an integer.
  std::mt19937 rng(11);
  for (int round = 0; round < 120; ++round) {
    const int n = 2 + round % 19;
    // The scale is a power of two from 2^-10 to 2^5, so it changes the magnitude of the weights
    // without adding rounding of its own.
    const double scale = std::ldexp(1.0, static_cast<int>(rng() % 16) - 10);
    Weights w;
    for (int k = 0; k < n; ++k) {
      const double r = std::uniform_real_distribution<double>(-1, 1)(rng);
      w.hor[k] = (round % 3 == 0 ? std::round(r * 10) / 10 : r) * scale;
      w.ver[k] = round % 2 ? 1.0 / n : std::round(r * 100) / 100;
    }
    // One large weight that skips the scale puts very different magnitudes in one sum: 64 * 255 =
    // 16320 beside terms that may be far below 1.
    if (round % 5 == 0) w.hor[rng() % n] = 64.0;
    SCOPED_TRACE(::testing::Message() << "round " << round << " n " << n);
    TestImage flat(2 * n + 9, 2 * n + 3, 0, round % 2 == 0);
    flat.fillPixels(static_cast<uint8_t>(rng()), static_cast<uint8_t>(10 * (rng() % 26)), 255, 7);
    expectSameAsReference(__LINE__, flat, w, n, round % 4 == 0 ? 7 : 1 + round % 7);
    TestImage few(3 * n + 10, 2 * n + 4, 0, round % 2 == 1);
    // Bytes take six values, 0, 1, 10, 11, 20 and 21. With weights in tenths, such sums often come
    // out at or beside a whole number, where one rounding step changes the truncated result.
    for (auto& b : few.bytes) b = static_cast<uint8_t>(10 * (rng() % 3) + (rng() % 4 == 0));
    expectSameAsReference(__LINE__, few, w, n, 7);
  }
}

TEST(Convolution, WideRowsMatchReferenceAcrossStrips) {
  const Weights cases[] = {
    weights({0.1, 0.2, 0.4, 0.2, 0.1}, {0.3, 0.3, 0.3}),
    weights({1 / 16., 4 / 16., 6 / 16., 4 / 16., 1 / 16.}, {0.25, 0.5, 0.25}),
    weights({0.7, 0.3}, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 1.1}),
  };
  // One count serves both directions, so it is the longer list's length: {0.7, 0.3} is padded with
  // nine zero taps to reach 11.
  const int taps[] = {5, 5, 11};
  // Widths lie just past 1024, just past 512 and exactly on 3 * 512. At height 6 and five taps a
  // single row is filtered: the first is 2 and the last is 6 - 2 * 2 = 2.
  const struct { int w, h; } sizes[] = {{1029, 6}, {513, 12}, {1536, 3}};
  for (int c = 0; c < 3; ++c)
    for (const auto& s : sizes) {
      SCOPED_TRACE(::testing::Message() << "case " << c << ", " << s.w << "x" << s.h);
      TestImage src(s.w, s.h, 0, c == 1);
      src.randomize(c + s.w);
      expectSameAsReference(__LINE__, src, cases[c], taps[c], c == 2 ? 6 : 7);
    }
}

TEST(Convolution, BandsOnThreadsGiveTheSameBytesAsOne) {
  const Weights cases[] = {
    weights({0.1, 0.2, 0.4, 0.2, 0.1}, {0.1, 0.2, 0.4, 0.2, 0.1}),
    weights({1 / 16., 4 / 16., 6 / 16., 4 / 16., 1 / 16.}, {1 / 16., 4 / 16., 6 / 16., 4 / 16., 1 / 16.}),
    weights({0.5, 0.5}, {0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3}),
  };
  const int taps[] = {5, 5, 7};
  for (int c = 0; c < 3; ++c)
    for (bool bottomUp : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "case " << c << (bottomUp ? " bottom-up" : " top-down"));
      TestImage src(700, 301, 0, bottomUp);
      src.randomize(c);
      TestImage want(src.width, src.height, 0xBD, bottomUp), work(src.width, src.height, 0);
      std::vector<uint8_t> scratch(convolutionScratchBytes(src.width, cases[c].hor, cases[c].ver, taps[c], 7));
      // The whole form supplies the expected bytes here, so this test shows that the two forms
      // agree and leaves the filter's definition to the reference tests.
      ASSERT_TRUE(convolveSeparable(want.view(), work.view(), src.view(), cases[c].hor, cases[c].ver, taps[c], 7,
                                    scratch.data()));
      for (int bands : {2, 4, 16})
        EXPECT_EQ(bandedDifference(src, cases[c], taps[c], 7, bands, &kThreads, want), "") << bands << " bands";
    }
}

TEST(Convolution, SseTwoPathsGiveTheBytesOfTheWiderOnes) {
  // Where the processor has AVX2 the integer passes take eight pixels a step; the SSE2
  // passes must agree byte for byte, every variant of weights and channels.
  for (const auto& c : kWeightCases) {
    SCOPED_TRACE(c.name);
    Weights w = weights(c.hor, c.ver);
    for (unsigned channels : {7u, 5u, 2u})
      for (bool bottomUp : {false, true}) {
        TestImage src(45, 23, 0, bottomUp);
        src.randomize(channels + 7);
        // Both targets share layout and sentinel, so any difference comes from the path taken.
        TestImage wide(45, 23, 0xBD, bottomUp), narrow = wide;
        std::vector<uint8_t> scratch(convolutionBandScratchBytes(45, w.hor, w.ver, c.n, channels, 2));
        ASSERT_TRUE(convolveInBands(wide.view(), src.view(), w.hor, w.ver, c.n, channels, scratch.data(), 2, nullptr));
        limitKernelsToSse2(true);
        // The result is kept and asserted only after the limit is lifted. A failing ASSERT_TRUE
        // returns from the test at once and would leave later tests held to SSE2.
        const bool done = convolveInBands(narrow.view(), src.view(), w.hor, w.ver, c.n, channels, scratch.data(), 2,
                                          nullptr);
        limitKernelsToSse2(false);
        ASSERT_TRUE(done);
        EXPECT_EQ(difference(narrow, wide), "") << "channels " << channels;
      }
  }
}

TEST(Convolution, BandedFormRefusesWhatTheWholeFormRefuses) {
  TestImage src(8, 8, 0), dst(8, 8, 0xBD);
  Weights w = weights({0.1, 0.8, 0.1}, {0, 1, 0});
  // Scratch is sized for kMaxBands, so none of the refusals below can come from a buffer that is
  // too small. Each call changes one argument: tap count, scratch, band count or source size.
  std::vector<uint8_t> scratch(convolutionBandScratchBytes(8, w.hor, w.ver, 3, 7, kMaxBands));
  EXPECT_FALSE(convolveInBands(dst.view(), src.view(), w.hor, w.ver, 1, 7, scratch.data(), 1, nullptr));
  EXPECT_FALSE(convolveInBands(dst.view(), src.view(), w.hor, w.ver, 3, 7, nullptr, 1, nullptr));
  EXPECT_FALSE(convolveInBands(dst.view(), src.view(), w.hor, w.ver, 3, 7, scratch.data(), 0, nullptr));
  EXPECT_FALSE(convolveInBands(dst.view(), src.view(), w.hor, w.ver, 3, 7, scratch.data(), kMaxBands + 1, nullptr));
  TestImage other(8, 9, 0);
  EXPECT_FALSE(convolveInBands(dst.view(), other.view(), w.hor, w.ver, 3, 7, scratch.data(), 1, nullptr));
  // A refusal must come before the first write, so the target still holds its sentinel.
  for (uint8_t b : dst.bytes) ASSERT_EQ(b, 0xBD);
  EXPECT_EQ(convolutionBandScratchBytes(8, w.hor, w.ver, 21, 7, 1), 0u);
}

TEST(Convolution, IdentityKeepsSourceInsideOnePixelFrame) {
  TestImage src(6, 5, 0);
  src.randomize(3);
  TestImage dst(6, 5, 0xBD, true), work(6, 5, 0);
  Weights w = weights({0, 1, 0}, {0, 1, 0});
  // Null scratch is accepted for these whole-number weights, whereas the fractional weights in
  // DoubleWeightsWithoutScratchAreRefused need a buffer.
  ASSERT_TRUE(convolveSeparable(dst.view(), work.view(), src.view(), w.hor, w.ver, 3, 7, nullptr));
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x)
      for (int c = 0; c < 4; ++c) {
        const uint8_t got = dst.at(x, y)[c];
        // With three taps, rows 1 to 3 of 5 are written. Columns 0 and 5 of those rows come from
        // the zeroed work buffer and are black, not sentinel.
        if (y == 0 || y == 4 || c == 3) EXPECT_EQ(got, 0xBD) << x << "," << y << " untouched";
        else if (x == 0 || x == 5) EXPECT_EQ(got, 0) << x << "," << y << " frame column black";
        else EXPECT_EQ(got, src.at(x, y)[c]) << x << "," << y << " copied";
      }
}

TEST(Convolution, FiveTapsFilterColumnsTwoToSixOfTenAndLeaveSevenBlack) {
  TestImage src(10, 10, 0);
  src.fillPixels(100, 100, 100, 0);
  TestImage dst(10, 10, 0xBD), work(10, 10, 0);
  Weights w = weights({0, 0, 1, 0, 0}, {0, 0, 1, 0, 0});
  ASSERT_TRUE(convolveSeparable(dst.view(), work.view(), src.view(), w.hor, w.ver, 5, 7, nullptr));
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      // Five taps reach 2, so filtering runs from 2 to 10 - 2 * 2 = 6. Column 7 stays black
      // although its five neighbours, 5 to 9, all lie in the picture: the end of the range is 2 *
      // (n / 2) short of the size.
      const uint8_t want = (y < 2 || y > 6) ? 0xBD : (x >= 2 && x <= 6) ? 100 : 0;
      EXPECT_EQ(dst.at(x, y)[1], want) << x << "," << y;
    }
}

TEST(Convolution, RedOnlyLeavesGreenAndBlueAsSource) {
  TestImage src(8, 8, 0);
  src.randomize(11);
  TestImage dst(8, 8, 0xBD), work(8, 8, 0);
  // The vertical weights would triple a value, so green and blue can match the source only if both
  // passes copy them.
  Weights w = weights({0.3, 0.3, 0.3}, {1, 1, 1});
  std::vector<uint8_t> scratch(convolutionScratchBytes(8, w.hor, w.ver, 3, 1));
  ASSERT_TRUE(convolveSeparable(dst.view(), work.view(), src.view(), w.hor, w.ver, 3, 1,
                                scratch.data()));
  for (int y = 1; y <= 6; ++y)
    for (int x = 1; x <= 6; ++x) {
      EXPECT_EQ(dst.at(x, y)[0], src.at(x, y)[0]);
      EXPECT_EQ(dst.at(x, y)[1], src.at(x, y)[1]);
    }
}

TEST(Convolution, ShortPicturesSkipPasses) {
  Weights w = weights({1, 1, 1}, {1, 1, 1});
  {  // too narrow: the vertical pass reads a zero buffer and writes black rows
    // Width 2 gives a last column of 2 - 2 = 0, before the first column 1, so the horizontal pass
    // has nothing to do while rows 1 to 4 are still written.
    TestImage src(2, 6, 77), dst(2, 6, 0xBD), work(2, 6, 0);
    ASSERT_TRUE(convolveSeparable(dst.view(), work.view(), src.view(), w.hor, w.ver, 3, 7, nullptr));
    for (int y = 0; y < 6; ++y)
      EXPECT_EQ(dst.at(1, y)[2], (y == 0 || y == 5) ? 0xBD : 0) << y;
  }
  {  // too low: nothing is written at all
    TestImage src(6, 2, 77), dst(6, 2, 0xBD), work(6, 2, 0);
    ASSERT_TRUE(convolveSeparable(dst.view(), work.view(), src.view(), w.hor, w.ver, 3, 7, nullptr));
    for (uint8_t b : dst.bytes) EXPECT_EQ(b, 0xBD);
  }
}

TEST(Convolution, TapCountsOutsideTwoToTwentyAreRefused) {
  Weights w = weights({1, 1, 1}, {1, 1, 1});
  for (int n : {1, 0, -1, -3, 21, 40, std::numeric_limits<int>::min(),
                std::numeric_limits<int>::max()}) {
    SCOPED_TRACE(n);
    // Work gets a sentinel of its own, since a refused call must leave the intermediate buffer
    // alone too.
    TestImage src(9, 9, 50), dst(9, 9, 0xBD), work(9, 9, 0x5A);
    // Ample scratch is passed, so the tap count is the one reason left for refusing.
    std::vector<uint8_t> scratch(4096);
    EXPECT_EQ(convolutionScratchBytes(9, w.hor, w.ver, n, 7), 0u);
    EXPECT_FALSE(convolveSeparable(dst.view(), work.view(), src.view(), w.hor, w.ver, n, 7,
                                   scratch.data()));
    for (uint8_t b : dst.bytes) ASSERT_EQ(b, 0xBD);
    for (uint8_t b : work.bytes) ASSERT_EQ(b, 0x5A);
  }
}

TEST(Convolution, DoubleWeightsWithoutScratchAreRefused) {
  Weights w = weights({0.1, 0.8, 0.1}, {0, 1, 0});
  TestImage src(9, 9, 50), dst(9, 9, 0xBD), work(9, 9, 0);
  // A size above zero means that scratch is required, and passing null must then be refused before
  // either picture is written.
  EXPECT_GT(convolutionScratchBytes(9, w.hor, w.ver, 3, 7), 0u);
  EXPECT_FALSE(convolveSeparable(dst.view(), work.view(), src.view(), w.hor, w.ver, 3, 7, nullptr));
  for (uint8_t b : work.bytes) ASSERT_EQ(b, 0);
  for (uint8_t b : dst.bytes) ASSERT_EQ(b, 0xBD);
}

}  // namespace
