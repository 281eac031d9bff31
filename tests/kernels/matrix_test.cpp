// Matrix filters against plain loops written from the filters' definitions.
#include "picture/kernels/matrix.h"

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

// Compares the 5x5 spatial filter and the colour matrix with plain reference loops, byte by byte,
// over tables of awkward weights, scales and rectangles. The two expect...AsReference helpers do
// the comparing: each gives the kernel a rectangle from matrixRectangle and the reference one from
// its own rule, so an error in either the rectangle or the arithmetic shows as a differing pixel.
// Other tests fix single values by hand, hold the kernel to SSE2, and set banded runs on threads
// against plain ones.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
const int32_t kIntMin = std::numeric_limits<int32_t>::min();
const int32_t kIntMax = std::numeric_limits<int32_t>::max();

struct Rect {
  int minX, minY, maxX, maxY;
};

// Shared by the spatial tests and never cleared between calls, so a kernel that relied on fresh
// scratch would be caught by what an earlier case left behind. The threaded test uses scratch of
// its own.
SpatialScratch scratch;

// The target has the opposite row order to the source, and want is a copy of it, so pixels outside
// the filtered area are compared as sentinels too.
void expectSpatialAsReference(TestImage& src, const int32_t* weights, int32_t displacement,
                              double scale, unsigned channels, Rect q) {
  TestImage dst(src.width, src.height, 0xBD, !src.bottomUp), want = dst;
  const MatrixRectangle r = matrixRectangle(q.minX, q.minY, q.maxX, q.maxY, src.width, src.height);
  ASSERT_TRUE(filterSpatial(dst.view(), src.view(), weights, displacement, scale, channels, r, &scratch));
  referenceSpatial(want, src,  weights, displacement, scale, channels,
                   referenceRectangle(q.minX, q.minY, q.maxX, q.maxY, src.width, src.height));
  EXPECT_EQ(difference(dst, want), "");
}

void expectColourAsReference(TestImage& src, const double* m, Rect q) {
  TestImage dst(src.width, src.height, 0xBD, !src.bottomUp), want = dst;
  const MatrixRectangle r = matrixRectangle(q.minX, q.minY, q.maxX, q.maxY, src.width, src.height);
  // Unlike the shared spatial scratch, the tables are new for each call.
  ColourTables tables;
  ASSERT_TRUE(applyColourMatrix(dst.view(), src.view(), m, r, &tables));
  referenceColour(want, src, m, referenceRectangle(q.minX, q.minY, q.maxX, q.maxY, src.width,
                                                   src.height));
  EXPECT_EQ(difference(dst, want), "");
}

std::vector<int32_t> filled(int32_t v) { return std::vector<int32_t>(25, v); }
// Entry 12 is row 2, column 2 of the 5x5 weights (2 * 5 + 2), the pixel itself.
std::vector<int32_t> centre(int32_t v) {
  std::vector<int32_t> w(25, 0);
  w[12] = v;
  return w;
}

