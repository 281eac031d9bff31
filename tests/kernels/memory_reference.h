// Plain loops that state the MemoryBlock members' rules directly; the kernels must agree.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "memory/kernels/block.h"

// Decimal text to a 64-bit value, one character at a time, wrapping modulo 2^64.
inline int64_t referenceParse(const uint8_t* text, size_t length) {
  uint64_t value = 0;
  int minusSigns = 0;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] == '-') {
      if (++minusSigns == 2) break;
    } else if (text[i] >= '0' && text[i] <= '9') {
      value = value * 10u + uint64_t(text[i] - '0');
    } else {
      break;
    }
  }
  return minusSigns > 0 ? int64_t(~value + 1) : int64_t(value);
}

// The search as a literal walk of its steps, comparing byte by byte.
inline int32_t referenceFind(const uint8_t* block, int32_t reportedSize, int32_t srcOfs,
                             int32_t maxBytes, const uint8_t* pattern, int32_t patternLength) {
  int64_t size = reportedSize < 0 ? 0 : reportedSize;
  int64_t max = maxBytes;
  if (max == 0) max = size;
  if (size == 0) size = int64_t(srcOfs) + max;
  if (patternLength <= 0 || max <= 0 || srcOfs < 0 || srcOfs >= size) return -2;
  int64_t end = int64_t(srcOfs) + max;
  if (end > size) end = size;
  for (int64_t p = srcOfs; p + patternLength <= end; ++p) {
    int32_t k = 0;
    while (k < patternLength && block[p + k] == pattern[k]) ++k;
    if (k == patternLength) return int32_t(p);
  }
  return -1;
}

inline int32_t referenceFindBytes(const uint8_t* block, int32_t size, int32_t srcOfs,
                                  int32_t maxBytes, const uint8_t* target, int32_t targetSize,
                                  int32_t targOfs, int32_t targLen) {
  int64_t length = targLen;
  if (length <= 0) length = int64_t(targetSize) - targOfs;
  if (length <= 0 || targOfs < 0) return -2;
  if (targetSize > 0 && (targOfs >= targetSize || targOfs + length > targetSize)) return -2;
  return referenceFind(block, size, srcOfs, maxBytes, target + targOfs, int32_t(length));
}

// Record by record, each checked on its own against both blocks.
inline void referenceCopyNth(uint8_t* dst, int32_t dstSize, const uint8_t* src, int32_t srcSize,
                             int32_t srcOfs, int32_t dstOfs, int32_t byteCount,
                             int32_t stepCount, int32_t steps) {
  if (byteCount <= 0 || srcOfs < 0 || dstOfs < 0) return;
  for (int64_t i = 0; i < steps; ++i) {
    const int64_t s = srcOfs + i * stepCount;
    const int64_t d = dstOfs + i * int64_t(byteCount);
    if (s < 0 || s + byteCount > srcSize || d + byteCount > dstSize) break;
    std::vector<uint8_t> record(src + s, src + s + byteCount);
    std::copy(record.begin(), record.end(), dst + d);
  }
}
