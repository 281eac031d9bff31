// SetWindowMaskZKR on real host windows, the shape read back with GetWindowRgn.
#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include "frame/host.h"
#include "tests/windows/casemont.h"

using namespace casemont_testing;

namespace {

// The method is registered on the host's Window class, so the window is passed as the object and
// the picture is an ordinary argument.
constexpr const char* kMask = "SetWindowMaskZKR(p as picture, redraw as Boolean, transparentColor as color) as Boolean";

// Fills a 32-bit picture through its bitmap memory: f(x, y) with y = 0 the top row.
void fillPicture(Object picture, const std::function<uint32_t(int, int)>& f) {
  using Lock = void (*)(void*, PictureDescription*);
  using Unlock = void (*)(void*);
  // The host's picture functions are looked up by name and called through matching pointer types.
  auto lock = reinterpret_cast<Lock>(host().resolve("lockPictureDescription"));
  auto unlock = reinterpret_cast<Unlock>(host().resolve("unlockPictureDescription"));
  PictureDescription d = {};
  lock(picture, &d);
  // The memory begins with a 40-byte BITMAPINFOHEADER, and the pixels follow it directly.
  auto* bits = static_cast<uint8_t*>(GlobalLock(d.handle)) + 40;
  for (int y = 0; y < d.height; ++y) {
    // Rows are stored from the bottom up: in a picture 3 high, the top row y = 0 is stored row 2.
    // At 4 bytes a pixel the rows need no padding.
    auto* row = reinterpret_cast<uint32_t*>(bits + static_cast<size_t>(d.height - 1 - y) * d.width * 4);
    for (int x = 0; x < d.width; ++x) row[x] = f(x, y);
  }
  GlobalUnlock(d.handle);
  unlock(picture);
}

// The shape built the plain way: one rectangle per run, added one by one.
HRGN runByRun(int width, int height, const std::function<uint32_t(int, int)>& f, uint32_t transparent) {
  // Starts as an empty region, since CombineRgn needs an existing one to write its result to.
  HRGN shape = CreateRectRgn(0, 0, 0, 0);
  for (int y = 0; y < height; ++y) {
    int start = -1;
    // Goes one step past the last pixel. That step counts as not opaque and so closes a run
    // reaching the row's end: for transparent, opaque, opaque the run starts at 1 and closes at 3,
    // giving the rectangle (1, 0, 3, 1).
    for (int x = 0; x <= width; ++x) {
      bool opaque = x < width && f(x, y) != transparent;
      if (opaque && start < 0) start = x;
      if (!opaque && start >= 0) {
        HRGN r = CreateRectRgn(start, y, x, y + 1);
        CombineRgn(shape, shape, r, RGN_OR);
        // CombineRgn copies what it needs, so the single rectangle can go right away.
        DeleteObject(r);
        start = -1;
      }
    }
  }
  return shape;
}

// Right and bottom edges are exclusive, so the single pixel at (2, 1) is written {2, 1, 3, 2}.
HRGN fromRects(const std::vector<RECT>& rects) {
  HRGN shape = CreateRectRgn(0, 0, 0, 0);
  for (const RECT& r : rects) {
    HRGN p = CreateRectRgn(r.left, r.top, r.right, r.bottom);
    CombineRgn(shape, shape, p, RGN_OR);
    DeleteObject(p);
  }
  return shape;
}

// The window's shape: the region type GetWindowRgn answers, and the region when there is one.
struct Shape {
  // ERROR here means the window has no shape at all, while NULLREGION means it has one that covers
  // nothing.
  int  type;
  HRGN region;
  ~Shape() { DeleteObject(region); }
};
Shape shapeOf(HWND w) {
  // GetWindowRgn copies the shape into a region that must already exist. The copy belongs to
  // Shape, whose destructor deletes it.
  Shape s{ERROR, CreateRectRgn(0, 0, 0, 0)};
  s.type = GetWindowRgn(w, s.region);
  return s;
}

// casemont's region calls, counted: every region it makes is deleted or handed to the window.
struct RegionCount {
  std::set<HGDIOBJ> live;
  // Counts attempts, so a creation that was made to fail is included.
  int  created = 0;
  // Zero switches this off: the counter is raised before it is compared and is never zero at that
  // point.
  int  failAt = 0;  // the n-th CreateRectRgn fails
  BOOL refuse = FALSE;
  // The redraw argument of every call, refused ones included. Its length also tells how often
  // SetWindowRgn was reached.
  std::vector<BOOL> redraws;
} gRegions;
decltype(&CreateRectRgn) gRealCreateRectRgn = nullptr;
decltype(&DeleteObject) gRealDeleteObject = nullptr;
decltype(&SetWindowRgn) gRealSetWindowRgn = nullptr;
HRGN WINAPI countCreate(int l, int t, int r, int b) {
  if (++gRegions.created == gRegions.failAt) return nullptr;
  HRGN h = gRealCreateRectRgn(l, t, r, b);
  if (h) gRegions.live.insert(h);
  return h;
}
BOOL WINAPI countDelete(HGDIOBJ h) {
  // DeleteObject serves other kinds of drawing objects too; erasing one that is not in the set
  // does nothing.
  gRegions.live.erase(h);
  return gRealDeleteObject(h);
}
int WINAPI countSetWindowRgn(HWND w, HRGN r, BOOL redraw) {
  gRegions.redraws.push_back(redraw);
  if (gRegions.refuse) return 0;
  int ok = gRealSetWindowRgn(w, r, redraw);
  // After a successful call the system owns the region. After a refusal it stays in the set, so
  // casemont has to delete it for the check in TearDown to pass.
  if (ok) gRegions.live.erase(r);  // the window's now
  return ok;
}

class WindowMask : public FreshCasemontTest {
 protected:
  void SetUp() override {
    FreshCasemontTest::SetUp();
    // The counters are global and are reset before the imports are patched, so each test counts
    // from zero.
    gRegions = RegionCount();
    gRealCreateRectRgn = reinterpret_cast<decltype(&CreateRectRgn)>(
        patchImport("gdi32.dll", "CreateRectRgn", reinterpret_cast<void*>(countCreate)));
    gRealDeleteObject = reinterpret_cast<decltype(&DeleteObject)>(
        patchImport("gdi32.dll", "DeleteObject", reinterpret_cast<void*>(countDelete)));
    gRealSetWindowRgn = reinterpret_cast<decltype(&SetWindowRgn)>(
        patchImport("user32.dll", "SetWindowRgn", reinterpret_cast<void*>(countSetWindowRgn)));
    ASSERT_TRUE(gRealCreateRectRgn && gRealDeleteObject && gRealSetWindowRgn);
    window_ = Owned(host().window());
    hwnd_ = host().windowHandle(window_);
  }
  void TearDown() override {
    // Checked while the window still exists, so regions handed to it count as passed on and
    // anything left in the set was forgotten.
    EXPECT_TRUE(gRegions.live.empty()) << gRegions.live.size() << " regions of casemont left";
    // window_ is a member and would otherwise last until the fixture object is destroyed, after
    // the base class has torn down.
    window_.reset();
    FreshCasemontTest::TearDown();
  }
  bool mask(Object picture, bool redraw, uint32_t transparent) {
    return host().call("Window", kMask, window_, {picture, redraw, transparent}).boolean();
  }
  Owned window_;
  HWND  hwnd_ = nullptr;
};

// The fourth byte is zero. It takes part in the comparison, so 0x01FF00FF is a different value and
// counts as opaque.
constexpr uint32_t T = 0x00FF00FF;  // the transparent colour of the table
constexpr uint32_t O = 0x00336699;

TEST_F(WindowMask, ShapesFromPictures) {
  const struct {
    const char* name;
    int width, height;
    std::vector<uint32_t> pixels;  // rows from the top
    uint32_t transparent;
    // The rectangles whose union is the expected shape. In the 4 by 2 case the first row is opaque
    // from 1 to 3 and the second at 0 and 1, giving {1, 0, 4, 1} and {0, 1, 2, 2}; the runs
    // touching the row's end and the next row's start are not joined.
    std::vector<RECT> want;
  } kCases[] = {
    { "transparent, opaque, opaque", 3, 1, {T, O, O}, T, {{1, 0, 3, 1}} },
    { "no transparent pixel: the picture's rectangle", 4, 3, std::vector<uint32_t>(12, O), T, {{0, 0, 4, 3}} },
    { "runs end at the row's end and never cross rows", 4, 2, {T, O, O, O, O, O, T, T}, T, {{1, 0, 4, 1}, {0, 1, 2, 2}} },
    { "runs in the middle of a row", 7, 1, {O, T, O, O, T, T, O}, T, {{0, 0, 1, 1}, {2, 0, 4, 1}, {6, 0, 7, 1}} },
    { "a fourth byte makes every pixel opaque", 3, 2, std::vector<uint32_t>(6, 0x01000000u | T), T, {{0, 0, 3, 2}} },
    { "the fourth byte is compared too", 3, 1, {0x80000000u | T, T, 0x80000000u | T}, 0x80000000u | T, {{1, 0, 2, 1}} },
    { "colour 0 as transparent", 2, 2, {0, O, O, 0}, 0, {{1, 0, 2, 1}, {0, 1, 1, 2}} },
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Owned p(host().picture(c.width, c.height));
    fillPicture(p, [&](int x, int y) { return c.pixels[y * c.width + x]; });
    EXPECT_TRUE(mask(p, false, c.transparent));
    // All cases use the same window, so each call also has to replace the shape left by the case
    // before.
    Shape s = shapeOf(hwnd_);
    HRGN want = fromRects(c.want);
    EXPECT_NE(s.type, ERROR);
    // Compares the area covered, so it does not matter how either region was put together.
    EXPECT_TRUE(EqualRgn(s.region, want));
    DeleteObject(want);
  }
}

TEST_F(WindowMask, EntirelyTransparentGivesAnEmptyShape) {
  Owned p(host().picture(5, 2));
  fillPicture(p, [](int, int) { return T; });
  EXPECT_TRUE(mask(p, true, T));
  // The window keeps a shape with nothing in it. This differs from the nil picture below, after
  // which it has no shape.
  EXPECT_EQ(shapeOf(hwnd_).type, NULLREGION);
}

TEST_F(WindowMask, NilPictureRemovesTheShapeAndNilWindowFails) {
  Owned p(host().picture(3, 1));
  fillPicture(p, [](int x, int) { return x ? O : T; });
  ASSERT_TRUE(mask(p, false, T));
  EXPECT_EQ(shapeOf(hwnd_).type, SIMPLEREGION);
  EXPECT_TRUE(mask(nullptr, true, T));
  EXPECT_EQ(shapeOf(hwnd_).type, ERROR) << "no shape any more";
  EXPECT_FALSE(host().call("Window", kMask, nullptr, {p.get(), true, T}).boolean());
  // Two entries for three calls: the one with a nil window failed before it reached SetWindowRgn.
  // The values also show redraw being passed on unchanged.
  EXPECT_EQ(gRegions.redraws, (std::vector<BOOL>{FALSE, TRUE}));
}

// A picture stored at another depth is read through a 32-bit copy.
TEST_F(WindowMask, PictureOfAnotherDepth) {
  Owned p(host().picture(6, 4, 8));
  host().fill(p, 0x00FF0000);
  // The one pixel that differs from the transparent fill, so the shape is a single rectangle of
  // one pixel.
  host().setPixel(p, 2, 1, 0x000000FF);
  ASSERT_TRUE(mask(p, false, 0x00FF0000));
  Shape s = shapeOf(hwnd_);
  HRGN want = fromRects({{2, 1, 3, 2}});
  EXPECT_TRUE(EqualRgn(s.region, want));
  DeleteObject(want);
}

// Every failure leaves the earlier shape and every region of casemont deleted.
TEST_F(WindowMask, FailuresKeepTheShapeAndLeakNoRegion) {
  Owned before(host().picture(2, 1));
  fillPicture(before, [](int x, int) { return x ? O : T; });
  ASSERT_TRUE(mask(before, false, T));
  Owned p(host().picture(5, 2));
  // A checkerboard, so no two opaque pixels touch within a row. Row 0 is opaque at 1 and 3, row 1
  // at 0, 2 and 4, which makes five runs.
  fillPicture(p, [](int x, int y) { return (x + y) % 2 ? O : T; });
  Owned deep(host().picture(5, 2, 8));

  auto expectUnchanged = [&](const char* what) {
    Shape s = shapeOf(hwnd_);
    HRGN want = fromRects({{1, 0, 2, 1}});
    EXPECT_TRUE(EqualRgn(s.region, want)) << what;
    DeleteObject(want);
  };
  int creations = gRegions.created;
  ASSERT_TRUE(mask(p, false, T));
  int perCall = gRegions.created - creations;
  EXPECT_EQ(perCall, 1 + 5) << "the empty shape and one rectangle per run";
  // The counting call above succeeded and replaced the shape, so the earlier one is put back for
  // the comparisons that follow.
  ASSERT_TRUE(mask(before, false, T));
  for (int n = 1; n <= perCall; ++n) {
    // The counter keeps rising, so the target is set relative to it: n = 1 hits the empty region,
    // and n = 2 to 6 hit the rectangles of the five runs.
    gRegions.failAt = gRegions.created + n;
    EXPECT_FALSE(mask(p, false, T)) << "region " << n << " not made";
    expectUnchanged("a region could not be made");
  }
  gRegions.failAt = 0;
  // Every region can be made now, and the failure comes at the last step, when the finished shape
  // is offered to the window.
  gRegions.refuse = TRUE;
  EXPECT_FALSE(mask(p, false, T));
  gRegions.refuse = FALSE;
  expectUnchanged("the window refused the shape");
  // The 8-bit picture is used because reading it needs a 32-bit copy; making that copy is the
  // creation that fails.
  host().failCreation(1, refhost::kCreatePicture);
  EXPECT_FALSE(mask(deep, false, T)) << "the 32-bit copy could not be made";
  host().failCreation(0);
  expectUnchanged("the picture could not be read");
}

// The same runs handed to ExtCreateRegion all at once.
HRGN fromRunList(int width, int height, const std::function<uint32_t(int, int)>& f, uint32_t transparent) {
  std::vector<RECT> rects;
  for (int y = 0; y < height; ++y) {
    int start = -1;
    for (int x = 0; x <= width; ++x) {
      bool opaque = x < width && f(x, y) != transparent;
      if (opaque && start < 0) start = x;
      if (!opaque && start >= 0) {
        rects.push_back({start, y, x, y + 1});
        start = -1;
      }
    }
  }
  // ExtCreateRegion expects one block of memory, the header first and all rectangles right behind
  // it.
  std::vector<uint8_t> data(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
  auto* d = reinterpret_cast<RGNDATA*>(data.data());
  d->rdh.dwSize = sizeof(RGNDATAHEADER);
  d->rdh.iType = RDH_RECTANGLES;
  d->rdh.nCount = static_cast<DWORD>(rects.size());
  d->rdh.nRgnSize = static_cast<DWORD>(rects.size() * sizeof(RECT));
  // The bounds are the whole picture, which encloses every run even when the runs cover less.
  d->rdh.rcBound = {0, 0, width, height};
  memcpy(d->Buffer, rects.data(), rects.size() * sizeof(RECT));
  return ExtCreateRegion(nullptr, static_cast<DWORD>(data.size()), d);
}

// A 1024 x 768 picture with a dithered edge: the shape is the one built run by run (and the
// one ExtCreateRegion makes of the whole run list).
TEST_F(WindowMask, DitheredEdgeGivesTheRunByRunShape) {
  auto f = [](int x, int y) -> uint32_t {
    double dx = x - 512.0, dy = y - 384.0, r = std::sqrt(dx * dx + dy * dy);
    // Three zones around the centre: solid up to radius 300, a checkerboard up to 316, transparent
    // beyond. In the ring each opaque pixel is a run of its own, so the shape consists of a great
    // many small rectangles.
    if (r < 300) return O;
    if (r < 316) return ((x + y) & 1) ? T : 0x00102030;
    return T;
  };
  Owned p(host().picture(1024, 768));
  fillPicture(p, f);
  ASSERT_TRUE(mask(p, false, T));
  Shape s = shapeOf(hwnd_);
  HRGN want = runByRun(1024, 768, f, T);
  EXPECT_EQ(s.type, COMPLEXREGION);
  EXPECT_TRUE(EqualRgn(s.region, want));
  // A second way of building the expected shape. If the two agree, a mismatch with the window's
  // shape points to the plug-in and not to runByRun.
  HRGN listed = fromRunList(1024, 768, f, T);
  EXPECT_TRUE(EqualRgn(listed, want));
  DeleteObject(listed);
  DeleteObject(want);
}

}  // namespace
