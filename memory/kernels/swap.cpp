// Byte-order reversal over a span: the whole span, 16-bit units or 32-bit units.
#include "memory/kernels/swap.h"

#ifdef __SSE2__
#include <emmintrin.h>

// SSE2 has no byte shuffle: swap bytes within words by shifts, then move words.
static inline __m128i swapWithinWords(__m128i v) {
  // Each shift works inside a 16-bit lane and drops what leaves it, so 0x1122 becomes 0x2200 |
  // 0x0011 = 0x2211.
  return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}

static inline __m128i swapWithinDwords(__m128i v) {
  v = swapWithinWords(v);
  // Bytes 0 1 2 3 are now 1 0 3 2; exchanging neighbouring words gives 3 2 1 0. This instruction
  // reaches only the low four words, so the high four need their own.
  v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
  return _mm_shufflehi_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
}

static inline __m128i reverse16(__m128i v) {
  v = swapWithinWords(v);
  v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(0, 1, 2, 3));
  v = _mm_shufflehi_epi16(v, _MM_SHUFFLE(0, 1, 2, 3));
  // Both halves are reversed internally by now; exchanging them completes the 16-byte reversal.
  return _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2));
}

static inline __m128i load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

static inline void store(uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
#endif

void reverseBytes(uint8_t* p, size_t n) {
  uint8_t* lo = p;
  uint8_t* hi = p + n;  // one past the last byte not yet placed
#ifdef __SSE2__
  // At least 32 bytes keep the two 16-byte blocks apart. Both are loaded before either is stored,
  // since each store overwrites the other's source.
  while (hi - lo >= 32) {
    const __m128i a = load(lo);
    const __m128i b = load(hi - 16);
    store(lo, reverse16(b));
    store(hi - 16, reverse16(a));
    lo += 16;
    hi -= 16;
  }
#endif
  // Finishes the middle; with an odd count the central byte is already in place.
  while (hi - lo >= 2) {
    const uint8_t t = *lo;
    *lo++ = *--hi;
    *hi = t;
  }
}

void swapBytes16(uint8_t* p, size_t n) {
  size_t i = 0;
  // Rounds down to whole units, so 7 bytes give 6 and the last is never touched.
  const size_t units = n & ~size_t(1);
#ifdef __SSE2__
  for (; i + 16 <= units; i += 16) store(p + i, swapWithinWords(load(p + i)));
#endif
  for (; i < units; i += 2) {
    const uint8_t t = p[i];
    p[i] = p[i + 1];
    p[i + 1] = t;
  }
}

void swapBytes32(uint8_t* p, size_t n) {
  size_t i = 0;
  const size_t units = n & ~size_t(3);
#ifdef __SSE2__
  for (; i + 64 <= units; i += 64) {
    const __m128i a = load(p + i), b = load(p + i + 16), c = load(p + i + 32), d = load(p + i + 48);
    store(p + i, swapWithinDwords(a));
    store(p + i + 16, swapWithinDwords(b));
    store(p + i + 32, swapWithinDwords(c));
    store(p + i + 48, swapWithinDwords(d));
  }
  for (; i + 16 <= units; i += 16) store(p + i, swapWithinDwords(load(p + i)));
#endif
  // Takes the whole units the vector loops left, at most three, or all of them in a build without
  // SSE2.
  for (; i < units; i += 4) {
    uint8_t t = p[i];
    p[i] = p[i + 3];
    p[i + 3] = t;
    t = p[i + 1];
    p[i + 1] = p[i + 2];
    p[i + 2] = t;
  }
}
