// RegistryValueZKR on Wine's registry: type flags, typed getters and setters, Size, deleting,
// and what a value does once closed.
#include <cmath>
#include <cstring>
#include "tests/registry/keyward.h"

using namespace keyward_tests;

namespace {

class Values : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    key_ = scratch();
    // A fatal failure in SetUp makes the framework skip the test body, so no test runs with a nil
    // key_.
    ASSERT_TRUE(key_);
  }
  void TearDown() override {
    key_.reset();
    RegistryTest::TearDown();
  }
  // Looks the name up anew on each call, so a second item for the same name learns the current
  // type and size, even where an earlier object still holds old ones.
  Owned item(const char* name) { return Owned(keyCall(key_, kValueItem, {str(name).get()})); }
  // Reads the registry directly rather than through a value object, so it shows what was really
  // written. "<missing>" tells an absent value from one stored with no bytes, which gives an empty
  // string; type is left as it was when the value is absent.
  Bytes stored(const char* name, DWORD* type = nullptr) {
    DWORD t = 0;
    Bytes b;
    if (!scratch_.readValue("", name, &t, &b)) return "<missing>";
    if (type) *type = t;
    return b;
  }
  static int integer(Object v, const char* property) { return host().get(v, property).integer(); }
  static bool flag(Object v, const char* property) { return host().get(v, property).boolean(); }

  Owned key_;
};

TEST_F(Values, TypesSetTheirFlags) {
  // One row for each type, with the flags it must raise. At most one flag is set, and some types
  // set none. REG_MULTI_SZ counts as binary, not as a string, and both byte orders of DWORD count
  // as isLong32. The last two rows are numbers above REG_QWORD, which is 11.
  const struct { DWORD type; bool isString, isBinary, isLong32, isLong64; } rows[] = {
    {REG_NONE, false, true, false, false},          {REG_SZ, true, false, false, false},
    {REG_EXPAND_SZ, true, false, false, false},     {REG_BINARY, false, true, false, false},
    {REG_DWORD, false, false, true, false},         {REG_DWORD_BIG_ENDIAN, false, false, true, false},
    {REG_LINK, false, true, false, false},          {REG_MULTI_SZ, false, true, false, false},
    {REG_RESOURCE_LIST, false, true, false, false}, {REG_FULL_RESOURCE_DESCRIPTOR, false, false, false, false},
    {REG_RESOURCE_REQUIREMENTS_LIST, false, false, false, false}, {REG_QWORD, false, false, false, true},
    {12, false, false, false, false},               {0x100, false, false, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.type);
    std::string name = "t" + std::to_string(row.type);
    // Through the setter, then as the key enumerates and looks the value up afresh.
    Owned set = item(name.c_str());
    // The same three bytes go in under every type, even those of four or eight bytes, so the flags
    // can only follow from the type. The bytes already end in NUL, so the text types gain no
    // terminator and Size is 3 throughout.
    valueCall(set, kSetBinaryStr, {static_cast<int>(row.type), bytes(Bytes("ab\0", 3)).get()});
    Owned found = item(name.c_str());
    // The first object knows the type from its own write, the second from its lookup; both must
    // agree.
    for (Object v : {set.get(), found.get()}) {
      EXPECT_EQ(integer(v, "Type"), static_cast<int>(row.type));
      EXPECT_EQ(flag(v, "isString"), row.isString);
      EXPECT_EQ(flag(v, "isBinary"), row.isBinary);
      EXPECT_EQ(flag(v, "isLong32"), row.isLong32);
      EXPECT_EQ(flag(v, "isLong64"), row.isLong64);
    }
    EXPECT_EQ(integer(found, "Size"), 3);
  }
}

