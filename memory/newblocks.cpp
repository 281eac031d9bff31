// New MemoryBlocks made from parts of a block, or from two blocks joined.
#include <cstring>
#include "frame/owners.h"
#include "memory/members.h"

namespace {

// A new block holding the first bytes followed by the second; nil when the host gives no
// block, no address, or less room than asked for.
REALmemoryBlock newBlockOf(const uint8_t* first, int32_t firstCount, const uint8_t* second,
                           int32_t secondCount) {
  const int32_t total = firstCount + secondCount;  // the callers keep this within a block's size
  if (total <= 0) return nullptr;
  HostRef block(newMemoryBlock(total));
  if (!block) return nullptr;
  uint8_t* to = static_cast<uint8_t*>(memoryBlockGetPtr(block.get()));
  if (!to || memoryBlockGetSize(block.get()) < total) return nullptr;
  if (firstCount > 0) std::memcpy(to, first, size_t(firstCount));
  if (secondCount > 0) std::memcpy(to + firstCount, second, size_t(secondCount));
  return block.release();
}

REALmemoryBlock copyOf(const ByteBlock& b, const ByteRange& r) {
  return r.count > 0 ? newBlockOf(b.data + r.offset, r.count, nullptr, 0) : nullptr;
}

}  // namespace

REALmemoryBlock MidZKR_toEnd(REALmemoryBlock mb, int32_t offset) {
  const ByteBlock b = viewOf(mb);
  return copyOf(b, midRange(b, offset));
}

REALmemoryBlock MidZKR_length(REALmemoryBlock mb, int32_t offset, int32_t length) {
  const ByteBlock b = viewOf(mb);
  return copyOf(b, midRange(b, offset, length));
}

REALmemoryBlock LeftZKR(REALmemoryBlock mb, int32_t length) {
  const ByteBlock b = viewOf(mb);
  return copyOf(b, leftRange(b, length));
}

REALmemoryBlock RightZKR(REALmemoryBlock mb, int32_t length) {
  const ByteBlock b = viewOf(mb);
  return copyOf(b, rightRange(b, length));
}

REALmemoryBlock AppendZKR(REALmemoryBlock mb, REALmemoryBlock other) {
  if (!other) return nullptr;
  const ByteBlock a = viewOf(mb), b = viewOf(other);
  const AppendCounts n = appendCounts(a.size, b.size);
  if ((n.first > 0 && !a.data) || (n.second > 0 && !b.data)) return nullptr;
  return newBlockOf(a.data, n.first, b.data, n.second);
}
