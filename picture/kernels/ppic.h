// The picture binary string: a 40-byte big-endian "PPIC" header, then 24-bit RGB rows
// from the top row down.
#pragma once
#include <cstddef>
#include <cstdint>
#include "picture/kernels/pixels.h"

constexpr size_t kPpicHeaderSize = 40;

// Bytes of the string for a width x height picture, or 0 when a side is negative or the
// string would not fit a host string (whose length is a signed 32-bit count).
size_t ppicStringSize(int width, int height);

// Writes the header and the pixels of src into out, which holds ppicStringSize() bytes.
void ppicWrite(uint8_t* out, const Pixels32& src);

struct PpicLayout {
  int width, height;
  size_t dataOffset;  // the first pixel byte, counted from the start of the string
};

// Checks a string of length bytes. True when it is a picture whose pixels all lie inside
// the string and whose 32-bit copy fits a 32-bit address space; fills layout then.
bool ppicParse(const uint8_t* data, size_t length, PpicLayout* layout);

// Fills dst (layout's size) from the 3 x width x height bytes at pixels; fourth byte 0.
void ppicRead(const Pixels32& dst, const uint8_t* pixels);
