// Composition: channels of three pictures into one, weighted and masked blends, tinting.
#pragma once
#include <cstdint>
#include "picture/kernels/pixels.h"

struct BandRunner;

// Every view of one call has the same width and height; dst gets fourth bytes 0. With a
// runner, large pictures are done in bands of rows on its threads: the same bytes.

// Blue from blue, green from green, red from red.
void combineChannels(const Pixels32& dst, const Pixels32& red, const Pixels32& green,
                     const Pixels32& blue);

// A blend weight: truncate(percent * 1024) as a 32-bit integer. Values outside the 32-bit
// range and NaN give INT32_MIN, the value the processor's own conversion gives.
int32_t blendWeight(double percent);
// Each channel (s * ws + d * wd) / 1024 in 32-bit integers (wrapping, division toward zero),
// above 255 made 255, below 0 kept as its low 8 bits.
uint8_t blendChannel(int s, int d, int32_t ws, int32_t wd);
void blendWeighted(const Pixels32& dst, const Pixels32& source, const Pixels32& dest, int32_t ws,
                   int32_t wd, const BandRunner* runner = nullptr);

// m = (mask blue + green + red) / 3; each channel (s * (255 - m) + d * m) / 255.
void blendWithMask(const Pixels32& dst, const Pixels32& source, const Pixels32& dest,
                   const Pixels32& mask, const BandRunner* runner = nullptr);

// u = G * grey[1] + R * grey[2] + B * grey[0] in double; each channel c becomes
// truncate(min(u * sepia[c], 255)). Index 0 blue, 1 green, 2 red.
struct TintWeights {
  double grey[3];
  double sepia[3];
};
TintWeights tintWeights(uint32_t greyBase, uint32_t sepiaBase);
void tint(const Pixels32& dst, const Pixels32& src, const TintWeights& w, const BandRunner* runner = nullptr);
