// PictureMatrixZKR and PictureMatrix3DZKR through the host: weights, displacement, scale,
// rectangles, channels, the result they hold, failures and Close.
#include <cmath>
#include <random>
#include "tests/kernels/filter_reference.h"
#include "tests/picture/pictures.h"

using namespace testing_support;
using namespace pictures;

namespace {

// Configures the two matrix filter classes through the host, runs them, and compares their
// pictures pixel by pixel with sums worked out again in plain C++. A Filter carries one instance
// through the steps: set the source, the 25 matrix values and the rectangle, run, then fetch the
// result. The expected pictures begin filled with the colour of a new picture, so a pixel the
// filter should have left alone is checked as strictly as one it wrote. Tables of named cases feed
// the two general comparisons, and the tests around them pin single values, reference counts and
// failures.
class Matrix : public pictures::TessalyTest<Matrix> {};

const char* const kSpatial = "PictureMatrixZKR";
const char* const kColour = "PictureMatrix3DZKR";
const char* const kRun = "Run as boolean";
const char* const kRunRGB = "RunRGB(red as boolean, green as boolean, blue as boolean) as boolean";
// Both classes call the member Matrix with the same arguments; only the result type tells the two
// declarations apart.
const char* const kWeight = "Matrix(x as integer, y as integer) as integer";
const char* const kCoefficient = "Matrix(x as integer, y as integer) as double";
const char* const kClose = "Close";
// What a pixel of a new picture holds until something writes it, and therefore what lies outside
// the filtered area.
const uint32_t kFresh = refhost::kFreshPixel;

// The maxima are exclusive, and one that is not above its minimum sets no limit, so {0, 0, 0, 0}
// means the whole picture.
struct Rect {
  int minX, minY, maxX, maxY;
};

// An instance of either class, released (and so destroyed) with the test's scope.
struct Filter {
  // The pointer is kept, not the text, so it must outlive the Filter; the callers pass string
  // literals.
  const char* cls;
  Owned self;
  explicit Filter(const char* c) : cls(c), self(host().newInstance(c)) {}

