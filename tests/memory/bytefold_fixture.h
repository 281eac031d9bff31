// What the bytefold tests share: the loaded plug-in, the members' declarations, and blocks
// made from and read back as byte lists.
#pragma once
#include <cstring>
#include <string>
#include <vector>
#include "tests/common/fixture.h"

namespace bytefold_tests {

using namespace testing_support;
using Bytes = std::vector<uint8_t>;

// Supplies the declarations and small helpers with which tests call members of the host's
// MemoryBlock and look at the outcome as plain bytes or text. A test builds a block from a byte
// list with block(), passes it as self to call() or assign() along with one of the declarations,
// and compares bytesOf() or taken() with what it expects. References are the test's business:
// block() hands one over, and taken() releases the one it is given.
class Bytefold : public PluginTest<Bytefold> {
 public:
  // The base receives this class as its template argument and so can read the name without an
  // object.
  static constexpr const char* kPlugin = "bytefold";
};

// Declarations, exactly as registered.
constexpr const char* kAddress = "AddressZKR(offset as Integer) as Integer";
constexpr const char* kOSType = "OSTypeZKR(offset as Integer) as String";
constexpr const char* kGetString = "GetStringZKR(offset as Integer, numBytes as Integer) as String";
constexpr const char* kSetString = "SetStringZKR(str as String, offset as Integer)";
constexpr const char* kULong = "ULongZKR(offset as Integer) as Double";
constexpr const char* kInt64Str = "Int64StrZKR(offset as Integer) as String";
constexpr const char* kInt64Double = "Int64DoubleZKR(offset as Integer) as Double";
constexpr const char* kULongEndian = "ULongEndianZKR(offset as Integer, LittleEndian as boolean) as Double";
constexpr const char* kInt64StrEndian = "Int64StrEndianZKR(offset as Integer, LittleEndian as boolean) as String";
constexpr const char* kInt64DoubleEndian =
    "Int64DoubleEndianZKR(offset as Integer, LittleEndian as boolean) as Double";
constexpr const char* kSwap = "SwapBytesZKR(offset as Integer, numBytes as Integer)";
constexpr const char* kSwap16 = "SwapBytes16ZKR(offset as Integer, numBytes as Integer)";
constexpr const char* kSwap32 = "SwapBytes32ZKR(offset as Integer, numBytes as Integer)";
constexpr const char* kBytesEqual =
    "BytesEqualZKR(srcOfs as Integer, numBytes as Integer, destBlk as MemoryBlock, destOfs as Integer) as Boolean";
// Two members share the name CopyBytesZKR and differ only in their parameters, so the whole
// declaration, not the name, tells which one is meant.
constexpr const char* kCopyWithin = "CopyBytesZKR(srcOfs as Integer, numBytes as Integer, destOfs as Integer)";
constexpr const char* kCopyToBlock =
    "CopyBytesZKR(srcOfs as Integer, numBytes as Integer, destBlk as MemoryBlock, destOfs as Integer)";
constexpr const char* kToMacPtr = "CopyBytesToMacPtrZKR(srcOfs as Integer, numBytes as Integer, destPtr as Integer)";
constexpr const char* kFromMacPtr = "CopyBytesFromMacPtrZKR(srcPtr as Integer, numBytes as Integer, destOfs as Integer)";
constexpr const char* kToMacHandle =
    "CopyBytesToMacHandleZKR(srcOfs as Integer, numBytes as Integer, destHandle as Integer)";
constexpr const char* kFromMacHandle =
    "CopyBytesFromMacHandleZKR(srcHandle as Integer, numBytes as Integer, destOfs as Integer)";
constexpr const char* kFindString = "FindStringZKR(srcOfs as Integer, maxBytes as Integer, target as String) as Integer";
constexpr const char* kFindBytes =
    "FindBytesZKR(srcOfs as Integer, maxBytes as Integer, target as MemoryBlock, targOfs as Integer, targLen as Integer) as Integer";
constexpr const char* kFSSpec = "FSSpecZKR(offset as Integer) as FolderItem";
// Another shared name: with one parameter MidZKR takes only an offset, with two also a length.
constexpr const char* kMidToEnd = "MidZKR(offset as integer) as Memoryblock";
constexpr const char* kMid = "MidZKR(offset As Integer, length As Integer) as Memoryblock";
constexpr const char* kLeft = "LeftZKR(length as integer) as Memoryblock";
constexpr const char* kRight = "RightZKR(length As Integer) as Memoryblock";
constexpr const char* kAppend = "AppendZKR(other as Memoryblock) as Memoryblock";
constexpr const char* kFill = "FillBytesZKR(offset as integer, count as integer, value as integer)";
constexpr const char* kCopyNth =
    "CopyNthBytesZKR(source as memoryblock, SourceOffset as integer, DestionationOffset as integer, ByteCount as integer, StepCount as integer, NumberOfSteps as integer)";
constexpr const char* kFromPtr = "NewMemoryBlockFromPtrZKR(ptr as integer) as memoryblock";

// A host memory block holding the bytes; the test owns its reference.
inline Object block(const Bytes& bytes) {
  Object b = host().memoryBlock(static_cast<int>(bytes.size()));
  // Skipped for an empty list, whose data() may be null; memcpy must not get a null pointer even
  // for zero bytes.
  if (!bytes.empty()) std::memcpy(host().blockData(b), bytes.data(), bytes.size());
  return b;
}
inline Bytes bytesOf(Object b) {
  // Copies the bytes out, so the result stays valid after the block is released or changed.
  const uint8_t* p = host().blockData(b);
  return Bytes(p, p + host().blockSize(b));
}
inline Bytes counting(size_t n) {
  Bytes b(n);
  // Starts at 1 so that zeroed memory stands out: counting(4) is 1, 2, 3, 4. The cast wraps, so
  // the 256th byte is 0 and the 257th is 1 again.
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i + 1);
  return b;
}
// Goes by the string's length, so zero bytes inside are kept, and a char of -1 becomes 255.
inline Bytes textBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline Value call(const char* declaration, Object self, const std::vector<Value>& args = {}) {
  return host().call("MemoryBlock", declaration, self, args);
}
// The counterpart of call() for assigning to a member: args are its parameters, such as the
// offset, and v is the value assigned.
inline void assign(const char* declaration, Object self, const std::vector<Value>& args, Value v) {
  host().callSetter("MemoryBlock", declaration, self, args, v);
}

// A string result as text, its reference released; "<nil>" for nil.
inline std::string taken(Value v) {
  // Takes over the reference, so the caller must not release the value or use it afterwards.
  Owned s(v);
  // "<nil>" keeps a nil answer apart from an empty string, which gives "".
  if (!s) return "<nil>";
  // The returned string is built before s is destroyed, so the text is read while the reference is
  // still held.
  return host().text(s);
}

}  // namespace bytefold_tests
