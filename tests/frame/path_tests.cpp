// Folder item paths for the ANSI file functions, on hosts before and after the converting
// version, and the host version kept from its first use.
#include "tests/common/fixture.h"

using namespace testing_support;

namespace {

// The whole declaration is the key for callGlobal, so this text equals the one the path probe puts
// in its kGlobals.
const std::string kSystemPath = "SystemPathZKR(f as folderitem) as string";

class FolderItemPaths : public HostTest {
 protected:
  // The version is set before loading, so the plug-in can meet no other one first. The counts are
  // cleared last, which leaves the host calls made during registration out of what the tests
  // count.
  void load(double version) {
    host().setVersion(version);
    ASSERT_TRUE(host().load(PATH_PROBE_DLL));
    host().resetCounts();
  }
  void TearDown() override {
    HostTest::TearDown();
    host().unload();  // the next test keeps its own host version
  }
  // The result comes back without an owner: tests that expect a string wrap it in Owned, those
  // that expect nil compare object() with nullptr.
  Value systemPath(Object item) { return host().callGlobal(kSystemPath, {item}); }
};

// Paths in UTF-8, as the host keeps them; a host before 5.0 hands them out in the code page.
const struct {
  const char* name;
  double      version;
  const char* path;
  // The exact bytes expected back. In code page 1252 the e with an acute accent is the single byte
  // E9, while path spells it C3 A9; the three bytes of a character the page lacks become one
  // question mark.
  const char* want;
  uint32_t    encoding;
} kPaths[] = {
  { "old host: ASCII as given", 4.9, "C:\\dir\\a.txt", "C:\\dir\\a.txt", refhost::kEncodingLatin1 },
  { "old host: Latin-1 letters as the host gives them", 4.9, "C:\\caf\xC3\xA9\\b.txt", "C:\\caf\xE9\\b.txt", refhost::kEncodingLatin1 },
  { "old host: other scripts as the host gives them", 4.9, "C:\\\xE6\x97\xA5\\c.txt", "C:\\?\\c.txt", refhost::kEncodingLatin1 },
  { "new host: ASCII in the code page", 5.0, "C:\\dir\\a.txt", "C:\\dir\\a.txt", refhost::kEncodingLatin1 },
  { "new host: Latin-1 letters converted", 5.0, "C:\\caf\xC3\xA9\\b.txt", "C:\\caf\xE9\\b.txt", refhost::kEncodingLatin1 },
  { "new host: letters outside the code page replaced", 5.0, "C:\\\xE6\x97\xA5\\c.txt", "C:\\?\\c.txt", refhost::kEncodingLatin1 },
};

TEST_F(FolderItemPaths, ConvertsIntoTheCodePageFromVersion5) {
  ASSERT_EQ(GetACP(), 1252u) << "the cases are written for the Windows Latin-1 code page";
  for (const auto& c : kPaths) {
    SCOPED_TRACE(c.name);
    load(c.version);
    Owned item(host().folderItem(c.path));
    Owned path(systemPath(item));
    ASSERT_TRUE(path);
    EXPECT_EQ(host().text(path), c.want);
    EXPECT_EQ(host().encoding(path), c.encoding);
    // Below 5.0 the host's string is passed on without a conversion; from 5.0 on one path costs
    // one conversion and one look-up of the target encoding.
    EXPECT_EQ(host().calls("REALConvertString"), c.version < 5.0 ? 0 : 1);
    EXPECT_EQ(host().calls("REALGetFontEncoding"), c.version < 5.0 ? 0 : 1);
    item.reset();
    path.reset();
    EXPECT_EQ(host().live(), 0) << "the unconverted path is released";
    // The plug-in keeps the version from its first use, so the next case needs a fresh load to see
    // its own.
    host().unload();
  }
}

TEST_F(FolderItemPaths, PathWithANulInsideIsNoPath) {
  for (double version : {4.9, 5.0}) {
    load(version);
    // The explicit length of 18 counts 13 characters, the NUL and the four of ".new". An ANSI file
    // function would stop at the NUL and act on C:\dir\victim, a different file, so the answer
    // must be nil.
    Owned item(host().folderItem(std::string("C:\\dir\\victim\0.new", 18)));
    EXPECT_EQ(systemPath(item).object(), nullptr) << version;
    item.reset();
    EXPECT_EQ(host().live(), 0) << "what the host gave is released";
    host().unload();
  }
}

TEST_F(FolderItemPaths, NilItemIsPassedOnOnlyByOldHosts) {
  load(4.9);
  EXPECT_EQ(systemPath(nullptr).object(), nullptr);
  EXPECT_EQ(host().calls("REALpathFromFolderItem"), 1);
  host().unload();
  load(5.0);
  EXPECT_EQ(systemPath(nullptr).object(), nullptr);
  // The second load cleared the counts, so 0 means the newer rule answers nil without asking the
  // host at all.
  EXPECT_EQ(host().calls("REALpathFromFolderItem"), 0);
}

TEST_F(FolderItemPaths, VersionIsAskedOnceAndKept) {
  load(4.9);
  Owned item(host().folderItem("C:\\caf\xC3\xA9"));
  Owned first(systemPath(item));
  // From here the host hands out UTF-8, but the plug-in still follows the 4.9 rule and passes it
  // on untouched, so C3 A9 survives. Asking for the version again would have led to a conversion
  // to E9.
  host().setVersion(5.0);
  Owned second(systemPath(item));
  EXPECT_EQ(host().text(second), "C:\\caf\xC3\xA9") << "still the first version's rule";
  EXPECT_DOUBLE_EQ(host().callGlobal("KeptVersionZKR as double").real, 4.9);
  EXPECT_EQ(host().calls("REALGetRBVersion"), 1);
}

TEST_F(FolderItemPaths, EveryCallGivesItsOwnString) {
  load(5.0);
  Owned item(host().folderItem("C:\\dir"));
  Owned a(systemPath(item));
  Owned b(systemPath(item));
  ASSERT_TRUE(a && b);
  // Two separate strings with one reference each: releasing one result cannot take the other away.
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(host().refs(a), 1);
  EXPECT_EQ(host().refs(b), 1);
}

TEST_F(FolderItemPaths, FailedConversionKeepsTheHostsText) {
  load(5.0);
  Owned item(host().folderItem("C:\\caf\xC3\xA9"));
  host().hide("REALConvertString");  // before the entry is first resolved and kept
  Owned hidden(systemPath(item));
  EXPECT_EQ(host().text(hidden), "C:\\caf\xC3\xA9");
  host().showAll();
  // The second way to fail: the entry is now found, but the conversion itself is made to fail.
  // faultTriggered shows that the call got that far and did not take the missing entry's route
  // again.
  host().failCreation(1, refhost::kCreateConversion);
  Owned failed(systemPath(item));
  EXPECT_TRUE(host().faultTriggered());
  EXPECT_EQ(host().text(failed), "C:\\caf\xC3\xA9");
}

TEST_F(FolderItemPaths, HostWithoutPathsGivesNil) {
  for (double version : {4.9, 5.0}) {
    load(version);
    // Hidden after loading but before the first path is asked for, because an entry that has been
    // found is kept and hiding it later would have no effect.
    host().hide("REALpathFromFolderItem");
    Owned item(host().folderItem("C:\\dir"));
    EXPECT_EQ(systemPath(item).object(), nullptr) << version;
    host().showAll();
    item.reset();
    host().unload();
  }
}

}  // namespace