  void source(Object p) { host().set(self, "SourcePicture", p); }
  void rect(const Rect& r) {
    host().set(self, "MinX", r.minX);
    host().set(self, "MinY", r.minY);
    host().set(self, "MaxX", r.maxX);
    host().set(self, "MaxY", r.maxY);
  }
  void weights(const std::vector<int>& w) {  // row by row, Matrix(x, y) at y * 5 + x
    // Writes all 25 places, with 0 where the list is shorter, so an old weight cannot survive a
    // short list. Element 7 goes to Matrix(2, 1).
    for (int i = 0; i < 25; ++i) host().callSetter(cls, kWeight, self, {i % 5, i / 5}, i < int(w.size()) ? w[i] : 0);
  }
  void coefficients(const std::vector<double>& m) {
    for (int i = 0; i < 25; ++i)
      host().callSetter(cls, kCoefficient, self, {i % 5, i / 5}, i < int(m.size()) ? m[i] : 0.0);
  }
  bool run() { return host().call(cls, kRun, self).boolean(); }
  bool runRGB(bool r, bool g, bool b) { return host().call(cls, kRunRGB, self, {r, g, b}).boolean(); }
  // Reading the property gives a reference of its own, which Owned releases; a pointer taken from
  // a temporary result() is left to the instance's reference.
  Owned result() { return Owned(host().get(self, "DestinationPicture")); }
};



const int kShift[3] = {16, 8, 0};  // red, green, blue

// Drops the fraction towards zero, then limits to 0..255: 100.5 gives 100, -0.5 gives 0 and 300
// gives 255. NaN is caught first because it fails both comparisons and would reach the conversion
// to int, which is undefined for it.
int truncateAndClamp(double v) {
  if (std::isnan(v)) return 0;
  double t = std::trunc(v);
  return t < 0 ? 0 : t > 255 ? 255 : int(t);
}

// The rectangle rule, as the kernel tests' reference has it.
void limits(const Rect& r, int w, int h, int* x0, int* y0, int* x1, int* y1) {
  const MatrixRectangle m = filter_reference::referenceRectangle(r.minX, r.minY, r.maxX, r.maxY, w, h);
  *x0 = m.left;
  *y0 = m.top;
  *x1 = m.right;
  *y1 = m.bottom;
}

// Works out the whole picture a spatial run should give. Each channel is the weighted sum over the
// 5 x 5 pixels around the point, plus the displacement, times the scale, cut to 0..255.
std::vector<uint32_t> expectedSpatial(const std::vector<uint32_t>& src, int w, int h,
                                      const std::vector<int>& weights, int displacement,
                                      double scale, const bool channel[3], const Rect& r) {
  std::vector<uint32_t> out(src.size(), kFresh);
  int x0, y0, x1, y1;
  limits(r, w, h, &x0, &y0, &x1, &y1);
  // The window reaches two pixels each way, so the border is taken off the rectangle, not just off
  // the picture. A rectangle narrower or lower than five pixels leaves nothing to filter.
  for (int y = y0 + 2; y < y1 - 2; ++y)
    for (int x = x0 + 2; x < x1 - 2; ++x) {
      uint32_t rgb = 0;
      for (int c = 0; c < 3; ++c) {
        // A channel that is not selected stays 0 in a pixel that is still written; it does not
        // keep the source's or the new picture's value.
        if (!channel[c]) continue;
        long long sum = 0;
        for (int j = 0; j < 5; ++j)
          for (int i = 0; i < 5; ++i) {
            const int wt = j * 5 + i < int(weights.size()) ? weights[j * 5 + i] : 0;
            // Weights from 255 up are skipped, not limited: 254 multiplies, while 255 adds
            // nothing.
            if (wt >= 255) continue;
            // Element 12, at i = j = 2, falls on the pixel itself. The product is 64 bits wide so
            // large weights cannot overflow.
            sum += (long long)wt * ((src[(y + j - 2) * w + x + i - 2] >> kShift[c]) & 0xFF);
          }
        const long long v = sum + displacement;
        // The displacement is already in v, so it is scaled too. A scale of exactly 1 stays in
        // integers; any other truncates, so 201 at 0.5 is 100.
        const int value = scale == 1.0 ? int(v < 0 ? 0 : v > 255 ? 255 : v) : truncateAndClamp(double(v) * scale);
        rgb |= uint32_t(value) << kShift[c];
      }
      out[y * w + x] = rgb;
    }
  return out;
}

// Works out the whole picture a colour run should give. Each pixel depends on itself alone, so
// there is no border and the rectangle is filled to its edges.
std::vector<uint32_t> expectedColour(const std::vector<uint32_t>& src, int w, int h,
                                     const std::vector<double>& coefficients, const Rect& r) {
  auto M = [&](int x, int y) { return y * 5 + x < int(coefficients.size()) ? coefficients[y * 5 + x] : 0.0; };
  std::vector<uint32_t> out(src.size(), kFresh);
  int x0, y0, x1, y1;
  limits(r, w, h, &x0, &y0, &x1, &y1);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const uint32_t p = src[y * w + x];
      // Column 3 is added to the inputs before any multiplication and is not clamped, so a red
      // offset of 10 also adds 5 to green when Matrix(0, 1) is 0.5.
      const double R = ((p >> 16) & 0xFF) + M(3, 0), G = ((p >> 8) & 0xFF) + M(3, 1), B = (p & 0xFF) + M(3, 2);
      // Row y of the matrix makes output y, and row 3 holds the three offsets added after the
      // products.
      const int red = truncateAndClamp(M(0, 0) * R + M(1, 0) * G + M(2, 0) * B + M(0, 3));
      const int green = truncateAndClamp(M(0, 1) * R + M(1, 1) * G + M(2, 1) * B + M(1, 3));
      const int blue = truncateAndClamp(M(0, 2) * R + M(1, 2) * G + M(2, 2) * B + M(2, 3));
      out[y * w + x] = uint32_t(red) << 16 | uint32_t(green) << 8 | uint32_t(blue);
    }
  return out;
}

// Compares whole 32-bit words, so the fourth byte must match as well. Results are 32 bits deep
// even when the source is 8. A failed ASSERT leaves only this helper, and the caller goes on to
// its next case.
void expectPicture(Object r, const std::vector<uint32_t>& want, int w, const std::string& name) {
  ASSERT_TRUE(r) << name;
  ASSERT_EQ(host().depth(r), 32) << name;
  for (size_t i = 0; i < want.size(); ++i)
    ASSERT_EQ(host().pixel(r, int(i % w), int(i / w)), want[i]) << name << " at " << i % w << "," << i / w;
}

