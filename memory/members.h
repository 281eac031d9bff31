// The MemoryBlock extension's, MemoryBlockZKR's and the global method's handlers, as
// register.cpp lists them.
#pragma once
#include "frame/host.h"
#include "memory/kernels/block.h"

// A block as the members see it; the size is read once, at the start of each member.
inline ByteBlock viewOf(REALmemoryBlock mb) {
  // A size of 0 also means unknown to the kernels, so it does not stop an access by itself. Code
  // using a view must test data for null first, as the kernels do.
  if (!mb) return {nullptr, 0};
  return {static_cast<uint8_t*>(memoryBlockGetPtr(mb)), memoryBlockGetSize(mb)};
}

// Booleans go back as a whole word, so a host reading more than the low byte agrees too.
using HostBoolean = uint32_t;

// Typed access and strings
int32_t    BytesZKR(REALmemoryBlock mb, uint32_t parameter);
int32_t    AddressZKR(REALmemoryBlock mb, int32_t offset);
REALstring OSTypeZKR(REALmemoryBlock mb, int32_t offset);
void       OSTypeZKR_set(REALmemoryBlock mb, int32_t offset, REALstring value);
// The range follows stringRange, which shortens a request that runs past a known end instead of
// refusing it.
REALstring GetStringZKR(REALmemoryBlock mb, int32_t offset, int32_t numBytes);
void       SetStringZKR(REALmemoryBlock mb, REALstring str, int32_t offset);
// A double holds all unsigned 32-bit values exactly, while int32_t would show those from 2^31 up
// as negative.
double     ULongZKR(REALmemoryBlock mb, int32_t offset);
void       ULongZKR_set(REALmemoryBlock mb, int32_t offset, double value);
// Text can carry all the digits of a 64-bit value. The double forms below are exact for all
// integers only up to 2^53 in magnitude: 2^53 + 1 has no double of its own.
REALstring Int64StrZKR(REALmemoryBlock mb, int32_t offset);
void       Int64StrZKR_set(REALmemoryBlock mb, int32_t offset, REALstring value);
double     Int64DoubleZKR(REALmemoryBlock mb, int32_t offset);
void       Int64DoubleZKR_set(REALmemoryBlock mb, int32_t offset, double value);
double     ULongEndianZKR(REALmemoryBlock mb, int32_t offset, uint32_t littleEndian);
void       ULongEndianZKR_set(REALmemoryBlock mb, int32_t offset, uint32_t littleEndian, double value);
REALstring Int64StrEndianZKR(REALmemoryBlock mb, int32_t offset, uint32_t littleEndian);
void       Int64StrEndianZKR_set(REALmemoryBlock mb, int32_t offset, uint32_t littleEndian, REALstring value);
double     Int64DoubleEndianZKR(REALmemoryBlock mb, int32_t offset, uint32_t littleEndian);
void       Int64DoubleEndianZKR_set(REALmemoryBlock mb, int32_t offset, uint32_t littleEndian, double value);

// Ranges: swapping, comparing, copying, filling, searching
void        SwapBytesZKR(REALmemoryBlock mb, int32_t offset, int32_t numBytes);
void        SwapBytes16ZKR(REALmemoryBlock mb, int32_t offset, int32_t numBytes);
void        SwapBytes32ZKR(REALmemoryBlock mb, int32_t offset, int32_t numBytes);
// Nonzero reports a difference, as rangesDiffer does; fully held, equal ranges give 0.
HostBoolean BytesEqualZKR(REALmemoryBlock mb, int32_t srcOfs, int32_t numBytes, REALmemoryBlock destBlk,
                          int32_t destOfs);
// Source and destination share one block here and may overlap, which is why copyRange relies on
// memmove.
void        CopyBytesZKR_within(REALmemoryBlock mb, int32_t srcOfs, int32_t numBytes, int32_t destOfs);
void        CopyBytesZKR_toBlock(REALmemoryBlock mb, int32_t srcOfs, int32_t numBytes, REALmemoryBlock destBlk,
                                 int32_t destOfs);
void        CopyBytesToMacPtrZKR(REALmemoryBlock mb, int32_t srcOfs, int32_t numBytes, int32_t destPtr);
void        CopyBytesFromMacPtrZKR(REALmemoryBlock mb, int32_t srcPtr, int32_t numBytes, int32_t destOfs);
void        CopyBytesToMacHandleZKR(REALmemoryBlock mb, int32_t srcOfs, int32_t numBytes, int32_t destHandle);
void        CopyBytesFromMacHandleZKR(REALmemoryBlock mb, int32_t srcHandle, int32_t numBytes, int32_t destOfs);
// Test the result with >= 0 before using it as an offset, since two different negative values
// report failure.
int32_t     FindStringZKR(REALmemoryBlock mb, int32_t srcOfs, int32_t maxBytes, REALstring target);
int32_t     FindBytesZKR(REALmemoryBlock mb, int32_t srcOfs, int32_t maxBytes, REALmemoryBlock target,
                         int32_t targOfs, int32_t targLen);
REALfolderItem FSSpecZKR(REALmemoryBlock mb, int32_t offset);
void        FSSpecZKR_set(REALmemoryBlock mb, int32_t offset, REALfolderItem value);
void        FillBytesZKR(REALmemoryBlock mb, int32_t offset, int32_t count, int32_t value);
// The receiver is the destination. With byteCount 2, stepCount 4 and both offsets 0, source bytes
// 0-1, 4-5 and 8-9 land packed at 0-5 after three steps.
void        CopyNthBytesZKR(REALmemoryBlock mb, REALmemoryBlock source, int32_t sourceOffset,
                            int32_t destinationOffset, int32_t byteCount, int32_t stepCount,
                            int32_t numberOfSteps);

// New blocks
REALmemoryBlock MidZKR_toEnd(REALmemoryBlock mb, int32_t offset);
// A length past the end is shortened: offset 6 and length 9 in a 10-byte block give a new 4-byte
// block. An offset at the end gives nil, not an empty block.
REALmemoryBlock MidZKR_length(REALmemoryBlock mb, int32_t offset, int32_t length);
REALmemoryBlock LeftZKR(REALmemoryBlock mb, int32_t length);
REALmemoryBlock RightZKR(REALmemoryBlock mb, int32_t length);
// The two arguments are not treated alike: a nil other gives nil, while a nil mb counts as empty,
// so the result is a copy of other.
REALmemoryBlock AppendZKR(REALmemoryBlock mb, REALmemoryBlock other);

// The owned memory block and raw addresses
extern ClassDefinition kMemoryBlockZKRClass;
// Zero gives nil. Other values pass through uint32_t before widening, so a negative integer stands
// for an address in the upper half of the 32-bit range: -4096 becomes 0xFFFFF000, without sign
// extension.
REALmemoryBlock NewMemoryBlockFromPtrZKR(int32_t ptr);
