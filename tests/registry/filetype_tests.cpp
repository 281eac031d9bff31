// RegistryFileTypeZKR below Wine's HKEY_CLASSES_ROOT: what Create writes, its result codes, and
// Remove taking it all away again.
#include <climits>
#include "tests/registry/keyward.h"

using namespace keyward_tests;

namespace {

// Sets properties on a file type object, calls Create or Remove, and then reads the registry
// directly with the Windows functions to see what really happened. The fixture holds two scratch
// key names, one for the extension and one for the type, and a new instance for each test. name()
// sets just the two names Create cannot do without, full() sets everything, and defaultOf() reads
// a key's default value back as text. Several tests run many rows over the same keys, so a row
// either overwrites or first removes what the row before it wrote.
constexpr const char* kFileType = "RegistryFileTypeZKR";
constexpr const char* kApp = "C:\\Program Files\\App\\app.exe";

class FileTypes : public RegistryTest {
 protected:
  FileTypes()
      : ext_(HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT", ".", false),
        type_(HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT", "", false) {}
  void SetUp() override {
    RegistryTest::SetUp();
    ft_ = Owned(host().newInstance(kFileType));
  }
  void TearDown() override {
    // The instance goes before the base class tears down, the reverse of SetUp.
    ft_.reset();
    RegistryTest::TearDown();
  }
  // The temporary string lasts until the end of the statement, so it is still there while the host
  // sets the property.
  void setText(const char* property, const std::string& text) { host().set(ft_, property, str(text.c_str()).get()); }
  void setItem(const char* property, const char* path) { host().set(ft_, property, Owned(host().folderItem(path)).get()); }
  // Extension and FileType set to the scratch names.
  void name() {
    setText("Extension", ext_.name());
    setText("FileType", type_.name());
  }
  // Sets each property anew, so a loop can call it again after clearing or changing some of them.
  // The icon and the application share one path, which contains a space.
  void full(int iconID = 2) {
    name();
    setText("Description", "ABC document");
    setItem("IconFile", kApp);
    setItem("AppFile", kApp);
    host().set(ft_, "IconID", iconID);
    setText("OpenDescription", "open");
  }
  // Gives 0 on success and 5 when a name is missing or unusable. Otherwise it is the last step
  // that failed: 2 for the description, 3 for the icon, 4 for the command.
  int create() { return host().call(kFileType, "Create as integer", ft_).integer(); }
  // Gives 0 also when the keys are already gone, and -1 when a name is missing or unusable.
  int remove() { return host().call(kFileType, "Remove as integer", ft_).integer(); }
  // The default value of a key below HKEY_CLASSES_ROOT; "<missing>" when there is no key.
  std::string defaultOf(const std::string& key) {
    HKEY k = nullptr;
    // Any failure to open the key reads as "<missing>".
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != 0) return "<missing>";
    DWORD type = 0, size = 0;
    std::string data;
    // The first query passes no buffer and only learns the size in bytes; the second fetches the
    // data. A null value name means the key's default value.
    if (RegQueryValueExA(k, nullptr, nullptr, &type, nullptr, &size) == 0) {
      data.assign(size, '\0');
      RegQueryValueExA(k, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(&data[0]), &size);
      data.resize(size);
      // Every text is stored with the terminator the system adds.
      EXPECT_TRUE(!data.empty() && data.back() == '\0') << key;
      // Drops the stored terminator so that the result compares equal to plain text.
      if (!data.empty()) data.pop_back();
      EXPECT_EQ(type, static_cast<DWORD>(REG_SZ)) << key;
    } else {
      // Kept apart from "<missing>", so a test can tell a key without a default value from no key
      // at all.
      data = "<no value>";
    }
    RegCloseKey(k);
    return data;
  }

  ScratchKey ext_, type_;
  Owned      ft_;
};

TEST_F(FileTypes, CreateWritesTheWholeLayout) {
  full();
  EXPECT_EQ(create(), 0);
  // The extension's default value names the type key, and the description, icon and command all
  // hang below that key.
  const std::string t = type_.name();
  EXPECT_EQ(defaultOf(ext_.name()), t);
  EXPECT_EQ(defaultOf(t), "ABC document");
  EXPECT_EQ(defaultOf(t + "\\DefaultIcon"), std::string(kApp) + ",2");
  EXPECT_EQ(defaultOf(t + "\\shell\\open\\Command"), "\"" + std::string(kApp) + "\" \"%1\"")
      << "quoted, so the path's space does not split it";
  EXPECT_EQ(create(), 0) << "again over what is there";
}

TEST_F(FileTypes, IconNumbers) {
  // The extremes of int check the sign and the full length: INT_MIN takes 11 characters after the
  // comma.
  const struct { int id; const char* tail; } rows[] = {
    {-12, ",-12"}, {0, ",0"}, {7, ",7"}, {INT_MAX, ",2147483647"}, {INT_MIN, ",-2147483648"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.id);
    // The keys of the row before are still there, so each pass also checks that the old icon text
    // is replaced.
    full(row.id);
    EXPECT_EQ(create(), 0);
    EXPECT_EQ(defaultOf(type_.name() + "\\DefaultIcon"), std::string(kApp) + row.tail);
  }
}

TEST_F(FileTypes, OnlyWhatIsSetIsWritten) {
  name();
  EXPECT_EQ(create(), 0);
  EXPECT_EQ(defaultOf(ext_.name()), type_.name());
  // With nothing to put below it, the type key is not even created, though the extension already
  // points to it.
  EXPECT_EQ(defaultOf(type_.name()), "<missing>");

  // A verb needs its application, and the application its verb.
  setText("OpenDescription", "open");
  EXPECT_EQ(create(), 0);
  EXPECT_EQ(defaultOf(type_.name()), "<missing>");
  // Setting nil clears the verb, which leaves the application on its own for the second half.
  host().set(ft_, "OpenDescription", nullptr);
  setItem("AppFile", kApp);
  EXPECT_EQ(create(), 0);
  EXPECT_EQ(defaultOf(type_.name()), "<missing>");
}

TEST_F(FileTypes, MissingNamesWriteNothing) {
  const struct { const char* name; bool extension, fileType; } rows[] = {
    {"no file type", true, false}, {"no extension", false, true}, {"neither", false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Starts from a complete set, so the missing name alone accounts for the refusal.
    full();
    if (!row.extension) host().set(ft_, "Extension", nullptr);
    if (!row.fileType) host().set(ft_, "FileType", nullptr);
    EXPECT_EQ(create(), 5);
    EXPECT_EQ(remove(), -1);
    // Both keys are checked even when just one name is missing: the valid one must not be written
    // either.
    EXPECT_EQ(defaultOf(ext_.name()), "<missing>");
    EXPECT_EQ(defaultOf(type_.name()), "<missing>");
  }
  // These names would be HKEY_CLASSES_ROOT itself.
  for (const char* name : {"", "\\", "\\\\"}) {
    for (const char* property : {"Extension", "FileType"}) {
      SCOPED_TRACE(std::string(property) + " \"" + name + "\"");
      full();
      setText(property, name);
      EXPECT_EQ(create(), 5);
      // Remove has to refuse as well, because taking away the tree at such a name would mean
      // everything below the root.
      EXPECT_EQ(remove(), -1);
      EXPECT_EQ(defaultOf(ext_.name()), "<missing>");
      EXPECT_EQ(defaultOf(type_.name()), "<missing>");
    }
  }
}

// A key name longer than the registry takes fails to be made: the code names the last step
// that failed, and the steps after a failure still run.
TEST_F(FileTypes, CreateNamesTheLastFailedStep) {
  // Registry key names end at 255 characters, so every step that has to make the type key fails,
  // while the same text still fits as the extension's default value.
  const std::string tooLong(300, 'x');
  // With description and icon both set, steps 2 and 3 fail and the later one is reported, so the
  // code is 3.
  const struct { const char* name; bool description, icon, app; int want; } rows[] = {
    {"description", true, false, false, 2},
    {"description and icon", true, true, false, 3},
    {"everything", true, true, true, 4},
    {"only the icon", false, true, false, 3},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A new instance for each row, because properties set by an earlier row would otherwise stay:
    // the last row would still have a description and an application.
    Owned fresh(host().newInstance(kFileType));
    ft_ = std::move(fresh);
    setText("Extension", ext_.name());
    setText("FileType", tooLong);
    if (row.description) setText("Description", "d");
    if (row.icon) setItem("IconFile", kApp);
    if (row.app) {
      setItem("AppFile", kApp);
      setText("OpenDescription", "open");
    }
    EXPECT_EQ(create(), row.want);
    EXPECT_EQ(defaultOf(ext_.name()), tooLong) << "the first step still wrote";
  }
}

TEST_F(FileTypes, RemoveTakesBothTreesAway) {
  full();
  // Has to succeed, or the removal below would only be tried on keys that never existed.
  ASSERT_EQ(create(), 0);
  EXPECT_EQ(remove(), 0);
  EXPECT_FALSE(ext_.keyExists(""));
  EXPECT_FALSE(type_.keyExists(""));
  EXPECT_EQ(remove(), 0) << "what is not there counts as removed";
}

// The icon file's path is asked for first, then the application's.
TEST_F(FileTypes, ItemsWithoutPathsAreLeftOut) {
  // The first number says which string creation fails: the first costs the icon, the second the
  // command.
  const struct { int failing; bool icon, command; } rows[] = {{1, false, true}, {2, true, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.failing);
    full();
    // Clears the keys of the row before, whose icon or command would otherwise look as if this row
    // had written it.
    EXPECT_EQ(remove(), 0);
    host().failCreation(row.failing, refhost::kCreateString);
    // A path that cannot be had is no error: its part is skipped and the code stays 0.
    EXPECT_EQ(create(), 0);
    // Ends the injected failure before the next row's full() makes strings of its own.
    host().failCreation(0);
    EXPECT_EQ(defaultOf(type_.name()), "ABC document");
    EXPECT_EQ(defaultOf(type_.name() + "\\DefaultIcon") != "<missing>", row.icon);
    EXPECT_EQ(defaultOf(type_.name() + "\\shell\\open\\Command") != "<missing>", row.command);
  }
}

TEST_F(FileTypes, CloseReleasesEverythingButTheIconNumber) {
  full(9);
  host().call(kFileType, "Close", ft_);
  for (const char* p : {"Extension", "Description", "FileType", "OpenDescription"}) EXPECT_EQ(textOf(ft_, p), "<nil>") << p;
  for (const char* p : {"IconFile", "AppFile"}) EXPECT_FALSE(Owned(host().get(ft_, p))) << p;
  EXPECT_EQ(host().get(ft_, "IconID").integer(), 9);
  // Both names are nil now, so Create refuses as it does for an object that never had them.
  EXPECT_EQ(create(), 5);
  // A second Close on the emptied object has to be possible.
  host().call(kFileType, "Close", ft_);
}

TEST_F(FileTypes, FailedCreationsLeaveNothingBehind) {
  full();
  // The code is ignored, since it depends on which creation failed. Some passes do write keys, and
  // the Remove after the loop takes them away.
  forEachCreationFailure([&] { create(); });
  EXPECT_EQ(remove(), 0);
}

}  // namespace
