// Processor features for the kernels' run-time choice of instruction set.
#include <cpuid.h>

#include "picture/kernels/rows.h"

namespace {

struct Features {
  bool ssse3 = false, avx2 = false;
  Features() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return;
    ssse3 = (c & bit_SSSE3) != 0;
    const bool osSavesAvx = (c & bit_OSXSAVE) && (c & bit_AVX) && (xcr0() & 6) == 6;
    if (osSavesAvx && __get_cpuid_max(0, nullptr) >= 7) {
      __cpuid_count(7, 0, a, b, c, d);
      avx2 = (b & bit_AVX2) != 0;
    }
  }
  static unsigned xcr0() {
    unsigned lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return lo;
  }
};

// Read once as the library loads, before any member or worker can ask: a guarded local static
// would pull the runtime's thread library, and with it imports older systems lack.
const Features gFeatures;
const Features& features() { return gFeatures; }

bool gSse2Only = false;

}  // namespace

bool cpuHasSsse3() { return features().ssse3 && !gSse2Only; }
bool cpuHasAvx2() { return features().avx2 && !gSse2Only; }
void limitKernelsToSse2(bool limit) { gSse2Only = limit; }
