// Walking a picture's rows in ascending address order, whichever way its rows run.
#pragma once
#include "picture/kernels/pixels.h"

// The row visited i-th: the bottom row first when the rows run upwards in memory, so the
// hardware prefetcher sees a forward walk.
inline int ascendingRow(const Pixels32& v, int i) { return v.stride < 0 ? v.height - 1 - i : i; }