// The weights sit around the limits that matter. 255 and above are skipped, so 254 is the largest
// that multiplies, and negative weights always count. The pair 3 and 254 adds up to 257, whose
// largest sum is 257 * 255 = 65535. "Outer product plus a corner" is {1, 2, 1} times itself with a
// 3 in the last entry, so it no longer splits into one row and one column.
static const struct {
  const char* name;
  std::vector<int32_t> weights;
  int32_t displacement;
} kSpatialCases[] = {
  {"centre only", centre(1), 0},
  {"centre 255 is skipped", centre(255), 0},
  {"centre 254 multiplies", centre(254), 0},
  {"weights of 255 and more skipped", {255, 256, 1000, kIntMax, 1, 1, 1, 1, 1, 1, 1, 1, 8,
                                       1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 255}, 0},
  {"binomial", {1, 4, 6, 4, 1, 4, 16, 24, 16, 4, 6, 24, 36, 24, 6, 4, 16, 24, 16, 4,
                1, 4, 6, 4, 1}, 0},
  {"separable with negatives", {0, 0, 0, 0, 0, -1, 2, -1, 0, 0, 3, -6, 3, 0, 0, -1, 2, -1, 0, 0,
                                0, 0, 0, 0, 0}, 4},
  {"separable row of ones", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0,
                             0, 0}, 0},
  {"outer product plus a corner", {1, 2, 1, 0, 0, 2, 4, 2, 0, 0, 1, 2, 1, 0, 0,
                                                  0, 0, 0, 0, 0, 0, 0, 0, 0, 3}, 0},
  {"edges with negatives", {0, 0, -1, 0, 0, 0, -1, -2, -1, 0, -1, -2, 17, -2, -1, 0, -1, -2, -1,
                            0, 0, 0, -1, 0, 0}, 3},
  {"sparse sharpen, one group with negatives", {0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, -1, 5, -1, 0, 0, 0, -1,
                                               0, 0, 0, 0, 0, 0, 0}, 2},
  {"one group of exactly 257", {257 - 254, 254, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                0, 0, 0, 0, 0, 0}, 0},
  {"many groups of large weights", filled(200), -5000},
  {"largest negative weights", filled(-257), 1 << 30},
  {"negative weight beyond the groups", {-258, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 254, 1, 1, 1, 1,
                                         1, 1, 1, 1, 1, 1, 1, 1}, 400},
  {"smallest weight", {kIntMin, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                       0, kIntMin}, 0},
  {"displacement 300 gives white", filled(0), 300},
  {"displacement -1 gives black", centre(1), -1},
  {"displacement just past the vector limit", filled(-200), (1 << 30) + 1},
  {"largest displacement", filled(254), kIntMax},
  {"smallest displacement", filled(-257), kIntMin},
};

TEST(SpatialMatrix, MatchesReference) {
  // 1.0000000000000002 is the next double above 1, so it must not be taken for exactly 1.0, where
  // the reference clamps whole numbers without a multiplication. 2^-1074 is the smallest positive
  // double.
  const double scales[] = {1.0,     0.5,   1.0 / 256, std::ldexp(1, -31), std::ldexp(1, -40),
                           std::ldexp(1, -1074), 2.0, -0.5, 1.0000000000000002, 3e-10,
                           kNaN,    kInf,  -kInf};
  const unsigned channelSets[] = {7, 1, 2, 4, 3, 6};
  // On the 23x12 picture these cover the whole picture, an inner part, a rectangle that is empty
  // because limit 0 lies above a negative start, and limits ignored for not exceeding their start.
  // The inner one, 3 to 17 by 2 to 9, writes columns 5 to 14 and rows 4 to 6 once two pixels are
  // taken off each side.
  const Rect rects[] = {{0, 0, 0, 0}, {3, 2, 17, 9}, {-4, -9, 0, 0}, {5, 1, 2, 1}};
  for (const auto& c : kSpatialCases) {
    SCOPED_TRACE(c.name);
    for (double scale : scales)
      for (unsigned channels : channelSets)
        for (const Rect& q : rects) {
          SCOPED_TRACE(::testing::Message() << "scale " << scale << " channels " << channels
                                            << " rect " << q.minX << "," << q.minY << ","
                                            << q.maxX << "," << q.maxY);
          TestImage src(23, 12, 0, channels % 2 == 0);
          src.randomize(channels * 7 + q.minX);
          expectSpatialAsReference(src, c.weights.data(), c.displacement, scale, channels, q);
        }
  }
}

