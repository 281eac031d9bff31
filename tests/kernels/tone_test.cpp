// Tone maps: the worked values, the formulas over a sweep of arguments, and the table pass
// against a per-pixel loop.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "picture/kernels/rows.h"
#include "picture/kernels/tone.h"
#include "tests/kernels/kernel_image.h"
#include "tests/kernels/tone_reference.h"

namespace {

// Tests the tone code in layers: single values, 256-entry tables filled from them, the
// scaled-integer fit of such tables, and finally whole pictures. This selector lets one loop drive
// a kernel map and its plain counterpart with the same arguments, through kernelMap and plainMap.
// sampleTables supplies mixed tables to both the fit test and the picture test, and
// expectToneApplied looks each source pixel up in those tables to get the expected one. The
// picture test also limits the kernels to SSE2 for some calls, and that limit has to be lifted
// again after each call.
enum Map { kCustom, kContrast, kAbsolute, kLinear };

// Only the custom map has a second argument; the others ignore q, which is why the sweep can pass
// the same pair to all four.
uint8_t kernelMap(Map m, int c, double p, double q) {
  switch (m) {
    case kCustom: return toneCustom(c, p, q);
    case kContrast: return toneContrast(c, p);
    case kAbsolute: return toneBrightnessAbsolute(c, p);
    case kLinear: return toneBrightnessLinear(c, p);
  }
  // Reached only by a Map holding none of the four values.
  return 0;
}

// The formulas written out plainly, for arguments whose results fit an int.
int plainMap(Map m, int c, double p, double q) {
  // Custom and contrast limit the double before converting it. The two brightness maps convert
  // first, and a double beyond the int range makes that conversion undefined, so such arguments
  // appear only in the worked values.
  switch (m) {
    case kCustom: return tone_reference::custom(c, p, q);
    case kContrast: return tone_reference::contrast(c, p);
    case kAbsolute: return tone_reference::brightnessAbsolute(c, p);
    case kLinear: return tone_reference::brightnessLinear(c, p);
  }
  return 0;
}

// Contrast 1 takes 150 to 127 + 2 * 23 = 173. Linear wraps instead of clamping: 300 on input 0
// gives 300 - 256 = 44, and -300 on 255 gives -45, whose low byte is 211. For -1e10 on 1 the value
// is about -39215685.3, cut to -39215685, with the low byte 187.
const struct {
  const char* name;
  Map map;
  double p, q;
  int in, want;
} kWorked[] = {
    {"contrast 1 clamps 0 low", kContrast, 1, 0, 0, 0},
    {"contrast 1 keeps the pivot 127", kContrast, 1, 0, 127, 127},
    {"contrast 1 clamps 200 high", kContrast, 1, 0, 200, 255},
    {"contrast 1 doubles the distance from 127", kContrast, 1, 0, 150, 173},
    {"contrast -1 flattens to 127", kContrast, -1, 0, 3, 127},
    {"contrast -1 flattens 255 to 127", kContrast, -1, 0, 255, 127},
    {"contrast 0 is identity", kContrast, 0, 0, 201, 201},
    {"custom 0.5 0.6 keeps 0", kCustom, 0.5, 0.6, 0, 0},
    {"custom 0.5 0.6 truncates 1.1", kCustom, 0.5, 0.6, 1, 1},
    {"custom 0.5 0.6 truncates 128.1", kCustom, 0.5, 0.6, 255, 128},
    {"custom clamps below 0", kCustom, 1, -300, 200, 0},
    {"custom clamps above 255", kCustom, 2, 0, 200, 255},
    {"custom truncates toward zero, not down", kCustom, 1, -0.5, 0, 0},
    {"absolute -0.5 keeps 0", kAbsolute, -0.5, 0, 0, 0},
    {"absolute -0.5 truncates 9.5", kAbsolute, -0.5, 0, 10, 9},
    {"absolute 10 clamps 250", kAbsolute, 10, 0, 250, 255},
    {"absolute -10 clamps 5", kAbsolute, -10, 0, 5, 0},
    {"absolute beyond int range clamps high", kAbsolute, 1e10, 0, 0, 255},
    {"absolute beyond int range clamps low", kAbsolute, -1e10, 0, 255, 0},
    {"linear 255 makes 255", kLinear, 255, 0, 0, 255},
    {"linear 255 makes 255 from 255", kLinear, 255, 0, 255, 255},
    {"linear -255 makes 0", kLinear, -255, 0, 255, 0},
    {"linear 128 lifts 0", kLinear, 128, 0, 0, 128},
    {"linear 128 truncates 128.996", kLinear, 128, 0, 2, 128},
    {"linear 300 keeps the low byte", kLinear, 300, 0, 0, 44},
    {"linear -300 wraps negative values", kLinear, -300, 0, 255, 211},
    {"linear beyond int range keeps the low byte", kLinear, 1e10 + 7, 0, 0, 7},
    {"linear beyond int range, negative", kLinear, -1e10, 0, 1, 187},
    {"linear of magnitude 2^70 is a multiple of 256", kLinear, 1180591620717411303424.0, 0, 0, 0},
};

TEST(ToneMaps, WorkedValues) {
  for (const auto& t : kWorked)
    EXPECT_EQ(kernelMap(t.map, t.in, t.p, t.q), t.want) << t.name;
}

TEST(ToneMaps, NonFiniteArgumentsGiveZero) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Both ends and the contrast pivot: a NaN has to give 0 whatever the input byte.
  for (int c : {0, 127, 255}) {
    EXPECT_EQ(toneCustom(c, nan, 0), 0);
    EXPECT_EQ(toneCustom(c, 1, nan), 0);
    EXPECT_EQ(toneContrast(c, nan), 0);
    EXPECT_EQ(toneBrightnessAbsolute(c, nan), 0);
    EXPECT_EQ(toneBrightnessLinear(c, nan), 0);
    // This map keeps the low byte rather than clamping, and an infinity has none, so the result is
    // 0 and not 255.
    EXPECT_EQ(toneBrightnessLinear(c, inf), 0);
  }
  // Infinite arguments still clamp where the map clamps.
  EXPECT_EQ(toneBrightnessAbsolute(0, inf), 255);
  EXPECT_EQ(toneBrightnessAbsolute(255, -inf), 0);
  // The input must not be 0 here, because 0 * inf is a NaN and would give 0.
  EXPECT_EQ(toneCustom(10, inf, 0), 255);
}

