// The widths that reach every step of the vector loops, and the paths a kernel test runs on.
#pragma once
#include <gtest/gtest.h>

#include "picture/kernels/rows.h"

// Below, at and around the four- and eight-pixel steps, and with long tails after them.
const struct { int w, h; } kStepSizes[] = {{1, 1}, {3, 2}, {4, 4}, {5, 3}, {7, 2}, {8, 2}, {9, 3}, {15, 2}, {17, 9}, {23, 3}, {64, 3}};

// Runs the body once on the widest path the processor has and once held to SSE2.
template <class Body>
void onEveryPath(Body body) {
  for (bool sse2 : {false, true}) {
    limitKernelsToSse2(sse2);
    SCOPED_TRACE(sse2 ? "SSE2 path" : "widest path");
    body();
  }
  limitKernelsToSse2(false);
}
