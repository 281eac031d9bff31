// bytefold's registration, and typed access through the MemoryBlock extension: type codes,
// 32- and 64-bit values in both byte orders, decimal text, strings and addresses.
#include <algorithm>
#include <cmath>
#include <limits>
#include "tests/memory/bytefold_fixture.h"

namespace bytefold_tests {
namespace {

TEST_F(Bytefold, RegistersExtensionThenClassThenGlobal) {
  // The whole log is compared, so the order of registration counts and an additional entry fails
  // the test too.
  EXPECT_EQ(host().log(), (std::vector<std::string>{"RegisterPluginVersion 8", "extension MemoryBlock",
                                                    "class MemoryBlockZKR", std::string("global ") + kFromPtr}));
  const refhost::Class* ext = host().findClass("MemoryBlock", true);
  ASSERT_NE(ext, nullptr);
  // Stops the test on a wrong count, because the code below indexes up to methods[29].
  ASSERT_EQ(ext->methods.size(), 30u);
  ASSERT_EQ(ext->properties.size(), 1u);
  EXPECT_EQ(ext->properties[0].name, "BytesZKR");
  EXPECT_EQ(ext->properties[0].type, "Integer");
  // No setter: the size can be read but not assigned.
  EXPECT_EQ(ext->properties[0].setter, nullptr);
  // Positions count from 1, which is why the loop compares i + 1. Position 2 is methods[1], the
  // type code member checked below.
  const std::vector<size_t> assignable = {2, 5, 6, 7, 8, 9, 10, 23};
  for (size_t i = 0; i < ext->methods.size(); ++i) {
    const bool want = std::find(assignable.begin(), assignable.end(), i + 1) != assignable.end();
    EXPECT_EQ(ext->methods[i].setter != nullptr, want) << ext->methods[i].declaration;
  }
  EXPECT_EQ(ext->methods[1].declaration, kOSType);
  EXPECT_EQ(ext->methods[29].declaration, kCopyNth);
}

TEST_F(Bytefold, BytesIsTheReportedSize) {
  Owned b(host().memoryBlock(13));
  EXPECT_EQ(host().get(b, "BytesZKR").integer(), 13);
  Owned empty(host().memoryBlock(0));
  // A block over raw memory reports 0 as well, so the reported size alone cannot tell an empty
  // block from one of unknown size.
  EXPECT_EQ(host().get(empty, "BytesZKR").integer(), 0);
}

// Getters on the eight bytes 01 02 03 04 05 06 07 08.
TEST_F(Bytefold, NumbersReadInBothByteOrders) {
  // An endian of -1 marks a member without a byte order argument; 0 passes false for big endian
  // and 1 passes true for little endian. The bytes 01 02 03 04 are 0x04030201 = 67305985 read
  // little endian and 0x01020304 = 16909060 read big endian. A read that does not fit gives 0.0.
  static const struct { const char* name; const char* decl; int offset; int endian; double want; } kCases[] = {
    { "unsigned little endian",           kULong,             0, -1, 67305985.0 },
    { "unsigned big endian",              kULongEndian,       0,  0, 16909060.0 },
    { "unsigned endian form, little",     kULongEndian,       0,  1, 67305985.0 },
    { "last four bytes",                  kULong,             4, -1, 134678021.0 },
    { "four bytes past the end",          kULong,             5, -1, 0.0 },
    { "64-bit little endian",             kInt64Double,       0, -1, double(0x0807060504030201LL) },
    { "64-bit big endian",                kInt64DoubleEndian, 0,  0, double(0x0102030405060708LL) },
    { "64-bit endian form, little",       kInt64DoubleEndian, 0,  1, double(0x0807060504030201LL) },
    { "64-bit one byte in",               kInt64Double,       1, -1, 0.0 },
  };
  Owned b(block(counting(8)));
  for (const auto& c : kCases) {
    std::vector<Value> args = {c.offset};
    if (c.endian >= 0) args.push_back(c.endian == 1);
    // The 64-bit values are larger than 2^53 and have no exact double. The casts in the table
    // round them in the same way as the result, so an exact comparison works.
    EXPECT_EQ(call(c.decl, b, args).real, c.want) << c.name;
  }
}

TEST_F(Bytefold, TextsOfValuesAndTypeCodes) {
  // The text <nil> in the last column stands for a nil string. It is a std::string so that four
  // zero bytes can be wanted, which a plain literal would cut at the first one. Type codes come
  // out in memory order, and 0x80 in the highest byte alone is -2^63.
  static const struct { const char* name; Bytes bytes; const char* decl; int offset; int endian; std::string want; }
  kCases[] = {
    { "64-bit little endian",         counting(8), kInt64Str,       0, -1, "578437695752307201" },
    { "64-bit big endian",            counting(8), kInt64StrEndian, 0,  0, "72623859790382856" },
    { "64-bit endian form, little",   counting(8), kInt64StrEndian, 0,  1, "578437695752307201" },
    { "minus one",                    Bytes(8, 0xFF), kInt64Str,    0, -1, "-1" },
    { "smallest",                     {0, 0, 0, 0, 0, 0, 0, 0x80}, kInt64Str, 0, -1, "-9223372036854775808" },
    { "zero",                         Bytes(8, 0), kInt64Str,       0, -1, "0" },
    { "64-bit past the end",          counting(8), kInt64Str,       1, -1, "<nil>" },
    { "type code",                    counting(8), kOSType,         4, -1, "\x05\x06\x07\x08" },
    { "type code past the end",       counting(8), kOSType,         5, -1, "<nil>" },
    { "type code with zero bytes",    Bytes(4, 0), kOSType,         0, -1, std::string(4, '\0') },
  };
  for (const auto& c : kCases) {
    Owned b(block(c.bytes));
    std::vector<Value> args = {c.offset};
    if (c.endian >= 0) args.push_back(c.endian == 1);
    Owned s(call(c.decl, b, args));
    // Nil has to be sorted out first, since the checks below read the string.
    if (c.want == "<nil>") {
      EXPECT_FALSE(s) << c.name;
      continue;
    }
    ASSERT_TRUE(s) << c.name;
    EXPECT_EQ(host().text(s), c.want) << c.name;
    // Type codes and decimal texts carry encoding 0, unlike the strings from kGetString further
    // down.
    EXPECT_EQ(host().encoding(s), 0u) << c.name;
  }
}

// Setters on eight sentinel bytes: the assigned value comes last.
TEST_F(Bytefold, NumbersAssigned) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Bytes bd(8, 0xBD);
  // The wanted bytes fit a value truncated toward zero to 64 bits, of which the 32-bit members
  // keep the low half. 4294967301 is 2^32 + 5 and leaves 5. What has no 64-bit value, such as NaN
  // or 2^63, is stored as -2^63, whose low half is 0; that is why the same NaN gives 0 through
  // kULong.
  const struct { const char* name; const char* decl; int offset; int endian; double value; Bytes want; } kCases[] = {
    { "-1 stores all ones",             kULong, 0, -1, -1.0, {0xFF, 0xFF, 0xFF, 0xFF, 0xBD, 0xBD, 0xBD, 0xBD} },
    { "3.9 truncates to 3",             kULong, 0, -1, 3.9,  {3, 0, 0, 0, 0xBD, 0xBD, 0xBD, 0xBD} },
    { "low 32 bits of a larger value",  kULong, 4, -1, 4294967301.0, {0xBD, 0xBD, 0xBD, 0xBD, 5, 0, 0, 0} },
    { "NaN stores 0",                   kULong, 0, -1, nan,  {0, 0, 0, 0, 0xBD, 0xBD, 0xBD, 0xBD} },
    { "out of range stores 0",          kULong, 0, -1, 1e20, {0, 0, 0, 0, 0xBD, 0xBD, 0xBD, 0xBD} },
    { "big endian unsigned",            kULongEndian, 0, 0, 16909060.0, {1, 2, 3, 4, 0xBD, 0xBD, 0xBD, 0xBD} },
    { "past the end changes nothing",   kULong, 5, -1, 1.0,  bd },
    { "negative offset changes nothing", kULongEndian, -1, 1, 1.0, bd },
    { "-3.9 truncates to -3",           kInt64Double, 0, -1, -3.9, {0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF} },
    { "NaN stores -2^63",               kInt64Double, 0, -1, nan, {0, 0, 0, 0, 0, 0, 0, 0x80} },
    { "2^63 stores -2^63",              kInt64Double, 0, -1, 9223372036854775808.0, {0, 0, 0, 0, 0, 0, 0, 0x80} },
    { "big endian 64-bit",              kInt64DoubleEndian, 0, 0, 258.0, {0, 0, 0, 0, 0, 0, 1, 2} },
    { "64-bit one byte in is refused",  kInt64DoubleEndian, 1, 1, 1.0, bd },
  };
  for (const auto& c : kCases) {
    // Filled with 0xBD again for each row, so that bytes outside the written width show whether
    // they were left alone.
    Owned b(block(bd));
    std::vector<Value> args = {c.offset};
    if (c.endian >= 0) args.push_back(c.endian == 1);
    assign(c.decl, b, args, c.value);
    EXPECT_EQ(bytesOf(b), c.want) << c.name;
  }
}

TEST_F(Bytefold, TextsAssigned) {
  const Bytes bd(8, 0xBD);
  // Digits are gathered up to the first character that is neither digit nor minus, so 12a4 gives
  // 12 and a leading space gives 0. A minus negates wherever it stands: 12-3 becomes -123, whose
  // low byte is 0x85. Nil text still writes a number, 0, but a type code needs at least four bytes
  // and otherwise leaves the block alone.
  const struct { const char* name; const char* decl; int offset; int endian; const char* text; Bytes want; } kCases[] = {
    { "-5 big endian",                 kInt64StrEndian, 0, 0, "-5", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFB} },
    { "-5 little endian",              kInt64StrEndian, 0, 1, "-5", {0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF} },
    { "minus sign inside",             kInt64Str, 0, -1, "12-3", {0x85, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF} },
    { "letter ends the number",        kInt64Str, 0, -1, "12a4", {12, 0, 0, 0, 0, 0, 0, 0} },
    { "leading space gives 0",         kInt64Str, 0, -1, " 7", Bytes(8, 0) },
    { "nil gives 0",                   kInt64Str, 0, -1, nullptr, Bytes(8, 0) },
    { "2^64 - 1 wraps to -1",          kInt64Str, 0, -1, "18446744073709551615", Bytes(8, 0xFF) },
    { "past the end changes nothing",  kInt64Str, 1, -1, "1", bd },
    { "type code",                     kOSType, 2, -1, "TEXT", {0xBD, 0xBD, 'T', 'E', 'X', 'T', 0xBD, 0xBD} },
    { "only four bytes of a longer text", kOSType, 0, -1, "TEXTLONG", {'T', 'E', 'X', 'T', 0xBD, 0xBD, 0xBD, 0xBD} },
    { "type code ending at the end",   kOSType, 4, -1, "TEXT", {0xBD, 0xBD, 0xBD, 0xBD, 'T', 'E', 'X', 'T'} },
    { "type code past the end",        kOSType, 5, -1, "TEXT", bd },
    { "shorter text is no type code",  kOSType, 0, -1, "AB", bd },
    { "nil is no type code",           kOSType, 0, -1, nullptr, bd },
  };
  for (const auto& c : kCases) {
    Owned b(block(bd));
    Owned text(c.text ? host().string(c.text) : nullptr);
    std::vector<Value> args = {c.offset};
    if (c.endian >= 0) args.push_back(c.endian == 1);
    assign(c.decl, b, args, text.get());
    EXPECT_EQ(bytesOf(b), c.want) << c.name;
    // The setter borrows the text, so the test's reference must remain the sole one.
    if (text) {
      EXPECT_EQ(host().refs(text), 1) << c.name;
    }
  }
}

