// The MemoryBlock members' rules over a block seen as an address and a reported size.
//
// A size of 0 or less is unknown: only lower bounds are checked then, and staying inside
// the memory is the caller's business. Counts that the members take on trust are cut to
// what a block of known size holds from the offset, so nothing here reads or writes
// outside such a block, and a negative count touches nothing.
#pragma once
#include <cstddef>
#include <cstdint>

struct ByteBlock {
  uint8_t* data;  // null for a nil block or one the host gave no address for: never touched
  int32_t  size;  // as the host reports it
  bool sizeKnown() const { return size > 0; }
};

// A run of bytes of a block chosen by a member; a count of 0 means none (nil).
struct ByteRange {
  int32_t offset;
  int32_t count;
};

// Address of the width bytes at offset, or null when the access is refused: offset < 0,
// or offset + width past a known size.
uint8_t* fixedWidthAt(const ByteBlock& b, int32_t offset, int32_t width);

// Address of offset for AddressZKR (the end itself allowed); 0 when refused.
uintptr_t addressAt(const ByteBlock& b, int32_t offset);

// Bytes GetStringZKR returns: numBytes from offset, cut to a known size.
ByteRange stringRange(const ByteBlock& b, int32_t offset, int32_t numBytes);

// SetStringZKR: copies up to length bytes of text to offset, cut to a known size.
void storeString(const ByteBlock& b, int32_t offset, const uint8_t* text, int32_t length);

enum class SwapUnit { whole, bits16, bits32 };
void swapRange(const ByteBlock& b, int32_t offset, int32_t numBytes, SwapUnit unit);

// BytesEqualZKR: true when the ranges differ. Bytes are compared as far as both blocks
// hold them; a range that leaves its block (negative offset, past a known end, nil block)
// differs from the other there. numBytes <= 0 compares nothing: false.
bool rangesDiffer(const ByteBlock& a, int32_t aOffset, int32_t numBytes, const ByteBlock& b,
                  int32_t bOffset);

// CopyBytesZKR, both forms: overlap-safe, cut to what both blocks hold.
void copyRange(const ByteBlock& src, int32_t srcOffset, int32_t numBytes, const ByteBlock& dst,
               int32_t dstOffset);

// FillBytesZKR: count <= 0 stands for the reported size; cut to a known size.
void fillRange(const ByteBlock& b, int32_t offset, int32_t count, uint8_t value);

// CopyNthBytesZKR: record i of byteCount bytes at srcOffset + i * stepCount goes to
// dstOffset + i * byteCount. The copy stops at the first record that does not lie wholly
// inside both blocks.
void copyNthRecords(const ByteBlock& dst, const ByteBlock& src, int32_t srcOffset,
                    int32_t dstOffset, int32_t byteCount, int32_t stepCount, int32_t steps);

constexpr int32_t kFindInvalid = -2;
constexpr int32_t kFindAbsent = -1;

// FindStringZKR: position (from the block start) of the first occurrence of the pattern
// within maxBytes from srcOffset (0: to the end), -1 when absent, -2 for an empty pattern
// or an unusable start.
int32_t findInBlock(const ByteBlock& b, int32_t srcOffset, int32_t maxBytes,
                    const uint8_t* pattern, int32_t patternLength);

// FindBytesZKR: as findInBlock, with targLen bytes of target from targOffset as pattern
// (targLen <= 0: the rest of target). A pattern running past target's known end gives -2.
int32_t findBlockInBlock(const ByteBlock& b, int32_t srcOffset, int32_t maxBytes,
                         const ByteBlock& target, int32_t targOffset, int32_t targLen);

// Bytes copied by the new-block members; a count of 0 means the result is nil.
ByteRange leftRange(const ByteBlock& b, int32_t length);
ByteRange rightRange(const ByteBlock& b, int32_t length);
ByteRange midRange(const ByteBlock& b, int32_t offset);
ByteRange midRange(const ByteBlock& b, int32_t offset, int32_t length);

// AppendZKR: how many bytes of each block the new block holds; both 0 means nil, as does a
// sum no block can have.
struct AppendCounts {
  int32_t first, second;
};
AppendCounts appendCounts(int32_t firstSize, int32_t secondSize);
