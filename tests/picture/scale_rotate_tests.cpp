// ScaleZKR and RotateZKR through the host: which resampler serves which call, the angles
// that turn exactly, the three shears as written, failures and the pictures in between.
#include <climits>
#include <cmath>
#include "tests/picture/pictures.h"

using namespace testing_support;
using namespace pictures;

namespace {

// Scales and rotates pictures through the host and compares the results word by word. Scaling is
// checked against averages and repeats worked out by hand, rotation against plainRotation, a slow
// three-shear version kept in this file. That version works on Grid copies of the pictures and
// uses skew for each row or column, with weighted and mix doing the byte arithmetic. Counts of
// live objects after refusals and failures show that intermediate pictures are released.
class ScaleRotate : public pictures::TessalyTest<ScaleRotate> {};

const char* const kScale = "ScaleZKR(width as integer, height as integer, AntiAlias as boolean) as picture";
const char* const kRotate = "RotateZKR(angle as double,background as color) as picture";
const char* const kRotate90 = "Rotate90ZKR as picture";
const char* const kRotate180 = "Rotate180ZKR as picture";
const char* const kRotate270 = "Rotate270ZKR as picture";

Owned scale(Object p, int w, int h, bool antiAlias) { return Owned(host().call("Picture", kScale, p, {w, h, antiAlias})); }
Owned rotate(Object p, double angle, uint32_t background) {
  return Owned(host().call("Picture", kRotate, p, {angle, background}));
}

// Every stored word of a picture, row by row from the top.
std::vector<uint32_t> words(Object p) {
  // Fourth bytes are kept here, unlike in colours, because several tests check them.
  std::vector<uint32_t> v;
  for (int y = 0; y < host().height(p); ++y)
    for (int x = 0; x < host().width(p); ++x) v.push_back(host().pixel(p, x, y));
  return v;
}

void expectSame(Object got, Object want, const std::string& name) {
  // The asserts leave this helper before sizes of a nil picture are read or grids of different
  // shape compared; the calling test itself goes on.
  ASSERT_TRUE(got) << name;
  ASSERT_TRUE(want) << name;
  ASSERT_EQ(host().width(got), host().width(want)) << name;
  ASSERT_EQ(host().height(got), host().height(want)) << name;
  EXPECT_EQ(words(got), words(want)) << name;
}

// ---- ScaleZKR ------------------------------------------------------------------------

TEST_F(ScaleRotate, ScaleToTheSameSizeCopiesColoursWithFourthBytesCleared) {
  Owned p(randomPicture(13, 7, 1));
  for (bool aa : {false, true}) {
    Owned r(scale(p, 13, 7, aa));
    ASSERT_TRUE(r);
    EXPECT_EQ(host().depth(r), 32);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 13; ++x) ASSERT_EQ(host().pixel(r, x, y), host().pixel(p, x, y) & 0xFFFFFF);
  }
}

TEST_F(ScaleRotate, BlocksAverageAndEnlargingRepeats) {
  Owned p(host().picture(4, 4));
  // In each 2 x 2 block red is 1, 2, 3, 4, whose mean 2.5 is cut to 2. The low byte x * 40 + y
  // averages to 82 / 4 = 20 in the first block and 410 / 4 = 102 in the last.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) host().setPixel(p, x, y, uint32_t(1 + x % 2 + 2 * (y % 2)) << 16 | uint32_t(x * 40 + y));
  Owned half(scale(p, 2, 2, false));
  ASSERT_TRUE(half);
  EXPECT_EQ(host().pixel(half, 0, 0), 0x00020000u | (0 + 40 + 1 + 41) / 4);
  EXPECT_EQ(host().pixel(half, 1, 1), 0x00020000u | (82 + 122 + 83 + 123) / 4);
  Owned small(randomPicture(2, 2, 4));
  // Doubling without anti-aliasing, or growing only one way with it, repeats each pixel.
  for (auto size : {std::pair<int, int>{4, 4}, {4, 2}, {2, 4}}) {
    for (bool aa : {false, true}) {
      // Growing both ways with anti-aliasing interpolates instead of repeating, so it is left to
      // the next test.
      if (aa && size.first == 4 && size.second == 4) continue;
      Owned r(scale(small, size.first, size.second, aa));
      ASSERT_TRUE(r);
      const int fx = size.first / 2, fy = size.second / 2;
      for (int y = 0; y < size.second; ++y)
        for (int x = 0; x < size.first; ++x)
          ASSERT_EQ(host().pixel(r, x, y), host().pixel(small, x / fx, y / fy) & 0xFFFFFF) << aa;
    }
  }
}

