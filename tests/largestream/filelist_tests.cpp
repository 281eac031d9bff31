// FileListZKR over real folders: the listing, its getters by index, dates, and folder items.
#include <climits>
#include <iterator>
#include "tests/largestream/scratch.h"

using namespace folders;

namespace {

// Drives FileListZKR through the host by its declaration strings and compares the answers with
// folders the tests build on disk. listOf creates and constructs a list, and the small getters
// below it then ask for one entry at a time; tests look entries up by name through indexOf,
// because no order of the listing is assumed. Tests in FileList share one loaded plug-in, while
// those in FileListFresh call load first, because they check what is kept between calls or another
// host version.
const char* const kConstruct = "FileListZKR(folder as folderitem)";
const char* const kGetFolderItem = "GetFolderItem(path as string, pathMode as integer) as folderitem";
constexpr uint64_t kTicksPerSecond = 10000000;
// The 303 years up to 1904 hold 72 leap days (1700, 1800 and 1900 have none): 303 * 365 + 72 =
// 110667 days, times 86400 gives this value.
constexpr uint64_t kSecondsTo1904 = 9561628800ull;  // from 1601-01-01, where file times start

// Lists folder the way the host constructs a FileListZKR.
Owned listOf(Object folder) {
  Owned list(host().newInstance("FileListZKR"));
  host().call("FileListZKR", kConstruct, list, {folder});
  return list;
}

Owned  object(Object list, const char* decl, int index) { return Owned(host().call("FileListZKR", decl, list, {index})); }
Owned  nameOf(Object list, int index) { return object(list, "Name(index as integer) as string", index); }
Owned  itemOf(Object list, int index) { return object(list, "Item(index as integer) as folderitem", index); }
double real(Object list, const char* what, int index) {
  return host().call("FileListZKR", std::string(what) + "(index as integer) as double", list, {index}).real;
}
bool flag(Object list, const char* what, int index) {
  return host().call("FileListZKR", std::string(what) + "(index as integer) as boolean", list, {index}).boolean();
}
int countOf(Object list) { return host().get(list, "Count").integer(); }

// A nil string gets its own text, so a comparison with a wanted name fails readably instead of
// handing null to the host.
std::string text(const Owned& s) { return s ? host().text(s) : "(nil)"; }

// The index of the entry with that name, or -1.
int indexOf(Object list, const std::string& name) {
  for (int i = 0; i < countOf(list); ++i)
    if (text(nameOf(list, i)) == name) return i;
  return -1;
}

// Every getter gives its empty answer at index.
void expectEmptyAt(Object list, int index, int line) {
  SCOPED_TRACE("index " + std::to_string(index) + ", from line " + std::to_string(line));
  for (const char* decl : {"FSSpec(index as integer) as memoryblock", "FSRef(index as integer) as memoryblock",
                           "HFSUniStr255(index as integer) as memoryblock", "Creator(index as integer) as string",
                           "Type(index as integer) as string", "Name(index as integer) as string",
                           "DisplayName(index as integer) as string", "Item(index as integer) as folderitem"}) {
    Owned o = object(list, decl, index);
    EXPECT_EQ(o.get(), nullptr) << decl;
  }
  EXPECT_FALSE(flag(list, "Visible", index));
  EXPECT_FALSE(flag(list, "Directory", index));
  for (const char* what : {"PhysicalDataLength", "LogicalDataLength", "PhysicalResourceLength",
                           "LogicalResourceLength", "CreationDate", "ModificationDate"})
    EXPECT_EQ(real(list, what, index), 0.0) << what;
}

// A file time as the system lists it for path, in seconds since 1904.
double listedCreation(const std::string& path) {
  WIN32_FIND_DATAW e;
  HANDLE h = FindFirstFileW(wide(path).c_str(), &e);
  // No file time can give this value, so a failed look-up makes the comparison in the test fail.
  if (h == INVALID_HANDLE_VALUE) return -1e300;
  FindClose(h);
  uint64_t t = (static_cast<uint64_t>(e.ftCreationTime.dwHighDateTime) << 32) | e.ftCreationTime.dwLowDateTime;
  // Whole seconds are taken before the subtraction, and both sides are signed: 9561628799 -
  // 9561628800 must give -1, where unsigned arithmetic would wrap to a huge number.
  return static_cast<double>(static_cast<int64_t>(t / kTicksPerSecond) - static_cast<int64_t>(kSecondsTo1904));
}

// The base class compares the process's open handles after each test, so a listing that leaves a
// search handle open fails here even if its answers are right.
class FileList : public DeepwellTest {};

TEST_F(FileList, RegistersWithTheFieldsWhereTheHostReadsThem) {
  const refhost::Class* c = host().findClass("FileListZKR");
  ASSERT_NE(c, nullptr);
  // The property parameters checked below, 12 and 4, fall inside these 16 bytes; a change to the
  // layout of the instance data has to be carried into these numbers together.
  EXPECT_EQ(c->dataSize, 16u);
  ASSERT_EQ(c->properties.size(), 2u);
  EXPECT_EQ(c->properties[0].name, "Folder");
  EXPECT_EQ(c->properties[0].type, "Folderitem");
  EXPECT_EQ(c->properties[0].parameter, 12u);
  EXPECT_EQ(c->properties[1].name, "Count");
  EXPECT_EQ(c->properties[1].type, "Integer");
  EXPECT_EQ(c->properties[1].parameter, 4u);
  static const char* const kDeclarations[] = {
    "FSSpec(index as integer) as memoryblock", "FSRef(index as integer) as memoryblock",
    "HFSUniStr255(index as integer) as memoryblock", "Creator(index as integer) as string",
    "Type(index as integer) as string", "Name(index as integer) as string", "DisplayName(index as integer) as string",
    "Visible(index as integer) as boolean", "Directory(index as integer) as boolean",
    "Item(index as integer) as folderitem", "PhysicalDataLength(index as integer) as double",
    "LogicalDataLength(index as integer) as double", "PhysicalResourceLength(index as integer) as double",
    "LogicalResourceLength(index as integer) as double", "Close", "FileListZKR(folder as folderitem)", "FileListZKR",
    "CreationDate(index as integer) as double", "ModificationDate(index as integer) as double",
  };
  // Stops on a mismatch, because the loop below indexes kDeclarations by the number of registered
  // methods and could run past its end.
  ASSERT_EQ(c->methods.size(), std::size(kDeclarations));
  for (size_t i = 0; i < c->methods.size(); ++i) EXPECT_EQ(c->methods[i].declaration, kDeclarations[i]);
  // Entry 14 is Close. It shares its function with the destructor, so that function has to bear
  // being run on a list that is already closed.
  EXPECT_EQ(c->methods[14].function, c->destructor);
}

TEST_F(FileList, ListsTheFolderEntriesOnceWithTheirKinds) {
  Scratch scratch;
  // A trailing backslash makes a folder, and a folder must stand before what goes into it.
  // ".hidden" also gets the hidden attribute.
  scratch.make({{"a.txt", 10}, {"b.txt", 20}, {".hidden", 3}, {"sub\\", 0}, {"sub\\inner.txt", 1}});
  Owned folder(scratch.item());
  Owned list = listOf(folder);
  // Five nodes give four entries: sub\inner.txt lies one level down, and "." and ".." are not
  // counted.
  ASSERT_EQ(countOf(list), 4);
  static const struct { const char* name; bool visible, directory; double length; } kEntries[] = {
    {"a.txt", true, false, 10}, {"b.txt", true, false, 20}, {".hidden", false, false, 3}, {"sub", true, true, 0},
  };
  for (const auto& e : kEntries) {
    int i = indexOf(list, e.name);
    ASSERT_GE(i, 0) << e.name;
    Owned shown = object(list, "DisplayName(index as integer) as string", i);
    EXPECT_EQ(text(shown), e.name);
    EXPECT_EQ(flag(list, "Visible", i), e.visible) << e.name;
    EXPECT_EQ(flag(list, "Directory", i), e.directory) << e.name;
    EXPECT_EQ(real(list, "PhysicalDataLength", i), e.length) << e.name;
    EXPECT_EQ(real(list, "LogicalDataLength", i), e.length) << e.name;
    EXPECT_EQ(real(list, "PhysicalResourceLength", i), 0.0) << e.name;
    EXPECT_EQ(real(list, "LogicalResourceLength", i), 0.0) << e.name;
    Owned item = itemOf(list, i);
    ASSERT_TRUE(item) << e.name;
    EXPECT_EQ(host().path(item), scratch.path(e.name));
    for (const char* decl : {"FSSpec(index as integer) as memoryblock", "Creator(index as integer) as string",
                             "Type(index as integer) as string", "HFSUniStr255(index as integer) as memoryblock",
                             "FSRef(index as integer) as memoryblock"})
      EXPECT_EQ(object(list, decl, i).get(), nullptr) << decl;
  }
  Owned held(host().get(list, "Folder"));
  EXPECT_EQ(held.get(), folder.get());
}

TEST_F(FileList, GettersAnswerOnlyForFilledEntriesBelowCount) {
  Scratch scratch;
  scratch.make({{"one", 1}, {"two", 2}});
  // The temporary folder item is released after this statement; the list goes on with the
  // reference it took itself.
  Owned list = listOf(Owned(scratch.item()));
  ASSERT_EQ(countOf(list), 2);
  // Count can be written from outside, so it cannot be the sole bound. With Count at 50 and two
  // entries filled, index 2 passes a check against Count but has no entry; with Count at 1, index
  // 1 has an entry but lies past Count. Both must answer empty.
  static const struct { const char* name; int count; std::vector<int> empty, filled; } kCases[] = {
    {"as listed", 2, {-1, 2, 3, INT_MIN, INT_MAX}, {0, 1}},
    {"Count set above the entries filled", 50, {2, 10, 12, 49, 50}, {0, 1}},
    {"Count set below", 1, {1}, {0}},
    {"negative Count", -3, {0, 1}, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Writing Count leaves the entries alone: index 0 still answers after Count has gone from 2 to
    // 50 to 1.
    host().set(list, "Count", c.count);
    for (int i : c.empty) expectEmptyAt(list, i, __LINE__);
    // The files hold 1 and 2 bytes, so a length above zero shows a real entry in whichever order
    // they were listed.
    for (int i : c.filled) EXPECT_GT(real(list, "LogicalDataLength", i), 0.0) << i;
  }
}

TEST_F(FileList, EmptyMissingAndNilFoldersGiveEmptyLists) {
  Scratch scratch;
  scratch.file("plain.txt", 5);
  static const struct { const char* name; const char* relative; } kCases[] = {
    {"empty folder", ""}, {"missing folder", "missing"}, {"a file, not a folder", "plain.txt"}, {"nil folder", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Scratch empty;
    // nullptr gives a nil folder, "" the separate empty folder, and any other text a path in
    // scratch, which holds plain.txt and so cannot serve as the empty one.
    Owned folder(!c.relative ? nullptr : *c.relative ? scratch.item(c.relative) : empty.item());
    Owned list = listOf(folder);
    EXPECT_EQ(countOf(list), 0);
    expectEmptyAt(list, 0, __LINE__);
    Owned held(host().get(list, "Folder"));
    EXPECT_EQ(held.get(), folder.get());
  }
  // An empty path would otherwise list the current folder.
  Owned emptyPath = listOf(Owned(host().folderItem("")));
  EXPECT_EQ(countOf(emptyPath), 0);
  Owned bare(host().newInstance("FileListZKR"));
  host().call("FileListZKR", "FileListZKR", bare);
  EXPECT_EQ(countOf(bare), 0);
  expectEmptyAt(bare, 0, __LINE__);
}

TEST_F(FileList, NamesOutsideTheAnsiCodePageAreKept) {
  Scratch scratch;
  const std::string name = "\xCE\xA9\xE6\x97\xA5 \xE2\x98\x83.txt";  // Ω日 ☃.txt
  scratch.file(name, 4);
  Owned list = listOf(Owned(scratch.item()));
  ASSERT_EQ(countOf(list), 1);
  Owned n = nameOf(list, 0);
  ASSERT_TRUE(n);
  EXPECT_EQ(host().text(n), name);
  // The encoding tells which listing ran: the wide one gives UTF-8 names, the ANSI one Latin-1
  // names.
  EXPECT_EQ(host().encoding(n), refhost::kEncodingUTF8);
  EXPECT_EQ(text(object(list, "DisplayName(index as integer) as string", 0)), name);
  Owned item = itemOf(list, 0);
  ASSERT_TRUE(item);
  EXPECT_EQ(host().path(item), scratch.path(name));
}

TEST_F(FileList, FolderNamedOutsideTheAnsiCodePageIsListedItself) {
  Scratch scratch;
  // The code page turns "\xC4\x81" into "a", which holds a decoy.
  scratch.make({{"a\\", 0}, {"a\\decoy.bin", 1}, {"\xC4\x81\\", 0}, {"\xC4\x81\\real.bin", 7}});
  Owned list = listOf(Owned(scratch.item("\xC4\x81")));
  // The decoy folder also holds one entry, so the count proves nothing about which folder was
  // read; the name below does.
  ASSERT_EQ(countOf(list), 1);
  EXPECT_EQ(indexOf(list, "real.bin"), 0);
}

TEST_F(FileList, LengthsBeyondFourGigabytes) {
  Scratch scratch;
  // Past 2^32, so both halves of the size matter: the low 32 bits alone would read 705032704.
  scratch.file("big.bin", 5000000000ull);
  Owned list = listOf(Owned(scratch.item()));
  ASSERT_EQ(countOf(list), 1);
  EXPECT_EQ(real(list, "PhysicalDataLength", 0), 5000000000.0);
  EXPECT_EQ(real(list, "LogicalDataLength", 0), 5000000000.0);
  EXPECT_EQ(real(list, "PhysicalResourceLength", 0), 0.0);
  EXPECT_EQ(real(list, "LogicalResourceLength", 0), 0.0);
}

TEST_F(FileList, DatesAreWholeSecondsSince1904) {
  // The wanted values round down, not towards zero. Half a second before 1904 leaves 9561628799
  // whole seconds, and less 9561628800 that is -1; dividing the difference instead would give 0.
  // 3061152000 is 97 years with 25 leap days, 35430 * 86400.
  static const struct { const char* name; uint64_t fileTime; double want; } kCases[] = {
    {"2001-01-01 00:00:00 UTC", (kSecondsTo1904 + 3061152000ull) * kTicksPerSecond, 3061152000.0},
    {"1904-01-01 00:00:00 UTC is zero", kSecondsTo1904 * kTicksPerSecond, 0.0},
    {"fractions of a second are dropped", kSecondsTo1904 * kTicksPerSecond + 9999999, 0.0},
    {"a second before 1904 is negative", (kSecondsTo1904 - 1) * kTicksPerSecond, -1.0},
    {"half a second before 1904 is the second before", kSecondsTo1904 * kTicksPerSecond - 5000000, -1.0},
    {"1902-01-01 00:00:00 UTC", (kSecondsTo1904 - 63072000ull) * kTicksPerSecond, -63072000.0},
  };
  for (const auto& c : kCases) {
    Scratch scratch;
    scratch.file("dated", 1);
    scratch.setWriteTime("dated", c.fileTime);
    Owned list = listOf(Owned(scratch.item()));
    ASSERT_EQ(countOf(list), 1) << c.name;
    EXPECT_EQ(real(list, "ModificationDate", 0), c.want) << c.name;
    // setWriteTime leaves the creation time as the system set it, so the expected value is read
    // back from the directory entry.
    EXPECT_EQ(real(list, "CreationDate", 0), listedCreation(scratch.path("dated"))) << c.name;
  }
}

TEST_F(FileList, CloseEmptiesTheListAndReleasesTheFolder) {
  Scratch scratch;
  scratch.make({{"a", 1}, {"b\\", 0}});
  Owned folder(scratch.item());
  Owned list = listOf(folder);
  ASSERT_EQ(countOf(list), 2);
  EXPECT_EQ(host().refs(folder), 2);
  host().call("FileListZKR", "Close", list);
  // The second Close must find nothing to release; giving the folder up twice would take the count
  // to 0, although the test still holds its own reference.
  host().call("FileListZKR", "Close", list);
  EXPECT_EQ(host().refs(folder), 1);
  EXPECT_EQ(host().get(list, "Folder").object(), nullptr);
  EXPECT_EQ(countOf(list), 0);
  host().set(list, "Count", 2);  // no entries are left to answer from
  expectEmptyAt(list, 0, __LINE__);
  expectEmptyAt(list, 1, __LINE__);
}

TEST_F(FileList, ItemJoinsTheCurrentFolderWithTheListedName) {
  Scratch scratch;
  scratch.make({{"x.txt", 1}, {"elsewhere\\", 0}});
  Owned list = listOf(Owned(scratch.item()));
  int x = indexOf(list, "x.txt");
  ASSERT_GE(x, 0);
  Owned other(host().folderItem(scratch.path("elsewhere") + "\\"));
  // Replacing Folder does not list again: the name at x stays, and Item joins it to the new folder
  // even though elsewhere holds no x.txt.
  host().set(list, "Folder", other.get());
  EXPECT_EQ(host().path(itemOf(list, x)), scratch.path("elsewhere\\x.txt"));  // one backslash between
  host().set(list, "Folder", nullptr);
  // Without a folder there is no path to build, so even a filled entry has no item.
  EXPECT_EQ(itemOf(list, x).get(), nullptr);
}

TEST_F(FileList, ConstructingAgainListsTheNewFolder) {
  Scratch scratch;
  scratch.make({{"a\\", 0}, {"a\\1", 1}, {"a\\2", 1}, {"b\\", 0}, {"b\\3", 3}});
  Owned a(scratch.item("a")), b(scratch.item("b"));
  Owned list = listOf(a);
  EXPECT_EQ(countOf(list), 2);
  // No Close comes first, so the constructor itself has to drop the two old entries and the
  // reference to a.
  host().call("FileListZKR", kConstruct, list, {b.get()});
  EXPECT_EQ(countOf(list), 1);
  EXPECT_EQ(text(nameOf(list, 0)), "3");
  EXPECT_EQ(host().refs(a), 1);
  EXPECT_EQ(host().refs(b), 2);
}

TEST_F(FileList, FailedCreationsLeaveNothingBehind) {
  Scratch scratch;
  scratch.make({{"n.txt", 1}});
  Owned folder(scratch.item());
  // The body checks no result, because a failed creation may leave the list empty or the name or
  // item nil. The folder item is made outside and serves all the runs.
  testing_support::forEachCreationFailure([&] {
    Owned list = listOf(folder);
    Owned n = nameOf(list, 0);
    Owned item = itemOf(list, 0);
  });
}

TEST_F(FileList, WithoutAWidePathTheAnsiListingIsUsed) {
  Scratch scratch;
  scratch.make({{"plain.txt", 2}, {"\xE6\x97\xA5\xE6\x9C\xAC.txt", 6}});  // 日本.txt
  Owned folder(scratch.item());
  host().failCreation(2, refhost::kCreateConversion);  // the path into UTF-16; the first is into ANSI
  Owned list = listOf(folder);
  EXPECT_TRUE(host().faultTriggered());
  ASSERT_EQ(countOf(list), 2);
  int i = indexOf(list, "plain.txt");
  ASSERT_GE(i, 0);
  Owned n = nameOf(list, i);
  EXPECT_EQ(host().encoding(n), refhost::kEncodingLatin1);
  EXPECT_EQ(indexOf(list, "\xE6\x97\xA5\xE6\x9C\xAC.txt"), -1);  // the ANSI name lost those characters
  host().resetCounts();
  Owned item = itemOf(list, i);
  ASSERT_TRUE(item);
  EXPECT_EQ(host().path(item), scratch.path("plain.txt"));
  EXPECT_EQ(host().calls("FolderItemFromPath"), 1);
  // An entry from the ANSI listing gets its item by FolderItemFromPath; GetFolderItem is not even
  // looked up.
  EXPECT_EQ(host().calls(std::string("REALLoadGlobalMethod ") + kGetFolderItem), 0);
}

// What the plug-in keeps for its life: each test loads it afresh.
class FileListFresh : public FreshDeepwellTest {};

TEST_F(FileListFresh, GetFolderItemIsLookedUpOnce) {
  load(5.9);
  Scratch scratch;
  scratch.make({{"a", 1}, {"b", 1}});
  // Two lists, so that a look-up kept in each list would show as two calls.
  Owned first = listOf(Owned(scratch.item())), second = listOf(Owned(scratch.item()));
  for (Object list : {first.get(), second.get()})
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(itemOf(list, i));
  EXPECT_EQ(host().calls(std::string("REALLoadGlobalMethod ") + kGetFolderItem), 1);
}

TEST_F(FileListFresh, AFailedLookUpOfGetFolderItemIsRemembered) {
  load(5.9);
  Scratch scratch;
  scratch.make({{"a", 1}});
  Owned list = listOf(Owned(scratch.item()));
  ASSERT_EQ(countOf(list), 1);
  host().hide(kGetFolderItem);
  EXPECT_EQ(itemOf(list, 0).get(), nullptr);
  EXPECT_EQ(itemOf(list, 0).get(), nullptr);
  host().showAll();
  // The method can be found again by now, but the answer stays nil: the failure was kept and no
  // second look-up is made.
  EXPECT_EQ(itemOf(list, 0).get(), nullptr);
  EXPECT_EQ(host().calls(std::string("REALLoadGlobalMethod ") + kGetFolderItem), 1);
}

TEST_F(FileListFresh, OldHostListsThroughTheAnsiFunctions) {
  load(4.9);
  Scratch scratch;
  scratch.make({{"a.txt", 10}, {"sub\\", 0}});
  Owned list = listOf(Owned(scratch.item()));
  ASSERT_EQ(countOf(list), 2);
  int a = indexOf(list, "a.txt");
  ASSERT_GE(a, 0);
  EXPECT_EQ(host().encoding(nameOf(list, a)), refhost::kEncodingLatin1);
  EXPECT_EQ(real(list, "LogicalDataLength", a), 10.0);
  EXPECT_TRUE(flag(list, "Directory", 1 - a));
  EXPECT_EQ(host().path(itemOf(list, a)), scratch.path("a.txt"));
  EXPECT_EQ(host().calls("REALConvertString"), 0);
  EXPECT_EQ(host().calls("REALLoadGlobalMethod"), 0);
}

}  // namespace
