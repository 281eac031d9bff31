// The folder item extension's lengths and attribute tests, on real files.
#include "tests/largestream/files.h"

using namespace deepwell_testing;

namespace {

class FileLengths : public DeepwellTest {};

const char* const kFileLengths[] = {
  "PhysicalFileDataLengthZKR as double", "LogicalFileDataLengthZKR as double",
  "PhysicalFileTotalLengthZKR as double", "LogicalFileTotalLengthZKR as double",
};
const char* const kResLengths[] = {"PhysicalFileResLengthZKR as double", "LogicalFileResLengthZKR as double"};
const char* const kCompressedLength = "CompressedFileLengthZKR as double";
const char* const kAttributes[] = {"IsCompressedFileZKR as boolean", "IsEncryptedFileZKR as boolean"};

// Missing is the one kind the test creates nothing for, so its item names a file that does not
// exist.
enum Make { Written, Sparse, Folder, Missing };

// The size 0x1FFFFFFFF has a low half of 0xFFFFFFFF, the same value Windows size functions return
// on failure. Taking that half alone as an error would turn a valid length into 0.
const struct {
  const char* name;
  Make        make;
  uint64_t    size;
  double      compressed;  // what the system reports for the space taken; -1: at most the length
} kFiles[] = {
  { "empty file", Written, 0, 0 },
  { "small file", Written, 10, 10 },
  { "file beyond 4 GB", Sparse, kFiveGB, -1 },
  { "file with an all-ones low half", Sparse, 0x1FFFFFFFFull, -1 },
  { "folder", Folder, 0, 0 },
  { "missing file", Missing, 0, 0 },
};

TEST_F(FileLengths, EveryLengthIsTheFilesOneLength) {
  for (const auto& c : kFiles) {
    SCOPED_TRACE(c.name);
    // The row's index makes the name unique, as in file0 and file1. The loop has to take rows by
    // reference, since the address of a copy would give no index.
    std::wstring name = L"file" + std::to_wstring(&c - kFiles);
    if (c.make == Written) writeFile(name, std::string(c.size, 'x'));
    if (c.make == Sparse) makeSparse(name, c.size);
    if (c.make == Folder) makeFolder(name);
    Owned f = item(name);
    for (const char* d : kFileLengths) EXPECT_EQ(folderCall(f, d).real, static_cast<double>(c.size)) << d;
    for (const char* d : kResLengths) EXPECT_EQ(folderCall(f, d).real, 0.0) << d;
    double compressed = folderCall(f, kCompressedLength).real;
    // A negative value is a marker, not a length: the space a sparse file takes depends on the
    // file system, so only the upper bound is checked.
    if (c.compressed < 0) {
      EXPECT_LE(compressed, static_cast<double>(c.size));
    } else {
      EXPECT_EQ(compressed, c.compressed);
    }
    for (const char* d : kAttributes) EXPECT_FALSE(folderCall(f, d).boolean()) << d;
  }
}

TEST_F(FileLengths, LengthOfAFileHeldExclusively) {
  Owned s(create(L"held.bin"));
  ASSERT_TRUE(s);
  // s stays alive to the end of the test, so both lengths are read while the file is still held.
  host().set(s, "Length", 1234.0);
  Owned f = item(L"held.bin");
  EXPECT_EQ(folderCall(f, kFileLengths[0]).real, 1234.0);
  EXPECT_EQ(folderCall(f, kCompressedLength).real, 1234.0);
}

TEST_F(FileLengths, NilItemAndHostWithoutPathsGiveZero) {
  writeFile(L"f.bin", "abc");
  Owned f = item(L"f.bin");
  // The item is made before the function is hidden and names a real file of three bytes, so the
  // zeros come from the missing path and not from the file.
  host().hide("REALpathFromFolderItem");
  for (Object target : {static_cast<Object>(nullptr), f.get()}) {
    for (const char* d : kFileLengths) EXPECT_EQ(folderCall(target, d).real, 0.0) << d;
    EXPECT_EQ(folderCall(target, kCompressedLength).real, 0.0);
    for (const char* d : kAttributes) EXPECT_FALSE(folderCall(target, d).boolean()) << d;
  }
}

// A name is looked up as itself, never as a pattern that finds other files.
TEST_F(FileLengths, NamesFindOnlyTheirOwnFile) {
  // The four files have lengths 5, 2, 3 and 4, so a lookup that lands on the wrong one shows in
  // the number it returns.
  writeFile(L"a.bin", "decoy");
  writeFile(L"caf\u00E9.bin", "12");
  writeFile(L"\u0101.bin", "123");
  writeFile(L"\u65E5.bin", "1234");
  const struct {
    std::wstring name;
    double       length;
  } cases[] = {
    { L"caf\u00E9.bin", 2 }, { L"\u0101.bin", 3 }, { L"\u65E5.bin", 4 },
    { L"\u0103.bin", 0 },  // missing, best-fits to "a.bin"
    { L"\u672C.bin", 0 },  // missing, written "?.bin" in the code page
    { L"?.bin", 0 }, { L"*.bin", 0 },
  };
  for (double version : {4.9, 5.0}) {
    load(version);
    for (const auto& c : cases) {
      // On the host before 5.0 only names the code page can express are tried, which leaves out
      // rows such as the one for U+65E5 where the code page lacks it.
      if (version < 5.0 && !inCodePage(c.name)) continue;
      SCOPED_TRACE(utf8(c.name) + " on host " + std::to_string(version));
      Owned f = item(c.name);
      EXPECT_EQ(folderCall(f, kFileLengths[0]).real, c.length);
      EXPECT_EQ(folderCall(f, kCompressedLength).real, c.length);
    }
  }
}

TEST_F(FileLengths, PathsWithANulInsideHaveNoLengthsOrAttributes) {
  writeFile(L"victim", "precious");
  writeFile(L"victim.new", "x");
  for (double version : {4.9, 5.0}) {
    load(version);
    // The explicit length 5 keeps the NUL and the four characters after it; built from the literal
    // alone the string would be empty. Cutting at the NUL would find victim with 8 bytes, skipping
    // it victim.new with 1, so 0 rules out both.
    Owned f(host().folderItem(utf8(path(L"victim")) + std::string("\0.new", 5)));
    for (const char* d : kFileLengths) EXPECT_EQ(folderCall(f, d).real, 0.0) << d << " " << version;
    EXPECT_EQ(folderCall(f, kCompressedLength).real, 0.0) << version;
  }
}

// Neither call may touch the content, not even the one named for the data fork.
TEST_F(FileLengths, DeletingForksLeavesTheFile) {
  writeFile(L"f.bin", "content");
  Owned f = item(L"f.bin");
  folderCall(f, "DeleteResourceForkZKR");
  folderCall(f, "DeleteDataForkZKR");
  EXPECT_EQ(readFile(L"f.bin"), "content");
}

TEST_F(FileLengths, EveryFailedCreationLeavesNothingBehind) {
  writeFile(L"f.bin", "abc");
  Owned f = item(L"f.bin");
  forEachCreationFailure([&] {
    folderCall(f, kFileLengths[0]);
    folderCall(f, kCompressedLength);
    folderCall(f, kAttributes[0]);
  });
  // After the forced failures the same item must still give the right length, so none of them may
  // leave it unusable.
  EXPECT_EQ(folderCall(f, kFileLengths[0]).real, 3.0);
}

}  // namespace