TEST(ToneMaps, MatchPlainFormulasOverASweep) {
  std::mt19937 rng(7);
  // The ranges keep the plain formulas within an int. The largest results come from custom, at
  // about 600 * 255 + 100, or 153100.
  std::uniform_real_distribution<double> wide(-600, 600), unit(-3, 3);
  std::vector<double> args = {0, 1, -1, 0.5, -0.5, 0.6, 127, 127.5, 128, 255, -255, 256,
                              -256, 300, -300, 1e-12, -1e-12, 1.0 / 3};
  // With the 18 fixed arguments this makes 418, and the loops below compare about 2.1 million
  // values.
  for (int i = 0; i < 200; ++i) args.push_back(wide(rng));
  for (int i = 0; i < 200; ++i) args.push_back(unit(rng));
  for (double p : args)
    for (double q : {0.0, 0.6, -0.6, 100.25, -100.25})
      for (Map m : {kCustom, kContrast, kAbsolute, kLinear})
        for (int c = 0; c < 256; ++c)
          ASSERT_EQ(kernelMap(m, c, p, q), plainMap(m, c, p, q))
              << "map " << m << " c " << c << " p " << p << " q " << q;
}

TEST(ToneTables, FillMatchesTheMaps) {
  // Each fill overwrites the previous table, so it has to be checked before the next one.
  uint8_t t[256];
  fillCustomTable(t, 1.7, -20);
  for (int c = 0; c < 256; ++c) ASSERT_EQ(t[c], toneCustom(c, 1.7, -20));
  fillContrastTable(t, 0.3);
  for (int c = 0; c < 256; ++c) ASSERT_EQ(t[c], toneContrast(c, 0.3));
  fillBrightnessAbsoluteTable(t, -33.3);
  for (int c = 0; c < 256; ++c) ASSERT_EQ(t[c], toneBrightnessAbsolute(c, -33.3));
  fillBrightnessLinearTable(t, 77.7);
  for (int c = 0; c < 256; ++c) ASSERT_EQ(t[c], toneBrightnessLinear(c, 77.7));
}