TEST(SpatialMatrix, SseTwoRowsMatchReferenceToo) {
  // Where the processor has AVX2 the rows take eight pixels a step; the SSE2 rows alone.
  limitKernelsToSse2(true);
  for (const auto& c : kSpatialCases)
    for (double scale : {1.0, 0.25, 0.3}) {
      SCOPED_TRACE(::testing::Message() << c.name << " scale " << scale);
      TestImage src(37, 11, 0, scale == 0.25);
      src.randomize(static_cast<uint32_t>(c.displacement) + 3u);
      // An all-zero rectangle selects the whole picture, because a limit equal to its start is
      // ignored.
      expectSpatialAsReference(src, c.weights.data(), c.displacement, scale, 7, {0, 0, 0, 0});
    }
  limitKernelsToSse2(false);
}

TEST(SpatialMatrix, CentreWeightOneCopiesInsideTwoPixelFrame) {
  TestImage src(9, 8, 0);
  src.randomize(5);
  TestImage dst(9, 8, 0xBD);
  // The temporary weight vector lives until the full expression ends, so its data pointer is valid
  // for the length of the call.
  ASSERT_TRUE(filterSpatial(dst.view(), src.view(), centre(1).data(), 0, 1.0, 7,
                            matrixRectangle(0, 0, 0, 0, 9, 8), &scratch));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 9; ++x)
      for (int c = 0; c < 4; ++c) {
        // In a 9x8 picture the 5x5 window fits around columns 2 to 6 and rows 2 to 5. Pixels
        // outside keep the sentinel, and inside the fourth byte is cleared, not copied.
        const bool inside = x >= 2 && x < 7 && y >= 2 && y < 6;
        const uint8_t want = !inside ? 0xBD : c == 3 ? 0 : src.at(x, y)[c];
        ASSERT_EQ(dst.at(x, y)[c], want) << x << "," << y << " byte " << c;
      }
}

// Each value is for a picture whose bytes are all the same. For the second row the sum is 254 * 90
// = 22860 and the displacement -22853, leaving 7. Half of 201 is 100.5, which truncates to 100 and
// is not rounded up.
static const struct {
  const char* name;
  std::vector<int32_t> weights;
  int32_t displacement;
  double scale;
  uint8_t source, want;
} kSpatialValues[] = {
  {"centre 255 leaves only the displacement", centre(255), 0, 1.0, 90, 0},
  {"centre 254 multiplies", centre(254), -254 * 90 + 7, 1.0, 90, 7},
  {"displacement 300 is white", filled(0), 300, 1.0, 90, 255},
  {"displacement -1 is black", filled(0), -1, 1.0, 90, 0},
  {"half of 201 truncates to 100", centre(1), 0, 0.5, 201, 100},
  {"negative product truncates to 0", centre(1), 0, -0.5, 1, 0},
};

TEST(SpatialMatrix, ValuesOnFlatPicture) {
  for (const auto& c : kSpatialValues) {
    SCOPED_TRACE(c.name);
    TestImage src(8, 8, c.source), dst(8, 8, 0xBD);
    ASSERT_TRUE(filterSpatial(dst.view(), src.view(), c.weights.data(), c.displacement, c.scale, 7,
                              matrixRectangle(0, 0, 0, 0, 8, 8), &scratch));
    EXPECT_EQ(dst.at(3, 4)[0], c.want);
    EXPECT_EQ(dst.at(5, 5)[2], c.want);
    // The source's fourth byte is nonzero in each case, so a zero here shows that it was cleared
    // and not copied.
    EXPECT_EQ(dst.at(4, 2)[3], 0);
  }
}

// Channels that are not selected come out as 0, unlike the convolution, which copies them from the
// source.
TEST(SpatialMatrix, GreenOnlyWritesZeroRedAndBlue) {
  TestImage src(10, 10, 0);
  src.randomize(9);
  TestImage dst(10, 10, 0xBD);
  ASSERT_TRUE(filterSpatial(dst.view(), src.view(), centre(1).data(), 0, 1.0, kMatrixGreen,
                            matrixRectangle(0, 0, 0, 0, 10, 10), &scratch));
  for (int y = 2; y < 8; ++y)
    for (int x = 2; x < 8; ++x) {
      EXPECT_EQ(dst.at(x, y)[0], 0);
      EXPECT_EQ(dst.at(x, y)[1], src.at(x, y)[1]);
      EXPECT_EQ(dst.at(x, y)[2], 0);
    }
}

