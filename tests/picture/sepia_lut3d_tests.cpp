// PictureSepiaZKR and PictureLut3DZKR through the host: registration, starting values,
// the formulas on known pixels, rectangles, the result they hold, failures and Close.
#include <algorithm>
#include <climits>
#include <cmath>
#include "tests/picture/pictures.h"

using namespace testing_support;
using namespace pictures;

namespace {

// Runs two picture filters through the host and compares their results with values worked out in
// the tests. An Instance holds one host object: a test sets the source and the properties, calls
// Run and reads DestinationPicture. Both filters share the rectangle cases in expectRectangles,
// but differ when Run fails: the sepia class keeps its previous result, while the table class has
// already dropped it. The last test compares a large mapping made with all processors allowed
// against one limited to a single processor.
class SepiaLut : public pictures::TessalyTest<SepiaLut> {};

const char* const kSepia = "PictureSepiaZKR";
const char* const kLut = "PictureLut3DZKR";
const char* const kTable = "Table(r as integer, g as integer, b as integer, x as integer) as double";
// The value of a result pixel that the filter did not write, which is how the tests recognise the
// area outside the rectangle.
const uint32_t kFresh = refhost::kFreshPixel;

// Keeps the class name beside the object because method calls need both. The two table overloads
// go through one declaration: with a value it is the setter, without one the getter.
struct Instance {
  const char* cls;
  Owned self;
  explicit Instance(const char* c) : cls(c), self(host().newInstance(c)) {}
  void source(Object p) { host().set(self, "SourcePicture", p); }
  void set(const char* property, Value v) { host().set(self, property, v); }
  bool run() { return host().call(cls, "Run as boolean", self).boolean(); }
  Owned result() { return Owned(host().get(self, "DestinationPicture")); }
  void table(int r, int g, int b, int x, double v) { host().callSetter(cls, kTable, self, {r, g, b, x}, v); }
  double table(int r, int g, int b, int x) { return host().call(cls, kTable, self, {r, g, b, x}).real; }
};

TEST_F(SepiaLut, RegisteredFirstAndThirdWithTheirMembers) {
  const auto& log = host().log();
  // An entry that is not in the log gets the log's length as its position, so the comparisons
  // below fail for a missing entry as well as for a wrong order.
  auto at = [&](const std::string& entry) { return std::find(log.begin(), log.end(), entry) - log.begin(); };
  EXPECT_EQ(at("class PictureSepiaZKR"), at("REALenterMovies") + 1);
  EXPECT_EQ(at("class PictureConvolutionZKR"), at("class PictureSepiaZKR") + 1);
  EXPECT_EQ(at("class PictureLut3DZKR"), at("class PictureConvolutionZKR") + 1);
  // The table of 18 * 18 * 18 * 3 doubles takes 139968 of the 139992 bytes, which leaves 24 for
  // everything else in that class.
  const struct { const char* cls; size_t size; bool constructor; std::vector<std::pair<const char*, const char*>> props;
                 std::vector<const char*> methods; } kClasses[] = {
      {kSepia, 64, true,
       {{"SourcePicture", "Picture"}, {"DestinationPicture", "Picture"}, {"MaxX", "Integer"}, {"MinX", "Integer"},
        {"MaxY", "Integer"}, {"MinY", "Integer"}, {"SepiaRed", "Integer"}, {"SepiaGreen", "Integer"},
        {"SepiaBlue", "Integer"}, {"FactorRed", "Double"}, {"FactorBlue", "Double"}, {"FactorGreen", "Double"}},
       {"Close", "Run as boolean"}},
      {kLut, 139992, false,
       {{"SourcePicture", "Picture"}, {"DestinationPicture", "Picture"}, {"MaxX", "Integer"}, {"MinX", "Integer"},
        {"MaxY", "Integer"}, {"MinY", "Integer"}},
       {"Close", "Run as boolean", kTable}},
  };
  for (const auto& k : kClasses) {
    SCOPED_TRACE(k.cls);
    const refhost::Class* c = host().findClass(k.cls);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->dataSize, k.size);
    EXPECT_EQ(c->superName, "");
    EXPECT_EQ(c->flags, 0u);
    EXPECT_EQ(c->constructor != nullptr, k.constructor);
    EXPECT_TRUE(c->events.empty());
    ASSERT_EQ(c->properties.size(), k.props.size());
    for (size_t i = 0; i < k.props.size(); ++i) {
      EXPECT_EQ(c->properties[i].name, k.props[i].first);
      EXPECT_EQ(c->properties[i].type, k.props[i].second);
      EXPECT_EQ(c->properties[i].flags, 0u);
      // Pictures and integers go through the host's standard accessor in both directions; the
      // Double properties need a getter and a setter of their own.
      const bool direct = std::string(k.props[i].second) != "Double";
      EXPECT_EQ(c->properties[i].getter == StandardAccessor, direct) << k.props[i].first;
      EXPECT_EQ(c->properties[i].setter == StandardAccessor, direct) << k.props[i].first;
      EXPECT_TRUE(c->properties[i].getter && c->properties[i].setter);
    }
    ASSERT_EQ(c->methods.size(), k.methods.size());
    for (size_t i = 0; i < k.methods.size(); ++i) {
      EXPECT_EQ(c->methods[i].declaration, k.methods[i]);
      // Only the third method, Table, can be assigned to. The sepia class has two methods, so none
      // of its methods may have a setter.
      EXPECT_EQ(c->methods[i].setter != nullptr, i == 2);
      EXPECT_EQ(c->methods[i].flags, 0u);
    }
    // Close and the destructor are one function, so it has to cope with running again on an
    // instance already closed.
    EXPECT_EQ(c->methods[0].function, c->destructor);
  }
}

