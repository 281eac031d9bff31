// Unaligned 32- and 64-bit loads and stores in either byte order.
#pragma once
#include <cstdint>

// Values are built from single bytes and split back into them by shifts, so neither the alignment
// of the pointer nor the processor's own byte order matters. The 64-bit functions call the 32-bit
// ones on two halves, and the flag picks which half comes first.
inline uint32_t loadUInt32(const uint8_t* p, bool little) {
  if (little)
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  return uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
}

inline uint64_t loadUInt64(const uint8_t* p, bool little) {
  const uint64_t lo = loadUInt32(p + (little ? 0 : 4), little);
  const uint64_t hi = loadUInt32(p + (little ? 4 : 0), little);
  return hi << 32 | lo;
}

inline void storeUInt32(uint8_t* p, uint32_t v, bool little) {
  for (int i = 0; i < 4; ++i) p[little ? i : 3 - i] = uint8_t(v >> (8 * i));
}

inline void storeUInt64(uint8_t* p, uint64_t v, bool little) {
  storeUInt32(p + (little ? 0 : 4), uint32_t(v), little);
  storeUInt32(p + (little ? 4 : 0), uint32_t(v >> 32), little);
}
