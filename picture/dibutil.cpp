// Reading packed DIB headers, and device bitmaps made from packed DIBs.
#include "picture/dibutil.h"
#include "picture/kernels/dib_header.h"

// Finds the parts of a packed DIB from its header, and builds a device bitmap from one while its
// memory block is locked.
uint32_t PackedDibColorCount(const void* header) { return dibColorCount(static_cast<const uint8_t*>(header)); }

uint32_t PackedDibColorTableSize(const void* header) {
  return dibColorTableSize(static_cast<const uint8_t*>(header));
}

const uint8_t* PackedDibPixels(const void* header) {
  return static_cast<const uint8_t*>(header) + dibPixelsOffset(static_cast<const uint8_t*>(header));
}

HBITMAP BitmapFromPackedDib(HGLOBAL dib, HPALETTE palette) {
  if (!dib) return nullptr;
  const void* header = GlobalLock(dib);
  if (!header) return nullptr;
  HBITMAP bitmap = nullptr;
  // The header is checked against the block's size first, because the pixel address is computed
  // from it and CreateDIBitmap reads from there.
  if (dibHoldsImage(static_cast<const uint8_t*>(header), GlobalSize(dib))) {
    if (HDC dc = GetDC(nullptr)) {
      HPALETTE old = palette ? SelectPalette(dc, palette, FALSE) : nullptr;
      RealizePalette(dc);
      bitmap = CreateDIBitmap(dc, static_cast<const BITMAPINFOHEADER*>(header), CBM_INIT, PackedDibPixels(header),
                              static_cast<const BITMAPINFO*>(header), DIB_RGB_COLORS);
      // The earlier palette goes back before the screen's device context is released.
      if (old) SelectPalette(dc, old, FALSE);
      ReleaseDC(nullptr, dc);
    }
  }
  GlobalUnlock(dib);
  return bitmap;
}
