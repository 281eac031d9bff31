// WindowsVMStatisticsZKR against the system's own figures, and WindowsMCIZKR on Wine's MCI.
#include "tests/registry/keyward.h"
#include <mmsystem.h>

using namespace keyward_tests;

namespace {

constexpr const char* kStatistics = "WindowsVMStatisticsZKR";
constexpr const char* kGetStatistics = "GetWindowsVMStatisticsZKR as WindowsVMStatisticsZKR";
constexpr const char* kMci = "WindowsMCIZKR";

class Statistics : public Keyward {};

TEST_F(Statistics, SnapshotHoldsTheSystemsFigures) {
  MEMORYSTATUS m = {};
  m.dwLength = sizeof m;
  GlobalMemoryStatus(&m);
  Owned s(host().callGlobal(kGetStatistics));
  ASSERT_TRUE(s);
  EXPECT_EQ(host().get(s, "Pagesize").integer(), 4096);
  int load = host().get(s, "MemoryLoad").integer();
  EXPECT_GE(load, 0);
  EXPECT_LE(load, 100);
  // The totals do not move; each is the unsigned figure, bit for bit.
  EXPECT_EQ(host().get(s, "TotalPhysicalMemory").word, static_cast<uint32_t>(m.dwTotalPhys));
  // The cast keeps the low 32 bits and word is compared unsigned: a figure of 0xC0000000 matches
  // here, while integer() would show it as -1073741824.
  EXPECT_EQ(host().get(s, "TotalPageFileMemory").word, static_cast<uint32_t>(m.dwTotalPageFile));
  EXPECT_EQ(host().get(s, "TotalVirtualMemory").word, static_cast<uint32_t>(m.dwTotalVirtual));
  // Free memory changes between the two readings, so these are only checked for being filled in,
  // not against m.
  for (const char* available : {"AvailablePhysicalMemory", "AvailablePageFileMemory", "AvailableVirtualMemory"})
    EXPECT_NE(host().get(s, available).word, 0u) << available;
  host().call(kStatistics, "Close", s);
  EXPECT_EQ(host().get(s, "Pagesize").integer(), 4096) << "a snapshot stays as it was";
}

TEST_F(Statistics, MadeWithNewHoldsZerosAndFailedCreationGivesNil) {
  Owned s(host().newInstance(kStatistics));
  for (const char* p : {"Pagesize", "MemoryLoad", "TotalPhysicalMemory", "AvailableVirtualMemory"})
    EXPECT_EQ(host().get(s, p).integer(), 0) << p;
  // With this failure in force the global has to give nil. The check below is an EXPECT, so even a
  // miss goes on to failCreation(0), and later tests don't inherit the failure.
  host().failCreation(1, refhost::kCreateInstance);
  EXPECT_FALSE(host().callGlobal(kGetStatistics).object());
  host().failCreation(0);
}

class Mci : public Keyward {
 protected:
  void SetUp() override { mci_ = Owned(host().newInstance(kMci)); }
  void TearDown() override {
    // Without this the member would hold its object until the fixture's destructor, which runs
    // after Keyward::TearDown.
    mci_.reset();
    Keyward::TearDown();
  }
  // Run takes no argument: the command goes in through the Command property, and the outcome is
  // read back from Errorcode, Errorstring and Result.
  void run(const char* command) {
    host().set(mci_, "Command", str(command).get());
    host().call(kMci, "Run", mci_);
  }
  static std::string systemText(DWORD code) {
    char buffer[1024] = {};
    // mciGetErrorStringA returns FALSE for a code it has no text for. That becomes "<nil>", the
    // same text textOf gives for a nil property, so both sides compare directly.
    return mciGetErrorStringA(code, buffer, sizeof buffer) ? buffer : "<nil>";
  }
  int errorcode() { return host().get(mci_, "Errorcode").integer(); }

  Owned mci_;
};

TEST_F(Mci, CommandsAndTheirAnswers) {
  run("sysinfo all quantity");
  EXPECT_EQ(errorcode(), 0);
  std::string answer = textOf(mci_, "Result");
  EXPECT_NE(answer, "<nil>");
  // npos means that no character outside 0 to 9 was found: "3" passes, "3 " does not.
  EXPECT_EQ(answer.find_first_not_of("0123456789"), std::string::npos) << answer;
  // Whatever text the system has for success (Wine has none).
  EXPECT_EQ(textOf(mci_, "Errorstring"), systemText(0));
  Owned result(host().get(mci_, "Result"));
  EXPECT_EQ(host().encoding(result), refhost::kEncodingNone);

  run("frobnicate the widget");
  EXPECT_NE(errorcode(), 0);
  EXPECT_EQ(textOf(mci_, "Errorstring"), systemText(static_cast<DWORD>(errorcode())));
  EXPECT_NE(textOf(mci_, "Errorstring"), "<nil>");
  // The successful command before left a number in Result, so nil here shows that a failing run
  // clears the old answer.
  EXPECT_EQ(textOf(mci_, "Result"), "<nil>");
}

TEST_F(Mci, RunWithoutCommandClearsEverything) {
  // A failing command comes first so that there is an error code and a text to clear; the ASSERT
  // stops the test if there is not.
  run("frobnicate");
  ASSERT_NE(errorcode(), 0);
  host().set(mci_, "Command", nullptr);
  host().call(kMci, "Run", mci_);
  EXPECT_EQ(errorcode(), 0);
  EXPECT_EQ(textOf(mci_, "Result"), "<nil>");
  EXPECT_EQ(textOf(mci_, "Errorstring"), "<nil>");
}

TEST_F(Mci, ErrorcodeSetterFetchesTheText) {
  // The last code is the largest that fits a signed 32-bit integer, so the casts to int and back
  // lose nothing.
  const DWORD codes[] = {0, MCIERR_UNRECOGNIZED_COMMAND, MCIERR_DEVICE_NOT_READY, 0x7FFFFFFF};
  for (DWORD code : codes) {
    SCOPED_TRACE(code);
    host().set(mci_, "Errorcode", static_cast<int>(code));
    EXPECT_EQ(errorcode(), static_cast<int>(code));
    EXPECT_EQ(textOf(mci_, "Errorstring"), systemText(code));
  }
}

TEST_F(Mci, CloseReleasesTheStrings) {
  run("sysinfo all quantity");
  host().call(kMci, "Close", mci_);
  for (const char* p : {"Command", "Result", "Errorstring"}) EXPECT_EQ(textOf(mci_, p), "<nil>") << p;
  // Closing again, with the strings already gone, has to be harmless.
  host().call(kMci, "Close", mci_);
}

}  // namespace