TEST_F(Bytefold, SixtyFourBitTextRoundTrips) {
  Owned b(host().memoryBlock(8));
  // Both ends of the 64-bit range and a value above 2^53 are included, which would be damaged if
  // the text went through a double on its way.
  for (const char* text : {"-9223372036854775808", "9223372036854775807", "0", "-1", "578437695752307201"}) {
    Owned s(host().string(text));
    // Writing and reading must name the same byte order; false is big endian in both calls.
    assign(kInt64StrEndian, b, {0, false}, s.get());
    EXPECT_EQ(taken(call(kInt64StrEndian, b, {0, false})), text);
  }
}

// Every fixed-width member at the last offset that fits and at the first that does not.
struct FixedWidth {
  const char* decl;
  int         width;
  // endian: the member takes a byte order after the offset. text: its value is a string, otherwise
  // a double.
  bool        endian, text;
};
// Both boundary tests below run over this table, so width has to be the number of bytes that the
// member really touches.
const FixedWidth kFixedWidth[] = {
  { kOSType, 4, false, true },            { kULong, 4, false, false },
  { kInt64Str, 8, false, true },          { kInt64Double, 8, false, false },
  { kULongEndian, 4, true, false },       { kInt64StrEndian, 8, true, true },
  { kInt64DoubleEndian, 8, true, false },
};

