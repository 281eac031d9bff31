// Colour counts, histograms and channel exports against plain per-pixel loops, on the
// processor's fastest path and on the SSE2 one.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>
#include <vector>

#include "picture/kernels/bands.h"
#include "picture/kernels/channels.h"
#include "picture/kernels/rows.h"
#include "tests/kernels/band_runners.h"
#include "tests/kernels/kernel_image.h"
#include "tests/kernels/kernel_paths.h"

namespace {

// A picture with few distinct values, so counts and histograms are not all ones.
TestImage sample(int w, int h, bool up, uint32_t seed) {
  TestImage t(w, h, 0, up);
  t.randomize(seed);
  for (size_t i = 0; i < t.bytes.size(); ++i)
    if (i % 4 != 3) t.bytes[i] &= 0x03;
  return t;
}

TEST(Channels, CountColorIgnoresTheFourthByte) {
  for (const auto& s : kStepSizes)
    for (bool up : {false, true}) {
      TestImage t = sample(s.w, s.h, up, s.w * 3 + s.h);
      for (uint32_t col : {0x000000u, 0x010203u, 0x030303u, 0x01000203u}) {
        uint32_t want = 0;
        for (int y = 0; y < s.h; ++y)
          for (int x = 0; x < s.w; ++x) {
            const uint8_t* p = t.at(x, y);
            want += (uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]) == col;
          }
        EXPECT_EQ(countColor(t.view(), col), want) << s.w << "x" << s.h << " colour " << std::hex << col;
      }
    }
}

TEST(Channels, HistogramsCountEveryChannelValue) {
  onEveryPath([&] {
    for (const auto& s : kStepSizes)
      for (bool up : {false, true}) {
        TestImage t(s.w, s.h, 0, up);
        t.randomize(s.w + 100 * s.h);
        ChannelHistograms scratch;
        uint32_t counts[3][256];
        countColors(t.view(), &scratch, counts);
        uint32_t want[3][256] = {};
        for (int y = 0; y < s.h; ++y)
          for (int x = 0; x < s.w; ++x)
            for (int c = 0; c < 3; ++c) ++want[c][t.at(x, y)[c]];
        for (int c = 0; c < 3; ++c)
          for (int v = 0; v < 256; ++v) ASSERT_EQ(counts[c][v], want[c][v]) << "channel " << c << " value " << v;
      }
  });
}

// The block as the plain loop would leave it, starting from the same bytes.
std::vector<uint8_t> plainExport(TestImage& t, std::vector<uint8_t> block, size_t offset, int kind,
                                 bool little, int alpha, ptrdiff_t step) {
  size_t k = 0;
  for (int y = 0; y < t.height; ++y)
    for (int x = 0; x < t.width; ++x, ++k) {
      const uint8_t* p = t.at(x, y);
      if (kind == 3) {  // RGB
        uint8_t* q = &block[offset + 3 * k];
        q[0] = p[2], q[1] = p[1], q[2] = p[0];
      } else if (kind == 4) {  // ARGB
        uint8_t* q = &block[offset + 4 * k];
        const bool keep = alpha < 0 || alpha > 255;
        if (little) {
          q[0] = p[0], q[1] = p[1], q[2] = p[2];
          if (!keep) q[3] = uint8_t(alpha);
        } else {
          if (!keep) q[0] = uint8_t(alpha);
          q[1] = p[2], q[2] = p[1], q[3] = p[0];
        }
      } else {  // one channel
        block[offset + step * ptrdiff_t(k)] = p[kind];
      }
    }
  return block;
}

