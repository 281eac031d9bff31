// Band runners for the kernel tests: a band that relied on another's rows, or on running
// alone, shows as different bytes.
#pragma once
#include <thread>
#include <vector>

#include "picture/kernels/bands.h"

// Bands one after another, last band first.
inline void runBackwards(const BandRunner*, int count, void (*body)(void*, int), void* context) {
  for (int b = count - 1; b >= 0; --b) body(context, b);
}

// Every band on a thread of its own, all at once.
inline void runOnThreads(const BandRunner*, int count, void (*body)(void*, int), void* context) {
  std::vector<std::thread> threads;
  for (int b = 0; b < count; ++b) threads.emplace_back(body, context, b);
  for (auto& t : threads) t.join();
}