// ---- PictureSepiaZKR -----------------------------------------------------------------

TEST_F(SepiaLut, SepiaStartsWithLumaWeights) {
  Instance s(kSepia);
  EXPECT_EQ(host().get(s.self, "FactorRed").real, 0.299);
  EXPECT_EQ(host().get(s.self, "FactorGreen").real, 0.587);
  EXPECT_EQ(host().get(s.self, "FactorBlue").real, 0.114);
  for (const char* p : {"MinX", "MinY", "MaxX", "MaxY", "SepiaRed", "SepiaGreen", "SepiaBlue"})
    EXPECT_EQ(host().get(s.self, p).integer(), 0) << p;
  // FactorBlue is registered before FactorGreen, so changing one weight and reading the other two
  // shows whether accessors were swapped.
  s.set("FactorBlue", -0.5);
  EXPECT_EQ(host().get(s.self, "FactorBlue").real, -0.5);
  EXPECT_EQ(host().get(s.self, "FactorRed").real, 0.299);
  EXPECT_EQ(host().get(s.self, "FactorGreen").real, 0.587);
}

TEST_F(SepiaLut, SepiaTonesKnownPixels) {
  // The level is the weighted sum in 1024ths, to which each offset is added before clamping to
  // 0..255. For 100, 150, 200 the sum is 143950 / 1024 = 140, and offsets 40, 20, -20 give 180,
  // 160, 120. With weight -0.5, blue 255 gives -127.5, cut to -127, so red is 200 - 127 = 73;
  // rounding down would give 72. In the case of huge weights the level has to stay large and
  // positive: green and blue reach 255, while INT_MIN still pulls red to 0.
  const struct { const char* name; uint32_t in; double fr, fg, fb; int sr, sg, sb; uint32_t want; } kCases[] = {
      {"white is 254", 0xFFFFFFFF, 0.299, 0.587, 0.114, 0, 0, 0, 0x00FEFEFE},
      {"grey level 140", 0x006496C8, 0.299, 0.587, 0.114, 0, 0, 0, 0x008C8C8C},
      {"offsets", 0x006496C8, 0.299, 0.587, 0.114, 40, 20, -20, 0x00B4A078},
      {"offsets clamp", 0x006496C8, 0.299, 0.587, 0.114, 300, 0, -300, 0x00FF8C00},
      {"red channel as grey", 0x00C81E05, 1, 0, 0, 0, 0, 0, 0x00C8C8C8},
      {"negative level truncates toward zero", 0x000000FF, 0, 0, -0.5, 200, 127, 0, 0x00490000},
      {"huge weights do not overflow", 0x00FFFFFF, 1e12, 1e12, 1e12, INT_MIN, 0, INT_MAX, 0x0000FFFF},
      {"NaN weight counts 0", 0x00FFFFFF, NAN, 0, 0, 5, 6, 7, 0x00050607},
  };
  for (const auto& c : kCases) {
    Owned p(host().picture(2, 1));
    host().fill(p, c.in);
    Instance s(kSepia);
    s.source(p);
    s.set("FactorRed", c.fr);
    s.set("FactorGreen", c.fg);
    s.set("FactorBlue", c.fb);
    s.set("SepiaRed", c.sr);
    s.set("SepiaGreen", c.sg);
    s.set("SepiaBlue", c.sb);
    ASSERT_TRUE(s.run()) << c.name;
    Owned r(s.result());
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(host().pixel(r, 0, 0), c.want) << c.name;
    EXPECT_EQ(host().pixel(r, 1, 0), c.want) << c.name;
  }
}

