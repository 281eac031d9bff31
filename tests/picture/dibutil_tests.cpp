// The DIB helpers called directly: header arithmetic on hand-made headers, device bitmaps
// made from packed DIBs and back, read with GetDIBits, and bitmaps of screen areas.
#include <cstring>
#include <vector>
#include "frame/owners.h"
#include "picture/dibutil.h"
#include "tests/common/fixture.h"
#include "tests/picture/screen.h"

namespace {

// A header of the given size with the bit count where that size keeps it.
std::vector<uint8_t> header(uint32_t size, uint16_t bits, uint32_t colorsUsed = 0, uint32_t compression = BI_RGB) {
  // At least 40 bytes are kept even for a 12-byte header, so a stray read of the later fields
  // stays inside the vector and gets filler instead of a plausible 0.
  std::vector<uint8_t> h(size < 40 ? 40 : size, 0xBD);  // sentinel bytes in every field not set
  memcpy(&h[0], &size, 4);
  // The 12-byte core header has 16-bit sides, which puts its bit count at offset 10; in the longer
  // headers it is at 14, with compression at 16 and the colours used at 32.
  if (size == 12) {
    memcpy(&h[10], &bits, 2);
  } else {
    memcpy(&h[14], &bits, 2);
    memcpy(&h[16], &compression, 4);
    memcpy(&h[32], &colorsUsed, 4);
  }
  return h;
}

TEST(PackedDibHeader, ColourCountTableSizeAndPixelAddress) {
  // Core tables have three-byte entries and the others four: 256 * 3 = 768 puts the pixels at 12 +
  // 768 = 780, 256 * 4 = 1024 puts them at 1064. Colours used of 0 means 1 << bits up to 8 bits
  // and no table above that. Masks add 12 bytes after a 40-byte header, giving 52, and nothing
  // after a longer one. The 80000-byte table does not fit a 16-bit size.
  static const struct { const char* name; uint32_t size; uint16_t bits; uint32_t used, compression; uint32_t count, table, pixels; } kCases[] = {
    {"8 bits, 16 colours used", 40, 8, 16, BI_RGB, 16, 64, 104},
    {"8 bits, colours used 0", 40, 8, 0, BI_RGB, 256, 1024, 1064},
    {"24 bits", 40, 24, 0, BI_RGB, 0, 0, 40},
    {"24 bits with a table of 5", 40, 24, 5, BI_RGB, 5, 20, 60},
    {"1 bit", 40, 1, 0, BI_RGB, 2, 8, 48},
    {"4 bits", 40, 4, 0, BI_RGB, 16, 64, 104},
    {"16 bits", 40, 16, 0, BI_RGB, 0, 0, 40},
    {"32 bits with colour masks after the header", 40, 32, 0, BI_BITFIELDS, 0, 0, 52},
    {"core header, 8 bits", 12, 8, 0, 0, 256, 768, 780},
    {"core header, 4 bits", 12, 4, 0, 0, 16, 48, 60},
    {"core header, 24 bits", 12, 24, 0, 0, 0, 0, 12},
    {"124-byte header, 8 bits", 124, 8, 0, BI_RGB, 256, 1024, 1148},
    {"108-byte header, 3 colours used", 108, 4, 3, BI_RGB, 3, 12, 120},
    {"124-byte header keeps its masks inside", 124, 32, 0, BI_BITFIELDS, 0, 0, 124},
    {"more colours than 16 bits of table bytes", 40, 24, 20000, BI_RGB, 20000, 80000, 80040},
  };
  for (const auto& c : kCases) {
    std::vector<uint8_t> h = header(c.size, c.bits, c.used, c.compression);
    EXPECT_EQ(PackedDibColorCount(h.data()), c.count) << c.name;
    EXPECT_EQ(PackedDibColorTableSize(h.data()), c.table) << c.name;
    EXPECT_EQ(PackedDibPixels(h.data()) - h.data(), static_cast<ptrdiff_t>(c.pixels)) << c.name;
  }
}

// A packed DIB of width x height with a 40-byte header of the given depth; pixel (x, y) of the
// image, counted from the top, gets colour(x, y) (palette depths: index(x, y) into a table of
// greys).
HGLOBAL makeDib(int width, int height, int bits, size_t cutShort = 0) {
  int colours = bits <= 8 ? 1 << bits : 0;
  // Rows are rounded up to four bytes: 13 pixels of 24 bits are 312 bits, (312 + 31) / 32 * 4 = 40
  // bytes, one more than the 39 of the pixels.
  size_t stride = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
  size_t size = 40 + 4 * colours + stride * height;
  // GHND memory starts zeroed, so row padding is 0 and the 1-bit case needs to set just its white
  // pixels.
  HGLOBAL h = GlobalAlloc(GHND, size - cutShort);
  uint8_t* m = static_cast<uint8_t*>(GlobalLock(h));
  BITMAPINFOHEADER bh = {};
  bh.biSize = 40;
  bh.biWidth = width;
  bh.biHeight = height;
  bh.biPlanes = 1;
  bh.biBitCount = static_cast<WORD>(bits);
  memcpy(m, &bh, 40);
  // A shortened block gets its header alone, as writing all the pixels would run past its end.
  if (cutShort == 0) {
    for (int i = 0; i < colours; ++i) {
      // An even ramp from black to white: with 2 colours the greys are 0 and 255, with 256 entry i
      // is grey i. expectedColour relies on this.
      uint8_t v = static_cast<uint8_t>(i * 255 / (colours - 1));
      uint8_t q[4] = {v, v, v, 0};
      memcpy(m + 40 + 4 * i, q, 4);
    }
    uint8_t* pixels = m + 40 + 4 * colours;
    for (int y = 0; y < height; ++y) {
      // A positive height means bottom-up rows, so with 5 rows the image's row 0 is stored as row
      // 4.
      uint8_t* row = pixels + stride * (height - 1 - y);
      for (int x = 0; x < width; ++x) {
        uint32_t c = screen::patternColour(x, y);
        if (bits == 24) {
          row[3 * x] = c & 0xFF, row[3 * x + 1] = (c >> 8) & 0xFF, row[3 * x + 2] = (c >> 16) & 0xFF;
        } else if (bits == 32) {
          memcpy(row + 4 * x, &c, 4);
        } else if (bits == 8) {
          // For x up to 12 and y up to 4 the index ends at 196, and no two pixels share one.
          row[x] = static_cast<uint8_t>(x * 16 + y);
        } else if (bits == 1) {
          // The leftmost pixel of a byte is its highest bit.
          if ((x + y) % 2) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
      }
    }
  }
  GlobalUnlock(h);
  return h;
}

// Must stay in step with what makeDib writes. At 8 bits the index is also its grey, and
// multiplying by 0x010101 repeats it in the three channels: (2, 3) is index 35, so 0x232323.
uint32_t expectedColour(int bits, int x, int y) {
  if (bits == 8) {
    int i = (x * 16 + y) & 0xFF;
    return static_cast<uint32_t>(i) * 0x010101u;
  }
  if (bits == 1) return (x + y) % 2 ? 0xFFFFFFu : 0;
  return screen::patternColour(x, y);
}

// The bitmap's pixels as 0x00RRGGBB, top row first, read through GetDIBits.
std::vector<uint32_t> bitmapPixels(HBITMAP b, int width, int height) {
  // The fill is no grey, so rows GetDIBits leaves untouched do not pass for a palette image's
  // pixels.
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, 0xDEADBEEF);
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = width;
  // A negative height asks for top-down rows, which makes pixels[y * width + x] the pixel (x, y).
  bi.bmiHeader.biHeight = -height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  HDC dc = GetDC(nullptr);
  int rows = GetDIBits(dc, b, 0, height, pixels.data(), &bi, DIB_RGB_COLORS);
  ReleaseDC(nullptr, dc);
  EXPECT_EQ(rows, height);
  // The fourth byte of a 32-bit BI_RGB pixel carries no colour, so it is dropped before comparing.
  for (uint32_t& p : pixels) p &= 0xFFFFFF;
  return pixels;
}

// The line is the caller's, because failures are reported from in here. A failing ASSERT leaves
// this helper alone; the calling test runs on and still frees its objects.
void expectBitmapShows(HBITMAP b, int width, int height, int bits, int line) {
  SCOPED_TRACE(testing::Message() << "checked at line " << line << ", " << bits << " bits");
  ASSERT_EQ(GetObjectType(b), static_cast<DWORD>(OBJ_BITMAP));
  BITMAP bm = {};
  ASSERT_EQ(GetObjectA(b, sizeof bm, &bm), static_cast<int>(sizeof bm));
  EXPECT_EQ(bm.bmWidth, width);
  EXPECT_EQ(bm.bmHeight, height);
  std::vector<uint32_t> got = bitmapPixels(b, width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      ASSERT_EQ(got[static_cast<size_t>(y) * width + x], expectedColour(bits, x, y)) << x << "," << y;
}

TEST(BitmapFromPackedDib, EveryDepthGivesABitmapWithTheDibsPixels) {
  // Odd widths: the rows are padded.
  for (int bits : {32, 24, 8, 1}) {
    HGLOBAL dib = makeDib(13, 5, bits);
    HBITMAP b = BitmapFromPackedDib(dib, nullptr);
    ASSERT_NE(b, nullptr) << bits;
    expectBitmapShows(b, 13, 5, bits, __LINE__);
    EXPECT_EQ(GlobalFlags(dib) & GMEM_LOCKCOUNT, 0u) << "the DIB is left locked";
    DeleteObject(b);
    GlobalFree(dib);
  }
}

TEST(BitmapFromPackedDib, AGivenPaletteIsSelectedAndPutBack) {
  HGLOBAL dib = makeDib(6, 4, 24);
  HPALETTE palette = DisplayPaletteCopy();
  ASSERT_NE(palette, nullptr);
  HBITMAP b = BitmapFromPackedDib(dib, palette);
  ASSERT_NE(b, nullptr);
  expectBitmapShows(b, 6, 4, 24, __LINE__);
  // Selected back out of the screen's context, the palette can be deleted.
  EXPECT_TRUE(DeleteObject(palette));
  DeleteObject(b);
  GlobalFree(dib);
}

TEST(BitmapFromPackedDib, BlocksThatAreNoWholeDibGiveNull) {
  EXPECT_EQ(BitmapFromPackedDib(nullptr, nullptr), nullptr);
  // The block keeps its 40 + 24 * 8 = 232 bytes whatever is edited. Nine rows would need 256, nine
  // columns 40 + 28 * 8 = 264, and one table entry 236. Unlocking before the return lets the later
  // lock count show just what the call left behind.
  auto withHeader = [](void (*edit)(BITMAPINFOHEADER&)) {
    HGLOBAL dib = makeDib(8, 8, 24);
    auto* h = static_cast<BITMAPINFOHEADER*>(GlobalLock(dib));
    edit(*h);
    GlobalUnlock(dib);
    return dib;
  };
  // The lambdas capture nothing, so they convert to the plain function pointers of the table. The
  // huge colour count is picked to overflow: 0x40000000 * 4 is 0 in 32 bits, and a size worked out
  // that way would seem to fit.
  static const struct { const char* name; void (*edit)(BITMAPINFOHEADER&); } kCases[] = {
    {"header size 0", [](BITMAPINFOHEADER& h) { h.biSize = 0; }},
    {"header size 20", [](BITMAPINFOHEADER& h) { h.biSize = 20; }},
    {"header larger than the block", [](BITMAPINFOHEADER& h) { h.biSize = 100000; }},
    {"width 0", [](BITMAPINFOHEADER& h) { h.biWidth = 0; }},
    {"negative width", [](BITMAPINFOHEADER& h) { h.biWidth = -8; }},
    {"height 0", [](BITMAPINFOHEADER& h) { h.biHeight = 0; }},
    {"more rows than the block holds", [](BITMAPINFOHEADER& h) { h.biHeight = 9; }},
    {"wider than the block holds", [](BITMAPINFOHEADER& h) { h.biWidth = 9; }},
    {"a colour table the block does not hold", [](BITMAPINFOHEADER& h) { h.biClrUsed = 1; }},
    {"a huge colour table", [](BITMAPINFOHEADER& h) { h.biClrUsed = 0x40000000; }},
    {"bit count 7", [](BITMAPINFOHEADER& h) { h.biBitCount = 7; }},
    {"run-length coding without a size", [](BITMAPINFOHEADER& h) { h.biCompression = BI_RLE8, h.biBitCount = 8; }},
  };
  for (const auto& c : kCases) {
    HGLOBAL dib = withHeader(c.edit);
    HBITMAP b = BitmapFromPackedDib(dib, nullptr);
    EXPECT_EQ(b, nullptr) << c.name;
    // Keeps a failing case from leaking the bitmap it was not meant to get.
    if (b) DeleteObject(b);
    EXPECT_EQ(GlobalFlags(dib) & GMEM_LOCKCOUNT, 0u) << c.name;
    GlobalFree(dib);
  }
  HGLOBAL shortDib = makeDib(8, 8, 24, 1);
  EXPECT_EQ(BitmapFromPackedDib(shortDib, nullptr), nullptr) << "one byte short";
  GlobalFree(shortDib);
  // Top-down rows are a whole DIB too.
  HGLOBAL topDown = withHeader([](BITMAPINFOHEADER& h) { h.biHeight = -8; });
  HBITMAP b = BitmapFromPackedDib(topDown, nullptr);
  EXPECT_NE(b, nullptr) << "top-down";
  DeleteObject(b);
  GlobalFree(topDown);
}

// Reads the packed DIB's header and checks the block holds it all.
BITMAPINFOHEADER dibHeader(HGLOBAL dib) {
  BITMAPINFOHEADER h = {};
  const void* m = GlobalLock(dib);
  memcpy(&h, m, sizeof h);
  // The pixels are counted through biSizeImage, so the maker of the DIB has to fill it in for them
  // to be covered. The table size is read from the block, which must still be locked.
  EXPECT_GE(GlobalSize(dib), 40 + PackedDibColorTableSize(m) + h.biSizeImage);
  GlobalUnlock(dib);
  return h;
}

TEST(PackedDibFromBitmap, DepthFollowsTheBitmapAndTheRoundTripKeepsThePixels) {
  // The 32 marks the device bitmap: its source DIB is 24 bits deep, and the packed copy is
  // expected at 24 as well. The sections keep their own depth, with tables of 256 and 2 colours.
  static const struct { int sourceBits; int dibBits; uint32_t colours; } kCases[] = {
    {32, 24, 0}, {24, 24, 0}, {8, 8, 256}, {1, 1, 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.sourceBits << " bits");
    // A device bitmap of the screen's depth for 32; DIB sections for the others.
    HGLOBAL source = makeDib(11, 7, c.sourceBits == 32 ? 24 : c.sourceBits);
    HBITMAP b;
    if (c.sourceBits == 32) {
      b = BitmapFromPackedDib(source, nullptr);
    } else {
      void* bits = nullptr;
      auto* info = static_cast<BITMAPINFO*>(GlobalLock(source));
      // The section takes its format and colour table from the header but has pixel memory of its
      // own, so the pixels are copied over separately.
      b = CreateDIBSection(nullptr, info, DIB_RGB_COLORS, &bits, nullptr, 0);
      // makeDib leaves biSizeImage at 0, so the length is the block from its first pixel on: at 24
      // bits 11 pixels take 36 bytes, and 7 rows 252.
      if (b) memcpy(bits, PackedDibPixels(info), info->bmiHeader.biSizeImage ? info->bmiHeader.biSizeImage
                                                                            : GlobalSize(source) - (PackedDibPixels(info) - reinterpret_cast<uint8_t*>(info)));
      // GDI batches drawing calls; the flush empties the batch between the direct write to the
      // section's memory and GDI's own use of it.
      GdiFlush();
      GlobalUnlock(source);
    }
    ASSERT_NE(b, nullptr);
    HGLOBAL dib = PackedDibFromBitmap(b, nullptr);
    ASSERT_NE(dib, nullptr);
    BITMAPINFOHEADER h = dibHeader(dib);
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, 11);
    EXPECT_EQ(h.biHeight, 7);
    EXPECT_EQ(h.biBitCount, c.dibBits);
    EXPECT_EQ(h.biCompression, static_cast<DWORD>(BI_RGB));
    const void* m = GlobalLock(dib);
    EXPECT_EQ(PackedDibColorCount(m), c.colours);
    GlobalUnlock(dib);
    HBITMAP back = BitmapFromPackedDib(dib, nullptr);
    ASSERT_NE(back, nullptr);
    // The marker 32 is mapped back to 24 here, since expectedColour has to follow the depth
    // makeDib was given.
    expectBitmapShows(back, 11, 7, c.sourceBits == 32 ? 24 : c.sourceBits, __LINE__);
    EXPECT_EQ(GlobalFlags(dib) & GMEM_LOCKCOUNT, 0u);
    DeleteObject(back);
    DeleteObject(b);
    GlobalFree(dib);
    GlobalFree(source);
  }
}

TEST(PackedDibFromBitmap, NoBitmapGivesNull) {
  EXPECT_EQ(PackedDibFromBitmap(nullptr, nullptr), nullptr);
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  // A live handle of another kind must be refused too, which a test for null would not do.
  EXPECT_EQ(PackedDibFromBitmap(reinterpret_cast<HBITMAP>(brush), nullptr), nullptr) << "a brush";
  DeleteObject(brush);
}

TEST(DisplayPalette, CountFollowsTheDisplayAndTheCopyHoldsAPaletteOfIt) {
  HDC dc = GetDC(nullptr);
  int bits = GetDeviceCaps(dc, PLANES) * GetDeviceCaps(dc, BITSPIXEL);
  // Shifting a 32-bit value by 32 is undefined, hence the % 32: a 32-bit display counts as 1 << 0
  // = 1 colour, a 24-bit one as 1 << 24, an 8-bit one as 256.
  EXPECT_EQ(DisplayColorCount(dc), 1u << (bits % 32));
  ReleaseDC(nullptr, dc);
  HPALETTE p = DisplayPaletteCopy();
  ASSERT_NE(p, nullptr);
  WORD entries = 0;
  // For a palette GetObject writes its entry count as one WORD, so two bytes are returned.
  EXPECT_EQ(GetObjectA(p, sizeof entries, &entries), static_cast<int>(sizeof entries));
  uint32_t want = 1u << (bits % 32);
  // The palette stops at 256 entries; by the same shift a 32-bit display gives a palette of one.
  EXPECT_EQ(entries, want > 256 ? 256u : want);
  EXPECT_TRUE(DeleteObject(p));
}

TEST(ScreenArea, BitmapsAreClippedToTheDisplayAndEmptyAreasGiveNull) {
  const int W = GetSystemMetrics(SM_CXSCREEN), H = GetSystemMetrics(SM_CYSCREEN);
  // A width of 0 marks areas that must give null. The corner area is 30 x 30 from -10, so clipping
  // at 0 leaves 20 x 20.
  static const struct { const char* name; RECT area; int w, h; } kCases[] = {
    {"inside", {5, 6, 25, 16}, 20, 10},
    {"over the top left corner", {-10, -10, 20, 20}, 20, 20},
    {"empty", {5, 5, 5, 10}, 0, 0},
    {"upside down", {5, 10, 15, 5}, 0, 0},
    {"left of the display", {-20, 0, -1, 10}, 0, 0},
  };
  for (const auto& c : kCases) {
    HBITMAP b = ScreenAreaBitmap(c.area);
    if (c.w == 0) {
      EXPECT_EQ(b, nullptr) << c.name;
      EXPECT_EQ(ScreenAreaDib(c.area), nullptr) << c.name;
      continue;
    }
    ASSERT_NE(b, nullptr) << c.name;
    BITMAP bm = {};
    GetObjectA(b, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, c.w) << c.name;
    EXPECT_EQ(bm.bmHeight, c.h) << c.name;
    EXPECT_TRUE(DeleteObject(b)) << c.name << ": the bitmap is still selected somewhere";
  }
  // Right and bottom are exclusive, so 5 columns and 3 rows of this area lie on the display.
  RECT beyond = {W - 5, H - 3, W + 50, H + 50};
  HBITMAP b = ScreenAreaBitmap(beyond);
  ASSERT_NE(b, nullptr);
  BITMAP bm = {};
  GetObjectA(b, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 5);
  EXPECT_EQ(bm.bmHeight, 3);
  DeleteObject(b);
}

TEST(ScreenArea, DibOfADisplayOfMoreThanEightBitsIsTwentyFourBitsWithoutATable) {
  if (screen::displayBits() <= 8) GTEST_SKIP() << "needs a display of more than 8 bits";
  screen::PatternWindow w(400, 300, 30, 20);
  ASSERT_TRUE(w.waitShown());
  RECT area = {400, 300, 430, 320};
  // release() gives up the owner's hold on the handle, and the GlobalFree below takes its place.
  HGLOBAL dib = screen::captureWhileShown<Global>({&w}, [&] { return ScreenAreaDib(area); }).release();
  ASSERT_NE(dib, nullptr);
  BITMAPINFOHEADER h = dibHeader(dib);
  EXPECT_EQ(h.biBitCount, 24);
  EXPECT_EQ(h.biClrUsed, 0u);
  // 30 pixels of 3 bytes are 90, rounded up to 92 a row; 20 rows make 1840.
  EXPECT_EQ(h.biSizeImage, (30u * 3 + 3) / 4 * 4 * 20);
  const uint8_t* m = static_cast<const uint8_t*>(GlobalLock(dib));
  EXPECT_EQ(PackedDibPixels(m), m + 40);
  const uint8_t* bottomRow = m + 40;  // bottom-up
  // The bytes lie as blue, green, red, so this builds 0x00RRGGBB.
  uint32_t c = bottomRow[0] | bottomRow[1] << 8 | bottomRow[2] << 16;
  // The first stored row is the lowest one of the 20, y = 19.
  EXPECT_EQ(c, screen::patternColour(0, 19));
  GlobalUnlock(dib);
  GlobalFree(dib);
}

}  // namespace
