// The MemoryBlock members' rules over a block seen as an address and a reported size.
#include "memory/kernels/block.h"

#include <cstring>

#include "memory/kernels/search.h"
#include "memory/kernels/swap.h"

namespace {

// Script-level offsets and counts arrive here as signed 32-bit integers and are checked or cut
// before memory is touched. Some functions only work out an address, a ByteRange or a pair of
// counts for the caller to use; the others copy, fill, compare, swap or search the bytes
// themselves, handing the trimmed span to the swap and search kernels. Offset plus count is
// widened to 64 bits before it is compared with a size, so a large offset cannot wrap below the
// bound. No state is kept between calls.
constexpr ByteRange kNone = {0, 0};

int64_t min64(int64_t a, int64_t b) { return a < b ? a : b; }

// Bytes of a range of numBytes from offset that lie inside the block: offset < 0 or a nil
// block hold none, a known size cuts, an unknown one is taken on trust.
int64_t heldBytes(const ByteBlock& b, int32_t offset, int64_t numBytes) {
  if (!b.data || offset < 0) return 0;
  if (!b.sizeKnown()) return numBytes;
  // An offset beyond the end makes this negative, which the next line turns into 0 held bytes.
  const int64_t rest = int64_t(b.size) - offset;
  return rest <= 0 ? 0 : min64(rest, numBytes);
}

// Offsets are host integers, so nothing past 2^31 - 1 can be part of a block.
int64_t upperLimit(const ByteBlock& b) { return b.sizeKnown() ? b.size : INT32_MAX; }

}  // namespace

uint8_t* fixedWidthAt(const ByteBlock& b, int32_t offset, int32_t width) {
  if (!b.data || offset < 0) return nullptr;
  // In a 10-byte block a 4-byte access passes at offset 6 (6 + 4 = 10) and is refused at 7. There
  // is no partial access, unlike the range functions, which cut.
  if (b.sizeKnown() && int64_t(offset) + width > b.size) return nullptr;
  return b.data + offset;
}

uintptr_t addressAt(const ByteBlock& b, int32_t offset) {
  if (!b.data || offset < 0 || (b.sizeKnown() && offset > b.size)) return 0;
  return reinterpret_cast<uintptr_t>(b.data) + uint32_t(offset);
}

ByteRange stringRange(const ByteBlock& b, int32_t offset, int32_t numBytes) {
  if (!b.data || numBytes < 0 || offset < 0 || (b.sizeKnown() && offset > b.size)) return kNone;
  // Asking for 5 bytes at offset 8 of a 10-byte block leaves 2; at offset 10 it leaves 0, which
  // counts as none.
  if (b.sizeKnown() && int64_t(offset) + numBytes > b.size) numBytes = b.size - offset;
  return {offset, numBytes};
}

void storeString(const ByteBlock& b, int32_t offset, const uint8_t* text, int32_t length) {
  if (!b.data || !text || length <= 0 || offset < 0) return;
  if (b.sizeKnown()) {
    if (offset >= b.size) return;
    length = int32_t(min64(length, int64_t(b.size) - offset));
  }
  std::memmove(b.data + offset, text, size_t(length));
}

void swapRange(const ByteBlock& b, int32_t offset, int32_t numBytes, SwapUnit unit) {
  if (!b.data || numBytes <= 0 || offset < 0) return;
  if (b.sizeKnown()) {
    if (offset >= b.size) return;
    // The cut comes before the swap, so it changes the result of a whole reversal: 4 bytes from
    // offset 8 of a 10-byte block exchange just bytes 8 and 9. The unit swaps likewise count their
    // units in what is left.
    numBytes = int32_t(min64(numBytes, int64_t(b.size) - offset));
  }
  uint8_t* p = b.data + offset;
  switch (unit) {
    case SwapUnit::whole:  reverseBytes(p, size_t(numBytes)); break;
    case SwapUnit::bits16: swapBytes16(p, size_t(numBytes)); break;
    case SwapUnit::bits32: swapBytes32(p, size_t(numBytes)); break;
  }
}

bool rangesDiffer(const ByteBlock& a, int32_t aOffset, int32_t numBytes, const ByteBlock& b,
                  int32_t bOffset) {
  if (numBytes <= 0) return false;
  const int64_t common = min64(heldBytes(a, aOffset, numBytes), heldBytes(b, bOffset, numBytes));
  if (common > 0 && std::memcmp(a.data + aOffset, b.data + bOffset, size_t(common)) != 0)
    return true;
  // The shared bytes matched, so the answer rests on whether the full count was held. Asking for 8
  // bytes of two identical 4-byte blocks gives true.
  return common < numBytes;
}

void copyRange(const ByteBlock& src, int32_t srcOffset, int32_t numBytes, const ByteBlock& dst,
               int32_t dstOffset) {
  if (numBytes <= 0) return;
  const int64_t n = min64(heldBytes(src, srcOffset, numBytes), heldBytes(dst, dstOffset, numBytes));
  if (n > 0) std::memmove(dst.data + dstOffset, src.data + srcOffset, size_t(n));
}