// Element 12 is Matrix(2, 2), the weight of the pixel being filtered.
std::vector<int> centre(int v) {
  std::vector<int> w(25, 0);
  w[12] = v;
  return w;
}

TEST_F(Matrix, NewInstancesStartCleared) {
  Filter s(kSpatial), c(kColour);
  // The scale starts at 1, not 0, so a run that never sets it is not multiplied down to black.
  EXPECT_EQ(host().get(s.self, "ScaleFactor").real, 1.0);
  for (const char* p : {"Displacement", "MinX", "MinY", "MaxX", "MaxY"})
    EXPECT_EQ(host().get(s.self, p).integer(), 0) << p;
  for (const char* p : {"MinX", "MinY", "MaxX", "MaxY"}) EXPECT_EQ(host().get(c.self, p).integer(), 0) << p;
  for (Filter* f : {&s, &c}) {
    EXPECT_EQ(host().get(f->self, "SourcePicture").object(), nullptr);
    EXPECT_EQ(host().get(f->self, "DestinationPicture").object(), nullptr);
  }
  for (int i = 0; i < 25; ++i) {
    EXPECT_EQ(host().call(kSpatial, kWeight, s.self, {i % 5, i / 5}).integer(), 0);
    EXPECT_EQ(host().call(kColour, kCoefficient, c.self, {i % 5, i / 5}).real, 0.0);
  }
  // 0.25 is exact in binary, so it can be compared for equality after the round trip.
  host().set(s.self, "ScaleFactor", 0.25);
  EXPECT_EQ(host().get(s.self, "ScaleFactor").real, 0.25);
}

TEST_F(Matrix, IndicesOutsideZeroToFourReadZeroAndIgnoreAssignments) {
  Filter s(kSpatial), c(kColour);
  // Filled with values other than 0, so an outside index that reached a real element would not
  // read as 0.
  s.weights(std::vector<int>(25, 7));
  c.coefficients(std::vector<double>(25, 0.5));
  // {5, 0} would land on Matrix(0, 1) if only y * 5 + x were tested, so each index needs its own
  // range check. INT32_MAX as y would overflow that product.
  const struct { int x, y; } kOutside[] = {{5, 0}, {0, -1}, {-1, 0}, {0, 5}, {INT32_MIN, 2}, {2, INT32_MAX}};
  for (const auto& o : kOutside) {
    host().callSetter(kSpatial, kWeight, s.self, {o.x, o.y}, 99);
    host().callSetter(kColour, kCoefficient, c.self, {o.x, o.y}, 99.0);
    EXPECT_EQ(host().call(kSpatial, kWeight, s.self, {o.x, o.y}).integer(), 0) << o.x << "," << o.y;
    EXPECT_EQ(host().call(kColour, kCoefficient, c.self, {o.x, o.y}).real, 0.0) << o.x << "," << o.y;
  }
  // Reads every element again to show that no ignored assignment landed elsewhere.
  for (int i = 0; i < 25; ++i) {
    EXPECT_EQ(host().call(kSpatial, kWeight, s.self, {i % 5, i / 5}).integer(), 7) << i;
    EXPECT_EQ(host().call(kColour, kCoefficient, c.self, {i % 5, i / 5}).real, 0.5) << i;
  }
  host().callSetter(kSpatial, kWeight, s.self, {4, 1}, -3);
  EXPECT_EQ(host().call(kSpatial, kWeight, s.self, {4, 1}).integer(), -3);
}

