// Colour statistics and channel export: counting colours, per-channel histograms, lookup
// tables, and the pixels copied out as packed RGB, ARGB or single channels.
#pragma once
#include <cstddef>
#include <cstdint>
#include "picture/kernels/pixels.h"
#include "picture/kernels/tone.h"

struct BandRunner;

// Pixels whose blue, green and red equal col's (0x00RRGGBB); a col with any of its top
// 8 bits set matches nothing.
uint32_t countColor(const Pixels32& src, uint32_t col);

// Scratch for countColors: four partial counts per channel, so that neighbouring pixels of
// one value do not wait on each other's stores.
struct ChannelHistograms {
  uint32_t part[3][4][256];  // channel 0 blue, 1 green, 2 red
};
// counts[c][v] = the number of pixels whose channel c (0 blue, 1 green, 2 red) is v. With a
// runner, large pictures are counted in bands of rows on its threads, each band with scratch
// of its own on its own stack, and the bands' counts added up at the end.
void countColors(const Pixels32& src, ChannelHistograms* scratch, uint32_t counts[3][256],
                 const BandRunner* runner = nullptr);

// dst = each channel of src through its table, fourth bytes 0 (the tone pass), in bands of
// rows on the runner's threads when there is one and the picture is large.
void transformColors(const Pixels32& dst, const Pixels32& src, const ToneTables& tables,
                     const BandRunner* runner);

// Export layouts: pixel k = y * width + x (rows from the top) lands at out + step * k.
// RGB: red, green, blue; step 3. exportRGBBase is the form for processors without SSSE3,
// which exportRGB falls back on.
void exportRGB(uint8_t* out, const Pixels32& src);
void exportRGBBase(uint8_t* out, const Pixels32& src);
// ARGB, step 4. Little-endian: blue, green, red, alpha; big-endian: alpha, red, green, blue.
// An alpha outside 0..255 leaves the alpha byte as it was.
void exportARGB(uint8_t* out, const Pixels32& src, bool littleEndian, int32_t alpha);
// One channel (0 blue, 1 green, 2 red), step bytes apart; step may be 0 or negative, and
// with step 0 the byte ends as the last pixel's value.
void exportChannel(uint8_t* out, const Pixels32& src, int channel, ptrdiff_t step);
