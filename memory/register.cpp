// bytefold's registration: the MemoryBlock extension, MemoryBlockZKR, and the global method.
#include "frame/register.h"
#include "memory/members.h"

namespace {

// Describes the MemoryBlock extension to the host in static tables and hands them over in
// registerPlugin. A method row joins a function pointer, a setter or null, and the declaration
// text that gives the name and parameters callers use. kMemoryBlockExtension ties the property and
// method tables to the host's MemoryBlock type. The compiler cannot compare a declaration text
// with the function beside it, so a change to either one has to be made in both.
const PropertyDefinition kMemoryBlockProperties[] = {
  { nullptr, "BytesZKR", "Integer", 0, fn(BytesZKR), nullptr, 0, {} },
};

// The block itself is the first C++ argument and does not appear in the text; the declared
// parameters follow in the same order, and a setter takes the assigned value last, as in
// ULongEndianZKR_set(mb, offset, littleEndian, value). Integer stands for int32_t, a Boolean
// parameter for uint32_t. Rows 15 and 16 share the name CopyBytesZKR, and rows 24 and 25 the name
// MidZKR: they are overloads told apart by their parameter lists, each with a C++ function of its
// own.
const MethodDefinition kMemoryBlockMethods[] = {
  /*  1 */ { fn(AddressZKR), nullptr, "AddressZKR(offset as Integer) as Integer", 0 },
  /*  2 */ { fn(OSTypeZKR), fn(OSTypeZKR_set), "OSTypeZKR(offset as Integer) as String", 0 },
  /*  3 */ { fn(GetStringZKR), nullptr, "GetStringZKR(offset as Integer, numBytes as Integer) as String", 0 },
  /*  4 */ { fn(SetStringZKR), nullptr, "SetStringZKR(str as String, offset as Integer)", 0 },
  /*  5 */ { fn(ULongZKR), fn(ULongZKR_set), "ULongZKR(offset as Integer) as Double", 0 },
  /*  6 */ { fn(Int64StrZKR), fn(Int64StrZKR_set), "Int64StrZKR(offset as Integer) as String", 0 },
  /*  7 */ { fn(Int64DoubleZKR), fn(Int64DoubleZKR_set), "Int64DoubleZKR(offset as Integer) as Double", 0 },
  /*  8 */ { fn(ULongEndianZKR), fn(ULongEndianZKR_set),
             "ULongEndianZKR(offset as Integer, LittleEndian as boolean) as Double", 0 },
  /*  9 */ { fn(Int64StrEndianZKR), fn(Int64StrEndianZKR_set),
             "Int64StrEndianZKR(offset as Integer, LittleEndian as boolean) as String", 0 },
  /* 10 */ { fn(Int64DoubleEndianZKR), fn(Int64DoubleEndianZKR_set),
             "Int64DoubleEndianZKR(offset as Integer, LittleEndian as boolean) as Double", 0 },
  /* 11 */ { fn(SwapBytesZKR), nullptr, "SwapBytesZKR(offset as Integer, numBytes as Integer)", 0 },
  /* 12 */ { fn(SwapBytes16ZKR), nullptr, "SwapBytes16ZKR(offset as Integer, numBytes as Integer)", 0 },
  /* 13 */ { fn(SwapBytes32ZKR), nullptr, "SwapBytes32ZKR(offset as Integer, numBytes as Integer)", 0 },
  /* 14 */ { fn(BytesEqualZKR), nullptr,
             "BytesEqualZKR(srcOfs as Integer, numBytes as Integer, destBlk as MemoryBlock, destOfs as Integer) as Boolean", 0 },
  /* 15 */ { fn(CopyBytesZKR_within), nullptr,
             "CopyBytesZKR(srcOfs as Integer, numBytes as Integer, destOfs as Integer)", 0 },
  /* 16 */ { fn(CopyBytesZKR_toBlock), nullptr,
             "CopyBytesZKR(srcOfs as Integer, numBytes as Integer, destBlk as MemoryBlock, destOfs as Integer)", 0 },
  /* 17 */ { fn(CopyBytesToMacPtrZKR), nullptr,
             "CopyBytesToMacPtrZKR(srcOfs as Integer, numBytes as Integer, destPtr as Integer)", 0 },
  /* 18 */ { fn(CopyBytesFromMacPtrZKR), nullptr,
             "CopyBytesFromMacPtrZKR(srcPtr as Integer, numBytes as Integer, destOfs as Integer)", 0 },
  /* 19 */ { fn(CopyBytesToMacHandleZKR), nullptr,
             "CopyBytesToMacHandleZKR(srcOfs as Integer, numBytes as Integer, destHandle as Integer)", 0 },
  /* 20 */ { fn(CopyBytesFromMacHandleZKR), nullptr,
             "CopyBytesFromMacHandleZKR(srcHandle as Integer, numBytes as Integer, destOfs as Integer)", 0 },
  /* 21 */ { fn(FindStringZKR), nullptr,
             "FindStringZKR(srcOfs as Integer, maxBytes as Integer, target as String) as Integer", 0 },
  /* 22 */ { fn(FindBytesZKR), nullptr,
             "FindBytesZKR(srcOfs as Integer, maxBytes as Integer, target as MemoryBlock, targOfs as Integer, targLen as Integer) as Integer", 0 },
  /* 23 */ { fn(FSSpecZKR), fn(FSSpecZKR_set), "FSSpecZKR(offset as Integer) as FolderItem", 0 },
  /* 24 */ { fn(MidZKR_toEnd), nullptr, "MidZKR(offset as integer) as Memoryblock", 0 },
  /* 25 */ { fn(MidZKR_length), nullptr, "MidZKR(offset As Integer, length As Integer) as Memoryblock", 0 },
  /* 26 */ { fn(LeftZKR), nullptr, "LeftZKR(length as integer) as Memoryblock", 0 },
  /* 27 */ { fn(RightZKR), nullptr, "RightZKR(length As Integer) as Memoryblock", 0 },
  /* 28 */ { fn(AppendZKR), nullptr, "AppendZKR(other as Memoryblock) as Memoryblock", 0 },
  /* 29 */ { fn(FillBytesZKR), nullptr, "FillBytesZKR(offset as integer, count as integer, value as integer)", 0 },
  /* 30 */ { fn(CopyNthBytesZKR), nullptr,
             "CopyNthBytesZKR(source as memoryblock, SourceOffset as integer, DestionationOffset as integer, ByteCount as integer, StepCount as integer, NumberOfSteps as integer)", 0 },
};

// The extension keeps no data of its own in a block, hence the instance size of 0 and no
// constructor or destructor. The record only points at the two tables, which have static storage
// and so stay valid after registration. countOf takes the lengths from the arrays, so an added row
// needs no number changed here.
ClassDefinition kMemoryBlockExtension = {
  kRecordVersion, "MemoryBlock", nullptr, 0, 0, nullptr, nullptr,
  kMemoryBlockProperties, countOf(kMemoryBlockProperties),
  kMemoryBlockMethods, countOf(kMemoryBlockMethods), nullptr, 0, {}, 0,
};

// A global method rather than a member: it takes an Integer and returns a MemoryBlock, so there is
// no block yet to call it on.
const MethodDefinition kNewMemoryBlockFromPtr = {
  fn(NewMemoryBlockFromPtrZKR), nullptr, "NewMemoryBlockFromPtrZKR(ptr as integer) as memoryblock", 0,
};

}  // namespace

// Tables reach the host only through the records passed here. A new row in kMemoryBlockMethods
// goes along with its extension, but a further class or global method needs a call of its own.
void registerPlugin() {
  frame::registerExtension(kMemoryBlockExtension);
  frame::registerClass(kMemoryBlockZKRClass);
  frame::registerGlobal(kNewMemoryBlockFromPtr);
}
