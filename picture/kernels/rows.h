// Row helpers of the pixel kernels: stores that go around the cache for large results, and
// the processor features the faster paths need.
#pragma once
#include <emmintrin.h>
#include <cstddef>
#include <cstdint>

#include "picture/kernels/pixels.h"

// Results from this many bytes on are written with non-temporal stores: they do not fit
// the cache anyway, and a store that does not first read its line moves half the bytes.
constexpr size_t kStreamMinBytes = size_t{4} << 20;

inline bool streamsResult(const Pixels32& dst) {
  return (reinterpret_cast<uintptr_t>(dst.top) & 3) == 0 && (dst.stride & 3) == 0 &&
         static_cast<size_t>(dst.width) * static_cast<size_t>(dst.height) * 4 >= kStreamMinBytes;
}

// Pixels from p (4-byte aligned) to the next 16-byte boundary, at most n.
inline int pixelsToAlign16(const uint8_t* p, int n) {
  const int k = static_cast<int>(((16 - (reinterpret_cast<uintptr_t>(p) & 15)) & 15) / 4);
  return k < n ? k : n;
}

// Pixels from p (4-byte aligned) to the next 32-byte boundary, at most n.
inline int pixelsToAlign32(const uint8_t* p, int n) {
  const int k = static_cast<int>(((32 - (reinterpret_cast<uintptr_t>(p) & 31)) & 31) / 4);
  return k < n ? k : n;
}

template <bool kStream>
inline void storePixels(uint8_t* p, __m128i v) {
  if (kStream) _mm_stream_si128(reinterpret_cast<__m128i*>(p), v);
  else _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Processor features, read once with cpuid; AVX2 also needs the system to save the
// upper halves of the registers.
bool cpuHasSsse3();
bool cpuHasAvx2();
// Keeps the kernels to their SSE2 paths while set, so that tests and comparisons reach them
// on any processor. Nothing in the plug-ins sets it.
void limitKernelsToSse2(bool limit);