// Passes little endian where a byte order is needed; for the bounds it makes no difference.
std::vector<Value> fixedArgs(const FixedWidth& m, int offset) {
  std::vector<Value> args = {offset};
  if (m.endian) args.push_back(true);
  return args;
}

// Reads the member at offset: true when it gave a value rather than its refusal.
bool readsAt(const FixedWidth& m, Object b, int offset) {
  // Numbers have no separate sign of refusal: they give 0.0, the same as zero bytes would. The
  // block must therefore hold something else, and the tests fill it with 0x11.
  Value v = call(m.decl, b, fixedArgs(m, offset));
  if (m.text) return taken(v) != "<nil>";
  return v.real != 0.0;
}

void writeAt(const FixedWidth& m, Object b, int offset) {
  if (m.text) {
    // The values are chosen so that the last byte written differs from the 0x11 filling: Z for the
    // type code, and 0xFF for -2 in little endian.
    Owned s(host().string(m.width == 4 ? "WXYZ" : "-2"));
    assign(m.decl, b, fixedArgs(m, offset), s.get());
  } else {
    assign(m.decl, b, fixedArgs(m, offset), -2.0);
  }
}

TEST_F(Bytefold, FixedWidthRefusalBoundaries) {
  for (const FixedWidth& m : kFixedWidth) {
    // With 11 bytes the last fitting offsets are 7 and 3, so the limit must follow from size minus
    // width and not from a multiple of the width.
    for (int size : {8, 11}) {
      Owned b(block(Bytes(size_t(size), 0x11)));
      const int last = size - m.width;
      EXPECT_TRUE(readsAt(m, b, last)) << m.decl << " at size - width, size " << size;
      EXPECT_FALSE(readsAt(m, b, last + 1)) << m.decl << " at size - width + 1, size " << size;
      EXPECT_FALSE(readsAt(m, b, -1)) << m.decl << " at -1";

      // The refused writes come first, while the block is still uniform and one comparison covers
      // all of it. At last + 1 just the final byte would fall outside, which is the smallest
      // possible overrun.
      writeAt(m, b, last + 1);
      writeAt(m, b, -1);
      EXPECT_EQ(bytesOf(b), Bytes(size_t(size), 0x11)) << m.decl << " refused writes, size " << size;
      writeAt(m, b, last);
      const Bytes after = bytesOf(b);
      // Nothing before the offset may change, and the next check wants the last byte changed;
      // together they place the write at the very end.
      EXPECT_EQ(Bytes(after.begin(), after.begin() + last), Bytes(size_t(last), 0x11)) << m.decl;
      EXPECT_NE(after.back(), 0x11) << m.decl << " write at size - width reaches the last byte";
    }
  }
}

