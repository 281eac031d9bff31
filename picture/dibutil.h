// DIBUTIL: between Windows device bitmaps and packed device-independent bitmaps (a header, a
// colour table and the pixel rows in one block of global memory).
#pragma once
#include <windows.h>
#include <cstdint>

// Colour-table entries a packed DIB's header announces: the colours-used field of an info
// header when it is set, otherwise 2, 16 or 256 for 1, 4 or 8 bits per pixel, else 0.
uint32_t PackedDibColorCount(const void* header);
// Bytes of that colour table: four per entry after an info header, three after a core header.
uint32_t PackedDibColorTableSize(const void* header);
// The first byte of the pixel rows, after the header and the colour table.
const uint8_t* PackedDibPixels(const void* header);
// A device bitmap of the packed DIB in dib, drawn through palette when one is given; null when
// the block is not a whole packed DIB or the system cannot make the bitmap.
HBITMAP BitmapFromPackedDib(HGLOBAL dib, HPALETTE palette);

// The rest are tessaly's alone (dibutil_screen.cpp).

// A packed DIB (movable global memory) of the bitmap: 1, 4, 8 or 24 bits per pixel as the
// bitmap's own depth asks, with its colour table; null on failure.
HGLOBAL PackedDibFromBitmap(HBITMAP bitmap, HPALETTE palette);
// Entries of the device's palette: 2 to the power of its bits per pixel, the exponent taken
// modulo 32.
uint32_t DisplayColorCount(HDC dc);
// A new logical palette holding the system palette's entries, or null.
HPALETTE DisplayPaletteCopy();
// A device bitmap of the screen area, clipped to the display; null when nothing is left.
HBITMAP ScreenAreaBitmap(const RECT& area);
// A packed DIB of the screen area, clipped to the display; null when nothing is left.
HGLOBAL ScreenAreaDib(const RECT& area);
