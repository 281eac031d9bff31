// Fuzzes the decimal parse against the plain reference, and text round trips against printf.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "memory/kernels/decimal.h"
#include "tests/kernels/memory_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (parseInt64(data, size) != referenceParse(data, size)) std::abort();

  if (size >= 8) {
    int64_t v;
    std::memcpy(&v, data, 8);
    char text[kInt64TextMax];
    const size_t length = formatInt64(v, text);
    char want[32];
    const int wantLength = std::snprintf(want, sizeof want, "%lld", static_cast<long long>(v));
    if (length != size_t(wantLength) || std::memcmp(text, want, length) != 0) std::abort();
    if (parseInt64(reinterpret_cast<const uint8_t*>(text), length) != v) std::abort();
  }

  if (size >= 8) {
    double d;
    std::memcpy(&d, data, 8);
    const int64_t got = doubleToInt64(d);
    // Any double in range truncates exactly; everything else, NaN included, is -2^63.
    const bool inRange = d > -9223372036854777856.0 && d < 9223372036854775808.0;
    if (inRange && static_cast<double>(got) != std::trunc(d)) std::abort();
    if (!inRange && got != INT64_MIN) std::abort();
  }
  return 0;
}
