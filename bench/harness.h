// Benchmarks run inside the Wine process: each operation's best time over several runs after a
// warm-up, printed beside two copies of the same bytes measured in the same run.
#pragma once
#include <windows.h>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace bench {

// Best of `runs` timings of op, in seconds, after one untimed warm-up run.
double bestOf(int runs, const std::function<void()>& op);

struct Case {
  std::string           group, name;
  size_t                bytes;  // what the operation reads, the size its baselines copy
  std::function<void()> setup, op, teardown;
  // Optional: the same work done another way, timed in the same run after setup; the row
  // then also gives the operation's time over it.
  std::string           baselineName;
  std::function<void()> baseline;
};

// Adds a case from a static initialiser: `static bench::Registrar r("picture", [](auto& add){...});`
using Adder = std::function<void(const Case&)>;
struct Registrar {
  Registrar(const char* group, void (*fill)(const Adder&));
};

// The two baselines over the same number of bytes.
double memcpyTime(size_t bytes);
double streamingCopyTime(size_t bytes);

constexpr int kPictureSide = 4096;  // picture benchmarks work on 4096 x 4096 32-bit pictures
constexpr int kRuns = 7;

}  // namespace bench
