// Fuzzes both searches (and the raw pattern finders) against plain reference loops.
//
// Input: six parameter bytes, a split byte, then the bytes shared between the block and
// the target. A flag folds the bytes to a small alphabet, or repeats them into a large
// block, to reach repetitive texts.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "memory/kernels/block.h"
#include "memory/kernels/search.h"
#include "tests/kernels/memory_reference.h"

namespace {

int32_t parameter(uint8_t b) {
  if (b == 0x7F) return INT32_MAX;
  if (b == 0x80) return INT32_MIN;
  return int8_t(b);
}

ptrdiff_t naive(const uint8_t* t, size_t n, const uint8_t* p, size_t m) {
  if (m == 0) return 0;
  if (m > n) return -1;
  for (size_t i = 0; i + m <= n; ++i)
    if (std::memcmp(t + i, p, m) == 0) return ptrdiff_t(i);
  return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  const int32_t srcOfs = parameter(data[0]), maxBytes = parameter(data[1]);
  const int32_t targOfs = parameter(data[2]), targLen = parameter(data[3]);
  const uint8_t flags = data[4];
  const size_t split = data[5];
  data += 6;
  size -= 6;

  std::vector<uint8_t> bytes(data, data + size);
  if (flags & 4)
    for (auto& b : bytes) b &= 3;
  const size_t cut = split < bytes.size() ? split : bytes.size();
  std::vector<uint8_t> target(bytes.begin(), bytes.begin() + cut);
  std::vector<uint8_t> block(bytes.begin() + cut, bytes.end());
  if ((flags & 8) && !block.empty()) {
    // A large repetitive block keeps the fast scan's candidate checks busy.
    const size_t unit = block.size();
    block.resize(unit * (20000 / unit + 1));
    for (size_t i = unit; i < block.size(); ++i) block[i] = block[i - unit];
  }

  const ptrdiff_t want = naive(block.data(), block.size(), target.data(), target.size());
  if (findBytes(block.data(), block.size(), target.data(), target.size()) != want) std::abort();
  if (findBytesTwoWay(block.data(), block.size(), target.data(), target.size()) != want)
    std::abort();

  // An unknown size is taken on trust; keep such calls inside the real memory.
  const bool blockUnknown = (flags & 1) || block.empty();
  const int32_t blockSize = int32_t(block.size());
  const int32_t reportedSize = blockUnknown ? 0 : blockSize;
  if (blockUnknown && (srcOfs < 0 || maxBytes <= 0 || int64_t(srcOfs) + maxBytes > blockSize))
    return 0;
  const ByteBlock b{block.data(), reportedSize};

  const int32_t patternLength = int32_t(target.size());
  if (findInBlock(b, srcOfs, maxBytes, target.data(), patternLength) !=
      referenceFind(block.data(), reportedSize, srcOfs, maxBytes, target.data(), patternLength))
    std::abort();

  const bool targetUnknown = (flags & 2) || target.empty();
  const int32_t targetSize = int32_t(target.size());
  const int32_t reportedTarget = targetUnknown ? 0 : targetSize;
  if (targetUnknown && (targOfs < 0 || targLen <= 0 || int64_t(targOfs) + targLen > targetSize))
    return 0;
  const ByteBlock t{target.data(), reportedTarget};
  if (findBlockInBlock(b, srcOfs, maxBytes, t, targOfs, targLen) !=
      referenceFindBytes(block.data(), reportedSize, srcOfs, maxBytes, target.data(),
                         reportedTarget, targOfs, targLen))
    std::abort();
  return 0;
}