// The per-pixel loop every pass must agree with.
void expectToneApplied(KernelImage& dst, KernelImage& src, const ToneTables& t,
                       const char* what) {
  // A failed ASSERT leaves only this function, so a caller that loops has to ask HasFatalFailure
  // before it goes on.
  for (int y = 0; y < src.height(); ++y)
    for (int x = 0; x < src.width(); ++x) {
      uint32_t p = src.get(x, y);
      uint32_t want = uint32_t{t.blue[p & 0xFF]} | uint32_t{t.green[(p >> 8) & 0xFF]} << 8 |
                      uint32_t{t.red[(p >> 16) & 0xFF]} << 16;
      ASSERT_EQ(dst.get(x, y), want) << what << " " << src.width() << "x" << src.height()
                                     << " at " << x << "," << y;
    }
  EXPECT_TRUE(dst.sentinelsIntact()) << what;
}

// Tables of every map over a spread of arguments, three different ones per picture.
std::vector<ToneTables> sampleTables() {
  std::vector<ToneTables> all;
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> wide(-300, 300), unit(-2, 2);
  for (int i = 0; i < 60; ++i) {
    ToneTables t;
    // Blue, green, red is the order of the bytes in a pixel from the lowest up, and also the
    // channel order of ToneAffine's arrays.
    uint8_t* channel[3] = {t.blue, t.green, t.red};
    // The sum i + k gives the three channels of one picture three different maps. Over the 60
    // pictures each channel gets each map 15 times.
    for (int k = 0; k < 3; ++k) switch ((i + k) % 4) {
        case 0: fillCustomTable(channel[k], unit(rng), wide(rng)); break;
        case 1: fillContrastTable(channel[k], unit(rng)); break;
        case 2: fillBrightnessAbsoluteTable(channel[k], wide(rng)); break;
        // Widens the range to -360..360, so that more of the linear tables go past 255 in size and
        // wrap.
        case 3: fillBrightnessLinearTable(channel[k], wide(rng) * 1.2); break;
      }
    all.push_back(t);
  }
  return all;
}

TEST(ToneAffine, FitReproducesEveryEntry) {
  int fitted = 0;
  for (const ToneTables& t : sampleTables()) {
    ToneAffine f;
    // Not every sample has to fit. The count at the end makes sure that more than 40 of the 60 do,
    // so the checks below really run.
    if (!fitToneAffine(t, &f)) continue;
    ++fitted;
    const uint8_t* channel[3] = {t.blue, t.green, t.red};
    for (int k = 0; k < 3; ++k) {
      // The scale must fit a signed 16-bit number although the entry is recomputed in 64 bits.
      ASSERT_GE(f.scale[k], -32768);
      ASSERT_LE(f.scale[k], 32767);
      for (int c = 0; c < 256; ++c) {
        int64_t v = (int64_t{c} * f.scale[k] + f.offset[k]);
        // Divides by 2^shift rounding down, without shifting a negative number. With shift 1, -3
        // becomes -((3 + 1) >> 1) = -2, where cutting toward zero would give -1.
        v = v >= 0 ? v >> f.shift : -((-v + (int64_t{1} << f.shift) - 1) >> f.shift);
        ASSERT_EQ(v < 0 ? 0 : v > 255 ? 255 : v, channel[k][c]) << "channel " << k << " c " << c;
      }
    }
  }
  EXPECT_GT(fitted, 40);  // the vector pass is the usual one, not the exception
}

