// Composition kernels against plain per-pixel loops, on both row orders and odd widths, on
// the processor's fastest path and on the SSE2 one.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <thread>
#include <vector>

#include "picture/kernels/bands.h"
#include "picture/kernels/compose.h"
#include "picture/kernels/rows.h"
#include "tests/kernels/band_runners.h"
#include "tests/kernels/kernel_image.h"
#include "tests/kernels/kernel_paths.h"

namespace {

// The 64-bit sum cannot overflow; its low 32 bits are then read as signed and divided, truncating
// toward zero. Only the top is clamped: a negative quotient keeps its low eight bits. With s =
// 255, d = 0 and ws = -300, -76500 / 1024 is -74, which gives 182.
int plainBlend(int s, int d, int32_t ws, int32_t wd) {
  int64_t sum = int64_t(s) * ws + int64_t(d) * wd;
  int32_t n = static_cast<int32_t>(static_cast<uint32_t>(sum)) / 1024;  // wraps like 32 bits
  return n > 255 ? 255 : n & 0xFF;
}

TEST(Compose, CombineTakesEachChannelFromItsPicture) {
  onEveryPath([&] {
    for (const auto& s : kStepSizes)
      for (bool up : {false, true}) {
        TestImage r(s.w, s.h, 0, up), g(s.w, s.h, 0, up), b(s.w, s.h, 0, up), out(s.w, s.h, 0xBD, up);
        // Different seeds make a channel taken from the wrong picture show up.
        r.randomize(1), g.randomize(2), b.randomize(3);
        combineChannels(out.view(), r.view(), g.view(), b.view());
        for (int y = 0; y < s.h; ++y)
          for (int x = 0; x < s.w; ++x) {
            // Bytes lie in memory as blue, green, red and a fourth that must become 0. The output
            // starts as 0xBD, so a fourth byte left unwritten fails.
            const uint8_t want[4] = {b.at(x, y)[0], g.at(x, y)[1], r.at(x, y)[2], 0};
            ASSERT_EQ(0, memcmp(out.at(x, y), want, 4)) << s.w << "x" << s.h << " at " << x << "," << y;
          }
      }
  });
}

// A weight is the input times 1024, truncated toward zero: 0.999 gives 1022.976 and so 1022, and
// -0.001 gives -1. 2097152.0 would be 2^31, one too many for 32 bits, while -2097152.0 is exactly
// INT32_MIN. NaN gives the same value.
TEST(Compose, BlendWeightTruncatesAndGivesIntMinOutsideTheRange) {
  static const struct { double in; int32_t want; } kCases[] = {
      {0.5, 512}, {0.999, 1022}, {-0.001, -1}, {1.0, 1024}, {2097151.999, 2147483646},
      {2097152.0, INT32_MIN}, {-2097152.0, INT32_MIN}, {-2097152.001, INT32_MIN}, {NAN, INT32_MIN}};
  for (const auto& c : kCases) EXPECT_EQ(blendWeight(c.in), c.want) << c.in;
}

TEST(Compose, WeightedBlendMatchesTheIntegerFormula) {
  onEveryPath([&] {
    // The pairs cover saturation (1024 with 1024 doubles equal channels), negative quotients, the
    // limits of signed 16 bits, and weights that need 32.
    static const struct { int32_t ws, wd; } kWeights[] = {
        {512, 512}, {1024, 1024}, {1022, 0}, {-300, 1500}, {32767, -32768}, {-32768, -32768},
        {40000, 100}, {-1, 70000}, {INT32_MIN, INT32_MIN}, {2147483647, 3},
      // Wider than 16 bits: low halves of -32768 and 32767, high halves that wrap, sums
      // that overflow 32 bits both ways, quotients far outside -32768..32767.
      {32768, 0}, {0, -32769}, {98304, -98305}, {65536, -65536}, {-40000, 2000000},
      {2147483647, 2147483647}, {INT32_MIN, 1}, {-2000000, -3000000}, {8421504, -8421504}};
    for (const auto& wt : kWeights)
      for (const auto& s : kStepSizes)
        for (bool up : {false, true}) {
          TestImage a(s.w, s.h, 0, up), b(s.w, s.h, 0, up), out(s.w, s.h, 0xBD, up);
          a.randomize(s.w * 7 + 1), b.randomize(s.h * 5 + 2);
          blendWeighted(out.view(), a.view(), b.view(), wt.ws, wt.wd);
          for (int y = 0; y < s.h; ++y)
            for (int x = 0; x < s.w; ++x) {
              for (int c = 0; c < 3; ++c)
                ASSERT_EQ(out.at(x, y)[c], plainBlend(a.at(x, y)[c], b.at(x, y)[c], wt.ws, wt.wd))
                    << wt.ws << "," << wt.wd << " at " << x << "," << y << " channel " << c;
              ASSERT_EQ(out.at(x, y)[3], 0);
            }
        }
  });
}

TEST(Compose, MaskedBlendMatchesTheFormulaForEveryMaskSum) {
  onEveryPath([&] {
    // 766 pixels: every mask sum 0..765 once, against sources that cover the channel range.
    const int w = 766;
    for (bool up : {false, true}) {
      TestImage s(w, 1, 0, up), d(w, 1, 0, up), m(w, 1, 0, up), out(w, 1, 0xBD, up);
      s.randomize(4), d.randomize(5);
      for (int x = 0; x < w; ++x) {
        uint8_t* k = m.at(x, 0);
        // The first three bytes fill up in turn so that they add up to x: 300 becomes 255, 45, 0
        // and 600 becomes 255, 255, 90. The fourth byte varies too, although the expected result
        // does not use it.
        k[0] = uint8_t(x < 255 ? x : 255), k[1] = uint8_t(x < 510 ? (x < 255 ? 0 : x - 255) : 255);
        k[2] = uint8_t(x < 510 ? 0 : x - 510), k[3] = uint8_t(x);
        // Every third pixel gets the widest gap between the two sources in its blue channel.
        if (x % 3 == 0) s.at(x, 0)[0] = 255, d.at(x, 0)[0] = 0;
      }
      blendWithMask(out.view(), s.view(), d.view(), m.view());
      for (int x = 0; x < w; ++x) {
        const uint8_t *p = s.at(x, 0), *q = d.at(x, 0), *k = m.at(x, 0);
        // The mask is the truncated mean of its three colour bytes, so sums 0 to 2 all give 0.
        // Mask 0 yields the first source and 255 the second.
        const int mm = (k[0] + k[1] + k[2]) / 3;
        for (int c = 0; c < 3; ++c)
          ASSERT_EQ(out.at(x, 0)[c], (p[c] * (255 - mm) + q[c] * mm) / 255) << "mask sum " << x << " channel " << c;
        ASSERT_EQ(out.at(x, 0)[3], 0);
      }
    }
  });
}

TEST(Compose, TintMatchesTheDoubleFormula) {
  onEveryPath([&] {
    // Black as the grey base must give an all-zero result, and white for both bases lets u reach
    // 765, which tests the clamp.
    static const struct { uint32_t grey, sepia; } kBases[] = {
        {0xFF0000, 0xFFFFFF}, {0x000000, 0xFFFFFF}, {0xFFFFFF, 0xFFFFFF}, {0x4D9619, 0xFFC88C}, {0x123456, 0x0A0B0C}};
    for (const auto& base : kBases)
      for (const auto& s : kStepSizes) {
        TestImage in(s.w, s.h, 0, true), out(s.w, s.h, 0xBD, true);
        in.randomize(9);
        tint(out.view(), in.view(), tintWeights(base.grey, base.sepia));
        const double gr = ((base.grey >> 16) & 0xFF) / 255.0, gg = ((base.grey >> 8) & 0xFF) / 255.0,
                     gb = (base.grey & 0xFF) / 255.0;
        const double sr = ((base.sepia >> 16) & 0xFF) / 255.0, sg = ((base.sepia >> 8) & 0xFF) / 255.0,
                     sb = (base.sepia & 0xFF) / 255.0;
        for (int y = 0; y < s.h; ++y)
          for (int x = 0; x < s.w; ++x) {
            const uint8_t* p = in.at(x, y);
            // Rounding makes floating-point sums depend on their order, and the result is
            // truncated below. Adding green, red and blue in another order could change a byte.
            const double u = p[1] * gg + p[2] * gr + p[0] * gb;
            const int want[4] = {int(std::fmin(u * sb, 255)), int(std::fmin(u * sg, 255)), int(std::fmin(u * sr, 255)), 0};
            for (int c = 0; c < 4; ++c) ASSERT_EQ(out.at(x, y)[c], want[c]) << x << "," << y << " channel " << c;
          }
      }
  });
}

}  // namespace