TEST(SpatialMatrix, WideRowsAndBothLayoutsMatchReference) {
  std::mt19937 rng(3);
  for (int round = 0; round < 24; ++round) {
    // large weights take several groups; small dense ones a single group
    std::vector<int32_t> w(25);
    // The first twelve rounds draw weights from -300 to 299, so some fall in the skipped range
    // from 255 up and others lie below -257. The later rounds draw -10 to 10, where the 25 weights
    // together never exceed 250 in magnitude.
    const int spread = round < 12 ? 600 : 21;
    for (auto& v : w) v = static_cast<int32_t>(rng() % spread) - spread / 2;
    TestImage src(131 + round, 9, 0, round % 2 == 1);
    src.randomize(round);
    SCOPED_TRACE(round);
    // The left edge moves from 0 to 11 with the round, so rows start at different offsets within a
    // vector step. The zero limits never exceed the starts and leave the far edges at the
    // picture's border.
    expectSpatialAsReference(src, w.data(), static_cast<int32_t>(rng() % 1000) - 500,
                             round % 3 == 0 ? 0.01 : round % 3 == 1 ? 1.0 : 0.125, 7,
                             {round % 12, 0, 0, 0});
  }
}

TEST(SpatialMatrix, WideSeparablePicturesMatchReferenceAcrossStrips) {
  const std::vector<int32_t> binomial = {1, 4, 6, 4, 1, 4, 16, 24, 16, 4, 6, 24, 36, 24, 6, 4, 16,
                                         24, 16, 4, 1, 4, 6, 4, 1};
  // A single row, 1, -2, 1, in columns 0 to 2, so it is off centre: a kernel that assumed symmetry
  // about entry 12 would give a shifted picture.
  const std::vector<int32_t> laplace = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, -2, 1, 0, 0, 0, 0, 0, 0, 0,
                                        0, 0, 0, 0, 0};
  const struct { int w, h; Rect q; } sizes[] = {{1031, 7, {0, 0, 0, 0}}, {1100, 9, {3, 1, 1030, 8}},
                                                {520, 6, {0, 0, 0, 0}}};
  for (const auto& s : sizes)
    for (const auto* w : {&binomial, &laplace}) {
      SCOPED_TRACE(::testing::Message() << s.w << "x" << s.h);
      TestImage src(s.w, s.h, 0, s.h % 2 == 1);
      src.randomize(s.w);
      // The binomial weights add up to 256, so 1/256 restores the brightness. On an even area of
      // value v, (256 * v + 3) / 256 truncates back to v.
      expectSpatialAsReference(src, w->data(), 3, w == &binomial ? 1 / 256. : 1.0, 7, s.q);
    }
}

