// Finding a byte pattern in a span.
//
// A fast filter looks for the first and last pattern bytes sixteen positions at a time and
// checks only the positions where both match. Texts that keep the filter busy (long runs that
// match the pattern's ends) would make that quadratic, so once checking costs too much the
// rest of the text goes to the two-way search, which is linear with constant space.
#include "memory/kernels/search.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Splits the pattern at a critical position: returns the start of the right half and sets
// period to the period used by the search.
size_t criticalFactorization(const uint8_t* x, size_t m, size_t* period) {
  if (m < 3) {
    *period = 1;
    return m - 1;
  }
  // Maximal suffix for one order of the bytes, then for the other.
  size_t best[2], periods[2];
  for (int order = 0; order < 2; ++order) {
    size_t ms = SIZE_MAX;  // index of the last byte of the left half, or "before 0"
    size_t j = 0, k = 1, p = 1;
    while (j + k < m) {
      const uint8_t a = x[j + k];
      const uint8_t b = x[ms + k];
      const bool smaller = order == 0 ? a < b : b < a;
      if (smaller) {
        j += k;
        k = 1;
        p = j - ms;
      } else if (a == b) {
        if (k != p) {
          ++k;
        } else {
          j += p;
          k = 1;
        }
      } else {
        ms = j++;
        k = p = 1;
      }
    }
    best[order] = ms;
    periods[order] = p;
  }
  // The later of the two cuts; +1 makes "before 0" compare as 0.
  if (best[1] + 1 < best[0] + 1) {
    *period = periods[0];
    return best[0] + 1;
  }
  *period = periods[1];
  return best[1] + 1;
}

}  // namespace

ptrdiff_t findBytesTwoWay(const uint8_t* y, size_t n, const uint8_t* x, size_t m) {
  if (m == 0) return 0;
  if (m > n) return -1;
  size_t period;
  const size_t suffix = criticalFactorization(x, m, &period);
  size_t j = 0;
  if (std::memcmp(x, x + period, suffix) == 0) {
    // Periodic pattern: after a full right-half match a shift by the period keeps the part
    // of the next window already known to match.
    size_t memory = 0;
    while (j <= n - m) {
      size_t i = suffix > memory ? suffix : memory;
      while (i < m && x[i] == y[i + j]) ++i;
      if (i >= m) {
        i = suffix;
        while (i > memory && x[i - 1] == y[i - 1 + j]) --i;
        if (i <= memory) return ptrdiff_t(j);
        j += period;
        memory = m - period;
      } else {
        j += i - suffix + 1;
        memory = 0;
      }
    }
  } else {
    // The halves differ: any mismatch allows the largest shift.
    period = (suffix > m - suffix ? suffix : m - suffix) + 1;
    while (j <= n - m) {
      size_t i = suffix;
      while (i < m && x[i] == y[i + j]) ++i;
      if (i >= m) {
        i = suffix;
        while (i > 0 && x[i - 1] == y[i - 1 + j]) --i;
        if (i == 0) return ptrdiff_t(j);
        j += period;
      } else {
        j += i - suffix + 1;
      }
    }
  }
  return -1;
}

ptrdiff_t findBytes(const uint8_t* text, size_t n, const uint8_t* pattern, size_t m) {
  if (m == 0) return 0;
  if (m > n) return -1;
  if (m == 1) {
    const void* hit = std::memchr(text, pattern[0], n);
    return hit ? static_cast<const uint8_t*>(hit) - text : -1;
  }
  const size_t lastStart = n - m;
  size_t i = 0;
#ifdef __SSE2__
  const __m128i first = _mm_set1_epi8(char(pattern[0]));
  const __m128i last = _mm_set1_epi8(char(pattern[m - 1]));
  // Bit k of the result: position i + k starts with the first byte and ends with the last.
  auto candidates16 = [&](size_t at) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at + m - 1));
    return unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
  };
  // Bytes compared while checking candidates; past this budget the two-way search is cheaper.
  size_t checked = 0;
  for (size_t step = 32; step >= 16; step -= 16) {
    for (; i + step <= lastStart + 1; i += step) {
      uint32_t mask = candidates16(i);
      if (step == 32) mask |= uint32_t(candidates16(i + 16)) << 16;
      if (mask == 0) continue;
      if (checked > 4 * i + 4096) {
        // Every position before i has been checked.
        const ptrdiff_t r = findBytesTwoWay(text + i, n - i, pattern, m);
        return r < 0 ? -1 : ptrdiff_t(i) + r;
      }
      while (mask != 0) {
        const unsigned bit = unsigned(__builtin_ctz(mask));
        if (std::memcmp(text + i + bit + 1, pattern + 1, m - 2) == 0) return ptrdiff_t(i + bit);
        checked += m;
        mask &= mask - 1;
      }
    }
  }
#endif
  for (; i <= lastStart; ++i) {
    if (text[i] == pattern[0] && text[i + m - 1] == pattern[m - 1] &&
        std::memcmp(text + i + 1, pattern + 1, m - 2) == 0)
      return ptrdiff_t(i);
  }
  return -1;
}