namespace {

// Results of 4 MiB and more go out through non-temporal stores, after a head that reaches a
// 16-byte boundary: the same bytes as the small pictures' path.
TEST(Compose, LargeResultsGiveTheSameBytes) {
  onEveryPath([&] {
    // The result takes 1030 * 1020 * 4 = 4202400 bytes, just over 4 MiB (4194304). Smaller sizes
    // would miss the path under test.
    const int w = 1030, h = 1020;
    TestImage a(w, h, 0, true), b(w, h, 0, true), m(w, h, 0, true), out(w, h, 0xBD, true);
    a.randomize(1), b.randomize(2), m.randomize(3);
    const TintWeights tw = tintWeights(0x4D9619, 0xFFC88C);
    // The op numbers here must match those in the switch that computes the expected bytes; change
    // both together.
    for (int op = 0; op < 6; ++op) {
      switch (op) {
        case 0: combineChannels(out.view(), a.view(), b.view(), m.view()); break;
        case 1: blendWeighted(out.view(), a.view(), b.view(), 307, 716); break;
        case 2: blendWeighted(out.view(), a.view(), b.view(), -307, 716); break;
      case 5: blendWeighted(out.view(), a.view(), b.view(), 40000, -3); break;
        case 3: blendWithMask(out.view(), a.view(), b.view(), m.view()); break;
        case 4: tint(out.view(), a.view(), tw); break;
      }
      for (int y = 0; y < h; y += 7)
        for (int x = 0; x < w; ++x) {
          const uint8_t *p = a.at(x, y), *q = b.at(x, y), *k = m.at(x, y);
          const int mm = (k[0] + k[1] + k[2]) / 3;
          // The weights come from tintWeights itself, indexed like the pixel bytes, so this test
          // checks only how they are applied. The small-picture tint test derives them
          // independently.
          const double u = p[1] * tw.grey[1] + p[2] * tw.grey[2] + p[0] * tw.grey[0];
          for (int c = 0; c < 4; ++c) {
            int want = 0;
            // The fourth channel skips the switch and keeps 0 as its expected value.
            if (c < 3) switch (op) {
                // combineChannels received a as red, b as green and m as blue, so the mask picture
                // supplies channel 0 here.
                case 0: want = c == 0 ? k[0] : c == 1 ? q[1] : p[2]; break;
                case 1: want = plainBlend(p[c], q[c], 307, 716); break;
                case 2: want = plainBlend(p[c], q[c], -307, 716); break;
              case 5: want = plainBlend(p[c], q[c], 40000, -3); break;
                case 3: want = (p[c] * (255 - mm) + q[c] * mm) / 255; break;
                case 4: want = int(std::fmin(u * tw.sepia[c], 255)); break;
              }
            ASSERT_EQ(out.at(x, y)[c], want) << "op " << op << " at " << x << "," << y << " channel " << c;
          }
        }
    }
  });
}

}  // namespace

