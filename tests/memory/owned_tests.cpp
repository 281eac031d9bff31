// MemoryBlockZKR, which owns its memory, and NewMemoryBlockFromPtrZKR, which wraps an address.
#include "tests/memory/bytefold_fixture.h"

namespace bytefold_tests {
namespace {

constexpr const char* kCreate = "Create(size as integer) as boolean";

bool create(Object instance, int size) { return host().call("MemoryBlockZKR", kCreate, instance, {size}).boolean(); }
void close(Object instance) { host().call("MemoryBlockZKR", "Close", instance); }

// An instance with no memory reads as size 0, address 0 and a nil block. Reading Memory hands the
// caller a reference of its own, which the temporary Owned drops again at once.
void expectEmpty(Object instance, const char* why) {
  EXPECT_EQ(host().get(instance, "Size").integer(), 0) << why;
  EXPECT_EQ(host().get(instance, "Address").integer(), 0) << why;
  EXPECT_FALSE(Owned(host().get(instance, "Memory"))) << why;
}

TEST_F(Bytefold, CreateOwnsZeroFilledMemoryShownAsABlock) {
  Owned m(host().newInstance("MemoryBlockZKR"));
  ASSERT_TRUE(m);
  expectEmpty(m, "before Create");
  ASSERT_TRUE(create(m, 16));
  EXPECT_EQ(host().get(m, "Size").integer(), 16);
  const uint32_t address = host().get(m, "Address").word;
  EXPECT_NE(address, 0u);
  Owned memory(host().get(m, "Memory"));
  ASSERT_TRUE(memory);
  // Memory is a view of the instance's own bytes and not a copy, so both addresses must agree.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(host().blockData(memory)), address);
  const uint8_t* p = host().blockData(memory);
  EXPECT_EQ(Bytes(p, p + 16), Bytes(16, 0));
  // The host block carries no size, so the members check only lower bounds on it.
  EXPECT_EQ(host().get(memory, "BytesZKR").integer(), 0);
  // Offset 12 is the last at which four bytes fit into 16. The test itself has to stay inside,
  // since the upper end is not checked.
  EXPECT_EQ(call(kULong, memory, {12}).real, 0.0);
}

TEST_F(Bytefold, CreateWithNoSizeFailsAndFreesWhatWasOwned) {
  for (int size : {0, -1}) {
    Owned m(host().newInstance("MemoryBlockZKR"));
    EXPECT_FALSE(create(m, size)) << size;
    expectEmpty(m, "fresh instance");
    ASSERT_TRUE(create(m, 16));
    // This reference keeps the block object alive after the instance lets go of it, so its count
    // can still be read. Its bytes are not touched again.
    Owned old(host().get(m, "Memory"));
    EXPECT_FALSE(create(m, size)) << size;
    expectEmpty(m, "after owning");
    EXPECT_EQ(host().refs(old), 1) << "only the test still holds the old block";
  }
}

TEST_F(Bytefold, SecondCreateReplacesTheMemory) {
  Owned m(host().newInstance("MemoryBlockZKR"));
  ASSERT_TRUE(create(m, 16));
  // Holding first through the second Create also makes the pointer comparison below meaningful: a
  // new block cannot take the place of an object that still exists.
  Owned first(host().get(m, "Memory"));
  ASSERT_TRUE(create(m, 32));
  EXPECT_EQ(host().get(m, "Size").integer(), 32);
  EXPECT_NE(host().get(m, "Address").integer(), 0);
  Owned second(host().get(m, "Memory"));
  EXPECT_NE(second.get(), first.get());
  EXPECT_EQ(host().refs(first), 1);
  const uint8_t* p = host().blockData(second);
  EXPECT_EQ(Bytes(p, p + 32), Bytes(32, 0));
}

TEST_F(Bytefold, CloseIsSafeTwiceAndDestructionReleases) {
  Owned m(host().newInstance("MemoryBlockZKR"));
  ASSERT_TRUE(create(m, 8));
  Owned memory(host().get(m, "Memory"));
  // One reference belongs to the instance and one to the test.
  EXPECT_EQ(host().refs(memory), 2);
  close(m);
  expectEmpty(m, "after Close");
  close(m);
  expectEmpty(m, "after a second Close");
  // Still 1 after two calls, so the second Close did not release the block again.
  EXPECT_EQ(host().refs(memory), 1);

  ASSERT_TRUE(create(m, 8));
  Owned again(host().get(m, "Memory"));
  m.reset();  // the destructor releases the instance's reference
  EXPECT_EQ(host().refs(again), 1);
}

TEST_F(Bytefold, CreateWithoutAHostBlockStillOwnsTheMemory) {
  Owned m(host().newInstance("MemoryBlockZKR"));
  // The instance already exists here, and just the block that wraps the memory is made to fail.
  // Create still returns true, so a caller must be ready for a nil Memory beside a valid Size and
  // Address.
  host().failCreation(1, refhost::kCreatePtrBlock);
  EXPECT_TRUE(create(m, 8));
  EXPECT_TRUE(host().faultTriggered());
  EXPECT_EQ(host().get(m, "Size").integer(), 8);
  EXPECT_NE(host().get(m, "Address").integer(), 0);
  EXPECT_FALSE(Owned(host().get(m, "Memory")));
}

TEST_F(Bytefold, CreateFailsWhenWindowsHasNoMemory) {
  Owned m(host().newInstance("MemoryBlockZKR"));
  // 2147483647 is the largest positive Integer. It passes the test for 0 and negative sizes, so
  // the refusal has to come from the allocation.
  EXPECT_FALSE(create(m, 0x7FFFFFFF));
  expectEmpty(m, "after a failed allocation");
}

TEST_F(Bytefold, RawAddressesBecomeBlocks) {
  EXPECT_EQ(host().callGlobal(kFromPtr, {0}).object(), nullptr);
  Owned m(host().newInstance("MemoryBlockZKR"));
  ASSERT_TRUE(create(m, 16));
  Owned memory(host().get(m, "Memory"));
  // raw gets the bare address and has no share in the ownership: m must stay alive as long as raw
  // is used.
  Owned raw(host().callGlobal(kFromPtr, {host().get(m, "Address").integer()}));
  ASSERT_TRUE(raw);
  EXPECT_NE(raw.get(), memory.get());

  // A write through one block is seen through the other.
  assign(kULong, raw, {4}, 4294967295.0);
  EXPECT_EQ(call(kULong, memory, {4}).real, 4294967295.0);
  Owned text(host().string("abc"));
  // Offset 13 plus three characters ends exactly at 16, the real end of the memory.
  call(kSetString, memory, {text.get(), 13});
  EXPECT_EQ(taken(call(kGetString, raw, {13, 3})), "abc");
  call(kFill, raw, {0, 4, 0x41});
  EXPECT_EQ(taken(call(kOSType, memory, {0})), "AAAA");
  // Both views go before m, whose destruction releases the memory under them.
  raw.reset();
  memory.reset();
}

TEST_F(Bytefold, FailedInstanceOrHostBlockLeavesNothingBehind) {
  forEachCreationFailure([&] {
    Owned m(host().newInstance("MemoryBlockZKR"));
    // m is nil on a run where the instance itself could not be made, and then there is nothing to
    // call Create on.
    if (m) create(m, 8);
  });
}

}  // namespace
}  // namespace bytefold_tests