// The rectangle rule of the filter classes, on the values as given, clipped to the picture.
struct Rect { int minX, minY, maxX, maxY; };
// x0, y0 are inside and x1, y1 outside the expected area of the 30 by 20 picture. A maximum counts
// only when it is above its minimum and below the picture's size. The comparison uses the minimum
// before it is clipped to 0: 0 with 0 means all columns, but INT_MIN with 0 makes 0 a real limit
// and leaves none.
const struct { const char* name; Rect r; int x0, y0, x1, y1; } kRects[] = {
    {"defaults: all", {0, 0, 0, 0}, 0, 0, 30, 20},
    {"from 5, 5", {5, 5, 0, 0}, 5, 5, 30, 20},
    {"inner", {3, 2, 20, 9}, 3, 2, 20, 9},
    {"MaxX below MinX ignored", {10, 0, 5, 0}, 10, 0, 30, 20},
    {"MaxX at the width ignored", {0, 0, 30, 20}, 0, 0, 30, 20},
    {"negative MinX, MinY", {-5, -7, 12, 8}, 0, 0, 12, 8},
    {"far negative with the default limits reaches no pixel", {INT_MIN, INT_MIN, 0, 0}, 0, 0, 0, 0},
    {"far negative with limits inside", {INT_MIN, INT_MIN, 7, 5}, 0, 0, 7, 5},
    {"far negative", {INT_MIN, INT_MIN, 30, 20}, 0, 0, 30, 20},
    {"MinX past the picture", {40, 0, 0, 0}, 30, 0, 30, 20},
};

// Runs the filter once for each rectangle on the same random picture. Inside the area a pixel has
// to be want of the source pixel; outside it has to be kFresh, so the source is not copied there.
// Run has to succeed even when the rectangle reaches no pixel.
template <typename Configure, typename Want>
void expectRectangles(const char* cls, Configure configure, Want want) {
  Owned p(randomPicture(30, 20, 12));
  for (const auto& c : kRects) {
    Instance f(cls);
    configure(f);
    f.source(p);
    f.set("MinX", c.r.minX);
    f.set("MinY", c.r.minY);
    f.set("MaxX", c.r.maxX);
    f.set("MaxY", c.r.maxY);
    ASSERT_TRUE(f.run()) << c.name;
    Owned r(f.result());
    ASSERT_TRUE(r);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 30; ++x) {
        const bool inside = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
        ASSERT_EQ(host().pixel(r, x, y), inside ? want(host().pixel(p, x, y)) : kFresh)
            << c.name << " at " << x << "," << y;
      }
  }
}