TEST_F(ScaleRotate, AntiAliasedDoublingInterpolatesEveryByte) {
  Owned p(host().picture(2, 2));
  // Both rows are equal, so the top row shows horizontal mixing alone. Halfway between, 0x0A and
  // 0x05 give 7.5, rounded to 8, and 0x64 and 0xC8 give 0x96. At the last column half of
  // 0x05C80000 remains: 2.5 becomes 3 and 200 becomes 0x64.
  host().setPixel(p, 0, 0, 0x0A640001u);
  host().setPixel(p, 1, 0, 0x05C80000u);
  host().setPixel(p, 0, 1, 0x0A640001u);
  host().setPixel(p, 1, 1, 0x05C80000u);
  Owned r(scale(p, 4, 4, true));
  ASSERT_TRUE(r);
  EXPECT_EQ(host().pixel(r, 0, 0), 0x0A640001u);  // fractions 0: the source pixel, fourth byte too
  EXPECT_EQ(host().pixel(r, 1, 0), 0x08960001u);  // half of each, rounded half up
  EXPECT_EQ(host().pixel(r, 3, 0), 0x03640000u);  // the share past the edge is dropped
  // An 8-bit picture is enlarged from its 32-bit copy.
  Owned e(eightBitPicture(5, 3));
  Owned big(scale(e, 11, 7, true));
  ASSERT_TRUE(big);
  EXPECT_EQ(host().pixel(big, 0, 0) & 0xFFFFFF, host().pixel(e, 0, 0));
}

TEST_F(ScaleRotate, ScaleRefusesSizesAndNil) {
  Owned p(randomPicture(3, 3, 2));
  // The large sizes go beyond 32-bit arithmetic: 100000 x 100000 is 10^10 pixels, and INT_MAX x 1
  // needs over 8 * 10^9 bytes for its row.
  const struct { int w, h; bool aa; } kCases[] = {
      {0, 3, false}, {3, 0, true}, {-1, 5, false}, {5, -1, true}, {INT_MIN, INT_MIN, false},
      {100000, 100000, true}, {100000, 100000, false}, {INT_MAX, INT_MAX, true}, {INT_MAX, 1, false}};
  for (const auto& c : kCases) {
    EXPECT_FALSE(scale(p, c.w, c.h, c.aa)) << c.w << " x " << c.h;
    // Just the source may be left, so a refusal cannot leave a target behind.
    EXPECT_EQ(host().live(), 1) << c.w << " x " << c.h;
  }
  EXPECT_FALSE(scale(nullptr, 4, 4, true));
  EXPECT_FALSE(scale(nullptr, 4, 4, false));
}

TEST_F(ScaleRotate, SmoothEnlargementFailingFallsBackToBlocks) {
  Owned p(randomPicture(3, 2, 8));
  // Made before the failure is set, as the expected answer for the fallback.
  Owned blocks(scale(p, 6, 4, false));
  // The first new picture (the smooth target) fails: block scaling answers.
  host().failCreation(1, refhost::kCreatePicture);
  Owned r(scale(p, 6, 4, true));
  EXPECT_TRUE(host().faultTriggered());
  expectSame(r, blocks, "fallback");
  // Frees the fallback result, leaving p and blocks as the two live objects.
  r = Owned();
  EXPECT_EQ(host().live(), 2);
  // Without anti-aliasing the first new picture is the only one.
  host().failCreation(1, refhost::kCreatePicture);
  EXPECT_FALSE(scale(p, 6, 4, false));
  EXPECT_EQ(host().live(), 2);
}

