// Min/max search against the plain strict scan, and the mask kernels against plain loops.
#include <gtest/gtest.h>

#include "picture/kernels/mask.h"
#include "picture/kernels/minmax.h"
#include "tests/kernels/kernel_image.h"

namespace {

// Compares findMinMax, readMask and writeMask with plain per-pixel loops over a range of small
// sizes, in both row orders. For the extremes, plainScan gives the expected positions and values,
// and compare turns the first disagreement into text, so an empty string means agreement. The mask
// test first reads the fourth byte out as grey, then writes a mask's red byte back into it.
const struct { int w, h; } kSizes[] = {{1, 1}, {3, 2}, {4, 4}, {7, 3}, {8, 2}, {9, 9}, {17, 5}, {64, 3}};

// The search as it reads: a scan from the top down, strictly greater or smaller replaces.
MinMaxResult plainScan(TestImage& t) {
  MinMaxResult r;
  for (int q = 0; q < 4; ++q) {
    // The start values are the lowest and highest possible, 765 being 3 x 255 for the sum. As a
    // tie does not replace, a channel that is 0 everywhere keeps -1 as its maximum position, and
    // one that is 255 everywhere keeps -1 as its minimum.
    r.max[q] = {-1, -1, 0};
    r.min[q] = {-1, -1, q == 3 ? 765 : 255};
  }
  for (int y = 0; y < t.height; ++y)
    for (int x = 0; x < t.width; ++x) {
      const uint8_t* p = t.at(x, y);
      // Red, green, blue and sum, in the order of the result's indices; the fourth byte takes no
      // part.
      const int v[4] = {p[2], p[1], p[0], p[0] + p[1] + p[2]};
      for (int q = 0; q < 4; ++q) {
        if (v[q] > r.max[q].value) r.max[q] = {x, y, v[q]};
        if (v[q] < r.min[q].value) r.min[q] = {x, y, v[q]};
      }
    }
  return r;
}

std::string compare(const MinMaxResult& got, const MinMaxResult& want) {
  const char* names[4] = {"red", "green", "blue", "sum"};
  for (int q = 0; q < 4; ++q)
    for (int k = 0; k < 2; ++k) {
      const Extreme& g = k ? got.min[q] : got.max[q];
      const Extreme& w = k ? want.min[q] : want.max[q];
      if (g.x != w.x || g.y != w.y || g.value != w.value)
        return std::string(names[q]) + (k ? " min" : " max") + ": got " + std::to_string(g.value) + " at " +
               std::to_string(g.x) + "," + std::to_string(g.y) + ", want " + std::to_string(w.value) + " at " +
               std::to_string(w.x) + "," + std::to_string(w.y);
    }
  return "";
}

TEST(MinMax, MatchesTheStrictScanOnEveryKindOfPicture) {
  for (const auto& s : kSizes)
    for (bool up : {false, true})
      for (int kind = 0; kind < 6; ++kind) {
        TestImage t(s.w, s.h, 0, up);
        t.randomize(s.w * 31 + s.h + kind);
        // Kind 0 leaves the random bytes alone. Kinds 2 and 3 reach the start values: in an
        // all-black picture the maxima stay at -1, while the minima are found at 0,0.
        for (size_t i = 0; i < t.bytes.size(); ++i) {
          if (kind == 1) t.bytes[i] &= 1;              // many ties of 0 and 1
          if (kind == 2) t.bytes[i] = 0;               // all black
          if (kind == 3) t.bytes[i] = 255;             // all white
          if (kind == 4) t.bytes[i] |= 0xFC;           // light: ties near the top
          if (kind == 5 && i % 4 == 3) t.bytes[i] = 0;  // only the fourth byte differs from random
        }
        ASSERT_EQ(compare(findMinMax(t.view()), plainScan(t)), "")
            << s.w << "x" << s.h << (up ? " bottom-up" : "") << " kind " << kind;
      }
}

TEST(MinMax, TheTopmostThenLeftmostOfEqualExtremesWins) {
  for (bool up : {false, true}) {
    TestImage t(9, 3, 0, up);
    // Three equal reds, each further down. The one at x 7 in the top row must beat the one at x 0
    // in the next row, so the row counts before the column.
    t.at(7, 0)[2] = 200;
    t.at(0, 1)[2] = 200;
    t.at(8, 2)[2] = 200;
    const MinMaxResult r = findMinMax(t.view());
    EXPECT_EQ(r.max[kMinMaxRed].x, 7);
    EXPECT_EQ(r.max[kMinMaxRed].y, 0);
    EXPECT_EQ(r.min[kMinMaxRed].x, 0);
    EXPECT_EQ(r.min[kMinMaxRed].y, 0);
    EXPECT_EQ(r.max[kMinMaxGreen].x, -1) << "a channel 0 everywhere keeps -1";
  }
}

TEST(Mask, ReadAndWriteMatchPlainLoops) {
  for (const auto& s : kSizes)
    for (bool up : {false, true})
      for (bool swap : {false, true}) {
        // The mask is two columns wider and one row taller than the picture, so writeMask has to
        // follow each picture's own stride and stop at the size of src. The 0xBD fill in out shows
        // whether the fourth byte is really set to 0.
        TestImage src(s.w, s.h, 0, up), out(s.w, s.h, 0xBD, up), mask(s.w + 2, s.h + 1, 0, up);
        src.randomize(s.w + 3), mask.randomize(s.h + 5);
        // writeMask changes src in place, so the colours it must keep are compared with this copy.
        TestImage before = src;
        readMask(out.view(), src.view(), swap);
        for (int y = 0; y < s.h; ++y)
          for (int x = 0; x < s.w; ++x) {
            const uint8_t d = uint8_t(swap ? 255 - src.at(x, y)[3] : src.at(x, y)[3]);
            const uint8_t want[4] = {d, d, d, 0};
            ASSERT_EQ(0, memcmp(out.at(x, y), want, 4)) << x << "," << y;
          }
        Pixels32 m = mask.view();
        writeMask(src.view(), m, swap);
        for (int y = 0; y < s.h; ++y)
          for (int x = 0; x < s.w; ++x) {
            const uint8_t r = mask.at(x, y)[2];
            // Blue, green and red stay; the fourth byte takes the mask's red, inverted on swap:
            // 200 becomes 55.
            const uint8_t want[4] = {before.at(x, y)[0], before.at(x, y)[1], before.at(x, y)[2], uint8_t(swap ? 255 - r : r)};
            ASSERT_EQ(0, memcmp(src.at(x, y), want, 4)) << "write at " << x << "," << y;
          }
      }
}

}  // namespace