namespace {

// Pictures above the banding threshold, in bands of uneven heights: the bytes of one pass.
TEST(Compose, BandedPassesGiveTheSameBytes) {
  const BandRunner runners[] = {{runBackwards, 2}, {runOnThreads, 5}};
  // The height 1023 divides by neither 2 nor 5, so the bands cannot all be equally tall.
  const int w = 1031, h = 1023;
  TestImage a(w, h, 0, true), b(w, h, 0, true), m(w, h, 0, true), whole(w, h, 0xBD, true), banded(w, h, 0xBD, true);
  a.randomize(11), b.randomize(12), m.randomize(13);
  const TintWeights tw = tintWeights(0x4D9619, 0xFFC88C);
  // A null runner gives the single pass that serves as the reference; otherwise the same operation
  // runs in bands.
  auto pass = [&](int op, TestImage& out, const BandRunner* r) {
    switch (op) {
      case 0: tint(out.view(), a.view(), tw, r); break;
      case 1: blendWithMask(out.view(), a.view(), b.view(), m.view(), r); break;
      case 2: blendWeighted(out.view(), a.view(), b.view(), 40000, -3, r); break;
      case 3: blendWeighted(out.view(), a.view(), b.view(), 307, 716, r); break;
    }
  };
  onEveryPath([&] {
    for (int op = 0; op < 4; ++op) {
      // The reference is made again on each processor path, so this compares banded with unbanded
      // output of the same path and leaves the correctness of the values to the tests above.
      pass(op, whole, nullptr);
      for (const BandRunner& r : runners) {
        // Without this refill, rows that a band failed to write could still hold correct bytes
        // from the previous runner and pass.
        std::fill(banded.bytes.begin(), banded.bytes.end(), 0xBD);
        pass(op, banded, &r);
        ASSERT_TRUE(banded.bytes == whole.bytes) << "op " << op << " on " << r.threads << " bands";
      }
    }
  });
}

}  // namespace