// Targets of a million pixels and more are made in bands of rows on worker threads; limited
// to one processor the same calls take one thread, and both give the same bytes: halving,
// other blocks, doubling and the general smooth enlargement.
TEST_F(ScaleRotate, LargeTargetsGiveTheSameBytesOnWorkerThreadsAndOnOne) {
  Owned big(randomPicture(2100, 1002, 45)), small(randomPicture(600, 515, 46));
  const struct { Object p; int w, h; bool aa; } kCases[] = {
      {big.get(), 1050, 1001, false}, {small.get(), 1200, 1030, false}, {small.get(), 1200, 1030, true},
      {small.get(), 1111, 1029, true}};
  DWORD_PTR process = 0, system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
  for (const auto& c : kCases) {
    Owned all(scale(c.p, c.w, c.h, c.aa));
    // Keeps the lowest set bit of the mask: 1100 becomes 0100. That is a processor the process may
    // already use, which a fixed bit 0 might not be.
    ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), process & (~process + 1)));
    Owned one(scale(c.p, c.w, c.h, c.aa));
    // Restored before the checks, so a failed comparison does not leave the following tests on one
    // processor.
    SetProcessAffinityMask(GetCurrentProcess(), process);
    ASSERT_TRUE(all && one);
    expectSame(all, one, c.aa ? "smooth" : "blocks");
  }
}

// ---- RotateZKR -----------------------------------------------------------------------

// The shears as written, for checking the whole handler.
uint32_t weighted(uint32_t v, double w) {
  uint32_t out = 0;
  // Each share is cut to a whole number, so 0.5 of 255 is 127. The fourth byte stays 0.
  for (int c = 0; c < 3; ++c) out |= uint32_t(int(w * ((v >> (8 * c)) & 0xFF))) << (8 * c);
  return out;
}
// Computes a - (b - c) for each of the three colour bytes: a pixel gives away its share b and
// takes its neighbour's share c. With a = 200, b = 50 and c = 10 the result is 160. The mask keeps
// each byte's result out of the next one, and the fourth byte comes out 0.
uint32_t mix(uint32_t a, uint32_t b, uint32_t c) {
  uint32_t out = 0;
  for (int k = 0; k < 3; ++k)
    out |= uint32_t((int((a >> (8 * k)) & 0xFF) - (int((b >> (8 * k)) & 0xFF) - int((c >> (8 * k)) & 0xFF))) & 0xFF)
           << (8 * k);
  return out;
}
// Pixels lie row by row; the index is widened before the multiplication so that large grids do not
// overflow int.
struct Grid {
  int w, h;
  std::vector<uint32_t> p;
  uint32_t& at(int x, int y) { return p[size_t(y) * w + x]; }
};
// One run of n pixels read by get, stored by put, shifted and blended.
template <typename Get, typename Put>
void skew(int n, int size, int offset, double w, uint32_t b, Get get, Put put) {
  // The whole run starts as background. Positions no pixel reaches keep all 32 bits of b, while
  // blended ones lose the top byte in mix.
  for (int i = 0; i < size; ++i) put(i, b);
  const uint32_t bw = weighted(b, w);
  // Before the first pixel lies background, so that pixel is blended with the background's share.
  uint32_t previous = bw;
  for (int i = 0; i < n; ++i) {
    const uint32_t p = get(i), part = weighted(p, w);
    if (i + offset >= 0 && i + offset < size) put(i + offset, mix(p, part, previous));
    // Carried on even when the pixel fell outside the run, since the next one may land inside and
    // needs this share.
    previous = part;
  }
  // The share left over from the last pixel goes one place further, blended into the background.
  if (n + offset >= 0 && n + offset < size) put(n + offset, mix(b, bw, previous));
}
Grid plainRotation(Grid src, double theta, uint32_t b) {
  const int W = src.w, H = src.h;
  const double r = theta * 3.141592653589793 / 180, s = std::sin(r), t = std::tan(r / 2), c = std::cos(r);
  Grid p1{W + int(std::fabs(t) * H), H, {}};
  p1.p.resize(size_t(p1.w) * H);
  for (int y = 0; y < H; ++y) {
    // The half samples the middle of a row. For a negative t, y - H is negative too, so the shear
    // stays positive and the rows remain inside p1.
    const double shear = ((t >= 0 ? y : y - H) + 0.5) * t, f = std::floor(shear);
    skew(W, p1.w, int(f), shear - f, b, [&](int i) { return src.at(i, y); }, [&](int i, uint32_t v) { p1.at(i, y) = v; });
  }
  // A 10 x 10 picture at 45 degrees has 7.07 + 7.07 = 14.14, cut to 14, plus 1: height 15. The
  // width of p3 follows the same pattern.
  Grid p2{p1.w, int(H * c + W * std::fabs(s)) + 1, {}};
  p2.p.resize(size_t(p2.w) * p2.h);
  // For 10 x 10 at 45 degrees column 0 starts at 9 * 0.707 = 6.36, so it moves down 6 with weight
  // 0.36; each further column moves up by s.
  double o = s > 0 ? (W - 1) * s : -s * (W - p1.w);
  for (int x = 0; x < p1.w; ++x, o -= s) {
    const double f = std::floor(o);
    skew(H, p2.h, int(f), o - f, b, [&](int i) { return p1.at(x, i); }, [&](int i, uint32_t v) { p2.at(x, i) = v; });
  }
  Grid p3{int(W * c + H * std::fabs(s)) + 1, p2.h, {}};
  p3.p.resize(size_t(p3.w) * p3.h);
  // Offsets can be negative here. Taking floor and not truncating keeps the weight between 0 and
  // 1: -2.64 gives offset -3 and weight 0.36.
  o = s >= 0 ? -t * ((W - 1) * s) : t * (-s * (W - 1) + 1 - p2.h);
  for (int y = 0; y < p2.h; ++y, o += t) {
    const double f = std::floor(o);
    skew(p2.w, p3.w, int(f), o - f, b, [&](int i) { return p2.at(i, y); }, [&](int i, uint32_t v) { p3.at(i, y) = v; });
  }
  return p3;
}
Grid grid(Object p) { return Grid{host().width(p), host().height(p), words(p)}; }