TEST_F(Values, NewValueThroughValueItem) {
  // A name that is not in the registry still gives an object, not nil. It starts with Size 0 and
  // Type 0, which is REG_NONE, and that is why isBinary is true before anything is written.
  Owned v = item("fresh");
  ASSERT_TRUE(v);
  EXPECT_EQ(textOf(v, "Name"), "fresh");
  EXPECT_EQ(integer(v, "Size"), 0);
  EXPECT_EQ(integer(v, "Type"), 0);
  EXPECT_TRUE(flag(v, "isBinary"));
  EXPECT_EQ(taken(host().get(v, "asString")), "<nil>");
  EXPECT_EQ(host().get(v, "asLong32").integer(), 0);
  // The first write creates the value and changes what the same object reports: type 0 becomes
  // REG_DWORD, so isBinary drops and isLong32 rises without a new lookup.
  host().set(v, "asLong32", 7);
  DWORD type = 0;
  EXPECT_EQ(stored("fresh", &type), Bytes("\7\0\0\0", 4));
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_TRUE(flag(v, "isLong32"));
  EXPECT_FALSE(flag(v, "isBinary"));
  EXPECT_EQ(host().get(v, "asLong32").integer(), 7);
}

TEST_F(Values, StringValueReadEveryWay) {
  scratch_.setValue("", "abc", REG_SZ, Bytes("abc\0", 4));
  Owned v = item("abc");
  EXPECT_EQ(integer(v, "Size"), 4);
  EXPECT_TRUE(flag(v, "isString"));
  Value s = host().get(v, "asString");
  EXPECT_EQ(host().encoding(s.object()), refhost::kEncodingRaw);
  EXPECT_EQ(taken(s), "abc");
  // The two string getters differ in the terminator: asString gives the three characters,
  // asBinaryString all four stored bytes.
  EXPECT_EQ(taken(host().get(v, "asBinaryString")), Bytes("abc\0", 4));
  Owned block(host().get(v, "asBinary"));
  ASSERT_TRUE(block);
  // The size is passed explicitly because building the string from the pointer alone would stop at
  // the first NUL and lose the last byte.
  EXPECT_EQ(Bytes(reinterpret_cast<char*>(host().blockData(block)), host().blockSize(block)), Bytes("abc\0", 4));
}