void fillRange(const ByteBlock& b, int32_t offset, int32_t count, uint8_t value) {
  // The offset still applies afterwards: from offset 4 of a 10-byte block the count becomes 10 and
  // is then cut to 6. With an unknown size it stays at 0 or below, and nothing is filled.
  if (count <= 0) count = b.size;
  const int64_t n = count <= 0 ? 0 : heldBytes(b, offset, count);
  if (n > 0) std::memset(b.data + offset, value, size_t(n));
}

void copyNthRecords(const ByteBlock& dst, const ByteBlock& src, int32_t srcOffset,
                    int32_t dstOffset, int32_t byteCount, int32_t stepCount, int32_t steps) {
  if (!dst.data || !src.data || byteCount <= 0 || steps <= 0 || srcOffset < 0 || dstOffset < 0)
    return;
  // Records that fit form a prefix: the destination only moves up, the source one way.
  const int64_t dstRoom = upperLimit(dst) - dstOffset - byteCount;  // for the last start
  const int64_t srcRoom = upperLimit(src) - srcOffset - byteCount;
  if (dstRoom < 0 || srcRoom < 0) return;
  // The division counts the further records that fit after the first: 10 bytes of room from offset
  // 0 with 4-byte records give 6 / 4 + 1 = 2.
  int64_t n = min64(steps, dstRoom / byteCount + 1);
  if (stepCount > 0) n = min64(n, srcRoom / stepCount + 1);
  // Going backwards, the first record is the highest, so srcRoom has already covered the upper end
  // and only offset 0 limits the rest: from 10 in steps of -4 the starts are 10, 6 and 2. The step
  // is widened before negation because -2^31 has no positive 32-bit counterpart. A step of 0 needs
  // neither limit, as it rereads one record.
  if (stepCount < 0) n = min64(n, srcOffset / -int64_t(stepCount) + 1);

  if (byteCount == 1) {
    // One channel out of interleaved samples: the common case, kept free of calls.
    for (int64_t i = 0; i < n; ++i) dst.data[dstOffset + i] = src.data[srcOffset + i * stepCount];
    return;
  }
  for (int64_t i = 0; i < n; ++i)
    std::memmove(dst.data + (dstOffset + i * byteCount), src.data + (srcOffset + i * stepCount),
                 size_t(byteCount));
}

int32_t findInBlock(const ByteBlock& b, int32_t srcOffset, int32_t maxBytes,
                    const uint8_t* pattern, int32_t patternLength) {
  if (!b.data || !pattern || patternLength <= 0) return kFindInvalid;
  int64_t size = b.size;
  int64_t span = maxBytes;
  if (span == 0) span = size;
  // With an unknown size the caller's maxBytes sets the end. If that is 0 too, span is not
  // positive and the next test refuses the search.
  if (size <= 0) size = int64_t(srcOffset) + span;
  if (span <= 0 || srcOffset < 0 || srcOffset >= size) return kFindInvalid;
  // An unknown size can stretch past what an integer position can report.
  const int64_t end = min64(min64(int64_t(srcOffset) + span, size), INT32_MAX);
  const ptrdiff_t at = findBytes(b.data + srcOffset, size_t(end - srcOffset), pattern,
                                 size_t(patternLength));
  return at < 0 ? kFindAbsent : int32_t(srcOffset + at);
}

int32_t findBlockInBlock(const ByteBlock& b, int32_t srcOffset, int32_t maxBytes,
                         const ByteBlock& target, int32_t targOffset, int32_t targLen) {
  if (!target.data) return kFindInvalid;
  int64_t length = targLen;
  if (length <= 0) length = int64_t(target.size) - targOffset;
  // A negative targOffset must be refused before the narrowing to int32_t below, since subtracting
  // it above can push length past 2^31 - 1.
  if (length <= 0 || targOffset < 0) return kFindInvalid;
  if (target.sizeKnown() && (targOffset >= target.size || targOffset + length > target.size))
    return kFindInvalid;
  return findInBlock(b, srcOffset, maxBytes, target.data + targOffset, int32_t(length));
}

ByteRange leftRange(const ByteBlock& b, int32_t length) {
  if (!b.data || length <= 0) return kNone;
  // Cutting to an unknown size leaves nothing.
  if (length > b.size) length = b.size;
  return length <= 0 ? kNone : ByteRange{0, length};
}

ByteRange rightRange(const ByteBlock& b, int32_t length) {
  // The range is measured back from the end, so an unknown size gives no place to start.
  if (!b.data || length <= 0 || !b.sizeKnown()) return kNone;
  if (length > b.size) length = b.size;
  return {b.size - length, length};
}

ByteRange midRange(const ByteBlock& b, int32_t offset) {
  if (!b.data || offset < 0 || !b.sizeKnown() || offset >= b.size) return kNone;
  return {offset, b.size - offset};
}

ByteRange midRange(const ByteBlock& b, int32_t offset, int32_t length) {
  if (!b.data || length <= 0 || offset < 0 || !b.sizeKnown() || offset >= b.size) return kNone;
  // Subtracting cannot overflow, because offset is already known to be below size; offset + length
  // could.
  if (length > b.size - offset) length = b.size - offset;
  return {offset, length};
}

AppendCounts appendCounts(int32_t firstSize, int32_t secondSize) {
  const int32_t a = firstSize > 0 ? firstSize : 0;
  const int32_t b = secondSize > 0 ? secondSize : 0;
  if (int64_t(a) + b > INT32_MAX) return {0, 0};
  return {a, b};
}