// Each limit is judged against the start as given, and clipping comes afterwards. A start of -5
// with limit 0 therefore keeps the limit and ends up as 0 to 0, which is empty; clipping first
// would make the limit equal to the start, ignore it, and select everything.
static const struct {
  const char* name;
  Rect q;
  int width, height;
  MatrixRectangle want;
} kRectangles[] = {
  {"defaults select everything", {0, 0, 0, 0}, 100, 50, {0, 0, 100, 50}},
  {"limits inside are used", {10, 5, 20, 9}, 100, 50, {10, 5, 20, 9}},
  {"limit at or below the start is ignored", {10, 5, 5, 5}, 100, 50, {10, 5, 100, 50}},
  {"limit at the edge is ignored", {0, 0, 100, 50}, 100, 50, {0, 0, 100, 50}},
  {"negative starts are clipped after the limits are chosen", {-5, -3, 7, 0}, 100, 50, {0, 0, 7, 0}},
  {"negative start with limit 0 selects nothing inside", {-5, -3, 0, 0}, 100, 50, {0, 0, 0, 0}},
  {"start -1 with limit 0 selects nothing inside", {-1, -1, 0, 0}, 100, 50, {0, 0, 0, 0}},
  {"negative start with a limit inside is clipped", {-1, -2, 1, 3}, 100, 50, {0, 0, 1, 3}},
  {"start past the edge with a limit below it", {150, 80, 20, 10}, 100, 50, {100, 50, 100, 50}},
  {"start past the edge is empty", {150, 80, 0, 0}, 100, 50, {100, 50, 100, 50}},
  {"largest values", {kIntMax, kIntMax, kIntMax, kIntMax}, 100, 50, {100, 50, 100, 50}},
  {"smallest values", {kIntMin, kIntMin, kIntMin, kIntMin}, 100, 50, {0, 0, 100, 50}},
};

TEST(MatrixRectangle, FollowsLimitRule) {
  for (const auto& c : kRectangles) {
    SCOPED_TRACE(c.name);
    const MatrixRectangle r = matrixRectangle(c.q.minX, c.q.minY, c.q.maxX, c.q.maxY, c.width,
                                              c.height);
    EXPECT_EQ(r.left, c.want.left);
    EXPECT_EQ(r.top, c.want.top);
    EXPECT_EQ(r.right, c.want.right);
    EXPECT_EQ(r.bottom, c.want.bottom);
  }
}

TEST(SpatialMatrix, ColumnsTwelveToSeventeenForMinTenMaxTwenty) {
  TestImage src(100, 7, 80), dst(100, 7, 0xBD);
  ASSERT_TRUE(filterSpatial(dst.view(), src.view(), centre(1).data(), 0, 1.0, 7,
                            matrixRectangle(10, 0, 20, 0, 100, 7), &scratch));
  // The limit 20 is exclusive. Two pixels off each side of 10 to 19 leave columns 12 to 17; row 3
  // is within the filtered rows 2 to 4.
  for (int x = 0; x < 100; ++x) EXPECT_EQ(dst.at(x, 3)[1], x >= 12 && x <= 17 ? 80 : 0xBD) << x;
}

TEST(SpatialMatrix, DifferentSizesAreRefused) {
  // The rectangle passed below fits both pictures, so the differing heights are what has to cause
  // the refusal.
  TestImage src(8, 8, 1), dst(8, 9, 0xBD);
  EXPECT_FALSE(filterSpatial(dst.view(), src.view(), centre(1).data(), 0, 1.0, 7,
                             matrixRectangle(0, 0, 0, 0, 8, 8), &scratch));
  ColourTables tables;
  double m[25] = {};
  EXPECT_FALSE(applyColourMatrix(dst.view(), src.view(), m, matrixRectangle(0, 0, 0, 0, 8, 8),
                                 &tables));
  for (uint8_t b : dst.bytes) ASSERT_EQ(b, 0xBD);
}

// Builds 25 coefficients from index and value pairs, with zero for the rest. The indices come from
// at, which takes the column first: at(0, 1) is red's share of green, while at(1, 0) is green's
// share of red.
std::vector<double> matrix(std::initializer_list<std::pair<int, double>> entries) {
  std::vector<double> m(25, 0.0);
  for (auto [at, v] : entries) m[at] = v;
  return m;
}
int at(int x, int y) { return y * 5 + x; }

