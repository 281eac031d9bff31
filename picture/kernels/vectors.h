// Unaligned loads and stores of one pixel, four pixels (SSE2) and eight pixels (AVX2).
#pragma once
#include <immintrin.h>
#include <cstdint>
#include <cstring>

// Moves pixels between byte pointers and registers or words at any alignment, except in the
// streaming form of the eight-pixel store.
inline __m128i load4(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store4(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline uint32_t loadWord(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void storeWord(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Call only after the CPU is known to have AVX2.
__attribute__((target("avx2"))) inline __m256i load8(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
template <bool kStream>
__attribute__((target("avx2"))) inline void store8(uint8_t* p, __m256i v) {
  // Here p must be 32-byte aligned or the store faults; a later sfence orders it.
  if (kStream) _mm256_stream_si256(reinterpret_cast<__m256i*>(p), v);
  else _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}