TEST_F(SepiaLut, SepiaRectangles) {
  expectRectangles(kSepia, [](Instance& f) { f.set("SepiaRed", 40); },
                   [](uint32_t p) {
                     // The default weights as whole 1024ths, cut off: 0.299 * 1024 = 306.2, 0.587
                     // * 1024 = 601.1 and 0.114 * 1024 = 116.7. They add up to 1023, which is why
                     // white comes out as 254 and not 255.
                     const int l = (((p >> 16) & 0xFF) * 306 + ((p >> 8) & 0xFF) * 601 + (p & 0xFF) * 116) / 1024;
                     // Only red can pass 255, through its offset of 40.
                     return uint32_t(std::min(l + 40, 255)) << 16 | uint32_t(l) << 8 | uint32_t(l);
                   });
}

TEST_F(SepiaLut, SepiaKeepsOneResultAndKeepsItOnFailure) {
  Owned p(randomPicture(3, 3, 1));
  Instance s(kSepia);
  s.source(p);
  ASSERT_TRUE(s.run());
  ASSERT_TRUE(s.run());
  EXPECT_EQ(host().live(), 3);  // the picture, the instance, one result
  Owned first(s.result());
  // The sepia class creates the new picture before letting go of the old one, so a failed creation
  // leaves the old result in place.
  host().failCreation(1, refhost::kCreatePicture);
  EXPECT_FALSE(s.run());
  Owned after(s.result());
  EXPECT_EQ(after.get(), first.get()) << "a failed run keeps the result";
  // Without a source Run fails too, again without touching the result.
  s.source(nullptr);
  EXPECT_FALSE(s.run());
  Owned still(s.result());
  EXPECT_EQ(still.get(), first.get());
  // Close releases, twice is harmless, and the destructor finds nothing left.
  host().call(kSepia, "Close", s.self);
  host().call(kSepia, "Close", s.self);
  Owned none(s.result());
  EXPECT_FALSE(none);
}

// ---- PictureLut3DZKR -----------------------------------------------------------------

TEST_F(SepiaLut, TableIndicesCompareUnsigned) {
  Instance l(kLut);
  l.table(17, 17, 17, 2, 1.5);
  l.table(0, 0, 0, 0, -2.25);
  EXPECT_EQ(l.table(17, 17, 17, 2), 1.5);
  EXPECT_EQ(l.table(0, 0, 0, 0), -2.25);
  // Valid indices are 0 to 17 for the colours and 0 to 2 for x. Each has to be checked by itself:
  // in a flat table 0, 18, 0, 0 would fall on the place of 1, 0, 0, 0. As an unsigned number -1 is
  // huge, so one upper limit refuses negatives too.
  const struct { int r, g, b, x; } kOutside[] = {{18, 0, 0, 0}, {0, 18, 0, 0}, {0, 0, 18, 0}, {0, 0, 0, 3},
                                                 {-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, -1},
                                                 {INT_MIN, 0, 0, 0}, {0, 0, 0, INT_MAX}};
  for (const auto& o : kOutside) {
    l.table(o.r, o.g, o.b, o.x, 99.0);
    EXPECT_EQ(l.table(o.r, o.g, o.b, o.x), 0.0) << o.r << " " << o.g << " " << o.b << " " << o.x;
  }
  // Nothing else was touched by the refused assignments.
  for (int r = 0; r < 18; ++r)
    for (int g = 0; g < 18; ++g)
      for (int b = 0; b < 18; ++b)
        for (int x = 0; x < 3; ++x) {
          // The sum is 0 only at 0, 0, 0, 0, as no index in these loops is negative.
          const double want = r == 17 && g == 17 && b == 17 && x == 2 ? 1.5 : r + g + b + x == 0 ? -2.25 : 0.0;
          ASSERT_EQ(l.table(r, g, b, x), want);
        }
}

