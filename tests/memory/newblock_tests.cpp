// New blocks from parts of a MemoryBlock, or from two blocks joined.
#include "tests/memory/bytefold_fixture.h"

namespace bytefold_tests {
namespace {

// No row may want a real one-byte block holding 0xEE, because result() would make it look the same
// as nil.
const Bytes kNil = {0xEE};  // stands for a nil result in the tables

// Takes over the reference that the call returned, so the block is released on leaving. The count
// of 1 shows that nothing else kept hold of the new block, and the pointer check matters for
// full-size results: left 100 of eight bytes has the same content as self but must be another
// object.
Bytes result(Value v, Object self) {
  Owned r(v);
  if (!r) return kNil;
  EXPECT_NE(r.get(), self) << "a new block, not the same";
  EXPECT_EQ(host().refs(r), 1);
  return bytesOf(r);
}

TEST_F(Bytefold, PartsOfABlock) {
  static const struct { const char* name; const char* decl; std::vector<Value> args; Bytes want; } kCases[] = {
    { "left",                     kLeft,     {3},      {1, 2, 3} },
    { "left cut to the size",     kLeft,     {100},    counting(8) },
    { "left of nothing",          kLeft,     {0},      kNil },
    { "right",                    kRight,    {3},      {6, 7, 8} },
    { "right cut to the size",    kRight,    {100},    counting(8) },
    { "right of negative",        kRight,    {-1},     kNil },
    { "mid to the end",           kMidToEnd, {5},      {6, 7, 8} },
    { "mid from 0 is a copy",     kMidToEnd, {0},      counting(8) },
    { "mid at the size",          kMidToEnd, {8},      kNil },
    { "mid negative",             kMidToEnd, {-1},     kNil },
    { "mid with a length",        kMid,      {2, 3},   {3, 4, 5} },
    { "mid length cut",           kMid,      {6, 100}, {7, 8} },
    { "mid length 0",             kMid,      {2, 0},   kNil },
    { "mid with length at the size", kMid,   {8, 1},   kNil },
  };
  Owned b(block(counting(8)));
  for (const auto& c : kCases) EXPECT_EQ(result(call(c.decl, b, c.args), b), c.want) << c.name;
  // The rows share b, so this check after the loop shows that none of them wrote to the source.
  EXPECT_EQ(bytesOf(b), counting(8));
}

TEST_F(Bytefold, PartsOfAnUnknownSizeAreNil) {
  Owned memory(block(counting(8)));
  // raw points into the bytes of memory, so memory is declared first and thus destroyed last.
  Owned raw(host().callGlobal(kFromPtr, {host().blockData(memory)}));
  EXPECT_EQ(result(call(kLeft, raw, {3}), raw), kNil);
  EXPECT_EQ(result(call(kRight, raw, {3}), raw), kNil);
  EXPECT_EQ(result(call(kMidToEnd, raw, {1}), raw), kNil);
  EXPECT_EQ(result(call(kMid, raw, {1, 2}), raw), kNil);
}

TEST_F(Bytefold, AppendJoinsTwoBlocks) {
  Owned empty(host().memoryBlock(0));
  Owned three(block({7, 8, 9}));
  Owned two(block({1, 2}));
  Owned memory(block(counting(4)));
  Owned raw(host().callGlobal(kFromPtr, {host().blockData(memory)}));
  // The rows hold plain object pointers; the Owned variables above keep the blocks alive while the
  // table is used.
  const struct { const char* name; Object a, b; Bytes want; } kCases[] = {
    { "empty and three bytes",   empty, three, {7, 8, 9} },
    { "three bytes and empty",   three, empty, {7, 8, 9} },
    { "two and three",           two, three,   {1, 2, 7, 8, 9} },
    { "a block and itself",      two, two,     {1, 2, 1, 2} },
    { "neither has bytes",       empty, empty, kNil },
    { "nil other",               two, nullptr, kNil },
    { "unknown size counts as empty", raw, three, {7, 8, 9} },
  };
  for (const auto& c : kCases) EXPECT_EQ(result(call(kAppend, c.a, {c.b}), c.a), c.want) << c.name;
}

TEST_F(Bytefold, FailedNewBlocksGiveNil) {
  Owned b(block(counting(8)));
  Owned other(block({1}));
  // These arguments give a block when nothing fails, so a nil result has to come from the injected
  // failure.
  const struct { const char* decl; std::vector<Value> args; } kCases[] = {
    { kLeft, {2} }, { kRight, {2} }, { kMidToEnd, {2} }, { kMid, {2, 2} }, { kAppend, {other.get()} },
  };
  for (const auto& c : kCases) {
    forEachCreationFailure([&] {
      Owned r(call(c.decl, b, c.args));
      // The comparison works both ways: nil without a triggered fault fails the test, and so does
      // a block in spite of one.
      EXPECT_EQ(r.get() == nullptr, host().faultTriggered()) << c.decl;
    });
  }
}

}  // namespace
}  // namespace bytefold_tests