TEST_F(ScaleRotate, WholeTurnsAreExact) {
  Owned p(randomPicture(5, 3, 11));
  Owned r90(host().call("Picture", kRotate90, p)), r180(host().call("Picture", kRotate180, p)),
      r270(host().call("Picture", kRotate270, p));
  // Angles count modulo 360 in both directions: -270 equals 90, and 3600000000000 is exactly 10^10
  // turns, leaving 270.
  const struct { double angle; Object want; } kCases[] = {
      {0, p},   {360, p},     {-360, p},   {-0.0, p},  {1080, p},  {90, r90},   {450, r90}, {-270, r90},
      {180, r180}, {-180, r180}, {270, r270}, {-90, r270}, {3600000000000.0 + 270, r270}};
  for (const auto& c : kCases) {
    Owned r(rotate(p, c.angle, 0xFF00FFu));
    ASSERT_TRUE(r) << c.angle;
    // Even an angle of 0 must return a new picture, never the source itself.
    EXPECT_NE(r.get(), p.get()) << c.angle;
    EXPECT_EQ(host().depth(r), 32);
    expectSame(r, c.want, "angle " + std::to_string(c.angle));
  }
}

TEST_F(ScaleRotate, ShearsGiveTheSizesAndPixelsAsWritten) {
  const struct { int w, h; double angle; int rw, rh; } kSizes[] = {
      {10, 10, 45, 15, 15}, {1, 1, 45, 2, 2}, {100, 50, 30, 112, 94}};
  for (const auto& c : kSizes) {
    Owned p(randomPicture(c.w, c.h, c.w));
    Owned r(rotate(p, c.angle, 0x123456u));
    ASSERT_TRUE(r);
    EXPECT_EQ(host().width(r), c.rw);
    EXPECT_EQ(host().height(r), c.rh);
    const Grid want = plainRotation(grid(p), c.angle, 0x123456u);
    EXPECT_EQ(words(r), want.p) << c.w << " x " << c.h;
  }
  // Past a quarter turn: the quarter turn first, then the rest; the background's top byte kept.
  Owned p(randomPicture(23, 17, 3));
  // The rest is what remains after the largest quarter turn: 100 is 90 + 10, and -30 counts as
  // 330, which is 270 + 60.
  const struct { double angle; const char* base; double rest; } kTurns[] = {
      {100, kRotate90, 10}, {200, kRotate180, 20}, {300.5, kRotate270, 30.5}, {-30, kRotate270, 60}, {30, nullptr, 30}};
  for (const auto& t : kTurns) {
    Owned r(rotate(p, t.angle, 0xAB00FF00u));
    Owned base(t.base ? Owned(host().call("Picture", t.base, p)) : Owned());
    const Grid want = plainRotation(grid(t.base ? base.get() : p.get()), t.rest, 0xAB00FF00u);
    ASSERT_TRUE(r) << t.angle;
    ASSERT_EQ(host().width(r), want.w) << t.angle;
    EXPECT_EQ(words(r), want.p) << t.angle;
    EXPECT_EQ(host().pixel(r, want.w - 1, 0), 0xAB00FF00u) << "a filled corner keeps all 32 bits";
  }
}

