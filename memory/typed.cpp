// Typed access to a MemoryBlock: type codes, unsigned 32-bit and signed 64-bit values in
// either byte order, 64-bit values as decimal text, and strings.
#include "memory/kernels/decimal.h"
#include "memory/kernels/endian.h"
#include "memory/members.h"

namespace {

// Reads and writes typed values inside a block through fixedWidthAt, which yields a pointer to the
// field or null. On null a getter returns 0 or a null string and a setter changes nothing, so a
// caller cannot tell a refused offset from a stored zero. The members are thin: those without
// Endian in their name pass little-endian to the shared helpers, the others pass the caller's
// flag. Free-length strings go through stringRange and storeString instead.
constexpr int32_t kTypeCodeBytes = 4;

bool isLittle(uint32_t word) { return hostBool(word); }

const uint8_t* textOf(REALstring s) { return reinterpret_cast<const uint8_t*>(stringText(s)); }

// Lengths above 2147483647 are held at that value, so the signed result is never negative.
int32_t lengthOf(REALstring s) {
  const uint32_t n = stringLength(s);
  return n > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(n);
}

double getULong(REALmemoryBlock mb, int32_t offset, bool little) {
  const uint8_t* p = fixedWidthAt(viewOf(mb), offset, 4);
  // A double holds every unsigned 32-bit value exactly, so the bytes FF FF FF FF give 4294967295
  // and not -1.
  return p ? static_cast<double>(loadUInt32(p, little)) : 0.0;
}

void setULong(REALmemoryBlock mb, int32_t offset, bool little, double value) {
  // The detour through a signed 64-bit integer keeps the low 32 bits, so -1 is stored as FF FF FF
  // FF. Casting a negative double straight to uint32_t would be undefined in C++.
  if (uint8_t* p = fixedWidthAt(viewOf(mb), offset, 4))
    storeUInt32(p, static_cast<uint32_t>(static_cast<uint64_t>(doubleToInt64(value))), little);
}

double getInt64Double(REALmemoryBlock mb, int32_t offset, bool little) {
  const uint8_t* p = fixedWidthAt(viewOf(mb), offset, 8);
  // A double has 53 significant bits, so larger values are rounded: 9007199254740993 comes back as
  // 9007199254740992. The text form in getInt64Str does not pass through a double.
  return p ? static_cast<double>(static_cast<int64_t>(loadUInt64(p, little))) : 0.0;
}

void setInt64(REALmemoryBlock mb, int32_t offset, bool little, int64_t value) {
  if (uint8_t* p = fixedWidthAt(viewOf(mb), offset, 8)) storeUInt64(p, static_cast<uint64_t>(value), little);
}

REALstring getInt64Str(REALmemoryBlock mb, int32_t offset, bool little) {
  const uint8_t* p = fixedWidthAt(viewOf(mb), offset, 8);
  if (!p) return nullptr;
  char text[kInt64TextMax];
  const size_t n = formatInt64(static_cast<int64_t>(loadUInt64(p, little)), text);
  // The length from formatInt64 is passed along, so the text needs no terminating zero.
  return buildString(text, static_cast<int>(n), kEncodingNone);
}

void setInt64Str(REALmemoryBlock mb, int32_t offset, bool little, REALstring value) {
  setInt64(mb, offset, little, parseInt64(textOf(value), size_t(lengthOf(value))));
}

}  // namespace

int32_t BytesZKR(REALmemoryBlock mb, uint32_t) { return mb ? memoryBlockGetSize(mb) : 0; }

int32_t AddressZKR(REALmemoryBlock mb, int32_t offset) {
  // The result is a signed 32-bit Integer, so an address from 0x80000000 up comes back negative:
  // 0x80000000 itself gives -2147483648.
  return static_cast<int32_t>(static_cast<uint32_t>(addressAt(viewOf(mb), offset)));
}

REALstring OSTypeZKR(REALmemoryBlock mb, int32_t offset) {
  const uint8_t* p = fixedWidthAt(viewOf(mb), offset, kTypeCodeBytes);
  return p ? buildString(p, kTypeCodeBytes, kEncodingNone) : nullptr;
}

// A type code is exactly four bytes: a shorter text is no type code, and changes nothing.
void OSTypeZKR_set(REALmemoryBlock mb, int32_t offset, REALstring value) {
  if (lengthOf(value) < kTypeCodeBytes) return;
  // A longer text is accepted, but only its first four bytes are stored, in text order: ABCDEF
  // writes ABCD.
  if (uint8_t* p = fixedWidthAt(viewOf(mb), offset, kTypeCodeBytes))
    for (int32_t i = 0; i < kTypeCodeBytes; ++i) p[i] = textOf(value)[i];
}

REALstring GetStringZKR(REALmemoryBlock mb, int32_t offset, int32_t numBytes) {
  const ByteBlock b = viewOf(mb);
  const ByteRange r = stringRange(b, offset, numBytes);
  // Offset and count must both come from the range stringRange returned, not from the arguments.
  // When nothing is left the result is a null string.
  return r.count > 0 ? buildString(b.data + r.offset, r.count, kEncodingRaw) : nullptr;
}

void SetStringZKR(REALmemoryBlock mb, REALstring str, int32_t offset) {
  storeString(viewOf(mb), offset, textOf(str), lengthOf(str));
}

double ULongZKR(REALmemoryBlock mb, int32_t offset) { return getULong(mb, offset, true); }
void ULongZKR_set(REALmemoryBlock mb, int32_t offset, double value) { setULong(mb, offset, true, value); }

REALstring Int64StrZKR(REALmemoryBlock mb, int32_t offset) { return getInt64Str(mb, offset, true); }
void Int64StrZKR_set(REALmemoryBlock mb, int32_t offset, REALstring value) { setInt64Str(mb, offset, true, value); }

double Int64DoubleZKR(REALmemoryBlock mb, int32_t offset) { return getInt64Double(mb, offset, true); }
void Int64DoubleZKR_set(REALmemoryBlock mb, int32_t offset, double value) {
  setInt64(mb, offset, true, doubleToInt64(value));
}

// The bytes 01 00 00 00 read as 1 when littleEndian is true and as 16777216 when it is false.
double ULongEndianZKR(REALmemoryBlock mb, int32_t offset, uint32_t littleEndian) {
  return getULong(mb, offset, isLittle(littleEndian));
}
void ULongEndianZKR_set(REALmemoryBlock mb, int32_t offset, uint32_t littleEndian, double value) {
  setULong(mb, offset, isLittle(littleEndian), value);
}

REALstring Int64StrEndianZKR(REALmemoryBlock mb, int32_t offset, uint32_t littleEndian) {
  return getInt64Str(mb, offset, isLittle(littleEndian));
}
void Int64StrEndianZKR_set(REALmemoryBlock mb, int32_t offset, uint32_t littleEndian, REALstring value) {
  setInt64Str(mb, offset, isLittle(littleEndian), value);
}

double Int64DoubleEndianZKR(REALmemoryBlock mb, int32_t offset, uint32_t littleEndian) {
  return getInt64Double(mb, offset, isLittle(littleEndian));
}
void Int64DoubleEndianZKR_set(REALmemoryBlock mb, int32_t offset, uint32_t littleEndian, double value) {
  setInt64(mb, offset, isLittle(littleEndian), doubleToInt64(value));
}