// The cases exercise both kinds of offset, the truncation and the clamping. In "output offsets"
// red becomes 255.5 - R, so 0 gives 255 and 1 gives 254.5, truncated to 254; green is -0.5 and
// becomes 0; blue is 300 and becomes 255. Entries in row 4, column 4 and at (3, 3) must have no
// effect.
static const struct {
  const char* name;
  std::vector<double> m;
} kColourCases[] = {
  {"zero matrix is black", matrix({})},
  {"identity", matrix({{at(0, 0), 1}, {at(1, 1), 1}, {at(2, 2), 1}})},
  {"identity with red offset 10", matrix({{at(0, 0), 1}, {at(1, 1), 1}, {at(2, 2), 1},
                                          {at(3, 0), 10}})},
  {"green takes red", matrix({{at(0, 1), 1}})},
  {"grey", matrix({{at(0, 0), 0.299}, {at(1, 0), 0.587}, {at(2, 0), 0.114}, {at(0, 1), 0.299},
                   {at(1, 1), 0.587}, {at(2, 1), 0.114}, {at(0, 2), 0.299}, {at(1, 2), 0.587},
                   {at(2, 2), 0.114}})},
  {"thirds sum to exact integers", matrix({{at(0, 0), 1 / 3.}, {at(1, 0), 1 / 3.},
                                           {at(2, 0), 1 / 3.}, {at(0, 2), 0.1}, {at(1, 2), 0.7},
                                           {at(2, 2), 0.2}})},
  {"output offsets", matrix({{at(0, 0), -1}, {at(0, 3), 255.5}, {at(1, 3), -0.5},
                             {at(2, 3), 300}})},
  {"negative zero offsets", matrix({{at(0, 0), 0.5}, {at(3, 0), -0.0}, {at(0, 3), -0.0},
                                    {at(1, 1), -0.25}})},
  {"unused entries are ignored", matrix({{at(4, 0), 9}, {at(0, 4), 9}, {at(3, 3), 9},
                                         {at(4, 4), 9}, {at(1, 1), 1}})},
  {"infinite and NaN coefficients", matrix({{at(0, 0), kInf}, {at(1, 1), kNaN},
                                            {at(2, 2), -kInf}, {at(3, 2), -1}})},
  {"huge coefficients", matrix({{at(0, 0), 1e300}, {at(1, 0), -1e300}, {at(2, 1), 4e9},
                                {at(1, 2), -4e9}})},
};

TEST(ColourMatrix, MatchesReference) {
  // Two of these select nothing on the 13x9 picture: the fourth ends at row 0 after a negative
  // start, and the last starts at column 30, past the right edge. The target must then keep its
  // sentinel throughout.
  const Rect rects[] = {{0, 0, 0, 0}, {5, 5, 0, 0}, {2, 1, 11, 6}, {-3, -7, 4, 0}, {30, 0, 0, 0}};
  for (const auto& c : kColourCases)
    for (const Rect& q : rects) {
      SCOPED_TRACE(::testing::Message() << c.name << " rect " << q.minX << "," << q.minY << ","
                                        << q.maxX << "," << q.maxY);
      TestImage src(13, 9, 0, q.minX % 2 == 0);
      src.randomize(q.maxX + 1);
      expectColourAsReference(src, c.m.data(), q);
    }
}

TEST(ColourMatrix, RandomMatricesWithAndWithoutOffsets) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> coefficient(-2, 2), offset(-100, 100);
  for (int round = 0; round < 40; ++round) {
    std::vector<double> m(25);
    for (auto& v : m) v = coefficient(rng);
    for (int i = 0; i < 3; ++i) {
      // Even rounds set both sets of offsets to zero and odd rounds draw them, so matrices with
      // and without offsets are each covered 20 times.
      m[at(3, i)] = round % 2 ? offset(rng) : 0.0;
      m[at(i, 3)] = round % 2 ? offset(rng) : 0.0;
    }
    TestImage src(17, 5, 0, round % 3 == 0);
    src.randomize(round);
    SCOPED_TRACE(round);
    expectColourAsReference(src, m.data(), {0, 0, 0, 0});
  }
}

