// 5 x 5 matrix filters: the spatial filter and the colour matrix.
#pragma once
#include <cstdint>

#include "picture/kernels/bands.h"
#include "picture/kernels/pixels.h"

// Channel bits of the spatial filter.
constexpr unsigned kMatrixRed = 1, kMatrixGreen = 2, kMatrixBlue = 4;

// Columns left ... right - 1 and rows top ... bottom - 1, always within the picture.
struct MatrixRectangle {
  int left, top, right, bottom;
};

// The filtered rectangle of a width x height picture: the right limit is maxX when
// minX < maxX < width, else width (the same for rows), worked out from the values as given;
// the rectangle is then clipped to the picture, so it never reaches outside it.
MatrixRectangle matrixRectangle(int minX, int minY, int maxX, int maxY, int width, int height);

// Scratch of the spatial filter: rows of partial sums for a strip of columns.
constexpr int kSpatialStrip = 512;
struct SpatialScratch {
  alignas(16) int16_t ring[5][kSpatialStrip * 4];
};

// Spatial filter over the pixels whose whole 5 x 5 neighbourhood lies in r:
// sum of weights[y * 5 + x] x source(x - 2, y - 2), weights of 255 or more left
// out, plus displacement; clamped to 0 ... 255 when scale is exactly 1.0, else
// multiplied by scale in double precision, truncated toward zero and clamped.
// Channels whose bit is clear and the fourth byte are written 0; pixels outside
// the processed area are not written. Returns false for pictures of different sizes.
// With a runner, pictures from kBandMinPixels on are filtered in bands of rows on it, the
// same bytes as one band; scratch serves the first band, the others keep theirs on their
// own stacks.
bool filterSpatial(const Pixels32& dst, const Pixels32& src, const int32_t weights[25],
                   int32_t displacement, double scale, unsigned channels,
                   const MatrixRectangle& r, SpatialScratch* scratch,
                   const BandRunner* runner = nullptr);

// Products of every channel value with the coefficients, built by the colour matrix.
struct ColourTables {
  alignas(16) double entry[3][256][4];
  alignas(16) int32_t below[3][256][4];  // floor(entry x 2^16), for the fixed-point pass
};

// Colour matrix over every pixel of r, m[y * 5 + x] as Matrix(x, y): inputs red,
// green, blue in columns 0 ... 2 with offsets in column 3, outputs in rows 0 ... 2
// with offsets in row 3, all in double precision; below 0 gives 0, above 255 gives
// 255, others are truncated; the fourth byte is written 0. tables is scratch. With a
// runner, large pictures are done in bands of rows on it, as the spatial filter.
bool applyColourMatrix(const Pixels32& dst, const Pixels32& src, const double m[25],
                       const MatrixRectangle& r, ColourTables* tables,
                       const BandRunner* runner = nullptr);
