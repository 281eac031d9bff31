// The tone adjustments through the host: worked values, per-channel forms, 8-bit sources,
// and failures.
#include <random>
#include "tests/kernels/tone_reference.h"
#include "tests/picture/pictures.h"

using namespace testing_support;
using namespace pictures;

namespace {

// Runs the tone methods on small host pictures and compares the result's pixels with numbers
// written out by hand or with the reference channel maps. The table from methods() ties each
// declaration and its arguments to the map that predicts it, and expected() applies that map to
// red, green and blue separately. The tests share that table, so a method added there is also run
// on 32-bit and 8-bit sources, on nil and under failed creations. Results are expected as 32-bit
// pictures with a zero fourth byte, whatever the source held there.
class Tone : public pictures::TessalyTest<Tone> {};

const char* const kCustom = "ChangeCustomZKR(a as double, b as double) as picture";
// The one-value and three-value forms share a method name, so the parameter list in the string is
// what tells the host which one is meant.
const char* const kContrast = "ChangeContrastZKR(x as double) as picture";
const char* const kContrast3 = "ChangeContrastZKR(xr as double, xg as double, xb as double) as picture";
const char* const kAbsolute = "ChangeBrightnessAbsoluteZKR(x as double) as picture";
const char* const kAbsolute3 = "ChangeBrightnessAbsoluteZKR(r as double, g as double, b as double) as picture";
const char* const kLinear = "ChangeBrightnessLinearZKR(x as double) as picture";
const char* const kLinear3 = "ChangeBrightnessLinearZKR(r as double, g as double, b as double) as picture";

// The channel maps, as the kernel tests' reference writes them.
using tone_reference::contrast;
using tone_reference::custom;
// The double argument goes through untouched, fractions included; rounding is left to the
// reference.
int absolute(int c, double x) { return tone_reference::brightnessAbsolute(c, x); }
int linear(int c, double x) { return tone_reference::brightnessLinear(c, x); }

struct Method {
  const char* declaration;
  std::vector<double> args;
  // One signature serves all maps, so expected() can call any of them; q matters only to
  // customMap.
  int (*map)(int c, double p, double q);
  // A list with one number leaves the second element 0, which the one-argument maps ignore.
  double red[2], green[2], blue[2];  // the map's arguments per channel
};
// These four adapters give the maps the common signature that Method::map needs.
int customMap(int c, double a, double b) { return custom(c, a, b); }
int contrastMap(int c, double x, double) { return contrast(c, x); }
int absoluteMap(int c, double x, double) { return absolute(c, x); }
int linearMap(int c, double x, double) { return linear(c, x); }

// Every method, with arguments that keep the vector pass and the table pass busy alike.
const std::vector<Method>& methods() {
  // The three-value rows use a different number per channel, so a method that mixed up its
  // channels would fail. The linear value 300 lies past 255 on purpose, because that method wraps
  // where the others clamp.
  static const std::vector<Method> m = {
      {kCustom, {1.7, -40.25}, customMap, {1.7, -40.25}, {1.7, -40.25}, {1.7, -40.25}},
      {kContrast, {0.37}, contrastMap, {0.37}, {0.37}, {0.37}},
      {kContrast3, {1.0, 0.0, -0.6}, contrastMap, {1.0}, {0.0}, {-0.6}},
      {kAbsolute, {-33.5}, absoluteMap, {-33.5}, {-33.5}, {-33.5}},
      {kAbsolute3, {10.0, 0.0, -10.0}, absoluteMap, {10.0}, {0.0}, {-10.0}},
      {kLinear, {128.0}, linearMap, {128.0}, {128.0}, {128.0}},
      {kLinear3, {300.0, -77.0, 255.0}, linearMap, {300.0}, {-77.0}, {255.0}},
  };
  return m;
}

// Predicts a whole pixel. Map results are shifted without a mask, so a map has to return 0 to 255
// or it would spill into the next channel. The fourth byte of rgb is dropped and comes out 0.
uint32_t expected(const Method& m, uint32_t rgb) {
  int r = m.map((rgb >> 16) & 0xFF, m.red[0], m.red[1]);
  int g = m.map((rgb >> 8) & 0xFF, m.green[0], m.green[1]);
  int b = m.map(rgb & 0xFF, m.blue[0], m.blue[1]);
  return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

std::vector<refhost::Value> values(const std::vector<double>& args) {
  return std::vector<refhost::Value>(args.begin(), args.end());
}


TEST_F(Tone, WorkedValues) {
  // The contrast rows fit 127 + (c - 127) * (1 + x): with x = 1, 150 gives 127 + 46 = 173, and 200
  // gives 273, clamped to 255. The linear row for 128 moves 2 towards 255 by 128 * 253 / 255,
  // reaching 128.996, which truncates to 128. Linear 300 on 0 gives 300, or 0x12C, and only the
  // low byte 0x2C stays.
  static const struct {
    const char* name;
    const char* declaration;
    std::vector<double> args;
    uint32_t in, want;  // fourth byte set on the way in, 0 on the way out
  } kCases[] = {
      {"contrast 0 copies", kContrast, {0.0}, 0x7F123456, 0x00123456},
      {"custom 1, 0 copies", kCustom, {1.0, 0.0}, 0xFFABCDEF, 0x00ABCDEF},
      {"contrast -1 flattens to 127", kContrast, {-1.0}, 0x00FF0010, 0x007F7F7F},
      {"contrast 1: 150 to 173, 0 stays 0, 200 clamps", kContrast, {1.0}, 0x009600C8, 0x00AD00FF},
      {"contrast 1 keeps 127", kContrast, {1.0}, 0x127F7F7F, 0x007F7F7F},
      {"custom 0.5, 0.6 truncates 1.1 and 128.1", kCustom, {0.5, 0.6}, 0x000001FF, 0x00000180},
      {"absolute -0.5 keeps 0, truncates 9.5", kAbsolute, {-0.5}, 0x00000AFF, 0x000009FE},
      {"absolute per channel clamps both ends", kAbsolute3, {10.0, 0.0, -10.0}, 0x00FA6405, 0x00FF6400},
      {"linear 255 makes 255", kLinear, {255.0}, 0x00102030, 0x00FFFFFF},
      {"linear -255 makes 0", kLinear, {-255.0}, 0x00FFFFFF, 0x00000000},
      {"linear 128 lifts 0 and truncates 128.996", kLinear, {128.0}, 0x00000201, 0x00808080},
      {"linear 300 is not clamped", kLinear, {300.0}, 0x00000000, 0x002C2C2C},
      {"contrast per channel, red first", kContrast3, {1.0, 0.0, -1.0}, 0x00C8C8C8, 0x00FFC87F},
      {"linear per channel, red first", kLinear3, {255.0, 0.0, -255.0}, 0x00405060, 0x00FF5000},
  };
  for (const auto& c : kCases) {
    Owned p(host().picture(1, 1));
    host().setPixel(p, 0, 0, c.in);
    Owned r(host().call("Picture", c.declaration, p, values(c.args)));
    // Stops the test on nil, since the lines below read pixels from r.
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(host().depth(r), 32) << c.name;
    EXPECT_EQ(host().pixel(r, 0, 0), c.want) << c.name;
    // The source is compared with its fourth byte, so a method that worked in place would be
    // caught even where it left the colour alone.
    EXPECT_EQ(host().pixel(p, 0, 0), c.in) << c.name << ": the source is unchanged";
  }
}

TEST_F(Tone, EveryMethodMatchesItsMapOnThirtyTwoBitPictures) {
  // 300 x 300 is large enough for the vector pass, 7 x 5 is not.
  for (int side : {7, 300}) {
    // The height is two less than the width, so a mix-up of the two shows in the size checks.
    Owned p(randomPicture(side, side - 2, side));
    for (const Method& m : methods()) {
      Owned r(host().call("Picture", m.declaration, p, values(m.args)));
      ASSERT_TRUE(r) << m.declaration;
      ASSERT_EQ(host().width(r), side);
      ASSERT_EQ(host().height(r), side - 2);
      // The result is compared unmasked with a value whose top byte is 0, so a fourth byte carried
      // over from the source fails here.
      for (int y = 0; y < side - 2; ++y)
        for (int x = 0; x < side; ++x)
          ASSERT_EQ(host().pixel(r, x, y), expected(m, host().pixel(p, x, y) & 0xFFFFFF))
              << m.declaration << " at " << x << "," << y;
    }
  }
}

TEST_F(Tone, EveryMethodReadsEightBitPicturesByTheirColours) {
  Owned p(host().picture(6, 4, 8));
  // Fills the 6 x 4 picture row by row with 24 different indices, 3 to 233, all of which fit in a
  // byte.
  for (int i = 0; i < 24; ++i) host().setIndex(p, i % 6, i / 6, static_cast<uint8_t>(i * 10 + 3));
  for (const Method& m : methods()) {
    Owned r(host().call("Picture", m.declaration, p, values(m.args)));
    ASSERT_TRUE(r) << m.declaration;
    EXPECT_EQ(host().depth(r), 32);
    for (int i = 0; i < 24; ++i) {
      // The expected input is the palette's colour for the index, so a method that toned the index
      // itself would fail.
      uint32_t colour = host().paletteColor(p, static_cast<uint8_t>(i * 10 + 3));
      EXPECT_EQ(host().pixel(r, i % 6, i / 6), expected(m, colour)) << m.declaration << " index " << i;
    }
  }
}

// Compares the two forms with each other, not with a map; the custom method is absent because it
// has no per-channel form here.
TEST_F(Tone, OneValueFormsEqualThreeEqualValues) {
  Owned p(randomPicture(9, 7, 3));
  static const struct { const char* one; const char* three; double x; } kPairs[] = {
      {kContrast, kContrast3, 0.8}, {kAbsolute, kAbsolute3, 17.25}, {kLinear, kLinear3, -90.5}};
  for (const auto& c : kPairs) {
    Owned a(host().call("Picture", c.one, p, {c.x}));
    Owned b(host().call("Picture", c.three, p, {c.x, c.x, c.x}));
    ASSERT_TRUE(a && b) << c.one;
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 9; ++x) ASSERT_EQ(host().pixel(a, x, y), host().pixel(b, x, y)) << c.one;
  }
}

TEST_F(Tone, NilGivesNil) {
  // The arguments are the usual valid ones, so the nil picture is the one thing that can account
  // for a nil answer.
  for (const Method& m : methods())
    EXPECT_EQ(host().call("Picture", m.declaration, nullptr, values(m.args)).object(), nullptr)
        << m.declaration;
}

TEST_F(Tone, FailedCreationsGiveNilAndLeakNothing) {
  for (int depth : {32, 8}) {
    // The source is made outside the lambda, so the injected failures hit only creations inside
    // the call.
    Owned p(host().picture(3, 2, depth));
    for (const Method& m : methods())
      forEachCreationFailure([&] {
        Owned r(host().call("Picture", m.declaration, p, values(m.args)));
        // Comparing the two booleans checks both directions: a failed creation must give nil, and
        // a pass without one must give a picture. r goes out of scope with each pass, before the
        // next begins.
        EXPECT_EQ(r.get() == nullptr, host().faultTriggered()) << m.declaration << " depth " << depth;
      });
  }
}

}  // namespace
