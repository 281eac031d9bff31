// The host counts the plug-in's own Win32 resources: whatever a test leaves taken fails it.
#include "tests/common/fixture.h"

using namespace testing_support;

namespace {

class PluginResources : public PluginTest<PluginResources> {
 public:
  static constexpr const char* kPlugin = RESOURCES_PROBE_DLL;
 protected:
  bool take(int kind) { return host().callGlobal("TakeZKR(kind as integer) as boolean", {kind}).boolean(); }
  // Leaving wrong at 0 asks for the matching release.
  void give(int kind, int wrong = 0) { host().callGlobal("GiveZKR(kind as integer, wrong as integer)", {kind, wrong}); }
};

struct Case {
  int         kind;
  const char* named;  // what the leak report says
};
// The kinds are those of TakeZKR. A file and a mutex are both kernel handles, and kind 10 is
// global memory whose allocator was reached through GetProcAddress. Kind 12 is left out because
// its overrun is an error even when the memory is given back.
const Case kCases[] = {
  {1, "global memory"}, {2, "kernel handle"}, {3, "find handle"}, {4, "registry key"}, {5, "GDI object"},
  {6, "device context"}, {7, "window device context"}, {8, "COM object"}, {9, "kernel handle"},
  {10, "global memory"}, {11, "COM initialisation"},
};

TEST_F(PluginResources, EachKindKeptIsALeakNamingIt) {
  for (const Case& c : kCases) {
    ASSERT_TRUE(take(c.kind)) << c.named;
    refhost::Report r = host().report();
    EXPECT_EQ(r.leaked, 1) << c.named;
    EXPECT_NE(r.text.find(c.named), std::string::npos) << r.text;
    give(c.kind);
    // The report must be clean again before the next kind is taken, or its count of one leak would
    // include this one.
    EXPECT_TRUE(host().report().clean()) << c.named << ": " << host().report().text;
  }
}

TEST_F(PluginResources, WrongReleaseIsMisuse) {
  // The three kinds for which GiveZKR has a wrong release: CloseHandle on a find handle,
  // DeleteObject on a memory DC, and one COM release too many.
  for (int kind : {3, 6, 8}) {
    ASSERT_TRUE(take(kind));
    give(kind, 1);
    refhost::Report r = host().report();
    EXPECT_EQ(r.errors, 1) << kind << ": " << r.text;
    // Clears the expected error so that the next kind counts from zero.
    host().reset();
  }
}

TEST_F(PluginResources, MemoryHandedToTheHostIsNoLongerThePluginsToFree) {
  const char* const kBuild = "PictureFromDibZKR(alsoFree as boolean) as picture";
  Owned kept(host().callGlobal(kBuild, {false}));
  EXPECT_TRUE(kept);
  EXPECT_EQ(host().report().errors, 0) << host().report().text;
  // The same call, but the plug-in then frees the block it has already given to the host. That
  // adds the one error the first call did not cause.
  Owned freed(host().callGlobal(kBuild, {true}));
  refhost::Report r = host().report();
  EXPECT_EQ(r.errors, 1) << r.text;
  EXPECT_NE(r.text.find("handed to the host"), std::string::npos) << r.text;
  kept.reset();
  freed.reset();
  host().reset();
}

TEST_F(PluginResources, WordsAreWhatTheDeclarationPromisesAndNoMore) {
  uint32_t t = host().callGlobal("RawZKR(flag as boolean) as integer", {true}).word;
  uint32_t f = host().callGlobal("RawZKR(flag as boolean) as integer", {false}).word;
  // Only the low byte carries the boolean, so plug-in code that tests the whole word would take
  // false for true.
  EXPECT_EQ(t & 0xFF, 1u);
  EXPECT_EQ(f & 0xFF, 0u);
  EXPECT_NE(t >> 8, 0u) << "booleans carry junk above their low byte";
  EXPECT_EQ(t >> 8, f >> 8);
  // NextZKR reads a second parameter its declaration does not mention, which exposes the word
  // after the one declared argument.
  uint32_t next = host().callGlobal("NextZKR(x as integer) as integer", {5}).word;
  EXPECT_NE(next, 0u) << "the word past the arguments is poison, not zero";
}

TEST_F(PluginResources, ArgumentsMustMatchTheDeclaration) {
  const std::string next = "NextZKR(x as integer) as integer";
  // No argument, one too many, and a double where an integer is declared. Each must be reported
  // once.
  for (const std::vector<Value>& args : std::vector<std::vector<Value>>{{}, {1, 2}, {1.5}}) {
    host().callGlobal(next, args);
    EXPECT_EQ(host().report().errors, 1) << args.size();
    host().reset();
  }
}

TEST_F(PluginResources, AWritePastGlobalMemoryIsSeen) {
  // Kind 12 allocates 8 bytes and writes index 8, the first byte after them.
  ASSERT_TRUE(take(12)) << "GlobalSize answers the size asked for";
  refhost::Report r = host().report();
  EXPECT_EQ(r.errors, 1);
  EXPECT_NE(r.text.find("past the end of 8 bytes of global memory"), std::string::npos) << r.text;
  give(12);
  EXPECT_EQ(host().report().errors, 1) << host().report().text;  // seen as it is freed
  host().reset();
}

// The probe allocates 32 bytes while registering and never frees them; they must not appear as a
// leak.
TEST_F(PluginResources, RegistrationMemoryIsExempt) { EXPECT_TRUE(host().report().clean()) << host().report().text; }

}  // namespace
