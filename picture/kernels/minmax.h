// The largest and smallest red, green, blue and channel sum of a picture, and where each
// first occurs.
#pragma once
#include <cstdint>
#include "picture/kernels/pixels.h"

enum MinMaxQuantity { kMinMaxRed, kMinMaxGreen, kMinMaxBlue, kMinMaxSum, kMinMaxQuantities };

struct Extreme {
  int32_t x, y, value;
};
struct MinMaxResult {
  Extreme max[kMinMaxQuantities], min[kMinMaxQuantities];
};

// What a search reports before it has seen a pixel: maxima 0, minima 255 (765 for the sum),
// positions -1.
MinMaxResult minMaxStart();

// As a scan from the top row down and left to right that replaces an extreme only by a value
// strictly beyond it, starting from minMaxStart(): the first pixel in that order holding each
// extreme, and position -1 where no pixel got past the starting value.
MinMaxResult findMinMax(const Pixels32& src);