TEST(Channels, ExportsMatchPlainLoops) {
  onEveryPath([&] {
    static const struct { const char* name; int kind; bool little; int alpha; ptrdiff_t step; } kCases[] = {
        {"rgb", 3, false, 0, 3},
        {"argb little, alpha 255", 4, true, 255, 4},
        {"argb big, alpha 7", 4, false, 7, 4},
        {"argb little, alpha 256 keeps", 4, true, 256, 4},
        {"argb big, alpha -1 keeps", 4, false, -1, 4},
        {"blue, step 1", 0, false, 0, 1},
        {"green, step 4", 1, false, 0, 4},
        {"red, step 5", 2, false, 0, 5},
        {"green, step 0", 1, false, 0, 0},
        {"red, step -2", 2, false, 0, -2},
    };
    for (const auto& c : kCases)
      for (const auto& s : kStepSizes)
        for (bool up : {false, true}) {
          TestImage t(s.w, s.h, 0, up);
          t.randomize(s.w * 11 + s.h);
          const size_t n = size_t(s.w) * s.h, span = c.kind >= 3 ? c.kind * n : (c.step ? std::labs(c.step) * (n - 1) + 1 : 1);
          const size_t offset = c.step < 0 ? span - 1 + 3 : 3;
          // Exactly as large as the export needs, so the sanitizer sees a byte past the end.
          std::vector<uint8_t> block(c.step < 0 ? offset + 1 : offset + span), start(block.size());
          for (size_t i = 0; i < block.size(); ++i) block[i] = start[i] = uint8_t(i * 37 + 1);
          std::vector<uint8_t> want = plainExport(t, start, offset, c.kind, c.little, c.alpha, c.step);
          uint8_t* out = block.data() + offset;
          if (c.kind == 3) {
            // The shuffled form, then the one without SSSE3 on the same starting bytes.
            exportRGB(out, t.view());
            ASSERT_EQ(block, want) << c.name << " " << s.w << "x" << s.h << " (shuffled)";
            block = start;
            exportRGBBase(block.data() + offset, t.view());
          } else if (c.kind == 4) {
            exportARGB(out, t.view(), c.little, c.alpha);
          } else {
            exportChannel(out, t.view(), c.kind, c.step);
          }
          ASSERT_EQ(block, want) << c.name << " " << s.w << "x" << s.h << (up ? " bottom-up" : "");
        }
  });
}

}  // namespace

namespace {

// An export of 4 MiB and more that replaces every byte goes out through non-temporal stores.
TEST(Channels, LargeARGBExportsGiveTheSameBytes) {
  onEveryPath([&] {
    const int w = 1030, h = 1020;
    TestImage t(w, h, 0, true);
    t.randomize(5);
    for (bool little : {true, false})
      for (size_t offset : {0, 4, 8}) {
        std::vector<uint8_t> block(offset + 4 * size_t(w) * h, 0xBD);
        exportARGB(block.data() + offset, t.view(), little, 0x5A);
        for (int y = 0; y < h; y += 5)
          for (int x = 0; x < w; ++x) {
            const uint8_t* p = t.at(x, y);
            const uint8_t* q = &block[offset + 4 * (size_t(y) * w + x)];
            const uint8_t want[4] = {little ? p[0] : uint8_t(0x5A), little ? p[1] : p[2], little ? p[2] : p[1],
                                     little ? uint8_t(0x5A) : p[0]};
            ASSERT_EQ(0, memcmp(q, want, 4)) << (little ? "little" : "big") << " offset " << offset << " at " << x << "," << y;
          }
        for (size_t i = 0; i < offset; ++i) ASSERT_EQ(block[i], 0xBD);
      }
  });
}

}  // namespace

namespace {

// Histograms and table passes in bands of uneven heights, last band first or all at once:
// the counts of the plain loop and the bytes of one pass.
TEST(Channels, BandedPassesGiveTheSameResults) {
  const BandRunner runners[] = {{runBackwards, 2}, {runOnThreads, 5}, {runOnThreads, 16}};
  const int w = 1031, h = 1023;
  TestImage t(w, h, 0, true), whole(w, h, 0xBD, true), banded(w, h, 0xBD, true);
  t.randomize(21);
  // A run of one colour, so that one band's counters meet the same value over and over.
  for (int y = 100; y < 300; ++y)
    for (int x = 0; x < w; ++x) memcpy(t.at(x, y), "\x10\x20\x30\x40", 4);
  uint32_t want[3][256] = {};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) ++want[c][t.at(x, y)[c]];
  ToneTables tables;
  std::mt19937 rng(4);
  for (int i = 0; i < 256; ++i) tables.blue[i] = uint8_t(rng()), tables.green[i] = uint8_t(rng()), tables.red[i] = uint8_t(rng());
  applyTone(whole.view(), t.view(), tables);
  for (const BandRunner& r : runners) {
    ChannelHistograms scratch;
    uint32_t counts[3][256];
    countColors(t.view(), &scratch, counts, &r);
    ASSERT_EQ(0, memcmp(counts, want, sizeof want)) << r.threads << " bands";
    std::fill(banded.bytes.begin(), banded.bytes.end(), 0xBD);
    transformColors(banded.view(), t.view(), tables, &r);
    ASSERT_TRUE(banded.bytes == whole.bytes) << r.threads << " bands";
  }
}

}  // namespace
