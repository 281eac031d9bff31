// Colour mapping through a 3-D lookup table with tetrahedral interpolation.
#pragma once
#include <cstdint>

#include "picture/kernels/matrix.h"
#include "picture/kernels/pixels.h"

struct BandRunner;

// Grid positions per axis stored; only 0 ... 15 are read.
constexpr int kLutGrid = 18;
constexpr int kLutValues = kLutGrid * kLutGrid * kLutGrid * 3;

// Table(r, g, b, x) lives at ((r x 18 + g) x 18 + b) x 3 + x.
inline int lutIndex(int r, int g, int b, int x) { return ((r * kLutGrid + g) * kLutGrid + b) * 3 + x; }

// What one mapping precomputes: the grid positions read, one more along each axis repeating
// the last, so that the upper corner of the last position is itself; and for every
// combination of the three remainders the four weights and the offsets of the two middle
// corners. The caller provides it.
struct Lut3DWeights {
  alignas(16) double w[4][2];  // each weight twice, for red and green at once
  int32_t toA, toAB;           // from the lower corner to the first and second upper ones
  int32_t pad[2];
};
struct Lut3DScratch {
  Lut3DWeights at[17 * 17 * 17];
  alignas(16) double grid[17 * 17 * 17 * 3];
};

// For every pixel of r: red, green and blue interpolated from the table between the grid
// points 17 apart that enclose the colour (the tetrahedron chosen by the order of the three
// fractions), in double precision; below 0 gives 0, above 255 gives 255, others truncate;
// the fourth byte is 0. Nothing outside r is written. Returns false for pictures of
// different sizes. With a runner, rectangles from kBandMinPixels on are mapped in bands of
// rows on its threads: the same bytes.
bool mapPictureLut3D(const Pixels32& dst, const Pixels32& src, const double* table,
                     const MatrixRectangle& r, Lut3DScratch* scratch, const BandRunner* runner = nullptr);