// A block over raw memory has no size: only the offset's lower bound is checked.
TEST_F(Bytefold, UnknownSizeChecksOnlyTheLowerBound) {
  // Sixteen real bytes, because the widest member at offset 8 reaches exactly to 16. The members
  // cannot see this limit.
  Owned memory(block(Bytes(16, 0x11)));
  Owned raw(host().callGlobal(kFromPtr, {host().blockData(memory)}));
  ASSERT_TRUE(raw);
  for (const FixedWidth& m : kFixedWidth) {
    EXPECT_TRUE(readsAt(m, raw, 8)) << m.decl << " past a reported size of 0";
    EXPECT_FALSE(readsAt(m, raw, -1)) << m.decl << " at -1";
  }
  assign(kULong, raw, {12}, 258.0);
  // 258 is 0x102, so little endian puts 2 at offset 12 and 1 at 13. Reading through memory shows
  // that raw wrote to the same bytes.
  EXPECT_EQ(bytesOf(memory)[12], 2);
  EXPECT_EQ(bytesOf(memory)[13], 1);
}

TEST_F(Bytefold, StringsAreCutAndRefused) {
  // A count that is too large is cut: from offset 2 of eight bytes, six remain. If nothing
  // remains, or the offset or count is negative, the result is nil and not an empty string.
  static const struct { const char* name; int offset, numBytes; std::string want; } kGet[] = {
    { "cut to the last six bytes", 2, 100, "\x03\x04\x05\x06\x07\x08" },
    { "at the end gives nil",      8, 1,   "<nil>" },
    { "no bytes gives nil",        0, 0,   "<nil>" },
    { "negative count",            0, -1,  "<nil>" },
    { "negative offset",           -1, 2,  "<nil>" },
    { "inside",                    1, 2,   "\x02\x03" },
  };
  Owned b(block(counting(8)));
  for (const auto& c : kGet) {
    Owned s(call(kGetString, b, {c.offset, c.numBytes}));
    EXPECT_EQ(s ? host().text(s) : "<nil>", c.want) << c.name;
    if (s) {
      // The bytes come without a known text encoding, and the string reports 0xFFFF instead of the
      // 0 seen on type codes and decimal texts.
      EXPECT_EQ(host().encoding(s), 0xFFFFu) << c.name;
    }
  }

  // The text is cut to the room left: at offset 4 of six bytes only a and b fit. No zero follows
  // the text, so a reader has to know its length.
  static const struct { const char* name; const char* text; int offset; Bytes want; } kSet[] = {
    { "inside, no terminating zero", "abc", 1, {0xBD, 'a', 'b', 'c', 0xBD, 0xBD} },
    { "cut to the end",              "abc", 4, {0xBD, 0xBD, 0xBD, 0xBD, 'a', 'b'} },
    { "at the size",                 "abc", 6, Bytes(6, 0xBD) },
    { "negative offset",             "abc", -1, Bytes(6, 0xBD) },
    { "empty text",                  "",    0, Bytes(6, 0xBD) },
    { "nil text",                    nullptr, 0, Bytes(6, 0xBD) },
  };
  for (const auto& c : kSet) {
    Owned target(block(Bytes(6, 0xBD)));
    Owned text(c.text ? host().string(c.text) : nullptr);
    // The text comes before the offset here.
    call(kSetString, target, {text.get(), c.offset});
    EXPECT_EQ(bytesOf(target), c.want) << c.name;
  }
}

