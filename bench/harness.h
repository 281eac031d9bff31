// Benchmarks run inside the Wine process: each operation timed between copies of the same
// bytes, so every ratio divides by baselines measured around that very case.
#pragma once
#include <windows.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "picture/kernels/bands.h"

namespace bench {

struct Case {
  std::string           group, name;
  size_t                bytes;  // what the operation reads, the size its baselines copy
  std::function<void()> setup, op, teardown;
  // Optional: the same work done another way, timed in the same rounds as the operation;
  // the row then also gives the operation's time over it.
  std::string           baselineName;
  std::function<void()> baseline;
};

// Adds a case from a static initialiser: `static bench::Registrar r("picture", [](auto& add){...});`
using Adder = std::function<void(const Case&)>;
struct Registrar {
  Registrar(const char* group, void (*fill)(const Adder&));
};

// Timings of `runs` calls of op, in seconds, after one untimed warm-up call.
std::vector<double> timesOf(int runs, const std::function<void()>& op);
double median(std::vector<double> v);

// Threads for kernel cases that run in bands, one per processor the process may use, made
// and joined inside each run as the plug-ins do.
const BandRunner* workers();
// Limits the process to one processor, or gives it back all it had: the plug-ins then run
// their banded members on one thread. For a case's setup and teardown.
void useOneProcessor(bool one);
// The case again with the process on one processor around it, named ", one thread": the
// plug-in then runs its banded members on one thread.
Case oneThread(Case c);

// Fills bytes (a multiple of 4) with the words of a generator seeded with seed, the same
// pixels on every run.
void randomPixels(uint8_t* data, size_t bytes, uint32_t seed);

constexpr int kPictureSide = 4096;  // picture benchmarks work on 4096 x 4096 32-bit pictures
constexpr int kRuns = 7;            // timed rounds per case

}  // namespace bench
