// Screenshots of a pattern window on the display, the desktop painted into a picture, device
// bitmaps of pictures, the picture storage queries and the foreign-picture builders.
#include <climits>
#include <cstring>
#include "frame/owners.h"
#include "picture/dibutil.h"
#include "tests/picture/pictures.h"
#include "tests/picture/screen.h"

using namespace testing_support;
using namespace pictures;
using screen::patternColour;
using screen::PatternWindow;

namespace {

// Paints windows with a computed pattern, asks the host for screenshots, and compares the pictures
// pixel by pixel with the colours the same function gives. Most captures go through
// captureWhileShown, which repeats a shot until the pattern showed before and after it, so another
// program's window rarely spoils a comparison. The suites divide by display depth: this one skips
// at 8 bits per pixel or fewer, and the next one needs exactly 8. The last suite hides the host
// entry that builds pictures from DIBs and expects nil.
class Screen : public pictures::TessalyTest<Screen> {
 protected:
  void SetUp() override {
    if (screen::displayBits() <= 8) GTEST_SKIP() << "the pattern needs a display of more than 8 bits";
  }
  static int displayWidth() { return GetSystemMetrics(SM_CXSCREEN); }
  static int displayHeight() { return GetSystemMetrics(SM_CYSCREEN); }
  static Value rect(int left, int top, int width, int height) {
    return host().callGlobal(kRectDeclaration, {left, top, width, height});
  }
 public:
  // Public because the two later suites, which do not derive from this class, call the same
  // function.
  static constexpr const char* kRectDeclaration =
      "ScreenshotRectZKR(left as integer, top as integer, width as integer, height as integer) as picture";
 protected:
  static constexpr const char* kWhole = "ScreenshotZKR as picture";
  static constexpr const char* kDisplay = "ScreenshotDisplayZKR(index as integer) as picture";
};

// Every pixel of the picture is the pattern's colour at (x + dx, y + dy), with 0 in the
// fourth byte as the host builds pictures from DIBs.
void expectPattern(Object p, int dx, int dy, int line) {
  // Mismatches are reported from inside this helper, so the trace adds the caller's line to tell
  // the calls apart.
  SCOPED_TRACE(testing::Message() << "checked at line " << line);
  int mismatches = 0;
  for (int y = 0; y < host().height(p); ++y)
    for (int x = 0; x < host().width(p); ++x) {
      uint32_t got = host().pixel(p, x, y) & 0xFFFFFF, want = patternColour(x + dx, y + dy);
      // The count goes up for each wrong pixel, but only the first three are printed; a shifted
      // capture would otherwise report hundreds.
      if (got != want && ++mismatches <= 3)
        ADD_FAILURE() << "pixel " << x << "," << y << ": got " << std::hex << got << " want " << want;
    }
  EXPECT_EQ(mismatches, 0);
}

TEST_F(Screen, RectangleInsideTheDisplayIsCapturedPixelForPixel) {
  PatternWindow w(200, 150, 64, 48);
  ASSERT_TRUE(w.waitShown());
  // The area starts 10 pixels right of and below the window's corner (210 - 200, 160 - 150), hence
  // the offsets 10, 10 in the comparison. It ends at 231, 173, inside the window's 264, 198.
  Owned p = screen::captureWhileShown<Owned>({&w}, [] { return rect(210, 160, 21, 13); });
  ASSERT_TRUE(p);
  EXPECT_EQ(host().depth(p), 32);
  EXPECT_EQ(host().width(p), 21);
  EXPECT_EQ(host().height(p), 13);
  expectPattern(p, 10, 10, __LINE__);
}

TEST_F(Screen, RectanglesAreClippedAtEveryEdgeOfTheDisplay) {
  const int W = displayWidth(), H = displayHeight();
  // Pattern windows in the top left and bottom right corners.
  PatternWindow topLeft(0, 0, 40, 40), bottomRight(W - 40, H - 40, 40, 40);
  ASSERT_TRUE(topLeft.waitShown());
  ASSERT_TRUE(bottomRight.waitShown());
  // dx and dy say which pattern pixel lands at the picture's 0, 0. For the second case the columns
  // run from -5 to 7, of which 0 to 6 are on the display: 7 columns, starting at pattern pixel 0,
  // 3.
  static const struct { const char* name; int left, top, width, height, wantW, wantH; bool topLeftWindow; int dx, dy; } kCases[] = {
    {"above and left of the display", -10, -10, 30, 30, 20, 20, true, 0, 0},
    {"left of the display only", -5, 3, 12, 9, 7, 9, true, 0, 3},
    {"above the display only", 4, -7, 6, 10, 6, 3, true, 4, 0},
    {"beyond the right and bottom", 30, 30, 30, 30, 10, 10, false, 30, 30},  // relative to W-40, H-40
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The last case counts from the bottom right window's corner, so it starts at W - 10, H - 10
    // and only 10 of its 30 columns and rows remain.
    int left = c.topLeftWindow ? c.left : W - 40 + c.left, top = c.topLeftWindow ? c.top : H - 40 + c.top;
    Owned p = screen::captureWhileShown<Owned>({&topLeft, &bottomRight},
                                               [&] { return rect(left, top, c.width, c.height); });
    ASSERT_TRUE(p);
    EXPECT_EQ(host().width(p), c.wantW);
    EXPECT_EQ(host().height(p), c.wantH);
    expectPattern(p, c.dx, c.dy, __LINE__);
  }
}

TEST_F(Screen, EmptyOrOffDisplayRectanglesGiveNil) {
  const int W = displayWidth(), H = displayHeight();
  // Negative lengths are not turned round: 50 with width -20 does not mean columns 30 to 49. The
  // right and bottom edges are exclusive, so -10 with length 10 ends at 0 and covers no pixel.
  static const struct { const char* name; int left, top, width, height; } kCases[] = {
    {"width 0", 10, 10, 0, 10},
    {"height 0", 10, 10, 10, 0},
    {"negative width", 50, 10, -20, 10},
    {"negative height", 10, 50, 10, -20},
    {"wholly left of the display", -40, 10, 30, 10},
    {"wholly above the display", 10, -40, 10, 30},
    {"ending where the display starts", -10, -10, 10, 10},
    {"edges that would overflow", INT_MAX - 5, INT_MAX - 5, 100, 100},
    {"lengths that would overflow below", INT_MIN, INT_MIN, 10, 10},
  };
  for (const auto& c : kCases) {
    Value r = rect(c.left, c.top, c.width, c.height);
    EXPECT_EQ(r.object(), nullptr) << c.name;
  }
  // The last column is W - 1 and the last row H - 1, so W and H are the first positions outside.
  for (auto c : {std::pair<int, int>{W, 0}, {0, H}, {W + 5, H + 5}})
    EXPECT_EQ(rect(c.first, c.second, 10, 10).object(), nullptr) << "starting at " << c.first << "," << c.second;
}

TEST_F(Screen, WholeDisplayAndDisplayZero) {
  PatternWindow w(300, 200, 50, 30);
  ASSERT_TRUE(w.waitShown());
  for (const char* shot : {kWhole, kDisplay}) {
    SCOPED_TRACE(shot);
    // Comparing shot with kWhole compares pointers, which is enough because the loop takes its
    // values from these same two constants.
    Owned p = screen::captureWhileShown<Owned>(
        {&w}, [&] { return shot == kWhole ? host().callGlobal(kWhole) : host().callGlobal(kDisplay, {0}); });
    ASSERT_TRUE(p);
    EXPECT_EQ(host().width(p), displayWidth());
    EXPECT_EQ(host().height(p), displayHeight());
    for (int y = 0; y < 30; y += 7)
      for (int x = 0; x < 50; x += 3)
        ASSERT_EQ(host().pixel(p, 300 + x, 200 + y) & 0xFFFFFF, patternColour(x, y)) << x << "," << y;
  }
}

TEST_F(Screen, OtherDisplaysGiveNil) {
  // Only index 0 names a display here. The counts are reset for each index, so the check on them
  // shows that the refused call built no picture at all.
  for (int index : {1, 2, -1, INT_MIN}) {
    host().resetCounts();
    EXPECT_EQ(host().callGlobal(kDisplay, {index}).object(), nullptr) << index;
    EXPECT_EQ(host().calls("REALBuildPictureFromDIB"), 0) << index;
  }
}

TEST_F(Screen, AFailingHostPictureLeavesNothingBehind) {
  forEachCreationFailure([] {
    Owned p(rect(0, 0, 8, 8));
    // When the injected failure was not reached the capture has to succeed; when it was, the
    // result has to be nil.
    if (!host().faultTriggered()) EXPECT_TRUE(p);
    else EXPECT_FALSE(p);
  });
}

// Run on a display of 8 bits per pixel (tests/picture/eight_bit_display); skipped elsewhere.
class EightBitDisplay : public pictures::TessalyTest<EightBitDisplay> {
 protected:
  void SetUp() override {
    if (screen::displayBits() != 8) GTEST_SKIP() << "needs a display of 8 bits per pixel";
  }
};

TEST_F(EightBitDisplay, ScreenAreasAreEightBitDibsWithTheDisplaysColourTable) {
  PatternWindow w(40, 30, 28, 14, screen::staticColour);
  ASSERT_TRUE(w.waitShown());
  HPALETTE palette = DisplayPaletteCopy();
  ASSERT_NE(palette, nullptr);
  // For a palette GetObject writes just a WORD, the number of entries.
  WORD entries = 0;
  GetObjectA(palette, sizeof entries, &entries);
  EXPECT_EQ(entries, 256);
  DeleteObject(palette);

  RECT area = {40, 30, 68, 44};
  // release() takes the handle out of its Global owner, so the test itself has to unlock and free
  // it below. The area is 68 - 40 = 28 wide and 44 - 30 = 14 high.
  HGLOBAL dib = screen::captureWhileShown<Global>({&w}, [&] { return ScreenAreaDib(area); }).release();
  ASSERT_NE(dib, nullptr);
  const uint8_t* m = static_cast<const uint8_t*>(GlobalLock(dib));
  BITMAPINFOHEADER h;
  memcpy(&h, m, sizeof h);
  EXPECT_EQ(h.biBitCount, 8);
  EXPECT_EQ(PackedDibColorCount(m), 256u);
  // A 40 byte header, 256 colours of 4 bytes and 14 rows of 28 bytes make 1456. The width is a
  // multiple of 4, so the rows have no padding.
  ASSERT_GE(GlobalSize(dib), 40u + 1024u + 28u * 14u);
  EXPECT_EQ(PackedDibPixels(m), m + 40 + 1024);
  const RGBQUAD* table = reinterpret_cast<const RGBQUAD*>(m + 40);
  int mismatches = 0;
  for (int y = 0; y < 14; ++y)
    for (int x = 0; x < 28; ++x) {
      // The byte is an index into the colour table, not a colour. Display row 0 is the last one
      // stored, at 28 * 13 = 364.
      const RGBQUAD& q = table[PackedDibPixels(m)[28 * (13 - y) + x]];  // rows of 28 bytes, bottom first
      uint32_t got = q.rgbRed << 16 | q.rgbGreen << 8 | q.rgbBlue;
      if (got != screen::staticColour(x, y) && ++mismatches <= 3) ADD_FAILURE() << x << "," << y << ": " << std::hex << got;
    }
  EXPECT_EQ(mismatches, 0);
  GlobalUnlock(dib);
  GlobalFree(dib);

  // Through the host, the same area arrives as a 32-bit picture of those colours.
  Owned p = screen::captureWhileShown<Owned>(
      {&w}, [] { return host().callGlobal(Screen::kRectDeclaration, {40, 30, 28, 14}); });
  ASSERT_TRUE(p);
  for (int y = 0; y < 14; ++y)
    for (int x = 0; x < 28; ++x) ASSERT_EQ(host().pixel(p, x, y) & 0xFFFFFF, screen::staticColour(x, y)) << x << "," << y;
}

// A suite of its own, so that the entry is hidden before the plug-in first looks it up.
class ScreenWithoutDibPictures : public pictures::TessalyTest<ScreenWithoutDibPictures> {};

TEST_F(ScreenWithoutDibPictures, ScreenshotsGiveNil) {
  // Both functions have to answer nil when the entry cannot be found, and the count below confirms
  // that it was not called.
  host().hide("REALBuildPictureFromDIB");
  EXPECT_EQ(host().callGlobal(Screen::kRectDeclaration, {0, 0, 8, 8}).object(), nullptr);
  EXPECT_EQ(host().callGlobal("ScreenshotZKR as picture").object(), nullptr);
  EXPECT_EQ(host().calls("REALBuildPictureFromDIB"), 0);
}

}  // namespace
