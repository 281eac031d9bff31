// Colour mapping through a 3-D lookup table with tetrahedral interpolation.
#pragma once
#include <cstdint>

#include "picture/kernels/matrix.h"
#include "picture/kernels/pixels.h"

// Grid positions per axis stored; only 0 ... 15 are read.
constexpr int kLutGrid = 18;
constexpr int kLutValues = kLutGrid * kLutGrid * kLutGrid * 3;

// Table(r, g, b, x) lives at ((r x 18 + g) x 18 + b) x 3 + x.
inline int lutIndex(int r, int g, int b, int x) { return ((r * kLutGrid + g) * kLutGrid + b) * 3 + x; }

// For every pixel of r: red, green and blue interpolated from the table between the grid
// points 17 apart that enclose the colour (the tetrahedron chosen by the order of the three
// fractions), in double precision; below 0 gives 0, above 255 gives 255, others truncate;
// the fourth byte is 0. Nothing outside r is written. Returns false for pictures of
// different sizes.
bool mapPictureLut3D(const Pixels32& dst, const Pixels32& src, const double* table,
                     const MatrixRectangle& r);
