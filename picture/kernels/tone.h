// Tone adjustments: per-channel maps of red, green and blue, applied through lookup tables.
#pragma once
#include <cstdint>
#include "picture/kernels/pixels.h"

// One output value per input value, for each colour channel.
struct ToneTables {
  uint8_t blue[256], green[256], red[256];
};

// The channel maps, each for one input value c in 0..255. NaN arguments give 0.
uint8_t toneCustom(int c, double a, double b);            // c*a + b, clamped, truncated
uint8_t toneContrast(int c, double x);                    // around 127, clamped, truncated
uint8_t toneBrightnessAbsolute(int c, double x);          // truncate(c + x), clamped
uint8_t toneBrightnessLinear(int c, double x);            // range compression, low 8 bits

void fillCustomTable(uint8_t table[256], double a, double b);
void fillContrastTable(uint8_t table[256], double x);
void fillBrightnessAbsoluteTable(uint8_t table[256], double x);
void fillBrightnessLinearTable(uint8_t table[256], double x);

// The same tables as clamp((c * scale + offset) >> shift, 0, 255) in 32-bit integers,
// which the pixel pass can evaluate four pixels at a time. Index 0 blue, 1 green, 2 red.
struct ToneAffine {
  int32_t scale[3];  // fits 16 bits
  int32_t offset[3];
  int shift;
};

// True when such a form gives every entry of every table exactly; fills affine then.
bool fitToneAffine(const ToneTables& tables, ToneAffine* affine);

// dst = tables applied to src, fourth byte 0. Both views have the same size.
void applyTone(const Pixels32& dst, const Pixels32& src, const ToneTables& tables);

// Pictures from this many pixels on try the affine form first.
constexpr int64_t kToneAffineMinPixels = 65536;
