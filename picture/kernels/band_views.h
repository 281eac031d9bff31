// Row bands of pixel views, for kernels whose rows are independent of each other.
#pragma once
#include "picture/kernels/bands.h"
#include "picture/kernels/pixels.h"

// Rows first ... end - 1 of v as a view of their own.
inline Pixels32 bandView(const Pixels32& v, int first, int end) {
  return Pixels32{v.row(first), v.stride, v.width, end - first};
}

// op(band, first, end) for every band of rows of a picture of width x height, on the
// runner's threads when the picture is large enough to be split, else here as one band.
template <class Op>
void inRowBands(const BandRunner* runner, int width, int height, Op op) {
  const int count = bandsFor(runner, int64_t{width} * height, height);
  if (count <= 1) {
    op(0, 0, height);
    return;
  }
  struct Context {
    Op* op;
    int height, count;
  } context{&op, height, count};
  runBands(runner, count, [](void* p, int band) {
    const Context* c = static_cast<const Context*>(p);
    int first, end;
    bandRows(0, c->height, band, c->count, &first, &end);
    (*c->op)(band, first, end);
  }, &context);
}