TEST_F(Values, NumericGettersSetSize) {
  // Lowest byte first, 78 56 34 12 reads as 0x12345678, or 305419896.
  scratch_.setValue("", "dword", REG_DWORD, Bytes("\x78\x56\x34\x12", 4));
  scratch_.setValue("", "big", REG_DWORD_BIG_ENDIAN, Bytes("\x78\x56\x34\x12", 4));
  scratch_.setValue("", "qword", REG_QWORD, Bytes("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8));
  scratch_.setValue("", "short", REG_BINARY, Bytes("\x01\x02", 2));
  // Ten digits and a NUL make 11 bytes, too many for either number, so both getters give 0.
  scratch_.setValue("", "long", REG_SZ, Bytes("0123456789\0", 11));
  // The stored type plays no part, only the length: the two bytes 01 02 of "short" read as 0x0201,
  // or 513, with the missing upper bytes taken as zero. Eight FF bytes are -1 as a signed 64-bit
  // number.
  const struct { const char* name; int32_t long32; double long64; } rows[] = {
    {"dword", 0x12345678, 305419896.0},
    {"big", 0x12345678, 305419896.0},  // taken in the machine's order, not swapped
    {"qword", 0, -1.0},                // eight bytes do not fit four
    {"short", 0x0201, 513.0},
    {"long", 0, 0.0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Owned v = item(row.name);
    EXPECT_EQ(host().get(v, "asLong32").integer(), row.long32);
    // Size becomes 4 even when the value did not fit, as with "qword". The asLong64 read that
    // follows still gets all eight bytes of it, so the numeric getters must not take their limit
    // from Size.
    EXPECT_EQ(integer(v, "Size"), 4);
    EXPECT_EQ(host().get(v, "asLong64").real, row.long64);
    EXPECT_EQ(integer(v, "Size"), 8);
  }
}

TEST_F(Values, Long64SetterTruncatesTowardZero) {
  // The fraction is dropped, so -1.9 gives -1 and not -2. 1099511627776 is 2 to the 40th and shows
  // that more than 32 bits survive. 1e30 lies beyond the 64-bit range and must stop at its end; a
  // plain C++ cast of it, or of NaN, would be undefined.
  const struct { double x; int64_t want; } rows[] = {
    {-1.9, -1}, {1.9, 1}, {1099511627776.0, 1099511627776LL}, {-0.5, 0},
    {1e30, INT64_MAX}, {-1e30, INT64_MIN}, {std::nan(""), 0},
  };
  Owned v = item("q");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.x);
    host().set(v, "asLong64", row.x);
    DWORD type = 0;
    Bytes b = stored("q", &type);
    // This has to be an ASSERT: the memcpy below reads eight bytes from b.
    ASSERT_EQ(b.size(), 8u);
    int64_t got;
    memcpy(&got, b.data(), 8);
    EXPECT_EQ(got, row.want);
    EXPECT_EQ(type, static_cast<DWORD>(REG_QWORD));
    EXPECT_TRUE(flag(v, "isLong64"));
  }
  // The last row stored 0 for NaN, so a known number is written again for the way back. A power of
  // two is exact in a double, which allows comparing for equality.
  host().set(v, "asLong64", 1099511627776.0);
  EXPECT_EQ(host().get(v, "asLong64").real, 1099511627776.0);
}

// The setters record the size they wrote, so the getters read all of a longer value.
TEST_F(Values, SettersUpdateSize) {
  // The name is the property used both to write and to read back; size is the length in the
  // registry, terminator included.
  const struct { const char* name; Bytes stored; DWORD type; int size; } rows[] = {
    {"asString", Bytes("a longer text\0", 14), REG_SZ, 14},
    {"asBinaryString", Bytes("\0\1\2\3\4\5\6\7\x08", 9), REG_BINARY, 9},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Every row starts again from a three-byte value, so the object learns Size 3 first and must
    // then move to 14 or 9.
    scratch_.setValue("", "s", REG_SZ, Bytes("ab\0", 3));
    Owned v = item("s");
    EXPECT_EQ(integer(v, "Size"), 3);
    // For text the NUL is left off what is handed in, as the setter adds it: 13 characters go in
    // and 14 bytes are stored. Binary data goes in unchanged.
    Bytes given = row.type == REG_SZ ? row.stored.substr(0, row.stored.size() - 1) : row.stored;
    host().set(v, row.name, bytes(given).get());
    DWORD type = 0;
    EXPECT_EQ(stored("s", &type), row.stored);
    EXPECT_EQ(type, row.type);
    EXPECT_EQ(integer(v, "Size"), row.size);
    // Read through the same object: had Size stayed at 3, this longer value could not be read.
    EXPECT_EQ(taken(host().get(v, row.name)), given);
  }
}

TEST_F(Values, WritesStoreTheirBytesAndType) {
  Owned block(host().memoryBlock(5));
  memcpy(host().blockData(block), "\1\2\0\3\4", 5);
  // A block of no bytes is a case apart from nil, and both must store an empty value.
  Owned empty(host().memoryBlock(0));
  // The lambdas for the block rows hold block and empty by reference, so those two must outlive
  // the table.
  const struct { const char* name; std::function<void(Object)> write; Bytes want; DWORD type; } rows[] = {
    {"asString stops at the first NUL", [](Object v) { host().set(v, "asString", bytes(Bytes("ab\0cd", 5)).get()); },
     Bytes("ab\0", 3), REG_SZ},
    {"asString nil stores one NUL", [](Object v) { host().set(v, "asString", nullptr); }, Bytes("\0", 1), REG_SZ},
    {"asBinaryString keeps every byte", [](Object v) { host().set(v, "asBinaryString", bytes(Bytes("a\0b", 3)).get()); },
     Bytes("a\0b", 3), REG_BINARY},
    {"SetBinaryStr with its type", [](Object v) { valueCall(v, kSetBinaryStr, {REG_RESOURCE_LIST, bytes("%x%").get()}); },
     Bytes("%x%", 3), REG_RESOURCE_LIST},
    {"SetBinaryStr nil stores nothing", [](Object v) { valueCall(v, kSetBinaryStr, {REG_BINARY, nullptr}); }, Bytes(),
     REG_BINARY},
    {"asBinary", [&](Object v) { host().set(v, "asBinary", block.get()); }, Bytes("\1\2\0\3\4", 5), REG_BINARY},
    {"SetBinaryMem with its type", [&](Object v) { valueCall(v, kSetBinaryMem, {REG_BINARY, block.get()}); },
     Bytes("\1\2\0\3\4", 5), REG_BINARY},
    // The system adds the terminator a text type lacks; nothing after the block is read for it.
    {"SetBinaryMem text type", [&](Object v) { valueCall(v, kSetBinaryMem, {REG_MULTI_SZ, block.get()}); },
     Bytes("\1\2\0\3\4\0", 6), REG_MULTI_SZ},
    {"SetBinaryStr text type", [](Object v) { valueCall(v, kSetBinaryStr, {REG_SZ, bytes("abc").get()}); },
     Bytes("abc\0", 4), REG_SZ},
    {"SetBinaryMem empty block", [&](Object v) { valueCall(v, kSetBinaryMem, {REG_BINARY, empty.get()}); }, Bytes(),
     REG_BINARY},
    {"SetBinaryMem nil stores nothing", [](Object v) { valueCall(v, kSetBinaryMem, {REG_NONE, nullptr}); }, Bytes(),
     REG_NONE},
    {"asLong32", [](Object v) { host().set(v, "asLong32", -2); }, Bytes("\xFE\xFF\xFF\xFF", 4), REG_DWORD},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // All rows share one name, so from the second on the object starts with the type and size the
    // previous row left, and the write has to replace both.
    Owned v = item("w");
    row.write(v);
    DWORD type = 0;
    EXPECT_EQ(stored("w", &type), row.want);
    EXPECT_EQ(type, row.type);
    // Size must count a terminator that the system added: the REG_MULTI_SZ row hands in 5 bytes
    // and expects 6.
    EXPECT_EQ(integer(v, "Size"), static_cast<int>(row.want.size()));
    EXPECT_EQ(integer(v, "Type"), static_cast<int>(row.type));
  }
}

TEST_F(Values, DefaultValueAndDelete) {
  // A nil name stands for the key's default value, as a null name does in the registry functions.
  Owned def(keyCall(key_, kValueItem, {nullptr}));
  ASSERT_TRUE(def);
  host().set(def, "asString", bytes("dflt").get());
  EXPECT_EQ(stored(nullptr), Bytes("dflt\0", 5));
  scratch_.setValue("", "gone", REG_SZ, Bytes("x\0", 2));
  Owned v = item("gone");
  EXPECT_TRUE(valueCall(v, kDeleteValue).boolean());
  EXPECT_EQ(stored("gone"), "<missing>");
  EXPECT_FALSE(valueCall(v, kDeleteValue).boolean()) << "nothing left to delete";
  // The default value has to survive both deletions: a delete that passed on an empty or null name
  // would have removed it.
  EXPECT_EQ(stored(nullptr), Bytes("dflt\0", 5));
}

// After Close a value has let go of its key, whose handle may be closed and given to another
// key: it must not touch any key, in particular not the default value.
TEST_F(Values, ClosedValueDoesNothing) {
  // The default value is there as a witness. Close clears the name, and in the registry functions
  // a null name means the default value, so a setter that still ran would show up here.
  scratch_.setValue("", nullptr, REG_SZ, Bytes("dflt\0", 5));
  scratch_.setValue("", "v", REG_SZ, Bytes("abc\0", 4));
  Owned v = item("v");
  valueCall(v, "Close");
  EXPECT_EQ(textOf(v, "Name"), "<nil>");
  EXPECT_EQ(valueHandle(v), nullptr);
  EXPECT_EQ(taken(host().get(v, "asString")), "<nil>");
  EXPECT_EQ(taken(host().get(v, "asBinaryString")), "<nil>");
  EXPECT_FALSE(Owned(host().get(v, "asBinary")));
  EXPECT_EQ(host().get(v, "asLong32").integer(), 0);
  EXPECT_EQ(host().get(v, "asLong64").real, 0.0);
  host().set(v, "asString", bytes("overwritten").get());
  host().set(v, "asLong32", 5);
  host().set(v, "asLong64", 5.0);
  host().set(v, "asBinaryString", bytes("x").get());
  // These take the type and data as arguments and so are a separate path from the property
  // setters; they must ignore a closed value too.
  valueCall(v, kSetBinaryStr, {REG_SZ, bytes("x").get()});
  valueCall(v, kSetBinaryMem, {REG_SZ, nullptr});
  EXPECT_FALSE(valueCall(v, kDeleteValue).boolean());
  EXPECT_EQ(stored(nullptr), Bytes("dflt\0", 5));
  EXPECT_EQ(stored("v"), Bytes("abc\0", 4));
  valueCall(v, "Close");
}

// A value holds its key object, so the key's handle stays open until the last value goes.
TEST_F(Values, ValueKeepsItsKeyOpen) {
  scratch_.setValue("a", "v", REG_SZ, Bytes("abc\0", 4));
  // Index 0 is the subkey "a" written above. It is used instead of key_ because the fixture keeps
  // key_ alive for the whole test.
  Owned k(keyCall(key_, kItem, {0}));
  HKEY handle = keyHandle(k);
  Owned v(keyCall(k, kValueItem, {str("v").get()}));
  // The value reports the key's own handle, not a duplicate, so watching this one handle is
  // enough.
  EXPECT_EQ(valueHandle(v), handle);
  // From here only the value keeps the key object alive.
  k.reset();
  EXPECT_TRUE(isOpenKey(handle));
  EXPECT_EQ(taken(host().get(v, "asString")), "abc");
  v.reset();
  // Checked at once, with no key opened in between, because the system may give a closed handle's
  // number to another key.
  EXPECT_FALSE(isOpenKey(handle));
}

TEST_F(Values, ValueMadeWithNewAnswersNothing) {
  Owned v(host().newInstance(kValue));
  EXPECT_EQ(taken(host().get(v, "asString")), "<nil>");
  EXPECT_EQ(host().get(v, "asLong32").integer(), 0);
  // With no key there is nowhere to write, and the object must not pretend otherwise: Type is
  // still 0 below, where a successful write would have made it REG_DWORD.
  host().set(v, "asLong32", 5);
  EXPECT_FALSE(valueCall(v, kDeleteValue).boolean());
  EXPECT_EQ(integer(v, "Type"), 0);
}

TEST_F(Values, FailedCreationsLeaveNothingBehind) {
  scratch_.setValue("", "v", REG_SZ, Bytes("abc\0", 4));
  Owned v = item("v");
  // Each getter hands over an object that the caller must release, so the body releases them
  // itself; otherwise its own leftovers would look like the getters'.
  forEachCreationFailure([&] {
    host().release(host().get(v, "asString").object());
    host().release(host().get(v, "asBinaryString").object());
    host().release(host().get(v, "asBinary").object());
  });
}

}  // namespace

namespace {

// Size is what the value object last learned: once the value grew behind its back, the reads
// that use it fail rather than cut the value short.
TEST_F(Values, ValueThatGrewElsewhereReadsNothing) {
  scratch_.setValue("", "v", REG_SZ, Bytes("abc\0", 4));
  Owned v = item("v");
  // Written past the object v, which therefore still believes in 4 bytes while 19 are stored.
  scratch_.setValue("", "v", REG_SZ, Bytes("a good deal longer\0", 19));
  EXPECT_EQ(integer(v, "Size"), 4);
  EXPECT_EQ(taken(host().get(v, "asString")), "<nil>");
  EXPECT_EQ(taken(host().get(v, "asBinaryString")), "<nil>");
  EXPECT_FALSE(Owned(host().get(v, "asBinary")));
  // A new lookup learns the size 19, so the same text can be read again.
  Owned fresh = item("v");
  EXPECT_EQ(taken(host().get(fresh, "asString")), "a good deal longer");
}

}  // namespace
