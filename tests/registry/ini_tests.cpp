// WindowsIniZKR on real INI files in a temporary folder, and on the system's own profile.
#include <fstream>
#include <sstream>
#include "tests/registry/keyward.h"

using namespace keyward_tests;

namespace {

// Drives the INI object through the host against a settings file in a folder made for each test,
// and in one test against the system profile. The fixture makes the folder and the instance but no
// file: useFile() only sets the Filename property, while writeFile() stores given text first.
// call() returns the raw answer, for numbers, booleans and object identity, and callText() turns
// it into text, with nil shown as "<nil>". Reads that fail give the caller's default or, in the
// forms without one, 0 or nil, and refused writes must leave the file as it was.
constexpr const char* kIni = "WindowsIniZKR";
constexpr const char* kProfileInt3 = "GetProfileInt(appname as string, keyname as string, default as integer) as integer";
constexpr const char* kProfileInt2 = "GetProfileInt(appname as string, keyname as string) as integer";
constexpr const char* kProfileString3 =
    "GetProfileString(appname as string, keyname as string, default as string) as string";
constexpr const char* kProfileString2 = "GetProfileString(appname as string, keyname as string) as string";
constexpr const char* kProfileSection = "GetProfileSection(appname as string) as string";
// The forms with a third parameter return the caller's default when there is nothing to read; the
// two-parameter forms give 0 or nil instead.
constexpr const char* kInt3 = "GetPrivateProfileInt(appname as string, keyname as string, default as integer) as integer";
constexpr const char* kInt2 = "GetPrivateProfileInt(appname as string, keyname as string) as integer";
constexpr const char* kString3 =
    "GetPrivateProfileString(appname as string, keyname as string, default as string) as string";
constexpr const char* kString2 = "GetPrivateProfileString(appname as string, keyname as string) as string";
constexpr const char* kSection = "GetPrivateProfileSection(appname as string) as string";
constexpr const char* kGetStruct =
    "GetPrivateProfileStruct(section as string, keyname as string, size as integer) as memoryblock";
constexpr const char* kWriteString =
    "WritePrivateProfileString(appname as string, keyname as string, value as string) as boolean";
constexpr const char* kWriteSection = "WritePrivateProfileSection(appname as string, value as string) as boolean";
constexpr const char* kWriteStruct =
    "WritePrivateProfileStruct(section as string, keyname as string, mem as memoryblock, size as integer) as boolean";

// Together with the process ID it makes the folder name differ between tests of one run and
// between runs at the same time.
int gFolderSerial = 0;

class Ini : public Keyward {
 protected:
  void SetUp() override {
    char temp[MAX_PATH];
    // The path comes back with a closing backslash, so the folder name is appended directly.
    GetTempPathA(MAX_PATH, temp);
    folder_ = std::string(temp) + "keyward-ini-" + std::to_string(GetCurrentProcessId()) + "-" +
              std::to_string(++gFolderSerial);
    CreateDirectoryA(folder_.c_str(), nullptr);
    file_ = folder_ + "\\settings.ini";
    ini_ = Owned(host().newInstance(kIni));
  }
  // The object is let go first and the files go last. The file has to be deleted before its
  // folder, as RemoveDirectoryA only takes an empty one.
  void TearDown() override {
    ini_.reset();
    Keyward::TearDown();
    DeleteFileA(file_.c_str());
    RemoveDirectoryA(folder_.c_str());
  }
  // The file need not exist yet; a first write creates it.
  void useFile() { host().set(ini_, "Filename", str(file_.c_str()).get()); }
  void writeFile(const std::string& content) {
    // The unnamed stream closes at the end of this statement, so the text is on disk before a read
    // can ask for it. Binary mode keeps the \r\n line ends as given.
    std::ofstream(file_, std::ios::binary) << content;
    useFile();
  }
  std::string fileContent() {
    // Binary again, so that comparisons before and after a refused write are byte for byte.
    std::ifstream in(file_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  Value call(const char* declaration, const std::vector<Value>& args) { return host().call(kIni, declaration, ini_, args); }
  std::string callText(const char* declaration, const std::vector<Value>& args) { return taken(call(declaration, args)); }

  std::string folder_, file_;
  Owned       ini_;
};

TEST_F(Ini, NewInstanceWithoutFileGivesTheNilAnswers) {
  EXPECT_EQ(host().get(ini_, "BufferSize").integer(), 32000);
  EXPECT_EQ(textOf(ini_, "Filename"), "<nil>");
  Owned a = str("Main"), k = str("Name"), d = str("dflt");
  Owned block(host().memoryBlock(4));
  // Without a file name the integer read falls back to the given 7, and to 0 in the form that has
  // no default.
  EXPECT_EQ(call(kInt3, {a.get(), k.get(), 7}).integer(), 7);
  EXPECT_EQ(call(kInt2, {a.get(), k.get()}).integer(), 0);
  Owned got(call(kString3, {a.get(), k.get(), d.get()}));
  // Compares the objects, not their text: an equal copy would not do.
  EXPECT_EQ(got.get(), d.get()) << "the default itself comes back";
  EXPECT_EQ(callText(kString2, {a.get(), k.get()}), "<nil>");
  EXPECT_EQ(callText(kSection, {a.get()}), "<nil>");
  EXPECT_FALSE(call(kGetStruct, {a.get(), k.get(), 4}).object());
  EXPECT_FALSE(call(kWriteString, {a.get(), k.get(), d.get()}).boolean());
  EXPECT_FALSE(call(kWriteSection, {a.get(), d.get()}).boolean());
  EXPECT_FALSE(call(kWriteStruct, {a.get(), k.get(), block.get(), 4}).boolean());
  EXPECT_EQ(GetFileAttributesA(file_.c_str()), INVALID_FILE_ATTRIBUTES) << "nothing was written";
}

TEST_F(Ini, ReadsStringsIntsAndSections) {
  writeFile("[Main]\r\nName=Alice\r\nCount=42\r\nLong=abcdefghij\r\n[Pair]\r\na=1\r\nb=2\r\n");
  Owned main = str("Main"), name = str("Name"), missing = str("Missing"), d = str("dflt"), count = str("Count");
  Value alice = call(kString2, {main.get(), name.get()});
  EXPECT_EQ(host().encoding(alice.object()), refhost::kEncodingLatin1);
  EXPECT_EQ(taken(alice), "Alice");
  EXPECT_EQ(callText(kString3, {main.get(), name.get(), d.get()}), "Alice");
  EXPECT_EQ(callText(kString3, {main.get(), missing.get(), d.get()}), "dflt");
  EXPECT_EQ(callText(kString2, {main.get(), missing.get()}), "<nil>");
  Owned empty = str("");
  Owned got(call(kString3, {main.get(), missing.get(), empty.get()}));
  EXPECT_EQ(got.get(), empty.get()) << "an empty read gives the default itself";
  EXPECT_EQ(call(kInt3, {main.get(), count.get(), 5}).integer(), 42);
  EXPECT_EQ(call(kInt3, {main.get(), missing.get(), 5}).integer(), 5);
  EXPECT_EQ(call(kInt2, {main.get(), count.get()}).integer(), 42);
  EXPECT_EQ(call(kInt2, {main.get(), missing.get()}).integer(), 0);
  // Each entry is followed by a NUL, so the two take 3 + 1 + 3 + 1 = 8 bytes. The length is
  // spelled out because a string built from the literal alone would end at its first NUL.
  EXPECT_EQ(callText(kSection, {str("Pair").get()}), std::string("a=1\0b=2\0", 8));
  EXPECT_EQ(callText(kSection, {missing.get()}), "<nil>");
  for (const char* member : {kString3, kString2}) {
    std::vector<Value> args = {nullptr, name.get(), d.get()};
    // The two-parameter form takes no default, so the last argument is dropped. Comparing pointers
    // is enough here, as the loop runs over these very constants.
    if (member == kString2) args.pop_back();
    EXPECT_EQ(callText(member, args), member == kString3 ? "dflt" : "<nil>") << member;
  }
  EXPECT_EQ(call(kInt3, {main.get(), nullptr, 9}).integer(), 9);
  // The key exists and would read "Alice", yet the nil default alone makes the answer nil.
  EXPECT_EQ(call(kString3, {main.get(), name.get(), nullptr}).object(), nullptr) << "a nil default is a nil argument";
}

TEST_F(Ini, BufferSizeCapsEveryRead) {
  writeFile("[Main]\r\nLong=abcdefghij\r\n[Pair]\r\na=1\r\nb=2\r\n");
  Owned main = str("Main"), key = str("Long"), d = str("dflt"), pair = str("Pair");
  // The size counts the terminator: 4 leaves room for "abc", 11 is just enough for the ten
  // letters, and 1 leaves none, so the answer is nil or the default. Zero, negative and enormous
  // sizes have to give that same answer.
  const struct { int size; const char* two; const char* three; } rows[] = {
    {4, "abc", "abc"}, {11, "abcdefghij", "abcdefghij"}, {1, "<nil>", "dflt"}, {0, "<nil>", "dflt"},
    {-1, "<nil>", "dflt"}, {0x7FFFFFFF, "<nil>", "dflt"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.size);
    host().set(ini_, "BufferSize", row.size);
    EXPECT_EQ(callText(kString2, {main.get(), key.get()}), row.two);
    EXPECT_EQ(callText(kString3, {main.get(), key.get(), d.get()}), row.three);
    // The section read is checked only for sizes that allow no buffer at all.
    if (row.size <= 0) {
      EXPECT_EQ(callText(kSection, {pair.get()}), "<nil>");
    }
  }
}

TEST_F(Ini, WritesAndTheirNilArguments) {
  // There is no file yet, so the first write also has to create it.
  useFile();
  Owned main = str("Main"), key = str("Key"), value = str("Value");
  EXPECT_TRUE(call(kWriteString, {main.get(), key.get(), value.get()}).boolean());
  EXPECT_EQ(callText(kString2, {main.get(), key.get()}), "Value");
  std::string before = fileContent();
  EXPECT_FALSE(call(kWriteString, {main.get(), key.get(), nullptr}).boolean()) << "nil would delete the key";
  // To the Windows function a null key means deleting the whole section, so nil must be turned
  // away before it gets there.
  EXPECT_FALSE(call(kWriteString, {main.get(), nullptr, value.get()}).boolean());
  EXPECT_FALSE(call(kWriteString, {nullptr, key.get(), value.get()}).boolean());
  EXPECT_FALSE(call(kWriteSection, {main.get(), nullptr}).boolean());
  EXPECT_EQ(fileContent(), before);

  // The last entry needs no NUL of its own.
  Owned entries = bytes(Bytes("x=1\0y=2", 7));
  EXPECT_TRUE(call(kWriteSection, {str("List").get(), entries.get()}).boolean());
  EXPECT_EQ(callText(kSection, {str("List").get()}), std::string("x=1\0y=2\0", 8));
}

TEST_F(Ini, StructuresRoundTripInTheSystemsFormat) {
  useFile();
  Owned s = str("Data"), k = str("Blob");
  Owned block(host().memoryBlock(6));
  memcpy(host().blockData(block), "\x01\x02\xFE\x00\x7F\x10", 6);
  // Writes five bytes of a six-byte block, so the last byte, 0x10, must not show up in the file.
  EXPECT_TRUE(call(kWriteStruct, {s.get(), k.get(), block.get(), 5}).boolean());
  // Hexadecimal digits of the five bytes, then their checksum.
  EXPECT_EQ(callText(kString2, {s.get(), k.get()}), "0102FE007F80");
  Owned back(call(kGetStruct, {s.get(), k.get(), 5}));
  ASSERT_TRUE(back);
  EXPECT_EQ(Bytes(reinterpret_cast<char*>(host().blockData(back)), host().blockSize(back)),
            Bytes("\x01\x02\xFE\x00\x7F", 5));
  // The size asked for has to match the stored one exactly: one byte fewer fails just as one more
  // does.
  for (int size : {4, 6, 0, -1}) EXPECT_FALSE(call(kGetStruct, {s.get(), k.get(), size}).object()) << size;

  std::string before = fileContent();
  // 7 is one byte past the block, the smallest size that would read beyond its end.
  for (int size : {7, 1000, 0, -3})
    EXPECT_FALSE(call(kWriteStruct, {s.get(), str("Other").get(), block.get(), size}).boolean()) << size;
  EXPECT_FALSE(call(kWriteStruct, {s.get(), k.get(), nullptr, 4}).boolean());
  EXPECT_EQ(fileContent(), before) << "a size past the block writes nothing";
  // The upper limit itself is allowed: 6 of 6 bytes.
  EXPECT_TRUE(call(kWriteStruct, {s.get(), str("Whole").get(), block.get(), 6}).boolean()) << "the whole block";
}

TEST_F(Ini, TheSystemProfile) {
  // The system profile is shared, so the process ID keeps the test's section apart from other
  // entries and other runs.
  std::string section = "keyward-test-" + std::to_string(GetCurrentProcessId());
  // The entries are written straight through Windows, so the checks below depend on the object's
  // reads alone.
  ASSERT_TRUE(WriteProfileStringA(section.c_str(), "Name", "Bob"));
  ASSERT_TRUE(WriteProfileStringA(section.c_str(), "Count", "12"));
  Owned a = str(section.c_str()), name = str("Name"), count = str("Count"), missing = str("Missing"), d = str("dflt");
  EXPECT_EQ(callText(kProfileString2, {a.get(), name.get()}), "Bob");
  EXPECT_EQ(callText(kProfileString3, {a.get(), missing.get(), d.get()}), "dflt");
  EXPECT_EQ(callText(kProfileString2, {a.get(), missing.get()}), "<nil>");
  EXPECT_EQ(call(kProfileInt3, {a.get(), count.get(), 3}).integer(), 12);
  EXPECT_EQ(call(kProfileInt2, {a.get(), missing.get()}).integer(), 0);
  EXPECT_EQ(call(kProfileInt3, {nullptr, count.get(), 3}).integer(), 3);
  // Eight characters and a NUL for each of the two entries make the 18 bytes.
  EXPECT_EQ(callText(kProfileSection, {a.get()}), std::string("Name=Bob\0Count=12\0", 18));
  EXPECT_EQ(callText(kProfileSection, {nullptr}), "<nil>");
  // A null key deletes the whole section. The checks above are EXPECTs, so this line is reached
  // even when one of them fails.
  WriteProfileStringA(section.c_str(), nullptr, nullptr);
}

TEST_F(Ini, CloseLetsGoOfTheFile) {
  writeFile("[Main]\r\nName=Alice\r\n");
  host().call(kIni, "Close", ini_);
  EXPECT_EQ(textOf(ini_, "Filename"), "<nil>");
  // The entry is still in the file; the answer is nil because the object no longer knows which
  // file to read.
  EXPECT_EQ(callText(kString2, {str("Main").get(), str("Name").get()}), "<nil>");
  // Closing again, with no file name left, has to be possible too.
  host().call(kIni, "Close", ini_);
}

TEST_F(Ini, FailedCreationsLeaveNothingBehind) {
  // The stored digits carry a valid checksum for five bytes, so the structure read gets as far as
  // making its block.
  writeFile("[Main]\r\nName=Alice\r\n[Data]\r\nBlob=0102FE007F80\r\n");
  // Made before the loop, so the injected failures hit only what the four reads create.
  Owned main = str("Main"), name = str("Name"), d = str("dflt"), data = str("Data"), blob = str("Blob");
  forEachCreationFailure([&] {
    // The answers are not checked, as they depend on which creation failed; each is released at
    // once so that none remains from one pass to the next.
    host().release(call(kString3, {main.get(), name.get(), d.get()}).object());
    host().release(call(kString2, {main.get(), name.get()}).object());
    host().release(call(kSection, {main.get()}).object());
    host().release(call(kGetStruct, {data.get(), blob.get(), 5}).object());
  });
}

}  // namespace
