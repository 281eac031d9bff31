// Entry, registration on new and old hosts, lazily resolved host entries, calls and events.
#include "tests/common/fixture.h"

using namespace testing_support;
using refhost::Class;

namespace {

class Registration : public HostTest {
 protected:
  // The version must be in place before loading, since registration reads it to choose between the
  // three-word and four-word method layouts.
  void load(double version) {
    host().setVersion(version);
    ASSERT_TRUE(host().load(PROBE_DLL));
  }
  void TearDown() override {
    HostTest::TearDown();
    host().unload();  // the next load starts from the records' static contents again
  }
  // Keeps the host's order, so comparing with kProbeDeclarations checks the sequence as well as
  // the texts.
  std::vector<std::string> declarations(const Class* c) {
    std::vector<std::string> d;
    for (const auto& m : c->methods) d.push_back(m.declaration);
    return d;
  }
};

// The same texts in the same order as kProbeMethods in the probe.
const std::vector<std::string> kProbeDeclarations = {
  "One as integer", "Two(a as integer, b as integer) as integer", "Three(x as double, k as integer) as double"};

TEST_F(Registration, NewHostGetsFourWordMethodsUnchanged) {
  load(5.9);
  const Class* c = host().findClass("ProbeMethodsZKR");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->methodWords, 4);
  EXPECT_EQ(declarations(c), kProbeDeclarations);
  for (const auto& m : c->methods) EXPECT_EQ(m.flags, 4u);
  Owned self(host().newInstance("ProbeMethodsZKR"));
  // 4 * 10 + 2: the function behind the second entry ran and got its arguments in order.
  EXPECT_EQ(host().call("ProbeMethodsZKR", "Two(a as integer, b as integer) as integer", self, {4, 2}).integer(), 42);
}

// 5.89 lies just below the 5.9 of the test above, so the two together pin the version at which the
// layout changes. A three-word entry has no room for the flags, which is why they are not compared
// here.
TEST_F(Registration, OldHostGetsThreeWordMethodsInTheSameOrder) {
  load(5.89);
  const Class* c = host().findClass("ProbeMethodsZKR");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->methodWords, 3);
  EXPECT_EQ(declarations(c), kProbeDeclarations);
  Owned self(host().newInstance("ProbeMethodsZKR"));
  // 1.25 * 4 = 5. Calling the last entry shows that function and declaration still belong together
  // after the entries were shortened.
  EXPECT_DOUBLE_EQ(host().call("ProbeMethodsZKR", "Three(x as double, k as integer) as double", self, {1.25, 4}).real, 5.0);
  // The second argument asks for the extension of Picture. Its method list goes through the same
  // shortening as that of a class.
  const Class* picture = host().findClass("Picture", true);
  ASSERT_NE(picture, nullptr);
  ASSERT_EQ(picture->methods.size(), 1u);
  EXPECT_EQ(picture->methods[0].declaration, "ProbeWidthZKR as integer");
}

TEST_F(Registration, ClassWithoutMethodsRegistersOnOldHost) {
  load(4.9);
  const Class* c = host().findClass("ProbeZKR");
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->methods.empty());
  // With no method table there is nothing to convert; the count must stay 0 and the four
  // properties must arrive all the same.
  EXPECT_EQ(c->record->methodCount, 0u);
  EXPECT_EQ(c->properties.size(), 4u);
}

TEST_F(Registration, GlobalMethodsKeepFourWordsOnEveryHost) {
  // The same versions on both sides of the class layout change, and one far below it: the globals
  // must not follow that change. Checking the first and the last entry would expose a wrong step
  // between entries.
  for (double v : {5.9, 5.89, 4.9}) {
    load(v);
    ASSERT_EQ(host().globals().size(), 4u) << v;
    EXPECT_EQ(host().globals()[0].declaration, "ProbeEchoZKR(s as string) as string") << v;
    EXPECT_EQ(host().globals()[0].flags, 4u) << v;
    EXPECT_EQ(host().globals()[3].declaration, "ProbeNewZKR as ProbeZKR") << v;
    host().unload();
  }
}

TEST_F(Registration, VersionIsAskedForEveryClassRecord) {
  load(5.9);
  EXPECT_EQ(host().calls("REALGetRBVersion"), 3);  // two classes and one extension
  // The plug-in version is announced before anything is registered, so it heads the log.
  EXPECT_EQ(host().log().front(), "RegisterPluginVersion 8");
}

TEST_F(Registration, HostWithoutExtensionsStillGetsClassesAndGlobals) {
  // Hidden before loading, because registration happens during the load. The missing entry may
  // cost only the Picture extension, not what is registered before and after it.
  host().hide("PluginRegisterClassExtension");
  load(5.9);
  EXPECT_EQ(host().findClass("Picture", true), nullptr);
  EXPECT_NE(host().findClass("ProbeZKR"), nullptr);
  EXPECT_NE(host().findClass("ProbeMethodsZKR"), nullptr);
  EXPECT_EQ(host().globals().size(), 4u);
}

TEST_F(Registration, HostWithoutRegisterPluginVersionStillGetsEverything) {
  host().hide("RegisterPluginVersion");
  load(5.9);
  // asked counts look-ups by name, including those that find nothing, so a hidden entry still
  // counts once.
  EXPECT_EQ(host().asked("RegisterPluginVersion"), 1);
  EXPECT_EQ(host().classes().size(), 3u);
  EXPECT_EQ(host().globals().size(), 4u);
}

