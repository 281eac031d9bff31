// MemoryBlock ranges: byte-order reversal, comparing, copying, filling, gathering and
// searching, all in place on the blocks' memory; and the members that do nothing here.
#include "memory/members.h"

// Turns each host call on a MemoryBlock into a call on byte ranges: viewOf gives a view of the
// block, and a shared range function does the work with the offsets and counts passed on as they
// came. The three swaps differ only in the unit they hand to swapRange. The Mac and file
// specification members have empty bodies, yet they must exist because the method table in
// memory/register.cpp points at them.
void SwapBytesZKR(REALmemoryBlock mb, int32_t offset, int32_t numBytes) {
  swapRange(viewOf(mb), offset, numBytes, SwapUnit::whole);
}

void SwapBytes16ZKR(REALmemoryBlock mb, int32_t offset, int32_t numBytes) {
  swapRange(viewOf(mb), offset, numBytes, SwapUnit::bits16);
}

void SwapBytes32ZKR(REALmemoryBlock mb, int32_t offset, int32_t numBytes) {
  swapRange(viewOf(mb), offset, numBytes, SwapUnit::bits32);
}

// True means the ranges differ.
HostBoolean BytesEqualZKR(REALmemoryBlock mb, int32_t srcOfs, int32_t numBytes, REALmemoryBlock destBlk,
                          int32_t destOfs) {
  return rangesDiffer(viewOf(mb), srcOfs, numBytes, viewOf(destBlk), destOfs) ? 1 : 0;
}

void CopyBytesZKR_within(REALmemoryBlock mb, int32_t srcOfs, int32_t numBytes, int32_t destOfs) {
  // One view serves as source and destination, so the ranges may overlap: 8 bytes copied from 0 to
  // 4 write over bytes 4 to 7, which are also read. This relies on copyRange coping with that.
  const ByteBlock b = viewOf(mb);
  copyRange(b, srcOfs, numBytes, b, destOfs);
}

void CopyBytesZKR_toBlock(REALmemoryBlock mb, int32_t srcOfs, int32_t numBytes, REALmemoryBlock destBlk,
                          int32_t destOfs) {
  copyRange(viewOf(mb), srcOfs, numBytes, viewOf(destBlk), destOfs);
}

// Mac pointers and handles do not exist on this platform.
void CopyBytesToMacPtrZKR(REALmemoryBlock, int32_t, int32_t, int32_t) {}
void CopyBytesFromMacPtrZKR(REALmemoryBlock, int32_t, int32_t, int32_t) {}
void CopyBytesToMacHandleZKR(REALmemoryBlock, int32_t, int32_t, int32_t) {}
void CopyBytesFromMacHandleZKR(REALmemoryBlock, int32_t, int32_t, int32_t) {}

// Nor do file specifications.
REALfolderItem FSSpecZKR(REALmemoryBlock, int32_t) { return nullptr; }
void FSSpecZKR_set(REALmemoryBlock, int32_t, REALfolderItem) {}

int32_t FindStringZKR(REALmemoryBlock mb, int32_t srcOfs, int32_t maxBytes, REALstring target) {
  const uint32_t length = stringLength(target);
  // The search takes a signed length, so a longer text is cut to 2147483647 bytes; a plain cast
  // would make the length negative.
  return findInBlock(viewOf(mb), srcOfs, maxBytes, reinterpret_cast<const uint8_t*>(stringText(target)),
                     length > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(length));
}

int32_t FindBytesZKR(REALmemoryBlock mb, int32_t srcOfs, int32_t maxBytes, REALmemoryBlock target,
                     int32_t targOfs, int32_t targLen) {
  return findBlockInBlock(viewOf(mb), srcOfs, maxBytes, viewOf(target), targOfs, targLen);
}

void FillBytesZKR(REALmemoryBlock mb, int32_t offset, int32_t count, int32_t value) {
  // Only the low eight bits of value count: 256 fills with 0, and -1 with 255.
  fillRange(viewOf(mb), offset, count, static_cast<uint8_t>(value));
}

void CopyNthBytesZKR(REALmemoryBlock mb, REALmemoryBlock source, int32_t sourceOffset,
                     int32_t destinationOffset, int32_t byteCount, int32_t stepCount,
                     int32_t numberOfSteps) {
  if (!source) return;
  copyNthRecords(viewOf(mb), viewOf(source), sourceOffset, destinationOffset, byteCount, stepCount,
                 numberOfSteps);
}