TEST_F(ScaleRotate, OneColourKeepsItsMiddle) {
  Owned p(flatPicture(40, 40, 0x336699));
  Owned r(rotate(p, 45, 0x00FF8040u));
  ASSERT_TRUE(r);
  const int w = host().width(r), h = host().height(r);
  // In a single colour each pixel gives and receives equal shares, so the middle is unchanged,
  // while points near the corners lie outside the turned square.
  EXPECT_EQ(host().pixel(r, w / 2, h / 2), 0x00336699u);
  for (int y : {2, h - 3})
    for (int x : {2, w - 3}) EXPECT_EQ(host().pixel(r, x, y), 0x00FF8040u);
}

TEST_F(ScaleRotate, AnglesThatAreNotNumbersAndNilGiveNil) {
  Owned p(randomPicture(4, 4, 2));
  for (double a : {NAN, INFINITY, -INFINITY}) {
    EXPECT_FALSE(rotate(p, a, 0)) << a;
    EXPECT_EQ(host().live(), 1);
  }
  // The list covers the exact quarter turns as well as the sheared angles, because nil must be
  // caught on both paths.
  for (double a : {0.0, 30.0, 90.0, 100.0, 200.0, 300.0}) EXPECT_FALSE(rotate(nullptr, a, 0)) << a;
  // Huge angles end and behave as their remainder.
  Owned huge(rotate(p, 1e300, 0));
  // fmod gives the exact remainder, so both calls must turn by the same angle and match in each
  // word.
  Owned same(rotate(p, std::fmod(1e300, 360.0), 0));
  expectSame(huge, same, "1e300");
}

TEST_F(ScaleRotate, EveryFailedCreationReleasesThePicturesInBetween) {
  // 8-bit sources go through a copy, and 100 degrees through a quarter turn first: up to
  // five pictures are made; failing each one in turn gives nil and leaks none.
  Owned p32(randomPicture(9, 7, 5));
  Owned p8(eightBitPicture(9, 7));
  for (Object p : {p32.get(), p8.get()})
    for (double angle : {30.0, 100.0}) {
      host().resetCounts();
      Owned ok(rotate(p, angle, 0));
      ASSERT_TRUE(ok);
      // A successful run tells how many pictures this depth and angle need, so the loop fails each
      // creation once without a fixed number here.
      const int made = host().calls("newPicture");
      ok = Owned();
      for (int n = 1; n <= made; ++n) {
        host().failCreation(n, refhost::kCreatePicture);
        EXPECT_FALSE(rotate(p, angle, 0)) << angle << " failing " << n;
        EXPECT_TRUE(host().faultTriggered());
        // The two that remain are the sources p32 and p8.
        EXPECT_EQ(host().live(), 2) << angle << " failing " << n;
      }
    }
}

TEST_F(ScaleRotate, WidePicturesAreTurnedOrRefusedWithoutOverflow) {
  Owned p(flatPicture(16384, 2, 0x808080));
  Owned r(rotate(p, 45, 0));
  // Nil is accepted too, since the result needs over 500 million bytes. The expected side is
  // (16384 + 2) * 0.7071 = 11586.6, cut to 11586, plus 1.
  if (r) {
    EXPECT_EQ(host().width(r), 11587);
    EXPECT_EQ(host().height(r), 11587);
    EXPECT_EQ(host().pixel(r, 11587 / 2, 11587 / 2), 0x808080u);
  }
  r = Owned();
  EXPECT_EQ(host().live(), 1);
}

}  // namespace