TEST_F(SepiaLut, LutMapsKnownPixels) {
  Instance l(kLut);
  for (int x = 0; x < 3; ++x) {
    // Grid points lie 17 apart, so 0x22 = 34 is point 2 and 255 is point 15. The mapped values are
    // cut off, not rounded: 100.7, 101.7 and 102.7 become 0x64, 0x65 and 0x66.
    l.table(2, 0, 15, x, 100.7 + x);
    l.table(15, 15, 15, x, 12.9 + 100 * x);
    l.table(1, 0, 0, x, 34.0 * (x + 1));
    l.table(0, 0, 0, x, 300 - 305.0 * x);
    // Points 16 and 17 lie beyond 255. NaN and infinity stay NaN even when multiplied by a weight
    // of 0, so merely including such a neighbour in the sum would spoil the result.
    for (int i = 0; i < 18; ++i) l.table(16, i, i, x, NAN), l.table(i, 17, i, x, INFINITY), l.table(15, 15, 16, x, NAN);
  }
  Owned p(host().picture(5, 1));
  host().setPixel(p, 0, 0, 0xFF2200FF);  // grid point (2, 0, 15)
  host().setPixel(p, 1, 0, 0xFFFFFFFF);  // (15, 15, 15); 16 and 17 never read
  host().setPixel(p, 2, 0, 0x00000000);  // 300, -5, -310 clamp
  host().setPixel(p, 3, 0, 0x00080000);  // red 8: 9/17 and 8/17
  host().setPixel(p, 4, 0, 0x00FEFEFE);  // just below white
  l.source(p);
  ASSERT_TRUE(l.run());
  Owned r(l.result());
  ASSERT_TRUE(r);
  EXPECT_EQ(host().pixel(r, 0, 0), 0x00646566u);
  EXPECT_EQ(host().pixel(r, 1, 0), 0x000C70D4u);
  EXPECT_EQ(host().pixel(r, 2, 0), 0x00FF0000u);
  uint32_t want = 0;
  for (int x = 0; x < 3; ++x) {
    // The clamp comes after the mixing. Red is 9/17 of 300 plus 8/17 of 34 = 174.8, so 174;
    // clamping 300 to 255 first would give 151. Green is 29 and blue falls below 0.
    const double v = (9 / 17.0) * (300 - 305.0 * x) + (8 / 17.0) * (34.0 * (x + 1));
    want |= uint32_t(v < 0 ? 0 : v > 255 ? 255 : int(v)) << (16 - 8 * x);
  }
  EXPECT_EQ(host().pixel(r, 3, 0), want);
  // 254 lies one seventeenth below 255: 1/17 of grid 14 and 16/17 of grid 15.
  uint32_t below = 0;
  for (int x = 0; x < 3; ++x) {
    // On the grey diagonal only the two grid points at its ends are mixed. A mix of all eight
    // corners would weigh the upper one by 16/17 cubed and give red 10 where 12 is expected.
    const double v = (1 - 16 / 17.0) * 0.0 + (16 / 17.0) * (12.9 + 100 * x);
    below |= uint32_t(int(v)) << (16 - 8 * x);
  }
  EXPECT_EQ(host().pixel(r, 4, 0), below);
}

TEST_F(SepiaLut, LutDefaultTableIsBlackAndRectangles) {
  // A new instance's table holds zeros, so each pixel inside the rectangle becomes 0 whatever its
  // source colour.
  expectRectangles(kLut, [](Instance&) {}, [](uint32_t) { return 0u; });
}

