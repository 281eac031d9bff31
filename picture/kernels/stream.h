// Stores that go around the cache: the pictures the kernels write are far larger than it and
// are not read again soon, so a line need not be fetched before it is overwritten.
#pragma once
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

inline bool aligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; }

inline void stream128(uint8_t* p, __m128i v) { _mm_stream_si128(reinterpret_cast<__m128i*>(p), v); }

// Pixels from ... to - 1 of a row set to v.
inline void streamFill(uint8_t* row, int from, int to, uint32_t v) {
  int x = from;
  for (; x < to && !aligned16(row + 4 * x); ++x) std::memcpy(row + 4 * x, &v, 4);
  const __m128i all = _mm_set1_epi32(static_cast<int>(v));
  for (; x + 4 <= to; x += 4) stream128(row + 4 * x, all);
  for (; x < to; ++x) std::memcpy(row + 4 * x, &v, 4);
}

// Makes the streamed stores visible before the kernel returns.
inline void streamDone() { _mm_sfence(); }
