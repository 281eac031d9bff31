// The benchmark runner: baselines, timing and the table it prints.
#include "bench/harness.h"
#include <emmintrin.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include "host/refhost.h"

namespace bench {

namespace {
std::vector<std::pair<std::string, void (*)(const Adder&)>>& groups() {
  static std::vector<std::pair<std::string, void (*)(const Adder&)>> g;
  return g;
}

double now() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

struct Buffers {
  uint8_t* from = nullptr;
  uint8_t* to = nullptr;
  size_t   bytes = 0;
  void ensure(size_t n) {
    if (n <= bytes) return;
    _aligned_free(from);
    _aligned_free(to);
    from = static_cast<uint8_t*>(_aligned_malloc(n, 64));
    to = static_cast<uint8_t*>(_aligned_malloc(n, 64));
    memset(from, 0x5A, n);
    memset(to, 0, n);
    bytes = n;
  }
};
Buffers gBuffers;

// A copy that does not go through the cache on the way out, so the ratio keeps its meaning
// whichever strategy the C library's memcpy takes.
void streamingCopy(uint8_t* to, const uint8_t* from, size_t n) {
  size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(from + i));
    __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(from + i + 16));
    __m128i c = _mm_load_si128(reinterpret_cast<const __m128i*>(from + i + 32));
    __m128i d = _mm_load_si128(reinterpret_cast<const __m128i*>(from + i + 48));
    _mm_stream_si128(reinterpret_cast<__m128i*>(to + i), a);
    _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + 16), b);
    _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + 32), c);
    _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + 48), d);
  }
  _mm_sfence();
  memcpy(to + i, from + i, n - i);
}
}  // namespace

Registrar::Registrar(const char* group, void (*fill)(const Adder&)) { groups().push_back({group, fill}); }

double bestOf(int runs, const std::function<void()>& op) {
  op();
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    double t0 = now();
    op();
    best = std::min(best, now() - t0);
  }
  return best;
}

double memcpyTime(size_t bytes) {
  gBuffers.ensure(bytes);
  return bestOf(kRuns, [&] { memcpy(gBuffers.to, gBuffers.from, bytes); });
}

double streamingCopyTime(size_t bytes) {
  gBuffers.ensure(bytes);
  return bestOf(kRuns, [&] { streamingCopy(gBuffers.to, gBuffers.from, bytes); });
}

}  // namespace bench

int main(int argc, char** argv) {
  using namespace bench;
  const char* only = argc > 1 ? argv[1] : nullptr;  // a group name, or a part of a case name
  std::vector<Case> cases;
  for (auto& g : groups()) g.second([&](const Case& c) {
      Case k = c;
      k.group = g.first;
      cases.push_back(k);
    });
  std::map<size_t, std::pair<double, double>> baselines;
  printf("%-12s %-44s %10s %10s %10s\n", "group", "operation", "ms", "/memcpy", "/stream");
  for (Case& c : cases) {
    if (only && c.group != only && c.name.find(only) == std::string::npos) continue;
    // A case that reads no bytes (a folder walk) has only a baseline of its own.
    bool copies = c.bytes > 0;
    if (copies && !baselines.count(c.bytes)) baselines[c.bytes] = {memcpyTime(c.bytes), streamingCopyTime(c.bytes)};
    if (c.setup) c.setup();
    double own = c.baseline ? bestOf(kRuns, c.baseline) : 0;
    double t = bestOf(kRuns, c.op);
    // Timed before and after the operation, the better time kept: drift cannot favour it.
    if (c.baseline) own = std::min(own, bestOf(kRuns, c.baseline));
    if (c.teardown) c.teardown();
    refhost::host().reset();
    if (copies) {
      auto base = baselines[c.bytes];
      printf("%-12s %-44s %10.2f %10.2f %10.2f\n", c.group.c_str(), c.name.c_str(), t * 1e3, t / base.first,
             t / base.second);
    } else {
      printf("%-12s %-44s %10.2f %10s %10s\n", c.group.c_str(), c.name.c_str(), t * 1e3, "-", "-");
    }
    if (c.baseline)
      printf("%-12s   over %-39s %10.2f %10.2f\n", "", c.baselineName.c_str(), own * 1e3, t / own);
    fflush(stdout);
  }
  for (auto& b : baselines)
    printf("baselines over %zu MiB: memcpy %.2f ms, streaming copy %.2f ms\n", b.first >> 20, b.second.first * 1e3,
           b.second.second * 1e3);
  return 0;
}