static const struct {
  const char* name;
  std::vector<int> weights;
  // Added before scaling. The weights that add up to 256 turn a flat 100 into (25600 + 7) / 256,
  // which truncates to 100.
  int displacement;
  double scale;
  // On the 19 x 13 picture used below, {3, 2, 15, 9} loses two pixels on each side and leaves
  // columns 5 to 12 and rows 4 to 6.
  Rect rect;
} kSpatialRuns[] = {
  {"centre weight 1 copies inside a two-pixel frame", centre(1), 0, 1.0, {0, 0, 0, 0}},
  {"a weight of 255 is left out", centre(255), 0, 1.0, {0, 0, 0, 0}},
  {"a weight of 254 multiplies", centre(254), -254 * 100, 1.0, {0, 0, 0, 0}},
  {"displacement 300 with no weights is white", {}, 300, 1.0, {0, 0, 0, 0}},
  {"displacement -1 is black", centre(1), -1, 1.0, {0, 0, 0, 0}},
  {"scale 0.5 truncates", centre(1), 0, 0.5, {0, 0, 0, 0}},
  {"scale applies to the displaced sum", {1, 4, 6, 4, 1, 4, 16, 24, 16, 4, 6, 24, 36, 24, 6, 4, 16, 24,
                                          16, 4, 1, 4, 6, 4, 1}, 7, 1 / 256., {0, 0, 0, 0}},
  {"negative weights", {0, 0, -1, 0, 0, 0, -1, -2, -1, 0, -1, -2, 17, -2, -1, 0, -1, -2, -1, 0, 0, 0,
                        -1, 0, 0}, 3, 1.0, {0, 0, 0, 0}},
  {"large weights", std::vector<int>(25, 200), -9000, 0.01, {0, 0, 0, 0}},
  {"rectangle inside", centre(1), 0, 1.0, {3, 2, 15, 9}},
  {"limits at or below the start are ignored", centre(1), 0, 1.0, {4, 3, 2, 3}},
  {"negative starts count as 0", centre(1), 0, 1.0, {-5, -7, 12, 0}},
  {"start past the edge filters nothing", centre(1), 0, 1.0, {40, 0, 0, 0}},
};

TEST_F(Matrix, SpatialRunsMatchTheSumsOnThirtyTwoAndEightBitPictures) {
  const bool all[3] = {true, true, true};
  for (const auto& c : kSpatialRuns)
    for (int depth : {32, 8}) {
      // Width and height differ, so mixing up x and y cannot go unnoticed.
      const int w = 19, h = 13;
      Owned p(depth == 32 ? randomPicture(w, h, 9) : eightBitPicture(w, h));
      Filter f(kSpatial);
      f.source(p);
      f.weights(c.weights);
      f.rect(c.rect);
      host().set(f.self, "Displacement", c.displacement);
      host().set(f.self, "ScaleFactor", c.scale);
      EXPECT_TRUE(f.run()) << c.name;
      Owned r = f.result();
      expectPicture(r, expectedSpatial(colours(p), w, h, c.weights, c.displacement, c.scale, all, c.rect),
                    w, std::string(c.name) + " depth " + std::to_string(depth));
    }
}

// The wanted colours are literals, so these cases do not lean on expectedSpatial. In the second,
// green 2 * 254 = 508 is cut to 255 and blue 1 * 254 stays 254, giving 0x0000FFFE.
TEST_F(Matrix, SpatialWorkedValues) {
  static const struct {
    const char* name;
    std::vector<int> weights;
    int displacement;
    double scale;
    uint32_t source, want;
  } kCases[] = {
    {"255 has no effect at all", centre(255), 0, 1.0, 0x00C86432, 0x00000000},
    {"254 multiplies, and clamps", centre(254), 0, 1.0, 0x00000201, 0x0000FFFE},
    {"displacement 300 gives white", {}, 300, 1.0, 0x00123456, 0x00FFFFFF},
    {"displacement -1 gives black", centre(1), -1, 1.0, 0x00000000, 0x00000000},
    {"half of 201 is 100", centre(1), 0, 0.5, 0x00C9C9C9, 0x00646464},
  };
  for (const auto& c : kCases) {
    Owned p(flatPicture(7, 7, c.source));
    Filter f(kSpatial);
    f.source(p);
    f.weights(c.weights);
    host().set(f.self, "Displacement", c.displacement);
    host().set(f.self, "ScaleFactor", c.scale);
    ASSERT_TRUE(f.run()) << c.name;
    Owned r = f.result();
    // The middle of a 7 x 7 picture has its full window inside; column 1, read next, lies in the
    // two-pixel frame.
    EXPECT_EQ(host().pixel(r, 3, 3), c.want) << c.name;
    EXPECT_EQ(host().pixel(r, 1, 3), kFresh) << c.name << ": the frame keeps the new picture's content";
  }
}

