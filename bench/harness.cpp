// The benchmark runner: each case timed in rounds between copies of its own bytes, and the
// table it prints (or, with --tsv, the lines tools/bench gathers over several processes).
#include "bench/harness.h"
#include <emmintrin.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include "host/refhost.h"

namespace bench {

namespace {
// A static inside a function, because Registrar objects in other files call this during static
// initialisation, whose order between files is not fixed. A plain global might not be constructed
// yet.
std::vector<std::pair<std::string, void (*)(const Adder&)>>& groups() {
  static std::vector<std::pair<std::string, void (*)(const Adder&)>> g;
  return g;
}

// Seconds from the performance counter. The frequency is fixed while the system runs, so it is
// read once; at 10,000,000 ticks a second, 25,000 ticks are 2.5 ms.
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

double timeOnce(const std::function<void()>& op) {
  double t0 = now();
  op();
  return now() - t0;
}

struct Buffers {
  uint8_t* from = nullptr;
  uint8_t* to = nullptr;
  size_t   bytes = 0;
  void ensure(size_t n) {
    // The buffers only grow; a smaller case uses the front part of larger ones.
    if (n <= bytes) return;
    _aligned_free(from);
    _aligned_free(to);
    from = static_cast<uint8_t*>(_aligned_malloc(n, 64));
    to = static_cast<uint8_t*>(_aligned_malloc(n, 64));
    // Writing both buffers brings their pages into memory now, not during a timed copy.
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
  // Streaming stores are weakly ordered; the fence completes them before any later store, and
  // within the timed span.
  _mm_sfence();
  // Copies the tail of fewer than 64 bytes: for n = 100, 64 are streamed and 36 copied here.
  memcpy(to + i, from + i, n - i);
}

// Every copy timing of the run, per size, for the spread printed at the end.
std::map<size_t, std::vector<double>> gMemcpyTimes, gStreamTimes;

}  // namespace

namespace {
struct Job {
  void (*body)(void*, int);
  void* context;
  int band;
};
DWORD WINAPI workerMain(void* p) {
  const Job* j = static_cast<const Job*>(p);
  j->body(j->context, j->band);
  return 0;
}
// Runs band 0 on the calling thread and each other band on a thread of its own, then waits for
// them. The wait is essential, as the threads read jobs from this stack frame. count must not
// exceed kMaxBands, the size of the arrays; workers() caps its number accordingly.
void runOnThreads(const BandRunner*, int count, void (*body)(void*, int), void* context) {
  Job jobs[kMaxBands];
  HANDLE threads[kMaxBands] = {};
  for (int b = 1; b < count && b < kMaxBands; ++b) {
    jobs[b] = Job{body, context, b};
    threads[b] = CreateThread(nullptr, 256 << 10, workerMain, &jobs[b], STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    // If no thread can be made, the band runs right here, so no part of the picture is left out.
    // The null handle makes the loop below skip it.
    if (!threads[b]) body(context, b);
  }
  body(context, 0);
  for (int b = 1; b < count && b < kMaxBands; ++b)
    if (threads[b]) {
      WaitForSingleObject(threads[b], INFINITE);
      CloseHandle(threads[b]);
    }
}
// The affinity mask from before the first narrowing; 0 until then.
DWORD_PTR gAllProcessors = 0;
}  // namespace

const BandRunner* workers() {
  static BandRunner runner = [] {
    DWORD_PTR process = 0, system = 0;
    GetProcessAffinityMask(GetCurrentProcess(), &process, &system);
    int n = 0;
    // m &= m - 1 clears the lowest set bit, so the loop counts processors: a mask of binary 1011
    // gives 3. The count is taken on the first call and kept from then on.
    for (DWORD_PTR m = process; m; m &= m - 1) ++n;
    return BandRunner{runOnThreads, n < kMaxBands ? n : kMaxBands};
  }();
  return &runner;
}

void useOneProcessor(bool one) {
  DWORD_PTR process = 0, system = 0;
  GetProcessAffinityMask(GetCurrentProcess(), &process, &system);
  if (one) {
    // Saved only once, so a second call with true can't replace the full mask with the narrowed
    // one.
    if (!gAllProcessors) gAllProcessors = process;
    // x & (~x + 1) keeps the lowest set bit: binary 1100 becomes 0100.
    SetProcessAffinityMask(GetCurrentProcess(), gAllProcessors & (~gAllProcessors + 1));
  } else if (gAllProcessors) {
    SetProcessAffinityMask(GetCurrentProcess(), gAllProcessors);
  }
}

Case oneThread(Case c) {
  c.name += ", one thread";
  // Copies of the old functions, since the new ones call them. Both must be set, as they are
  // called without a check.
  auto setup = c.setup, teardown = c.teardown;
  c.setup = [setup] {
    // Narrowed before the setup and given back after the teardown, so everything the plug-in does
    // for this case, loading included, sees one processor. The copies timed in measure run under
    // the same limit.
    useOneProcessor(true);
    setup();
  };
  c.teardown = [teardown] {
    teardown();
    useOneProcessor(false);
  };
  return c;
}

void randomPixels(uint8_t* data, size_t bytes, uint32_t seed) {
  std::mt19937 rng(seed);
  // Steps a whole word at a time, so a length that isn't a multiple of 4 would be written past its
  // end.
  for (size_t i = 0; i < bytes; i += 4) {
    const uint32_t v = rng();
    memcpy(data + i, &v, 4);
  }
}

Registrar::Registrar(const char* group, void (*fill)(const Adder&)) { groups().push_back({group, fill}); }

std::vector<double> timesOf(int runs, const std::function<void()>& op) {
  op();
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) t.push_back(timeOnce(op));
  return t;
}

// Takes a copy because it sorts. An even count gives the mean of the middle two: 1, 2, 4, 9 gives
// 3. The seven timings of an operation give the fourth.
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

namespace {

// All in seconds. copy and stream hold one entry more than op, or none when the case has no bytes.
struct Timings {
  std::vector<double> op, own, copy, stream;
};

// Rounds of: memcpy, streaming copy, the case's own baseline, the operation; and one more
// pair of copies after the last round, so every timing of the operation has copies on both
// sides. A drift in the machine's load moves the baselines with the operation.
Timings measure(const Case& c) {
  Timings t;
  const bool copies = c.bytes > 0;
  auto copy = [&] { memcpy(gBuffers.to, gBuffers.from, c.bytes); };
  auto stream = [&] { streamingCopy(gBuffers.to, gBuffers.from, c.bytes); };
  if (copies) {
    gBuffers.ensure(c.bytes);
    // One untimed round of everything first, so cold caches and first-use work stay out of the
    // figures.
    copy();
    stream();
  }
  if (c.baseline) c.baseline();
  c.op();
  // Runs kRuns + 1 times and leaves halfway through the last pass: 8 pairs of copies around 7
  // operations.
  for (int r = 0; r <= kRuns; ++r) {
    if (copies) {
      t.copy.push_back(timeOnce(copy));
      t.stream.push_back(timeOnce(stream));
    }
    if (r == kRuns) break;
    if (c.baseline) t.own.push_back(timeOnce(c.baseline));
    t.op.push_back(timeOnce(c.op));
  }
  if (copies) {
    // Keyed by size, so cases of equal size add to one list and the spread covers the whole run.
    auto& m = gMemcpyTimes[c.bytes];
    m.insert(m.end(), t.copy.begin(), t.copy.end());
    auto& s = gStreamTimes[c.bytes];
    s.insert(s.end(), t.stream.begin(), t.stream.end());
  }
  return t;
}

// Each list has at least the eight timings of one case, so front and back are valid.
void printSpread(bool tsv, const char* kind, const std::map<size_t, std::vector<double>>& all) {
  for (auto& b : all) {
    std::vector<double> v = b.second;
    std::sort(v.begin(), v.end());
    const double lo = v.front(), mid = median(v), hi = v.back();
    if (tsv)
      printf("spread\t%zu\t%s\t%.4f\t%.4f\t%.4f\t%zu\n", b.first, kind, lo * 1e3, mid * 1e3, hi * 1e3, v.size());
    else
      printf("%-14s over %6.2f MiB: min %7.2f  median %7.2f  max %7.2f ms over %zu copies (max / min %.2f)\n",
             kind, b.first / 1048576.0, lo * 1e3, mid * 1e3, hi * 1e3, v.size(), hi / lo);
  }
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  using namespace bench;
  bool tsv = false;
  const char* only = nullptr;  // a group name, or a part of a case name
  for (int i = 1; i < argc; ++i) {
    // The last argument other than --tsv wins.
    if (strcmp(argv[i], "--tsv") == 0) tsv = true;
    else only = argv[i];
  }
  std::vector<Case> cases;
  // The group functions run here, after static initialisation, and every case is built before the
  // first one runs. The group name is filled in on a copy.
  for (auto& g : groups()) g.second([&](const Case& c) {
      Case k = c;
      k.group = g.first;
      cases.push_back(k);
    });
  if (!tsv)
    printf("%-12s %-44s %9s %9s %9s %8s %8s\n", "group", "operation", "ms", "min ms", "memcpy", "/memcpy",
           "/stream");
  for (Case& c : cases) {
    // Skips a case unless the word equals its group exactly or occurs somewhere in its name:
    // "folders" picks a group, "tint" the cases with that in their name.
    if (only && c.group != only && c.name.find(only) == std::string::npos) continue;
    // Setup and teardown sit outside measure, so their time is not counted; the host is reset only
    // after the teardown has released its objects.
    if (c.setup) c.setup();
    const Timings t = measure(c);
    if (c.teardown) c.teardown();
    refhost::host().reset();
    const double ms = median(t.op) * 1e3, least = *std::min_element(t.op.begin(), t.op.end()) * 1e3;
    // A case that reads no bytes (a folder walk) has only a baseline of its own.
    const bool copies = c.bytes > 0;
    const double copy = copies ? median(t.copy) * 1e3 : 0, stream = copies ? median(t.stream) * 1e3 : 0;
    if (tsv) {
      printf("row\t%s\t%s\t%.4f\t%.4f\t%.4f\t%.4f\t%.4f\n", c.group.c_str(), c.name.c_str(), ms, least, copy,
             copies ? ms / copy : 0.0, copies ? ms / stream : 0.0);
    } else if (copies) {
      printf("%-12s %-44s %9.2f %9.2f %9.2f %8.2f %8.2f\n", c.group.c_str(), c.name.c_str(), ms, least, copy,
             ms / copy, ms / stream);
    } else {
      printf("%-12s %-44s %9.2f %9.2f %9s %8s %8s\n", c.group.c_str(), c.name.c_str(), ms, least, "-", "-", "-");
    }
    if (c.baseline) {
      const double own = median(t.own) * 1e3;
      if (tsv)
        printf("base\t%s\t%s\t%s\t%.4f\t%.4f\n", c.group.c_str(), c.name.c_str(), c.baselineName.c_str(), own,
               ms / own);
      else
        printf("%-12s   over %-39s %9.2f %9s %9s %8.2f\n", "", c.baselineName.c_str(), own, "", "", ms / own);
    }
    // Flushed after each case, so finished rows show at once and survive if a later case ends the
    // process, even when the output is a pipe.
    fflush(stdout);
  }
  if (!tsv) printf("\nms: median of %d rounds; /memcpy, /stream: that median over the median copy of the "
                   "same bytes timed between those rounds.\n", kRuns);
  printSpread(tsv, "memcpy", gMemcpyTimes);
  printSpread(tsv, "streaming copy", gStreamTimes);
  return 0;
}