TEST(ColourMatrix, MinFiveLeavesTopAndLeftUnwritten) {
  TestImage src(9, 8, 0);
  src.randomize(1);
  TestImage dst(9, 8, 0xBD);
  ColourTables tables;
  const auto m = matrix({{at(0, 0), 1}, {at(1, 1), 1}, {at(2, 2), 1}});
  ASSERT_TRUE(applyColourMatrix(dst.view(), src.view(), m.data(), matrixRectangle(5, 5, 0, 0, 9, 8),
                                &tables));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 9; ++x)
      for (int c = 0; c < 4; ++c) {
        // The colour matrix looks at a single pixel, so writing starts right at column 5 and row
        // 5, without the two-pixel frame of the spatial filter.
        const bool inside = x >= 5 && y >= 5;
        const uint8_t want = !inside ? 0xBD : c == 3 ? 0 : src.at(x, y)[c];
        ASSERT_EQ(dst.at(x, y)[c], want) << x << "," << y << " byte " << c;
      }
}

// Every band on a thread of its own, all at once.
const BandRunner kThreads = {runOnThreads, 5};

TEST(MatrixFilters, BandsOnThreadsGiveTheSameBytesAsOne) {
  // Past kBandMinPixels, so the runner gets five bands; every kind of spatial plan.
  const int w = 1031, h = 1030;
  // In order: the binomial weights, a dense set with negatives, a sparse sharpen, large equal
  // weights and a set with the smallest 32-bit weight. Each goes with the scale at the same place
  // in the next list; 25 * 200 = 5000 is why the fourth uses 1/5000.
  const std::vector<int32_t> spatial[] = {
      {1, 4, 6, 4, 1, 4, 16, 24, 16, 4, 6, 24, 36, 24, 6, 4, 16, 24, 16, 4, 1, 4, 6, 4, 1},
      {1, -2, 3, -1, 2, 0, 4, -3, 5, 1, -2, 6, 12, 6, -2, 1, 5, -3, 4, 0, 2, -1, 3, -2, 1},
      {0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, -1, 5, -1, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0},
      filled(200),
      {kIntMin, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3}};
  const double scales[] = {1 / 256., 0.1, 1.0, 1 / 5000., 1.0};
  for (bool bottomUp : {false, true}) {
    TestImage src(w, h, 0, bottomUp);
    src.randomize(bottomUp);
    const MatrixRectangle r = matrixRectangle(0, 0, 0, 0, w, h);
    for (int c = 0; c < 5; ++c) {
      TestImage one(w, h, 0xBD, bottomUp), banded = one;
      // Each run gets its own scratch, so the banded run cannot pass by reusing what the single
      // run computed.
      SpatialScratch s1, s2;
      ASSERT_TRUE(filterSpatial(one.view(), src.view(), spatial[c].data(), 3, scales[c], 7, r, &s1));
      // The runner is the optional last argument. The call above leaves it out, and its result is
      // the one the banded picture has to equal.
      ASSERT_TRUE(filterSpatial(banded.view(), src.view(), spatial[c].data(), 3, scales[c], 7, r, &s2, &kThreads));
      EXPECT_EQ(difference(banded, one), "") << "spatial case " << c;
    }
    // Grey weights with both kinds of offset: 4 and -3 are added to red and green before
    // multiplying, and 10, -10 and 2.5 to the three outputs afterwards.
    std::vector<double> grey = {0.299, 0.587, 0.114, 4, 0, 0.299, 0.587, 0.114, -3, 0, 0.299, 0.587, 0.114,
                                0, 0, 10, -10, 2.5, 0, 0, 0, 0, 0, 0, 0};
    TestImage one(w, h, 0xBD, bottomUp), banded = one;
    ColourTables t1, t2;
    ASSERT_TRUE(applyColourMatrix(one.view(), src.view(), grey.data(), r, &t1));
    ASSERT_TRUE(applyColourMatrix(banded.view(), src.view(), grey.data(), r, &t2, &kThreads));
    EXPECT_EQ(difference(banded, one), "") << "colour";
  }
}

}  // namespace