TEST_F(Matrix, MinXTenMaxXTwentyFiltersColumnsTwelveToSeventeen) {
  Owned p(flatPicture(100, 6, 0x00505050));
  Filter f(kSpatial);
  f.source(p);
  f.weights(centre(1));
  // The window takes two columns off each side: 10 + 2 = 12 is the first, and 20 - 2 = 18 is the
  // first one left out.
  f.rect({10, 0, 20, 0});
  ASSERT_TRUE(f.run());
  Owned r = f.result();
  for (int x = 0; x < 100; ++x) EXPECT_EQ(host().pixel(r, x, 3), x >= 12 && x <= 17 ? 0x505050u : kFresh) << x;
  // 5 is not above 10, so the limit falls back to the width of 100 and the last filtered column is
  // 97.
  f.rect({10, 0, 5, 0});
  ASSERT_TRUE(f.run());
  Owned wide = f.result();
  for (int x = 0; x < 100; ++x) EXPECT_EQ(host().pixel(wide, x, 3), x >= 12 && x <= 97 ? 0x505050u : kFresh) << x;
}

TEST_F(Matrix, RunRGBFiltersTheSelectedChannelsAndWritesZeroInTheOthers) {
  const int w = 11, h = 9;
  // Nine ones around the centre, which with a scale of 1 / 9 make a mean of 3 x 3 pixels. The last
  // row is left off and counts as 0.
  const std::vector<int> weights = {0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 1, 1, 1, 0, 0, 1, 1, 1, 0};
  // Every choice of channels but the empty one, which the next test covers.
  static const struct { bool red, green, blue; } kSets[] = {
    {true, true, true}, {true, false, false}, {false, true, false}, {false, false, true},
    {true, true, false}, {true, false, true}, {false, true, true},
  };
  for (int depth : {32, 8}) {
    Owned p(depth == 32 ? randomPicture(w, h, 10) : eightBitPicture(w, h));
    for (const auto& s : kSets) {
      Filter f(kSpatial);
      f.source(p);
      f.weights(weights);
      host().set(f.self, "ScaleFactor", 1 / 9.);
      EXPECT_TRUE(f.runRGB(s.red, s.green, s.blue));
      Owned r = f.result();
      const bool channel[3] = {s.red, s.green, s.blue};
      // The same 1 / 9. is passed on purpose: with truncation the exact double can decide the last
      // unit.
      expectPicture(r, expectedSpatial(colours(p), w, h, weights, 0, 1 / 9., channel, {0, 0, 0, 0}), w,
                    "channels " + std::to_string(s.red) + std::to_string(s.green) + std::to_string(s.blue));
    }
  }
}

TEST_F(Matrix, RunRGBWithNoChannelChangesNothing) {
  Owned p(randomPicture(6, 6, 11));
  Filter f(kSpatial);
  f.source(p);
  ASSERT_TRUE(f.run());
  Owned before = f.result();
  EXPECT_FALSE(f.runRGB(false, false, false));
  Owned now = f.result();
  // The same object must still be there, not merely one with equal pixels.
  EXPECT_EQ(now.get(), before.get());
  EXPECT_EQ(host().refs(before), 3) << "the test, the instance and the copy just taken";
}

static const struct {
  const char* name;
  // For the output offsets and a pixel of 100, 100, 100: red is 50 + 30.5, cut to 80; green is
  // -100 + 300 = 200; blue is (100 - 20) * 2 - 0.5, cut to 159.
  std::vector<double> m;  // Matrix(x, y) at y * 5 + x
  // The limit is compared with the start as given, before a negative start becomes 0. With a start
  // of -1, a maximum of 0 is therefore a real limit and leaves no pixel.
  Rect rect;
} kColourRuns[] = {
  {"all coefficients 0 give black", {}, {0, 0, 0, 0}},
  {"the diagonal copies", {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}, {0, 0, 0, 0}},
  {"an input offset of 10 raises red, clamped", {1, 0, 0, 10, 0, 0, 1, 0, 0, 0, 0, 0, 1}, {0, 0, 0, 0}},
  {"green takes red", {0, 0, 0, 0, 0, 1}, {0, 0, 0, 0}},
  {"grey, truncated", {0.299, 0.587, 0.114, 0, 0, 0.299, 0.587, 0.114, 0, 0, 0.299, 0.587, 0.114},
   {0, 0, 0, 0}},
  {"output offsets", {0.5, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 2, -20, 0, 30.5, 300, -0.5}, {0, 0, 0, 0}},
  {"rectangle from 5, 5", {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}, {5, 5, 0, 0}},
  {"negative starts count as 0", {0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0}, {-4, -1, 9, 7}},
  {"a start of -1 with the default limits reaches no pixel", {0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0}, {-1, -1, 0, 0}},
  {"a start of -1 with a column limit reaches only rows from 0", {0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0}, {-1, 2, 0, 0}},
};

