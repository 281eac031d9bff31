// Bands of rows that a kernel computes independently of each other, possibly on several
// threads at once.
#pragma once
#include <cstdint>

struct BandRunner {
  // Calls body(context, band) once for every band 0 ... count - 1 and returns when all the
  // calls have returned; they may run on other threads, at the same time, in any order.
  void (*run)(const BandRunner* self, int count, void (*body)(void* context, int band), void* context);
  int threads;  // bands worth running at once
};

// Pictures from this many pixels on are split into bands; smaller ones are not worth a thread.
constexpr int64_t kBandMinPixels = int64_t{1} << 20;
constexpr int kMaxBands = 16;

// How many bands a picture of that many pixels and rows gets: one without a runner, with
// one thread or below kBandMinPixels, else one per thread and at least 64 rows each.
inline int bandsFor(const BandRunner* runner, int64_t pixels, int rows) {
  if (!runner || runner->threads <= 1 || pixels < kBandMinPixels) return 1;
  int bands = runner->threads < kMaxBands ? runner->threads : kMaxBands;
  if (bands > rows / 64) bands = rows / 64;
  return bands < 1 ? 1 : bands;
}

// Rows *first ... *end - 1 of band b of count over rows r0 ... r1 - 1.
inline void bandRows(int r0, int r1, int b, int count, int* first, int* end) {
  const int64_t n = int64_t{r1} - r0;
  *first = r0 + static_cast<int>(n * b / count);
  *end = r0 + static_cast<int>(n * (b + 1) / count);
}

// Every band of count: on the runner when there is more than one, else here.
inline void runBands(const BandRunner* runner, int count, void (*body)(void*, int), void* context) {
  if (count > 1 && runner) runner->run(runner, count, body, context);
  else
    for (int b = 0; b < count; ++b) body(context, b);
}
