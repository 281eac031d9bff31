// Packed DIB headers read field by field: the colour table's size, where the pixel rows start,
// and whether a block of memory holds all that its header describes.
#pragma once
#include <cstdint>

// Colour-table entries: the colours-used field of an info header (40 bytes or more) when it
// is set, otherwise 2, 16 or 256 for 1, 4 or 8 bits per pixel, else 0. The header must hold
// 12 bytes when it says it is a core header, 40 otherwise.
uint32_t dibColorCount(const uint8_t* header);
// Bytes of the colour table: four per entry after an info header, three after a core header.
uint32_t dibColorTableSize(const uint8_t* header);
// Bytes from the header to the first pixel row: the header, the colour table and, after an
// exact 40-byte header with bit-field compression, its three colour masks.
uint64_t dibPixelsOffset(const uint8_t* header);
// True when the size bytes at header hold a whole packed DIB: a core header or an info header
// of 40 bytes or more, a positive width, a height other than 0, an uncompressed depth of
// 1, 4, 8, 16, 24 or 32 bits (or a stated image size for coded rows), and every byte of its
// colour table and rows. Reads nothing past size.
bool dibHoldsImage(const uint8_t* header, uint64_t size);
