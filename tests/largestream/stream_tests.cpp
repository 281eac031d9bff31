// LargeBinaryStreamZKR on real files: opening and sharing, byte order, short reads, writes,
// 64-bit length and position, closed streams, names outside the code page, failing hosts.
#include <cmath>
#include "tests/largestream/files.h"

using namespace deepwell_testing;

namespace {

// Drives the stream members through the host, by declaration text, against real files, and then
// compares both the answers and the bytes left on disk. Most checks run from tables: a loop
// prepares the file, gets a stream from create() or open(), makes the call and looks at the
// result. The stream sits in an Owned, and releasing its last reference closes the file. Since a
// writing stream shares its file with no one, a test calls reset() before it reads the content
// back. The later tests turn to closed streams, unusual names and hosts that lack a function or
// fail to create objects.
class Streams : public DeepwellTest {};

// These strings must stay above the tables. Objects in one source file are initialized in order,
// and kByteOrder copies them while kReads binds references to them.
const std::string kReadBlock = "ReadBlock(count as integer) as memoryblock";
const std::string kWriteBlock = "WriteBlock(data as memoryblock,count as integer)";
const std::string kRead = "Read(count as integer) as string";
const std::string kWrite = "Write(data as string)";
const std::string kReadByte = "ReadByte as Integer";
const std::string kWriteByte = "WriteByte(data as Integer)";
const std::string kReadLong = "ReadLong as Integer";
const std::string kWriteLong = "WriteLong(data as Integer)";
const std::string kReadShort = "ReadShort as Integer";
const std::string kWriteShort = "WriteShort(data as Integer)";
const std::string kReadPString = "ReadPString as string";
const std::string kWritePString = "WritePString(data as string)";
const std::string kClose = "Close";

// Lengths and positions cross the host as doubles, which hold whole numbers exactly up to 2^53, so
// the tests beyond 4 GB can compare without a tolerance.
double length(Object s) { return host().get(s, "Length").real; }
double position(Object s) { return host().get(s, "Position").real; }
bool   atEnd(Object s) { return host().get(s, "EOF").boolean(); }

// --- opening and sharing ----------------------------------------------------------------

enum Factory { OpenRead, OpenWrite, Create };

// contentAfter is compared with what readFile gives once the stream is gone; "(missing)" stands
// for no file at all, which keeps that apart from an emptied one.
const struct {
  const char* name;
  bool        existing;
  Factory     factory;
  bool        opens, canWrite;
  const char* contentAfter;
} kFactories[] = {
  { "reading opens an existing file", true, OpenRead, true, false, "abc" },
  { "writing opens an existing file as it is", true, OpenWrite, true, true, "abc" },
  { "creating empties an existing file", true, Create, true, true, "" },
  { "creating makes a missing file", false, Create, true, true, "" },
  { "reading a missing file gives nil", false, OpenRead, false, false, "(missing)" },
  { "writing a missing file gives nil and makes none", false, OpenWrite, false, false, "(missing)" },
};

TEST_F(Streams, FactoriesOpenCreateOrGiveNil) {
  for (const auto& c : kFactories) {
    SCOPED_TRACE(c.name);
    // The file of the last round would spoil the next: the row that creates a missing file follows
    // one that leaves an empty file behind.
    DeleteFileW(path(L"f.bin").c_str());
    if (c.existing) writeFile(L"f.bin", "abc");
    Owned s = c.factory == Create ? create(L"f.bin") : open(L"f.bin", c.factory == OpenWrite);
    EXPECT_EQ(static_cast<bool>(s), c.opens);
    // CanWrite needs a stream to ask, so the rows that expect nil leave canWrite unchecked.
    if (s) {
      EXPECT_EQ(host().get(s, "CanWrite").boolean(), c.canWrite);
    }
    s.reset();
    EXPECT_EQ(readFile(L"f.bin"), c.contentAfter);
  }
}

TEST_F(Streams, CreateIgnoresTypeAndCreator) {
  Owned f = item(L"typed.bin");
  Owned type(host().string("TEXT")), creator(host().string("ttxt"));
  Owned s(folderCall(f, kCreate, {type.get(), creator.get()}));
  ASSERT_TRUE(s);
  // The temporary Owned lives until the end of the whole statement, so the string outlasts the
  // call and is released right after it.
  call(s, kWrite, {Owned(host().string("x")).get()});
}

TEST_F(Streams, ResourceStreamsAndNilItemsGiveNil) {
  writeFile(L"f.bin", "abc");
  Owned f = item(L"f.bin");
  Owned missing = item(L"missing.bin");
  // The cast gives the list one element type; a bare nullptr beside Object values would not
  // compile here.
  for (Object target : {f.get(), missing.get(), static_cast<Object>(nullptr)}) {
    EXPECT_EQ(folderCall(target, "OpenAsResStreamZKR(write as Boolean) as ResStreamZKR", {true}).object(), nullptr);
    EXPECT_EQ(folderCall(target, "CreateResStreamZKR(MacType as string, MacCreator as string) as ResStreamZKR",
                         {nullptr, nullptr}).object(), nullptr);
  }
  EXPECT_EQ(folderCall(nullptr, kOpen, {false}).object(), nullptr);
  EXPECT_EQ(folderCall(nullptr, kCreate, {nullptr, nullptr}).object(), nullptr);
  // The file existed during the refused resource calls, so its content shows that none of them
  // emptied it.
  EXPECT_EQ(readFile(L"f.bin"), "abc");
}

// The second opener tries while the first still holds the file; secondOpens tells whether it gets
// a stream.
const struct {
  const char* name;
  Factory     first, second;
  bool        secondOpens;
} kSharing[] = {
  { "two readers at once", OpenRead, OpenRead, true },
  { "no writer beside a reader", OpenRead, OpenWrite, false },
  { "no creator beside a reader", OpenRead, Create, false },
  { "no reader beside a writer", OpenWrite, OpenRead, false },
  { "no second writer", OpenWrite, OpenWrite, false },
  { "no reader beside a creator", Create, OpenRead, false },
};

TEST_F(Streams, ReadersShareAWriterIsAlone) {
  for (const auto& c : kSharing) {
    SCOPED_TRACE(c.name);
    auto make = [&](Factory f) { return f == Create ? create(L"shared.bin") : open(L"shared.bin", f == OpenWrite); };
    writeFile(L"shared.bin", "content");
    Owned first = make(c.first);
    ASSERT_TRUE(first);
    // Taken only after the first stream is open, because a creator has by then emptied the file
    // and "content" would be the wrong thing to compare with.
    std::string before = readFile(L"shared.bin");
    Owned second = make(c.second);
    EXPECT_EQ(static_cast<bool>(second), c.secondOpens);
    EXPECT_EQ(readFile(L"shared.bin"), before) << "a refused opener changes nothing";
    first.reset();
    // The second try shows that the refusal came from sharing alone. The stream it makes is a
    // temporary, gone before the next round writes the file again.
    if (!c.secondOpens) {
      EXPECT_TRUE(make(c.second)) << "opens once the first is gone";
    }
  }
}

TEST_F(Streams, OtherOpenersOfTheFileAreRespected) {
  writeFile(L"held.bin", "content");
  // This handle reads and lets others both read and write, so a refusal comes from the sharing
  // that the stream itself asks for: a writer wants no other opener, even one that would tolerate
  // it.
  HANDLE h = CreateFileW(path(L"held.bin").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(open(L"held.bin", false));
  EXPECT_FALSE(open(L"held.bin", true));
  // A creator must be turned away before it empties the file, which the content check after
  // CloseHandle confirms.
  EXPECT_FALSE(create(L"held.bin"));
  CloseHandle(h);
  EXPECT_EQ(readFile(L"held.bin"), "content");
}

// --- byte order -------------------------------------------------------------------------

const struct {
  const char*       name;
  bool              little;
  // The two members of a pair run on the same stream, first the write and then, from position 0,
  // the read.
  const std::string write, read;
  int               value;
  const char*       bytes;
  // The length is given because the bytes may hold zeros: "\x00\x00\x00\x01" taken as a C string
  // would be empty.
  size_t            size;
  // Shorts come back with their sign, bytes without: 0x18000 is stored as 80 00 and read as
  // -32768, while 0x1FF is stored as FF and read as 255.
  int               readBack;
} kByteOrder[] = {
  { "short 65535 reads back as -1", false, kWriteShort, kReadShort, 65535, "\xFF\xFF", 2, -1 },
  { "short big-endian", false, kWriteShort, kReadShort, 0x1234, "\x12\x34", 2, 0x1234 },
  { "short little-endian", true, kWriteShort, kReadShort, 0x1234, "\x34\x12", 2, 0x1234 },
  { "short keeps the low 16 bits", false, kWriteShort, kReadShort, 0x18000, "\x80\x00", 2, -32768 },
  { "long 1 big-endian", false, kWriteLong, kReadLong, 1, "\x00\x00\x00\x01", 4, 1 },
  { "long 1 little-endian", true, kWriteLong, kReadLong, 1, "\x01\x00\x00\x00", 4, 1 },
  { "long negative big-endian", false, kWriteLong, kReadLong, -2, "\xFF\xFF\xFF\xFE", 4, -2 },
  { "long lowest little-endian", true, kWriteLong, kReadLong, INT32_MIN, "\x00\x00\x00\x80", 4, INT32_MIN },
  { "byte keeps the low 8 bits", false, kWriteByte, kReadByte, 0x1FF, "\xFF", 1, 255 },
};

TEST_F(Streams, ByteOrderFollowsLittleEndian) {
  for (const auto& c : kByteOrder) {
    SCOPED_TRACE(c.name);
    Owned s = create(L"order.bin");
    ASSERT_TRUE(s);
    // Set before the write and left alone for the read, so both use one order.
    host().set(s, "LittleEndian", c.little);
    call(s, c.write, {c.value});
    host().set(s, "Position", 0.0);
    EXPECT_EQ(call(s, c.read).integer(), c.readBack);
    s.reset();
    // The round trip would also succeed if the flag were ignored both times; only the bytes on
    // disk show which order was used.
    EXPECT_EQ(readFile(L"order.bin"), std::string(c.bytes, c.size));
  }
}

TEST_F(Streams, FlagsStartFalseAndStoreTheLowByte) {
  Owned s = create(L"flags.bin");
  for (const char* flag : {"LittleEndian", "NoCache"}) {
    SCOPED_TRACE(flag);
    EXPECT_FALSE(host().get(s, flag).boolean());
    host().set(s, flag, 1);
    EXPECT_TRUE(host().get(s, flag).boolean());
    // 0x100 is not zero but its low byte is, so the flag reads back false. A test of the whole
    // integer would give true.
    host().set(s, flag, 0x100);
    EXPECT_FALSE(host().get(s, flag).boolean());
  }
  host().set(s, "NoCache", true);
  // LittleEndian was last set to 0x100 and so is false again, which is why the expected bytes are
  // big-endian.
  call(s, kWriteLong, {1});
  s.reset();
  EXPECT_EQ(readFile(L"flags.bin"), std::string("\x00\x00\x00\x01", 4)) << "NoCache changes nothing";
}

// --- reads ------------------------------------------------------------------------------

enum Answer { Integer, Text, Block };

const struct {
  const char*        name;
  // Contents with a zero byte carry an explicit length. Literals such as "\x0A" "abcd" are split
  // because a hex escape swallows every hex digit that follows it.
  std::string        content;
  // A reference, not a copy: the test recognizes kReadPString by its address.
  const std::string& declaration;
  int                count;
  Answer             answer;
  int                integer;      // Integer answers
  const char*        text;         // Text and Block answers; null for nil
  // A short read still uses up what was left: a long with three bytes left answers 0 and ends at
  // position 3, not back at 0.
  double             positionAfter;
} kReads[] = {
  { "short with one byte left gives 0", std::string("\x01", 1), kReadShort, 0, Integer, 0, nullptr, 1 },
  { "long with three bytes left gives 0", std::string("\x01\x02\x03", 3), kReadLong, 0, Integer, 0, nullptr, 3 },
  { "byte at the end gives 0", "", kReadByte, 0, Integer, 0, nullptr, 0 },
  { "pstring of length 0 is nil and takes one byte", std::string("\x00rest", 5), kReadPString, 0, Text, 0, nullptr, 1 },
  { "pstring of 10 with 4 left gives those 4", "\x0A" "abcd", kReadPString, 0, Text, 0, "abcd", 5 },
  { "pstring takes its length only", "\x03" "abcdef", kReadPString, 0, Text, 0, "abc", 4 },
  { "pstring at the end is nil", "", kReadPString, 0, Text, 0, nullptr, 0 },
  { "pstring with its length byte alone is nil", "\x05", kReadPString, 0, Text, 0, nullptr, 1 },
  { "read of 0 is nil", "abc", kRead, 0, Text, 0, nullptr, 0 },
  { "read of a negative count is nil", "abc", kRead, -1, Text, 0, nullptr, 0 },
  { "read gives what there is", "abc", kRead, 10, Text, 0, "abc", 3 },
  { "read at the end is nil", "", kRead, 10, Text, 0, nullptr, 0 },
  { "block of 0 is nil", "abc", kReadBlock, 0, Block, 0, nullptr, 0 },
  { "block of a negative count is nil", "abc", kReadBlock, -5, Block, 0, nullptr, 0 },
  { "block holds exactly what was read", "abc", kReadBlock, 10, Block, 0, "abc", 3 },
  { "block of the full count", "abcdef", kReadBlock, 4, Block, 0, "abcd", 4 },
  { "block at the end is nil", "", kReadBlock, 10, Block, 0, nullptr, 0 },
};

TEST_F(Streams, ReadsGiveWhatArrivedOrTheirEmptyAnswer) {
  for (const auto& c : kReads) {
    SCOPED_TRACE(c.name);
    writeFile(L"read.bin", c.content);
    Owned s = open(L"read.bin", false);
    ASSERT_TRUE(s);
    std::vector<Value> args;
    if (c.answer != Integer) args.push_back(c.count);
    // ReadPString takes no count, since its length is in the file, but it answers Text and so was
    // given one on the line before.
    if (&c.declaration == &kReadPString) args.clear();
    Value v = call(s, c.declaration, args);
    if (c.answer == Integer) {
      EXPECT_EQ(v.integer(), c.integer);
    } else {
      // The Owned takes over the reference the call returned; a nil answer makes it empty, and its
      // truth value is then compared with whether text is null.
      Owned result(v);
      // Has to be an ASSERT: going on after a mismatch could compare a string with a null text.
      ASSERT_EQ(static_cast<bool>(result), c.text != nullptr);
      if (result && c.answer == Text) {
        EXPECT_EQ(host().text(result), c.text);
        EXPECT_EQ(host().encoding(result), refhost::kEncodingRaw);
      }
      if (result && c.answer == Block) {
        // The text is built from the block's own size, so a block still as large as the count
        // would fail: 10 asked of "abc" must give a size of 3.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(host().blockData(result)), host().blockSize(result)), c.text);
      }
    }
    EXPECT_DOUBLE_EQ(position(s), c.positionAfter);
  }
}

TEST_F(Streams, ShortAtTheEndLeavesTheStreamAtItsEnd) {
  writeFile(L"odd.bin", "\x01\x02\x03");
  Owned s = open(L"odd.bin", false);
  // Two of the three bytes are used, leaving one, so the next short is cut off.
  EXPECT_EQ(call(s, kReadShort).integer(), 0x0102);
  EXPECT_FALSE(atEnd(s));
  // The incomplete short consumes the last byte, and position 3 equals length 3. If it stayed at
  // 2, a loop that reads until EOF would never end.
  EXPECT_EQ(call(s, kReadShort).integer(), 0);
  EXPECT_TRUE(atEnd(s));
}

TEST_F(Streams, CountBeyondMemoryIsNilAndReadsNothing) {
  writeFile(L"small.bin", "abc");
  Owned s = open(L"small.bin", false);
  for (const std::string* d : {&kRead, &kReadBlock}) {
    // The count is just below 2^31. It is not cut down to the file's length first, or the answer
    // would be "abc" as it is for a count of 10; the position shows that the file was not read
    // either.
    EXPECT_EQ(call(s, *d, {0x7FFFFFF0}).object(), nullptr) << *d;
    EXPECT_DOUBLE_EQ(position(s), 0.0) << *d;
  }
}

// 255 is the largest length one byte can hold, and would be -1 if taken as a signed char. Reading
// "tail" next shows that exactly 256 bytes were used up, the length byte and 255 of text.
TEST_F(Streams, ReadPStringTakesAFullLengthByte) {
  std::string text(255, 'p');
  writeFile(L"long.bin", "\xFF" + text + "tail");
  Owned s = open(L"long.bin", false);
  Owned got(call(s, kReadPString));
  EXPECT_EQ(host().text(got), text);
  Owned tail(call(s, kRead, {10}));
  EXPECT_EQ(host().text(tail), "tail");
}

// --- writes -----------------------------------------------------------------------------

// A host block over memory the host knows no size of.
Object blockOver(void* memory) {
  using Make = void* (*)(void*);
  // The function is looked up in the host by name and comes back untyped, so it is cast to its
  // signature. The block refers to the caller's memory, which must outlive it.
  return reinterpret_cast<Make>(host().resolve("PtrToMemoryBlock"))(memory);
}

TEST_F(Streams, WritesPutExactlyTheirBytes) {
  std::string longText(300, 'q');
  // Declared before rawBlock and so destroyed after it. The host cannot bound a write from this
  // block, so the count in its case must not exceed these 8 bytes.
  uint8_t raw[8] = {'r', 'a', 'w', 'b', 'y', 't', 'e', 's'};
  Owned block(host().memoryBlock(6));
  memcpy(host().blockData(block), "abcdef", 6);
  Owned rawBlock(blockOver(raw));
  // The table below keeps bare pointers from get(), so these owners have to live as long as the
  // table does.
  Owned abc(host().string("abc")), empty(host().string("")), hello(host().string("hello")),
      longString(host().string(longText));
  const struct {
    const char*        name;
    const std::string& declaration;
    std::vector<Value> args;
    std::string        content;
  } cases[] = {
    { "write puts all bytes", kWrite, {abc.get()}, "abc" },
    { "write of an empty string puts nothing", kWrite, {empty.get()}, "" },
    { "write of nil puts nothing", kWrite, {nullptr}, "" },
    { "pstring puts its length byte first", kWritePString, {hello.get()}, "\x05hello" },
    { "empty pstring is its length byte", kWritePString, {empty.get()}, std::string("\x00", 1) },
    { "pstring of nil puts nothing", kWritePString, {nullptr}, "" },
    { "long pstring puts what the host's length byte says", kWritePString, {longString.get()}, "\xFF" + longText.substr(0, 255) },
    { "block puts the count asked for", kWriteBlock, {block.get(), 4}, "abcd" },
    { "block puts no more than it holds", kWriteBlock, {block.get(), 100}, "abcdef" },
    { "block with a negative count puts nothing", kWriteBlock, {block.get(), -1}, "" },
    { "nil block puts nothing", kWriteBlock, {nullptr, 5}, "" },
    { "block of unknown size puts the count", kWriteBlock, {rawBlock.get(), 8}, "rawbytes" },
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Owned s = create(L"write.bin");
    ASSERT_TRUE(s);
    call(s, c.declaration, c.args);
    // The position moves by exactly the bytes written, so a case that puts nothing must leave it
    // at 0. For the 300-letter string it is 256: the length byte FF and 255 letters.
    EXPECT_DOUBLE_EQ(position(s), static_cast<double>(c.content.size()));
    s.reset();
    EXPECT_EQ(readFile(L"write.bin"), c.content);
  }
}

TEST_F(Streams, ReadOnlyStreamWritesNothing) {
  writeFile(L"ro.bin", "abc");
  Owned s = open(L"ro.bin", false);
  call(s, kWrite, {Owned(host().string("xyz")).get()});
  call(s, kWriteLong, {7});
  // Setting Length counts as a write, so on a read-only stream it must be ignored like the two
  // calls above.
  host().set(s, "Length", 0.0);
  EXPECT_DOUBLE_EQ(length(s), 3.0);
  s.reset();
  EXPECT_EQ(readFile(L"ro.bin"), "abc");
}

TEST_F(Streams, FlushAndAllocateDoNothing) {
  Owned s = create(L"f.bin");
  call(s, kWrite, {Owned(host().string("ab")).get()});
  call(s, "Flush");
  // Allocate answers 0 for a million bytes, and the length stays at the 2 bytes written.
  EXPECT_DOUBLE_EQ(call(s, "Allocate(count as double, flags as integer) as double", {1e6, 0}).real, 0.0);
  EXPECT_DOUBLE_EQ(length(s), 2.0);
}

// --- length and position ----------------------------------------------------------------

TEST_F(Streams, PositionBeyondTheEndIsNotTheEnd) {
  writeFile(L"p.bin", "abc");
  Owned s = open(L"p.bin", true);
  // EOF means that the position equals the length. It is true at 3 and false again at 10, so a
  // loop that waits for EOF will not stop once it has jumped past the end.
  EXPECT_FALSE(atEnd(s));
  host().set(s, "Position", 3.0);
  EXPECT_TRUE(atEnd(s));
  host().set(s, "Position", 10.0);
  EXPECT_FALSE(atEnd(s));
  EXPECT_DOUBLE_EQ(length(s), 3.0) << "until something is written";
  // The byte goes to position 10, so the file grows from 3 to 11 bytes and the position, now 11,
  // is at the end again.
  call(s, kWriteByte, {'x'});
  EXPECT_DOUBLE_EQ(length(s), 11.0);
  EXPECT_TRUE(atEnd(s));
}

TEST_F(Streams, LengthCutsOrExtendsAndLeavesThePosition) {
  const struct {
    const char* name;
    // Both are set in this order on a file of ten digits: with position 8 and new length 4, the
    // position stays 8, which lies beyond the end and so is not EOF.
    double      positionBefore, newLength;
    bool        atEndAfter;
  } cases[] = {
    { "longer keeps the position", 1, 100, false },
    { "shorter than the position leaves it beyond the end", 8, 4, false },
    { "down to the position is the end", 4, 4, true },
    { "a fraction is cut toward zero", 1, 3.7, false },
    { "empty", 0, 0, true },
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(L"len.bin", "0123456789");
    Owned s = open(L"len.bin", true);
    host().set(s, "Position", c.positionBefore);
    host().set(s, "Length", c.newLength);
    EXPECT_DOUBLE_EQ(length(s), std::trunc(c.newLength));
    // Windows' SetEndOfFile cuts at the file pointer, so a length set that way has to put the
    // pointer back afterwards.
    EXPECT_DOUBLE_EQ(position(s), c.positionBefore);
    EXPECT_EQ(atEnd(s), c.atEndAfter);
    s.reset();
    EXPECT_EQ(sizeOnDisk(L"len.bin"), static_cast<uint64_t>(c.newLength));
    // Compares up to three leading bytes, fewer if the file is now shorter, to show that the start
    // survived: "012" for length 100, nothing for length 0.
    EXPECT_EQ(readFile(L"len.bin").substr(0, 3), std::string("0123456789").substr(0, std::min<size_t>(3, static_cast<size_t>(c.newLength))));
  }
}

TEST_F(Streams, UnreachableTargetsChangeNothing) {
  const double kNaN = std::nan("");
  // 2^63 is the first double too large for a signed 64-bit integer, and converting it or NaN is
  // undefined in C++. NaN also fails every ordered comparison, so a range check must accept what
  // is inside, not reject what is outside.
  for (double target : {-1.0, -5e9, kNaN, 1e300, -1e300, 9223372036854775808.0}) {
    SCOPED_TRACE(target);
    writeFile(L"t.bin", "0123456789");
    Owned s = open(L"t.bin", true);
    // Starting from 2 rather than 0 makes a target that was turned into 0 visible.
    host().set(s, "Position", 2.0);
    host().set(s, "Position", target);
    EXPECT_DOUBLE_EQ(position(s), 2.0);
    host().set(s, "Length", target);
    EXPECT_DOUBLE_EQ(position(s), 2.0);
    s.reset();
    EXPECT_EQ(readFile(L"t.bin"), "0123456789");
  }
}

TEST_F(Streams, PositionIsCutTowardZero) {
  writeFile(L"t.bin", "0123456789");
  Owned s = open(L"t.bin", false);
  host().set(s, "Position", 2.9);
  EXPECT_DOUBLE_EQ(position(s), 2.0);
  // The digit read shows that the file itself is at 2, not only the number that Position reports.
  EXPECT_EQ(call(s, kReadByte).integer(), '2');
}

TEST_F(Streams, SparseFileBeyond4GBIsReadAndWrittenExactly) {
  makeSparse(L"big.bin", kFiveGB);
  Owned s = open(L"big.bin", true);
  ASSERT_TRUE(s);
  EXPECT_EQ(length(s), 5000000000.0);
  // Four bytes before the end, so the long fills the file exactly and must not lengthen it; the
  // size on disk is checked at the end.
  host().set(s, "Position", 4999999996.0);
  EXPECT_EQ(position(s), 4999999996.0);
  call(s, kWriteLong, {0x01020304});
  EXPECT_EQ(position(s), 5000000000.0);
  EXPECT_TRUE(atEnd(s));
  host().set(s, "Position", 4999999996.0);
  EXPECT_EQ(call(s, kReadLong).integer(), 0x01020304);
  host().set(s, "Position", 4294967296.0);  // 2^32: the low half 0
  EXPECT_EQ(call(s, kReadByte).integer(), 0);
  // The hole reads as 0, as the byte at offset 0 would too, so only this position of 2^32 + 1
  // proves that the high half was used.
  EXPECT_EQ(position(s), 4294967297.0);
  s.reset();
  EXPECT_EQ(sizeOnDisk(L"big.bin"), kFiveGB);
}

TEST_F(Streams, LengthSetsAFileBeyond4GB) {
  Owned s = create(L"grown.bin");
  host().set(s, "Length", 5000000000.0);
  EXPECT_EQ(length(s), 5000000000.0);
  // Growing the file must not carry the position along to the new end.
  EXPECT_EQ(position(s), 0.0);
  s.reset();
  EXPECT_EQ(sizeOnDisk(L"grown.bin"), kFiveGB);
}

TEST_F(Streams, AllOnesLowHalfIsAValueNotAFailure) {
  Owned s = create(L"ones.bin");
  // The low half is 0xFFFFFFFF, the value with which GetFileSize and SetFilePointer also report
  // failure. Only GetLastError tells the two apart, so the return value alone must not be taken as
  // an error.
  host().set(s, "Length", 8589934591.0);  // 0x1FFFFFFFF
  EXPECT_EQ(length(s), 8589934591.0);
  host().set(s, "Position", 4294967295.0);  // 0xFFFFFFFF
  EXPECT_EQ(position(s), 4294967295.0);
  EXPECT_FALSE(atEnd(s));
  host().set(s, "Position", 8589934591.0);
  EXPECT_TRUE(atEnd(s));
}

// --- closing ----------------------------------------------------------------------------

TEST_F(Streams, ClosedStreamAnswersEmptyAndTouchesNothing) {
  writeFile(L"c.bin", "abcdef");
  Owned s = open(L"c.bin", true);
  call(s, kClose);
  // The stream object still exists here, so it was Close and not the release that let the file go.
  EXPECT_TRUE(opensExclusively(L"c.bin")) << "Close lets the file go";
  // A second Close must find nothing left to close: Windows reuses handle values, so closing the
  // same one twice could hit another file.
  call(s, kClose);
  // A closed stream reports EOF, so a loop that reads until the end stops.
  EXPECT_TRUE(atEnd(s));
  EXPECT_DOUBLE_EQ(length(s), 0.0);
  EXPECT_DOUBLE_EQ(position(s), 0.0);
  EXPECT_TRUE(host().get(s, "CanWrite").boolean()) << "the flag stays";
  for (const std::string* d : {&kReadByte, &kReadShort, &kReadLong}) EXPECT_EQ(call(s, *d).integer(), 0) << *d;
  EXPECT_EQ(call(s, kRead, {3}).object(), nullptr);
  EXPECT_EQ(call(s, kReadBlock, {3}).object(), nullptr);
  EXPECT_EQ(call(s, kReadPString).object(), nullptr);
  Owned text(host().string("zz"));
  Owned block(host().memoryBlock(2));
  call(s, kWrite, {text.get()});
  call(s, kWritePString, {text.get()});
  call(s, kWriteBlock, {block.get(), 2});
  call(s, kWriteByte, {1});
  call(s, kWriteShort, {1});
  call(s, kWriteLong, {1});
  host().set(s, "Length", 1.0);
  host().set(s, "Position", 1.0);
  s.reset();
  EXPECT_EQ(readFile(L"c.bin"), "abcdef");
}

TEST_F(Streams, ReleasingTheLastReferenceClosesTheFile) {
  Owned s = create(L"r.bin");
  // Checked while the stream lives, so that the success after the release means something.
  EXPECT_FALSE(opensExclusively(L"r.bin"));
  s.reset();
  EXPECT_TRUE(opensExclusively(L"r.bin"));
}

TEST_F(Streams, StreamTheHostMakesItselfHasNoFile) {
  // Made without either factory, so no file was ever attached, and the members have to cope with
  // an instance in its starting state. Unlike a closed writer, it answers false for CanWrite.
  Owned s(host().newInstance(kStream));
  ASSERT_TRUE(s);
  EXPECT_TRUE(atEnd(s));
  EXPECT_DOUBLE_EQ(length(s), 0.0);
  EXPECT_FALSE(host().get(s, "CanWrite").boolean());
  EXPECT_EQ(call(s, kReadLong).integer(), 0);
  call(s, kWriteLong, {1});
  call(s, kClose);
}

// --- names ------------------------------------------------------------------------------

// Look-alikes: the code page best-fits U+0101 to "a" and has no letter for U+65E5.
const struct {
  const char*  name;
  std::wstring file;
} kNames[] = {
  { "ASCII", L"plain.bin" },
  { "Latin-1 letter", L"caf\u00E9.bin" },
  { "letter the code page writes as another", L"\u0101.bin" },
  { "letters the code page lacks", L"\u65E5\u672C.bin" },
};

TEST_F(Streams, NamesOutsideTheCodePageReachTheirOwnFile) {
  for (double version : {4.9, 5.0}) {
    load(version);
    for (const auto& c : kNames) {
      // On the older host only names that the code page can hold are tried.
      if (version < 5.0 && !inCodePage(c.file)) continue;
      SCOPED_TRACE(std::string(c.name) + " on host " + std::to_string(version));
      // If U+0101 were best-fitted to "a", its name would become a.bin and reach this file. The
      // open below would then succeed, and creating would empty the decoy.
      writeFile(L"a.bin", "decoy");
      EXPECT_FALSE(open(c.file, false)) << "a missing file stays missing";
      Owned s = create(c.file);
      ASSERT_TRUE(s);
      call(s, kWrite, {Owned(host().string("data")).get()});
      s.reset();
      EXPECT_EQ(readFile(c.file), "data");
      Owned r = open(c.file, false);
      ASSERT_TRUE(r);
      Owned got(call(r, kRead, {10}));
      EXPECT_EQ(host().text(got), "data");
      r.reset();
      EXPECT_EQ(readFile(L"a.bin"), "decoy");
      // The same names come round again for the next host version, where each must be missing at
      // first.
      DeleteFileW(path(c.file).c_str());
    }
  }
}

// A NUL inside a path would make the system read a shorter path: another file.
TEST_F(Streams, PathsWithANulInsideReachNoFile) {
  for (double version : {4.9, 5.0}) {
    load(version);
    writeFile(L"victim", "precious");
    // The length of 5 is needed to keep the NUL, which would otherwise end the literal at once.
    // Cut at the NUL, the path names victim.
    Owned f(host().folderItem(utf8(path(L"victim")) + std::string("\0.new", 5)));
    // Creating comes first because it would do the most harm: it would empty victim, while opening
    // would only reach it.
    EXPECT_EQ(folderCall(f, kCreate, {nullptr, nullptr}).object(), nullptr) << version;
    EXPECT_EQ(folderCall(f, kOpen, {true}).object(), nullptr) << version;
    EXPECT_EQ(folderCall(f, kOpen, {false}).object(), nullptr) << version;
    EXPECT_EQ(readFile(L"victim"), "precious") << version;
  }
}

TEST_F(Streams, WithoutWidePathsTheANSIFunctionsServe) {
  host().hide("REALConvertString");
  writeFile(L"plain.bin", "abc");
  Owned s = open(L"plain.bin", true);
  ASSERT_TRUE(s);
  EXPECT_DOUBLE_EQ(length(s), 3.0);
  s.reset();
  EXPECT_TRUE(create(L"new.bin"));
  EXPECT_TRUE(exists(L"new.bin"));
  // The open and the create each ask once at least, so a failed lookup must not be remembered as
  // final.
  EXPECT_GE(host().asked("REALConvertString"), 2) << "asked at every use while missing";
}

// --- failing hosts ----------------------------------------------------------------------

TEST_F(Streams, EveryFailedCreationLeavesNothingBehind) {
  writeFile(L"src.bin", "0123456789");
  // Both items are made before the failures start, so the failures fall on the calls inside the
  // body.
  Owned f = item(L"src.bin");
  Owned g = item(L"dst.bin");
  forEachCreationFailure([&] {
    Owned s(folderCall(f, kOpen, {false}));
    if (s) {
      Owned all(call(s, kReadBlock, {100}));  // a short read: two blocks
      // Back to the start so that the next two reads have data: Read takes "0123", then
      // ReadPString takes '4', which is 52, as its length and gets the five bytes left.
      host().set(s, "Position", 0.0);
      Owned text(call(s, kRead, {4}));
      Owned p(call(s, kReadPString));
    }
    s.reset();
    // Holds whether or not a stream was made: a handle left open on a failed path would block this
    // exclusive open.
    EXPECT_TRUE(opensExclusively(L"src.bin"));
    Owned d(folderCall(g, kCreate, {nullptr, nullptr}));
    d.reset();
    // A failure can strike before or after the file is made, so either outcome is accepted, but
    // not a file that is still held.
    if (exists(L"dst.bin")) {
      EXPECT_TRUE(opensExclusively(L"dst.bin"));
    }
  });
}

TEST_F(Streams, NoInstanceMeansNoOpenFile) {
  writeFile(L"f.bin", "abc");
  host().failCreation(1, refhost::kCreateInstance);
  EXPECT_FALSE(open(L"f.bin", true));
  // Without this the test would also pass if the open had failed for another reason and the
  // planned failure had never been reached.
  EXPECT_TRUE(host().faultTriggered());
  EXPECT_TRUE(opensExclusively(L"f.bin"));
}

}  // namespace