TEST_F(Registration, FoundEntryIsKeptMissingOneIsAskedAgain) {
  load(5.9);
  const std::string echo = "ProbeEchoZKR(s as string) as string";
  Owned in(host().string("abc"));
  {
    Owned a(host().callGlobal(echo, {in.get()}));
    Owned b(host().callGlobal(echo, {in.get()}));
    EXPECT_EQ(host().text(b), "abc");
    EXPECT_EQ(host().encoding(b), 0xFFFFu);
  }
  // Two calls but one look-up: the second call used the address kept by the first.
  EXPECT_EQ(host().asked("REALBuildString"), 1);

  // Unloading makes the plug-in forget the address it kept. The entry is then hidden before the
  // new load, so that the calls below start from a failed look-up.
  host().unload();
  host().resetCounts();
  host().hide("REALBuildString");
  load(5.9);
  EXPECT_EQ(host().callGlobal(echo, {in.get()}).object(), nullptr);
  EXPECT_EQ(host().callGlobal(echo, {in.get()}).object(), nullptr);
  // Each failed call looked the entry up anew. That is what lets the third call succeed once the
  // entry is shown again, without reloading the plug-in.
  EXPECT_EQ(host().asked("REALBuildString"), 2);
  host().showAll();
  Owned c(host().callGlobal(echo, {in.get()}));
  EXPECT_EQ(host().text(c), "abc");
  EXPECT_EQ(host().asked("REALBuildString"), 3);
}

TEST_F(Registration, DoublesTravelBothWays) {
  load(5.9);
  EXPECT_DOUBLE_EQ(host().callGlobal("ProbeHalfZKR(x as double) as double", {5.0}).real, 2.5);
  // The value is far beyond the range of a 32-bit float, so a double narrowed on its way in or out
  // would come back infinite.
  EXPECT_DOUBLE_EQ(host().callGlobal("ProbeHalfZKR(x as double) as double", {-1e300}).real, -5e299);
}

// Adding 100 keeps a handled ping apart from the -1 of a missing handler: 5 becomes 105.
int pingHandler(Object, int x) { return x + 100; }

TEST_F(Registration, InstancesPropertiesAndEvents) {
  load(5.9);
  Owned probe(host().callGlobal("ProbeNewZKR as ProbeZKR"));
  ASSERT_TRUE(probe);
  EXPECT_EQ(host().get(probe, "Count").integer(), 7);  // the constructor ran
  host().set(probe, "Scale", 1.5);
  host().set(probe, "Ready", true);
  EXPECT_TRUE(host().get(probe, "Ready").boolean());
  EXPECT_DOUBLE_EQ(host().get(probe, "Twice").real, 4.0);  // 1.5 * 2 + the parameter 1
  const std::string ping = "ProbePingZKR(p as ProbeZKR, x as integer) as integer";
  EXPECT_EQ(host().callGlobal(ping, {probe.get(), 5}).integer(), -1);  // no handler installed
  // The event is named by its full declaration, the same text as in the probe's kProbeEvents.
  host().setEventHandler(probe, "Ping(x as integer) as integer", reinterpret_cast<void*>(&pingHandler));
  EXPECT_EQ(host().callGlobal(ping, {probe.get(), 5}).integer(), 105);
}

TEST_F(Registration, ExtensionPropertiesOfHostObjects) {
  load(5.9);
  Owned p(host().picture(2, 5));
  EXPECT_EQ(host().get(p, "ProbeHeightZKR").integer(), 53);  // the height, then the parameter 3
  Owned b(host().memoryBlock(4));
  EXPECT_EQ(host().get(b, "ProbeHeightZKR").integer(), 0);  // no memory block extension has it
  // Both objects are released before the report is read, leaving the unknown property as the
  // single error.
  b.reset();
  p.reset();
  EXPECT_EQ(host().report().errors, 1);
  host().reset();  // the expected error is not the test's failure
}

TEST_F(Registration, RecordsAreKeptAndInstanceDataFenced) {
  load(5.9);
  const Class* probe = host().findClass("ProbeZKR");
  const Class* methods = host().findClass("ProbeMethodsZKR");
  ASSERT_TRUE(probe && methods);
  EXPECT_NE(probe->dataOffset, methods->dataOffset) << "each class's data lies at an offset of its own";
  // A record changed after registration is seen.
  uint32_t* words = reinterpret_cast<uint32_t*>(methods->record);
  // Changes one word of the registered record in place. The report compares the record as it
  // stands now, so putting the word back below makes it clean again.
  words[10] -= 1;
  EXPECT_EQ(host().report().errors, 1);
  EXPECT_NE(host().report().text.find("ProbeMethodsZKR"), std::string::npos) << host().report().text;
  words[10] += 1;
  EXPECT_TRUE(host().report().clean());
  // A write just past an instance's data is seen, while the instance lives and when it goes.
  Object o = host().callGlobal("ProbeNewZKR as ProbeZKR").object();
  ASSERT_TRUE(o);
  // dataSize is the index of the first byte after the instance's data. Flipping a bit changes that
  // byte whatever it holds, where storing a fixed value might match it.
  host().instanceData(o, "ProbeZKR")[probe->dataSize] ^= 1;
  EXPECT_EQ(host().report().errors, 1);
  host().release(o);
  // Still 1 after the release: the same damage is not counted a second time when the instance
  // goes.
  EXPECT_EQ(host().report().errors, 1);
  EXPECT_NE(host().report().text.find("past the end of the instance data of class ProbeZKR"), std::string::npos)
      << host().report().text;
  host().reset();
}

TEST_F(Registration, FailedInstanceCreationGivesNil) {
  load(5.9);
  host().failCreation(1, refhost::kCreateInstance);
  // The probe passes on what PluginNewInstance gives, so a failed creation reaches the caller as
  // nil.
  EXPECT_EQ(host().callGlobal("ProbeNewZKR as ProbeZKR").object(), nullptr);
  EXPECT_TRUE(host().faultTriggered());
}

}  // namespace