TEST_F(Bytefold, AddressOfAnOffset) {
  Owned b(host().memoryBlock(8));
  const uint32_t base = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(host().blockData(b)));
  EXPECT_EQ(call(kAddress, b, {0}).word, base);
  // An offset equal to the size is allowed, since taking the address reads nothing; one more gives
  // 0.
  EXPECT_EQ(call(kAddress, b, {8}).word, base + 8) << "the end itself";
  EXPECT_EQ(call(kAddress, b, {9}).word, 0u) << "past the end";
  EXPECT_EQ(call(kAddress, b, {-1}).word, 0u) << "negative";
  Owned raw(host().callGlobal(kFromPtr, {host().blockData(b)}));
  // Without a size there is no upper limit, and the address is computed even though it lies far
  // outside the eight bytes.
  EXPECT_EQ(call(kAddress, raw, {100}).word, base + 100) << "unknown size";
}

// Loaded afresh, so that no host entry has been looked up yet.
class BytefoldFresh : public PluginTest<BytefoldFresh> {
 public:
  static constexpr const char* kPlugin = "bytefold";
};

// Without the host's address entry every member sees no memory and gives its refusal.
TEST_F(BytefoldFresh, NoAddressFromTheHost) {
  Owned b(block(counting(8)));
  // These two bytes do occur in the block, at offset 2, so the -2 below must come from the missing
  // memory.
  Owned cd(host().string("\x03\x04"));
  // Has to come before the first member call, while the address entry has not been looked up.
  host().hide("memoryBlockGetPtr");
  EXPECT_EQ(call(kULong, b, {0}).real, 0.0);
  EXPECT_EQ(taken(call(kInt64Str, b, {0})), "<nil>");
  EXPECT_EQ(call(kAddress, b, {0}).word, 0u);
  EXPECT_EQ(call(kFindString, b, {0, 0, cd.get()}).integer(), -2);
  EXPECT_FALSE(Owned(call(kLeft, b, {2})));
  // A count of 0 would fill the whole block with 9 if its memory were seen, so the last check
  // would catch it. The swap covers all eight bytes for the same reason.
  call(kFill, b, {0, 0, 9});
  call(kSwap, b, {0, 8});
  host().showAll();
  EXPECT_EQ(bytesOf(b), counting(8));
}

TEST_F(Bytefold, NilBlockGivesRefusals) {
  Owned s(host().string("TEXT"));
  EXPECT_EQ(call(kULong, nullptr, {0}).real, 0.0);
  EXPECT_EQ(taken(call(kOSType, nullptr, {0})), "<nil>");
  assign(kOSType, nullptr, {0}, s.get());
  // maxBytes is given, so the -2 cannot be blamed on a missing range.
  EXPECT_EQ(call(kFindString, nullptr, {0, 4, s.get()}).integer(), -2);
  // With no bytes to compare, two nil blocks do not differ, so false is the answer here.
  EXPECT_FALSE(call(kBytesEqual, nullptr, {0, 0, nullptr, 0}).boolean());
  EXPECT_FALSE(Owned(call(kMid, nullptr, {0, 1})));
}

}  // namespace
}  // namespace bytefold_tests
