// The host counts the plug-in's own Win32 resources: whatever a test leaves taken fails it.
#include "tests/common/fixture.h"

using namespace testing_support;

namespace {

class PluginResources : public PluginTest<PluginResources> {
 public:
  static constexpr const char* kPlugin = RESOURCES_PROBE_DLL;
 protected:
  bool take(int kind) { return host().callGlobal("TakeZKR(kind as integer) as boolean", {kind}).boolean(); }
  void give(int kind, int wrong = 0) { host().callGlobal("GiveZKR(kind as integer, wrong as integer)", {kind, wrong}); }
};

struct Case {
  int         kind;
  const char* named;  // what the leak report says
};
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
    EXPECT_TRUE(host().report().clean()) << c.named << ": " << host().report().text;
  }
}

TEST_F(PluginResources, WrongReleaseIsMisuse) {
  for (int kind : {3, 6, 8}) {
    ASSERT_TRUE(take(kind));
    give(kind, 1);
    refhost::Report r = host().report();
    EXPECT_EQ(r.errors, 1) << kind << ": " << r.text;
    host().reset();
  }
}

TEST_F(PluginResources, RegistrationMemoryIsExempt) { EXPECT_TRUE(host().report().clean()) << host().report().text; }

}  // namespace
