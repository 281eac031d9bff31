// Rotation by less than a quarter turn as three shears: the sizes, the skew of every row or
// column, and the skews themselves, which blend each pixel with its neighbour.
#pragma once
#include <cstdint>

#include "picture/kernels/pixels.h"

struct BandRunner;

// Angle in degrees brought into 0 <= angle < 360 the way repeated adding or subtracting of
// 360 does for angles of ordinary size, for any finite angle. False for NaN and infinities.
bool reduceAngle(double angle, double* reduced);

// The three steps of turning a W x H picture by theta degrees, 0 < theta < 90: first the rows
// of a W1 x H picture, then the columns of a W1 x H2 one, then the rows of the W3 x H2 result.
struct ShearPlan {
  double s, t, c;  // sine, tangent of half the angle, cosine
  int    w1, h2, w3;
};
// False when a size would not fit in 32 bits.
bool planShear(int W, int H, double theta, ShearPlan* plan);

// Where a row or column moves: by offset whole pixels, each pixel taking weight of the one
// before it.
struct Skew {
  int32_t offset;
  double  weight;
};
// The skews of the H rows of the first step, the W1 columns of the second and the H2 rows of
// the third, as the shears accumulate them.
void firstShear(Skew* rows, int H, const ShearPlan& plan);
void secondShear(Skew* columns, int W, const ShearPlan& plan);
void thirdShear(Skew* rows, int W, const ShearPlan& plan);

// Row y of src moved into row y of dst by rows[y] and blended; dst.height == src.height.
// Pixels the run does not reach hold background, all 32 bits of it; blended pixels carry 0
// in their fourth byte. With a runner, targets from kBandMinPixels on are skewed in bands of
// rows on its threads: the same bytes.
void skewRows(const Pixels32& dst, const Pixels32& src, const Skew* rows, uint32_t background,
              const BandRunner* runner = nullptr);
// The same for columns; dst.width == src.width. scratch holds 4 x dst.width words.
void skewColumns(const Pixels32& dst, const Pixels32& src, const Skew* columns,
                 uint32_t background, uint32_t* scratch);

// A 16-bit m with (v x m) >> 16 == truncate(weight x v) for every v of 0 ... 255, when one
// exists; it lets whole registers of channels be weighted at once.
bool exactMultiplier(double weight, uint16_t* m);