TEST_F(SepiaLut, LutDropsItsResultFirstAndFailsWithoutOne) {
  Owned p(eightBitPicture(4, 3));
  Instance l(kLut);
  l.source(p);
  ASSERT_TRUE(l.run());
  ASSERT_TRUE(l.run());
  // The picture, the instance and one result: the second Run replaced the first one's picture.
  EXPECT_EQ(host().live(), 3);
  host().failCreation(1, refhost::kCreatePicture);
  EXPECT_FALSE(l.run());
  Owned none(l.result());
  EXPECT_FALSE(none) << "the previous result went first";
  // Only the picture and the instance are left, because this class releases the old result before
  // it tries to create the new one.
  EXPECT_EQ(host().live(), 2);
  // The injected failure hits a single creation, so the same instance works again without being
  // set up anew.
  ASSERT_TRUE(l.run());
  l.source(nullptr);
  EXPECT_FALSE(l.run());
  Owned still(l.result());
  EXPECT_FALSE(still);
  l.source(p);
  ASSERT_TRUE(l.run());
  host().call(kLut, "Close", l.self);
  host().call(kLut, "Close", l.self);
  // Only the test's own reference remains: Close gave up the source picture as well as the result,
  // and a second Close released nothing more.
  EXPECT_EQ(host().refs(p), 1);
}

}  // namespace

namespace {

// Large pictures are mapped in bands of rows on worker threads; limited to one processor the
// same Run takes one thread, and both give the same bytes, a rectangle as well.
TEST_F(SepiaLut, LutLargePicturesGiveTheSameBytesOnWorkerThreadsAndOnOne) {
  const int w = 1100, h = 1000;
  Owned src = randomPicture(w, h, 43);
  DWORD_PTR process = 0, system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
  for (bool rectangle : {false, true}) {
    std::vector<uint32_t> results[2];
    for (bool one : {false, true}) {
      Instance l(kLut);
      // Points 0 to 15 are all that a colour can reach. The values run from -17.25 to at most
      // 271.75, so both ends of the clamp can be used.
      for (int r = 0; r < 16; ++r)
        for (int g = 0; g < 16; ++g)
          for (int b = 0; b < 16; ++b)
            for (int x = 0; x < 3; ++x) l.table(r, g, b, x, ((r * 37 + g * 11 + b * 5 + x * 3) % 290) - 17.25);
      l.source(src);
      // Limits this close to the edges make rows start and end inside the picture: columns 3 to
      // 1094 and rows 2 to 995 are mapped.
      if (rectangle) l.set("MinX", 3), l.set("MinY", 2), l.set("MaxX", w - 5), l.set("MaxY", h - 4);
      if (one) {
        // A number and its negative share only the lowest set bit, so this picks the first
        // processor the process may use: 1100 in binary gives 0100.
        ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), process & (~process + 1)));
      }
      const bool ran = l.run();
      // Restored before the result is checked, since a failed assertion leaves the test at once
      // and would keep the later tests on one processor.
      SetProcessAffinityMask(GetCurrentProcess(), process);
      ASSERT_TRUE(ran);
      Owned p(l.result());
      ASSERT_TRUE(p);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) results[one].push_back(host().pixel(p, x, y));
    }
    ASSERT_EQ(results[0].size(), results[1].size());
    for (size_t i = 0; i < results[0].size(); ++i)
      ASSERT_EQ(results[0][i], results[1][i]) << "pixel " << i % w << "," << i / w << (rectangle ? " in a rectangle" : "");
    // Not a picture left as it was made: the first and last rows of the rectangle mapped.
    const int top = rectangle ? 3 : 0, bottom = rectangle ? h - 6 : h - 1;
    // Two equal results could both be unmapped, so a pixel near the top and one near the bottom
    // are checked too. In the rectangle case rows 3 and 994 and column 10 lie within its limits.
    EXPECT_NE(results[0][size_t(top) * w + 10], kFresh & 0xFFFFFF);
    EXPECT_NE(results[0][size_t(bottom) * w + 10], kFresh & 0xFFFFFF);
  }
}

}  // namespace