TEST(ToneAffine, CommonTablesFitAndWrappingOnesDoNot) {
  // A clamped line only rises or only falls. Linear 300 falls from 44 to 0 at input 249 and then
  // jumps to 255 at 250, so no line fits it. Contrast 1000 sends 126 to 0, keeps 127 and sends 128
  // to 255.
  const struct { const char* name; Map map; double p, q; bool fits; } cases[] = {
      {"identity", kContrast, 0, 0, true},
      {"contrast 1", kContrast, 1, 0, true},
      {"contrast -1", kContrast, -1, 0, true},
      {"custom 0.5 0.6", kCustom, 0.5, 0.6, true},
      {"custom negative slope", kCustom, -1, 255, true},
      {"absolute 10", kAbsolute, 10, 0, true},
      {"absolute -0.5", kAbsolute, -0.5, 0, true},
      {"linear 128", kLinear, 128, 0, true},
      {"linear -255", kLinear, -255, 0, true},
      {"linear 300 wraps", kLinear, 300, 0, false},
      {"contrast 1000 is a step", kContrast, 1000, 0, false},
  };
  for (const auto& c : cases) {
    ToneTables t;
    // All three channels share one map, so the answer depends on that map alone.
    for (int v = 0; v < 256; ++v) t.blue[v] = t.green[v] = t.red[v] = kernelMap(c.map, v, c.p, c.q);
    ToneAffine f;
    EXPECT_EQ(fitToneAffine(t, &f), c.fits) << c.name;
  }
}

TEST(ApplyTone, MatchesAPerPixelLoop) {
  // Small pictures take the table pass; from kToneAffineMinPixels on the vector pass is
  // tried, and tables it cannot hold fall back to the table pass.
  const struct { int w, h; bool bottomUp; int pad; } sizes[] = {
      {1, 1, false, 0}, {1, 9, true, 0}, {9, 1, false, 3}, {37, 23, false, 0},
      {257, 255, true, 5}, {256, 256, false, 0}, {65536, 1, true, 0},
      {1027, 1025, true, 1}};  // large enough to be written around the cache
  std::vector<ToneTables> tables = sampleTables();
  // Made of the kinds of table the fit refuses, two wrapping and one a step, so large pictures
  // also reach the fallback.
  ToneTables wrapping;
  fillBrightnessLinearTable(wrapping.red, 300);
  fillBrightnessLinearTable(wrapping.green, -400);
  fillContrastTable(wrapping.blue, 1000);
  // Six samples and the wrapping one make 7 tables, which over 8 sizes and both instruction sets
  // gives 112 pictures.
  tables.resize(6);
  tables.push_back(wrapping);
  int n = 0;
  // Each also on the SSE2 path alone, where the processor has AVX2.
  for (bool sse2 : {false, true})
    for (const auto& s : sizes)
      for (const ToneTables& t : tables) {
        limitKernelsToSse2(sse2);
        // Source and target have opposite row orders in each case.
        KernelImage src(s.w, s.h, s.bottomUp), dst(s.w, s.h, !s.bottomUp, s.pad);
        src.fillRandom(++n);
        applyTone(dst.view(), src.view(), t);
        // Lifted before the result is checked, so that the early return below cannot leave later
        // tests limited to SSE2.
        limitKernelsToSse2(false);
        expectToneApplied(dst, src, t, sse2 ? "applyTone, SSE2" : "applyTone");
        if (HasFatalFailure()) return;
      }
}

TEST(ApplyTone, ChannelsComeFromTheirOwnTables) {
  // Red is byte 2, green byte 1, blue byte 0; the fourth byte is cleared.
  ToneTables tables;
  // Each channel gets a different outcome, so swapped tables would show: red 250 + 10 clamps to
  // 255, green stays 100, and blue 5 - 10 clamps to 0.
  fillBrightnessAbsoluteTable(tables.red, 10);
  fillBrightnessAbsoluteTable(tables.green, 0);
  fillBrightnessAbsoluteTable(tables.blue, -10);
  KernelImage src(1, 1), dst(1, 1);
  src.set(0, 0, 0xAAFA6405u);  // red 250, green 100, blue 5
  applyTone(dst.view(), src.view(), tables);
  EXPECT_EQ(dst.get(0, 0), 0x00FF6400u);
}

}  // namespace
