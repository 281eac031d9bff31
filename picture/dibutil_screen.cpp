// Packed DIBs made from device bitmaps, the display's palette, and bitmaps of screen areas.
#include <cstring>
#include "frame/owners.h"
#include "picture/dibutil.h"

namespace {
// A logical palette holds at most this many entries; a display of more bits has none.
constexpr uint32_t kLargestPalette = 256;
// The largest DIB made from a bitmap; a bigger one could not be allocated in one block anyway.
constexpr uint64_t kLargestDib = 1ull << 30;
}  // namespace

HGLOBAL PackedDibFromBitmap(HBITMAP bitmap, HPALETTE palette) {
  BITMAP bm = {};
  if (!bitmap || GetObjectA(bitmap, sizeof bm, &bm) != sizeof bm) return nullptr;
  if (!palette) palette = static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));

  int b = bm.bmPlanes * bm.bmBitsPixel;
  BITMAPINFOHEADER header = {};
  header.biSize = sizeof header;
  header.biWidth = bm.bmWidth;
  header.biHeight = bm.bmHeight;
  header.biPlanes = 1;
  header.biBitCount = static_cast<WORD>(b <= 1 ? 1 : b <= 4 ? 4 : b <= 8 ? 8 : 24);
  header.biCompression = BI_RGB;

  HDC dc = GetDC(nullptr);
  if (!dc) return nullptr;
  HPALETTE old = SelectPalette(dc, palette, FALSE);
  RealizePalette(dc);

  HGLOBAL result = nullptr;
  const SIZE_T tableEnd = sizeof header + PackedDibColorTableSize(&header);
  Global block(GHND, tableEnd);
  if (block) {
    bool described = false;
    if (GlobalLocked m{block.get()}) {
      std::memcpy(m.get(), &header, sizeof header);
      // Without a pixel buffer the system fills in the image size and the colour table.
      described = GetDIBits(dc, bitmap, 0, static_cast<UINT>(header.biHeight), nullptr, m.get<BITMAPINFO>(),
                            DIB_RGB_COLORS) != 0;
      std::memcpy(&header, m.get(), sizeof header);
    }
    // What the system answered must still fit the table just allocated and make a DIB
    // of bounded size.
    uint64_t imageSize = header.biSizeImage;
    if (imageSize == 0)
      imageSize = (static_cast<uint64_t>(header.biBitCount) * static_cast<uint32_t>(header.biWidth) + 31) / 32 * 4 *
                  static_cast<uint32_t>(header.biHeight);
    bool fits = described && header.biSize == sizeof header && header.biCompression == BI_RGB &&
                sizeof header + PackedDibColorTableSize(&header) == tableEnd && tableEnd + imageSize <= kLargestDib;
    if (fits) {
      header.biSizeImage = static_cast<DWORD>(imageSize);
      HGLOBAL grown = GlobalReAlloc(block.get(), static_cast<SIZE_T>(tableEnd + imageSize), GMEM_MOVEABLE | GMEM_ZEROINIT);
      if (grown) {
        block.release();
        block.reset(grown);
        bool filled = false;
        if (GlobalLocked m{block.get()}) {
          std::memcpy(m.get(), &header, sizeof header);
          filled = GetDIBits(dc, bitmap, 0, static_cast<UINT>(header.biHeight), m.get<uint8_t>() + tableEnd,
                             m.get<BITMAPINFO>(), DIB_RGB_COLORS) != 0;
        }
        if (filled) result = block.release();
      }
    }
  }

  SelectPalette(dc, old, TRUE);
  RealizePalette(dc);
  ReleaseDC(nullptr, dc);
  return result;
}

uint32_t DisplayColorCount(HDC dc) {
  int bits = GetDeviceCaps(dc, PLANES) * GetDeviceCaps(dc, BITSPIXEL);
  return 1u << (static_cast<uint32_t>(bits) % 32);
}

HPALETTE DisplayPaletteCopy() {
  HDC dc = GetDC(nullptr);
  if (!dc) return nullptr;
  auto released = scopeExit([dc] { ReleaseDC(nullptr, dc); });
  // The count goes into a 16-bit field; beyond a palette's size it would wrap.
  uint32_t n = DisplayColorCount(dc);
  if (n > kLargestPalette) n = kLargestPalette;
  Global block(GHND, 8 + 4 * n);
  if (!block) return nullptr;
  GlobalLocked m{block.get()};
  if (!m) return nullptr;
  LOGPALETTE* lp = m.get<LOGPALETTE>();
  lp->palVersion = 0x300;
  lp->palNumEntries = static_cast<WORD>(n);
  GetSystemPaletteEntries(dc, 0, n, lp->palPalEntry);
  return CreatePalette(lp);
}

HBITMAP ScreenAreaBitmap(const RECT& area) {
  if (IsRectEmpty(&area)) return nullptr;
  MemoryDc display(CreateDCA("DISPLAY", nullptr, nullptr, nullptr));
  if (!display) return nullptr;
  MemoryDc memory(CreateCompatibleDC(display.get()));
  if (!memory) return nullptr;

  RECT r = area;
  if (r.left < 0) r.left = 0;
  if (r.top < 0) r.top = 0;
  int width = GetDeviceCaps(display.get(), HORZRES), height = GetDeviceCaps(display.get(), VERTRES);
  if (r.right > width) r.right = width;
  if (r.bottom > height) r.bottom = height;
  // Wholly off the display nothing is left; a bitmap of no size would be a 1 x 1 one.
  if (r.right <= r.left || r.bottom <= r.top) return nullptr;
  int w = r.right - r.left, h = r.bottom - r.top;

  HBITMAP bitmap = CreateCompatibleBitmap(display.get(), w, h);
  if (!bitmap) return nullptr;
  HGDIOBJ old = SelectObject(memory.get(), bitmap);
  if (!old) {
    DeleteObject(bitmap);
    return nullptr;
  }
  BOOL copied = BitBlt(memory.get(), 0, 0, w, h, display.get(), r.left, r.top, SRCCOPY);
  SelectObject(memory.get(), old);
  if (!copied) {
    DeleteObject(bitmap);
    return nullptr;
  }
  return bitmap;
}

HGLOBAL ScreenAreaDib(const RECT& area) {
  GdiObject bitmap(ScreenAreaBitmap(area));
  if (!bitmap) return nullptr;
  GdiObject palette(DisplayPaletteCopy());
  return PackedDibFromBitmap(static_cast<HBITMAP>(bitmap.get()), static_cast<HPALETTE>(palette.get()));
}
