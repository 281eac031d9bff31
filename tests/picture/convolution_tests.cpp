// PictureConvolutionZKR through the host: the passes' frame, weights, channel mask, tap
// counts, the result it holds, failures and Close.
#include <cmath>
#include <random>
#include "tests/picture/pictures.h"

using namespace testing_support;
using namespace pictures;

namespace {

// Drives a PictureConvolutionZKR instance through the Filter helper: set source, tap count and
// weights, then Run, then fetch DestinationPicture. The method filters columns first and rows
// second, and expected() does the same in plain code, so pictures can be compared pixel by pixel.
// The other tests follow ownership: the instance holds one reference to its source and one to its
// result until they are replaced, Close is called or the instance is destroyed. Runs that fail
// must leave the earlier result in place.
class Convolution : public pictures::TessalyTest<Convolution> {};

const char* const kClass = "PictureConvolutionZKR";
const char* const kRun = "Run(channels as integer) as boolean";
const char* const kVer = "Ver(index as integer) as double";
const char* const kHor = "Hor(index as integer) as double";
const char* const kClose = "Close";

// An instance of the class, released (and so destroyed) with the test's scope.
struct Filter {
  Owned self{host().newInstance(kClass)};

  // Sets just the listed indices; the rest keep what they had, which is 0 on a new instance. That
  // matches expected(), which reads missing weights as 0.
  void weights(const std::vector<double>& hor, const std::vector<double>& ver) {
    for (size_t k = 0; k < hor.size(); ++k) host().callSetter(kClass, kHor, self, {int(k)}, hor[k]);
    for (size_t k = 0; k < ver.size(); ++k) host().callSetter(kClass, kVer, self, {int(k)}, ver[k]);
  }
  void source(Object p) { host().set(self, "SourcePicture", p); }
  void taps(int n) { host().set(self, "ValueCount", n); }
  bool run(int channels) { return host().call(kClass, kRun, self, {channels}).boolean(); }
  // The getter hands over a reference of its own, so while the returned Owned lives, the result
  // counts 2: the instance's and the test's.
  Owned result() { return Owned(host().get(self, "DestinationPicture")); }
};



const int kShift[3] = {16, 8, 0};  // red, green, blue
// Bits of the channels argument, in the order of kShift: 1 filters red, 2 green and 4 blue, so 7
// filters all three.
const int kBit[3] = {1, 2, 4};

// Fractions are cut, not rounded, so 12.9 gives 12. The clamp works on the double, before the
// conversion to int, since converting a value outside int's range is undefined.
int truncateAndClamp(double v) {
  if (std::isnan(v)) return 0;
  double t = std::trunc(v);
  return t < 0 ? 0 : t > 255 ? 255 : int(t);
}

// Both passes as defined, into a picture that starts as the host's fresh pixels.
std::vector<uint32_t> expected(const std::vector<uint32_t>& src, int w, int h, int n,
                               const std::vector<double>& hor, const std::vector<double>& ver,
                               int channels) {
  auto weight = [](const std::vector<double>& v, int k) { return k < int(v.size()) ? v[k] : 0.0; };
  // For three taps B is 1, for five 2, for twenty 10. The window starts B pixels before the centre
  // and is n long, so with an even n it reaches one pixel less to the right.
  const int B = n / 2;
  // The two start values decide the frame: columns the first pass skips stay 0 and come out black,
  // while rows the second pass skips keep the host's fresh pixel.
  std::vector<uint32_t> work(src.size(), 0), out(src.size(), refhost::kFreshPixel);
  // The right limit is w - 2 * B, not w - B: with w = 10 and n = 5 the columns are 2 to 6. With w
  // = 2 and n = 3 the loop is empty and the work picture stays black.
  for (int x = B; x <= w - 2 * B; ++x)
    for (int y = 0; y < h; ++y)
      for (int c = 0; c < 3; ++c) {
        int v = (src[y * w + x] >> kShift[c]) & 0xFF;
        if (channels & kBit[c]) {
          double s = 0;
          for (int k = 0; k < n; ++k) s += ((src[y * w + x - B + k] >> kShift[c]) & 0xFF) * weight(hor, k);
          // The first pass is cut to a byte before the second reads it, so keeping the fractions
          // between the passes would give other results.
          v = truncateAndClamp(s);
        }
        work[y * w + x] |= uint32_t(v) << kShift[c];
      }
  // Goes over the full width, so the skipped columns are written too, as black; rows B to h - 2 *
  // B are the only ones changed.
  for (int y = B; y <= h - 2 * B; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t rgb = 0;
      for (int c = 0; c < 3; ++c) {
        int v = (work[y * w + x] >> kShift[c]) & 0xFF;
        if (channels & kBit[c]) {
          double s = 0;
          for (int k = 0; k < n; ++k) s += ((work[(y - B + k) * w + x] >> kShift[c]) & 0xFF) * weight(ver, k);
          v = truncateAndClamp(s);
        }
        rgb |= uint32_t(v) << kShift[c];
      }
      // The fourth byte stays as the host created it; the passes set just the colour channels.
      out[y * w + x] = (refhost::kFreshPixel & 0xFF000000u) | rgb;
    }
  return out;
}

// A failed ASSERT leaves this helper only, and the calling test goes on with its next line.
void expectPicture(Object r, const std::vector<uint32_t>& want, int w, const char* name) {
  ASSERT_TRUE(r) << name;
  ASSERT_EQ(host().depth(r), 32) << name;
  for (size_t i = 0; i < want.size(); ++i)
    ASSERT_EQ(host().pixel(r, int(i % w), int(i / w)), want[i])
        << name << " at " << i % w << "," << i / w;
}

TEST_F(Convolution, NewInstanceHoldsThreeTapsAndZeroWeights) {
  Filter f;
  EXPECT_EQ(host().get(f.self, "ValueCount").integer(), 3);
  EXPECT_EQ(host().get(f.self, "SourcePicture").object(), nullptr);
  EXPECT_EQ(host().get(f.self, "DestinationPicture").object(), nullptr);
  for (int k = 0; k < 20; ++k) {
    EXPECT_EQ(host().call(kClass, kVer, f.self, {k}).real, 0.0) << k;
    EXPECT_EQ(host().call(kClass, kHor, f.self, {k}).real, 0.0) << k;
  }
}

TEST_F(Convolution, WeightsOutsideZeroToNineteenReadZeroAndIgnoreAssignments) {
  Filter f;
  f.weights({}, {});
  for (int k : {0, 19}) {
    host().callSetter(kClass, kVer, f.self, {k}, 1.5 + k);
    host().callSetter(kClass, kHor, f.self, {k}, -2.5 - k);
    EXPECT_EQ(host().call(kClass, kVer, f.self, {k}).real, 1.5 + k);
    EXPECT_EQ(host().call(kClass, kHor, f.self, {k}).real, -2.5 - k);
  }
  // 20 is the first index past the end, and the extreme values catch an index check that
  // overflows.
  for (int k : {20, -1, 21, INT32_MIN, INT32_MAX}) {
    host().callSetter(kClass, kVer, f.self, {k}, 9.0);
    host().callSetter(kClass, kHor, f.self, {k}, 9.0);
    EXPECT_EQ(host().call(kClass, kVer, f.self, {k}).real, 0.0) << k;
    EXPECT_EQ(host().call(kClass, kHor, f.self, {k}).real, 0.0) << k;
  }
  // None of the ignored assignments may have landed in another weight, so those between the two
  // set above must still be 0.
  for (int k = 1; k < 19; ++k) {
    EXPECT_EQ(host().call(kClass, kVer, f.self, {k}).real, 0.0) << k;
    EXPECT_EQ(host().call(kClass, kHor, f.self, {k}).real, 0.0) << k;
  }
}

static const struct {
  const char* name;
  int w, h, n;
  std::vector<double> hor, ver;
  int channels;
} kRuns[] = {
  {"identity keeps the source inside a one-pixel frame", 9, 7, 3, {0, 1, 0}, {0, 1, 0}, 7},
  {"sums of three are clamped, not normalised", 9, 7, 3, {1, 1, 1}, {1, 1, 1}, 7},
  {"red only", 9, 7, 3, {0.3, 0.3, 0.3}, {0.5, 0.5, 0}, 1},
  {"green and blue, other bits ignored", 9, 7, 3, {0.25, 0.5, 0.25}, {1, -1, 1}, 6 | 0x7F0},
  {"no channel copies through both passes", 9, 7, 3, {2, 2, 2}, {2, 2, 2}, 0},
  {"negative sums give 0", 8, 8, 3, {-1, -2, 1}, {1, 1, 1}, 7},
  {"five taps on 10 x 10 filter columns and rows 2 to 6", 10, 10, 5, {0.1, 0.2, 0.4, 0.2, 0.1},
   {1 / 16., 4 / 16., 6 / 16., 4 / 16., 1 / 16.}, 7},
  {"two taps", 7, 6, 2, {0.5, 0.5}, {0.75, 0.25}, 7},
  {"twenty taps", 64, 62, 20, std::vector<double>(20, 0.05), std::vector<double>(20, 1 / 20.), 7},
  {"narrower than three taps", 2, 6, 3, {1, 1, 1}, {1, 1, 1}, 7},
  {"lower than three taps", 6, 2, 3, {1, 1, 1}, {1, 1, 1}, 7},
  {"wide enough for the vector passes", 301, 9, 7, {-0.5, 0.25, 1, 2, 1, 0.25, -0.5},
   {1 / 3., 1 / 3., 1 / 3., 0, 0, 0, 0}, 5},
};

// The 8-bit picture is filtered by its palette colours, which colours() lists row by row, and the
// result is still 32 bits deep.
TEST_F(Convolution, RunMatchesPassesOnThirtyTwoAndEightBitPictures) {
  for (const auto& c : kRuns)
    for (int depth : {32, 8}) {
      Owned p(depth == 32 ? randomPicture(c.w, c.h, c.w * c.h) : eightBitPicture(c.w, c.h));
      Filter f;
      f.source(p);
      f.taps(c.n);
      f.weights(c.hor, c.ver);
      EXPECT_TRUE(f.run(c.channels)) << c.name;
      Owned r = f.result();
      expectPicture(r, expected(colours(p), c.w, c.h, c.n, c.hor, c.ver, c.channels), c.w, c.name);
      // One reference more would be a leak in Run, for instance from the handling of the 8-bit
      // source.
      EXPECT_EQ(host().refs(p), 2) << c.name << ": held by the test and the instance";
    }
}

TEST_F(Convolution, WorkedValues) {
  const uint32_t kFourth = refhost::kFreshPixel & 0xFF000000u;
  Owned grey(host().picture(5, 5));
  host().fill(grey, 0x00808080);
  {
    Filter f;
    f.source(grey);
    // 128 * 3 = 384 is clamped to 255 by the first pass, and the second pass clamps 765 to 255
    // again.
    f.weights({1, 1, 1}, {1, 1, 1});
    ASSERT_TRUE(f.run(7));
    Owned r = f.result();
    EXPECT_EQ(host().pixel(r, 2, 2), kFourth | 0xFFFFFF) << "mid-grey sums to white";
    EXPECT_EQ(host().pixel(r, 0, 2), kFourth) << "left frame column is black";
    EXPECT_EQ(host().pixel(r, 4, 2), kFourth) << "right frame column is black";
    EXPECT_EQ(host().pixel(r, 2, 0), refhost::kFreshPixel) << "top row untouched";
    EXPECT_EQ(host().pixel(r, 2, 4), refhost::kFreshPixel) << "bottom row untouched";
  }
  {
    Filter f;  // 128 x 12.9 / 128 = 12.9 truncates to 12; 128 x -1 gives 0
    f.source(grey);
    // Dividing by 128, a power of two, loses no digits, so the product with the grey value 128 is
    // exactly 12.9.
    f.weights({0, 12.9 / 128, 0}, {0, 1, 0});
    ASSERT_TRUE(f.run(7));
    Owned r = f.result();
    EXPECT_EQ(host().pixel(r, 2, 2), kFourth | 0x0C0C0C);
    f.weights({0, -1, 0}, {0, 1, 0});
    ASSERT_TRUE(f.run(7));
    Owned black = f.result();
    EXPECT_EQ(host().pixel(black, 2, 2), kFourth);
  }
  {
    Filter f;  // five taps on 10 x 10: column 7 is black though its window would fit
    Owned p(host().picture(10, 10));
    host().fill(p, 0x00646464);
    f.source(p);
    f.taps(5);
    // The single weight in the middle copies pixels unchanged, so what differs from 0x646464 is
    // the frame. Rows follow the columns' limit: row 7 lies past 10 - 4 = 6 and stays fresh.
    f.weights({0, 0, 1, 0, 0}, {0, 0, 1, 0, 0});
    ASSERT_TRUE(f.run(7));
    Owned r = f.result();
    EXPECT_EQ(host().pixel(r, 6, 4), kFourth | 0x646464);
    EXPECT_EQ(host().pixel(r, 7, 4), kFourth);
    EXPECT_EQ(host().pixel(r, 4, 7), refhost::kFreshPixel);
  }
}

TEST_F(Convolution, TapCountsOutsideTwoToTwentyAreRefused) {
  Owned p(randomPicture(12, 12, 1));
  Filter f;
  f.source(p);
  f.weights({0, 1, 0}, {0, 1, 0});
  // No tap count was set, so this run uses the default of three.
  ASSERT_TRUE(f.run(7));
  Owned before = f.result();
  for (int n : {1, 0, -1, -3, 21, 1000, INT32_MIN, INT32_MAX}) {
    // The setter takes the number as it is; the refusal comes from Run.
    f.taps(n);
    EXPECT_FALSE(f.run(7)) << n;
    Owned now = f.result();
    EXPECT_EQ(now.get(), before.get()) << n << ": the earlier result stays";
  }
  EXPECT_EQ(host().refs(before), 2);
}

TEST_F(Convolution, NilSourceKeepsTheEarlierResult) {
  Owned p(randomPicture(6, 6, 2));
  Filter f;
  f.source(p);
  ASSERT_TRUE(f.run(7));
  Owned before = f.result();
  f.source(nullptr);
  // Assigning nil gives back the instance's reference to the old source at once, before any Run.
  EXPECT_EQ(host().refs(p), 1);
  EXPECT_FALSE(f.run(7));
  Owned now = f.result();
  EXPECT_EQ(now.get(), before.get());
}

TEST_F(Convolution, RunTwiceHoldsOnlyTheSecondResult) {
  Owned p(randomPicture(6, 6, 3));
  Filter f;
  f.source(p);
  ASSERT_TRUE(f.run(7));
  Owned first = f.result();
  EXPECT_EQ(host().refs(first), 2);
  ASSERT_TRUE(f.run(7));
  EXPECT_EQ(host().refs(first), 1) << "the first result was released";
  Owned second = f.result();
  // The test still holds the first result, so its address cannot be reused and the comparison is
  // meaningful.
  EXPECT_NE(second.get(), first.get());
  EXPECT_EQ(host().refs(second), 2);
}

TEST_F(Convolution, FailedCreationsKeepTheEarlierResultAndLeakNothing) {
  Owned earlier(host().picture(7, 5));
  for (int depth : {32, 8}) {
    Owned p(depth == 32 ? randomPicture(7, 5, 4) : eightBitPicture(7, 5));
    forEachCreationFailure(
        [&] {
          Filter f;
          f.source(p);
          // Plants a known result, so afterwards the test can tell an untouched result from a
          // replaced one.
          host().set(f.self, "DestinationPicture", earlier.get());
          const bool ok = f.run(7);
          Owned now = f.result();
          EXPECT_EQ(ok, !host().faultTriggered()) << "depth " << depth;
          EXPECT_EQ(now.get() == earlier.get(), host().faultTriggered()) << "depth " << depth;
        },
        refhost::kCreatePicture);
  }
}

TEST_F(Convolution, CloseReleasesBothPicturesAndMayBeCalledTwice) {
  Owned p(randomPicture(6, 6, 5));
  Filter f;
  f.source(p);
  ASSERT_TRUE(f.run(7));
  // The raw pointer owns nothing; the instance alone keeps the picture alive, which lets Close
  // take its count to 0 below.
  Object result = f.result().get();  // the reference the test took is gone again
  EXPECT_EQ(host().refs(result), 1);
  host().call(kClass, kClose, f.self);
  EXPECT_EQ(host().refs(p), 1);
  EXPECT_EQ(host().refs(result), 0);
  EXPECT_EQ(host().get(f.self, "SourcePicture").object(), nullptr);
  EXPECT_EQ(host().get(f.self, "DestinationPicture").object(), nullptr);
  // The second call finds both pictures already nil; a second release would take p below the
  // test's own reference.
  host().call(kClass, kClose, f.self);
  EXPECT_EQ(host().refs(p), 1);
}

TEST_F(Convolution, ReleasingTheInstanceReleasesItsPictures) {
  Owned p(randomPicture(6, 6, 6));
  Object result;
  {
    Filter f;
    f.source(p);
    ASSERT_TRUE(f.run(7));
    // Kept as a plain pointer, so that the end of the scope drops the last reference.
    result = f.result().get();
  }
  EXPECT_EQ(host().refs(p), 1);
  EXPECT_EQ(host().refs(result), 0);
}

// Large pictures run in bands on worker threads; limited to one processor the same Run
// takes one thread, and both give the bytes of the definition.
TEST_F(Convolution, LargePicturesGiveTheSameBytesOnWorkerThreadsAndOnOne) {
  const int w = 1100, h = 1000;
  Owned src = randomPicture(w, h, 41);
  const std::vector<double> hor = {0.1, 0.2, 0.4, 0.2, 0.1}, ver = {1 / 16., 4 / 16., 6 / 16., 4 / 16., 1 / 16.};
  std::vector<uint32_t> in;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) in.push_back(host().pixel(src, x, y));
  // Computed once and used for both runs, so neither thread setup serves as the other's reference.
  const std::vector<uint32_t> want = expected(in, w, h, 5, hor, ver, 7);
  DWORD_PTR process = 0, system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
  for (bool one : {false, true}) {
    // process & (~process + 1) keeps the lowest set bit, a processor this process may use: 1100 in
    // binary gives 0100.
    if (one) ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), process & (~process + 1)));
    Filter f;
    f.weights(hor, ver);
    f.taps(5);
    f.source(src);
    const bool ran = f.run(7);
    // Restored before ran is checked, because a failed ASSERT leaves the test and would keep later
    // tests on one processor. In the first round it changes nothing.
    SetProcessAffinityMask(GetCurrentProcess(), process);
    ASSERT_TRUE(ran);
    Owned r = f.result();
    expectPicture(r, want, w, one ? "one processor" : "all processors");
  }
}

}  // namespace