TEST_F(Matrix, ColourRunsMatchTheMatrixOnThirtyTwoAndEightBitPictures) {
  for (const auto& c : kColourRuns)
    for (int depth : {32, 8}) {
      const int w = 17, h = 11;
      Owned p(depth == 32 ? randomPicture(w, h, 12) : eightBitPicture(w, h));
      Filter f(kColour);
      f.source(p);
      f.coefficients(c.m);
      f.rect(c.rect);
      EXPECT_TRUE(f.run()) << c.name;
      Owned r = f.result();
      expectPicture(r, expectedColour(colours(p), w, h, c.m, c.rect), w,
                    std::string(c.name) + " depth " + std::to_string(depth));
    }
}

TEST_F(Matrix, FailedRunLeavesNoResult) {
  for (const char* cls : {kSpatial, kColour}) {
    Owned p(randomPicture(6, 6, 13));
    Filter f(cls);
    f.source(p);
    ASSERT_TRUE(f.run()) << cls;
    // Only the instance still holds the picture after this line, so its count shows whether the
    // instance let go of it.
    Object first = f.result().get();
    f.source(nullptr);
    EXPECT_FALSE(f.run()) << cls;
    // The failed run must release the old result, so that a caller who ignores the return value
    // cannot take it for the new one.
    EXPECT_EQ(host().refs(first), 0) << cls << ": the earlier result went first";
    EXPECT_EQ(f.result().get(), nullptr) << cls;
  }
}

TEST_F(Matrix, FailedCreationsLeaveNoResultAndLeakNothing) {
  Owned earlier(host().picture(7, 5));
  for (const char* cls : {kSpatial, kColour})
    for (int depth : {32, 8}) {
      Owned p(depth == 32 ? randomPicture(7, 5, 14) : eightBitPicture(7, 5));
      forEachCreationFailure(
          [&] {
            Filter f(cls);
            f.source(p);
            // Puts in a result the test also holds, to see that it is replaced on success and
            // dropped on failure.
            host().set(f.self, "DestinationPicture", earlier.get());
            const bool ok = f.run();
            Owned now = f.result();
            // The run may fail only when a creation was made to fail, and must fail then.
            EXPECT_EQ(ok, !host().faultTriggered()) << cls << " depth " << depth;
            EXPECT_EQ(now.get() == nullptr, host().faultTriggered()) << cls << " depth " << depth;
            EXPECT_NE(now.get(), earlier.get()) << cls << " depth " << depth;
          },
          refhost::kCreatePicture);
      // Only the test's own reference is left, whichever way the runs ended.
      EXPECT_EQ(host().refs(earlier), 1) << cls;
    }
}

TEST_F(Matrix, CloseReleasesBothPicturesAndMayBeCalledTwice) {
  for (const char* cls : {kSpatial, kColour}) {
    Owned p(randomPicture(6, 6, 15));
    // Declared outside the block and without a reference, so that the count can reach 0.
    Object result;
    {
      Filter f(cls);
      f.source(p);
      ASSERT_TRUE(f.run());
      result = f.result().get();
      host().call(cls, kClose, f.self);
      EXPECT_EQ(host().refs(p), 1) << cls;
      EXPECT_EQ(host().refs(result), 0) << cls;
      EXPECT_EQ(host().get(f.self, "SourcePicture").object(), nullptr) << cls;
      // Both pictures are already nil here, so a second release would spoil the counts.
      host().call(cls, kClose, f.self);
      // Sets a source again after Close, so the destructor has a reference of its own to give
      // back.
      f.source(p);
    }
    EXPECT_EQ(host().refs(p), 1) << cls << ": the destructor released it";
  }
}

}  // namespace
