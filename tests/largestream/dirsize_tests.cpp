// DirectorySizeZKR and CalculateDirectorySizeZKR over real folders.
#include <functional>
#include <iterator>
#include "tests/largestream/scratch.h"

using namespace folders;

namespace {

// This text both selects the method in update() and is compared with the registered declaration,
// so it must match that character for character.
const char* const kUpdate = "Update(folder as folderitem, recursive as boolean, ticks as integer) as boolean";
const char* const kCalculate = "CalculateDirectorySizeZKR(recursive as boolean, ticks as integer) as DirectorySizeZKR";

// What a walk should have counted; everything else follows from these.
struct Counted {
  // Hidden and visible refer to the entry itself, not to the folders above it: a plain file inside
  // a hidden folder goes into visibleFiles and visibleBytes.
  int      hiddenFiles, visibleFiles, hiddenFolders, visibleFolders;
  uint64_t hiddenBytes, visibleBytes;
};

// Replaces the system tick count that deepwell reads with one that moves 16 ms at every call,
// so that yields come at exactly known folders.
class FakeClock {
 public:
  // deepwell.dll must already be loaded, since the slot is looked up in its mapped image. Without
  // a slot the test is marked failed and swap() does nothing.
  FakeClock() { slot_ = importSlot("GetTickCount"); EXPECT_NE(slot_, nullptr) << "deepwell does not import GetTickCount"; swap(); }
  ~FakeClock() { swap(); }
  // A copy would hold the same slot_ and saved_, and its destructor would put the system function
  // back while the first clock is still in use.
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

 private:
  // It takes the place of a system function, so it needs the same calling convention and no
  // object, which is why now_ is static too. Each call returns a value 16 higher than the last,
  // however much real time has passed.
  static DWORD WINAPI tick() { return now_ += 16; }
  // One function installs and restores. saved_ tells which is due: null means the system function
  // is in the slot, otherwise saved_ holds it and the fake is in place.
  void swap() {
    if (!slot_) return;
    void* replacement = saved_ ? saved_ : reinterpret_cast<void*>(&tick);
    DWORD old;
    // The page with the import addresses may be read-only, so it is opened for the one write and
    // then given its former protection again.
    VirtualProtect(slot_, sizeof(void*), PAGE_READWRITE, &old);
    // The old entry must be read before the slot is overwritten, or the system function's address
    // would be lost and the destructor could not restore it.
    saved_ = saved_ ? nullptr : *slot_;
    *slot_ = replacement;
    // VirtualProtect fails without a place for the previous protection, so old serves as both
    // input and output here.
    VirtualProtect(slot_, sizeof(void*), old, &old);
  }
  // The import address entry through which deepwell calls KERNEL32's function.
  static void** importSlot(const char* function) {
    // A module handle is the address the module is mapped at, so the offsets in its headers can be
    // added to it directly.
    uint8_t* base = reinterpret_cast<uint8_t*>(GetModuleHandleW(L"deepwell.dll"));
    if (!base) return nullptr;
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    // The 32-bit header layout is assumed, so this lookup works only in a 32-bit process.
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    // The descriptor array carries no count; an entry with a zero Name ends it.
    for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name; ++d) {
      if (lstrcmpiA(reinterpret_cast<char*>(base + d->Name), "kernel32.dll") != 0) continue;
      // The loader overwrites the FirstThunk array with function addresses, so names can only be
      // read from the OriginalFirstThunk array. Both have the same order, and stepping them
      // together finds the slot that belongs to a name.
      auto* names = reinterpret_cast<IMAGE_THUNK_DATA32*>(base + d->OriginalFirstThunk);
      auto* slots = reinterpret_cast<IMAGE_THUNK_DATA32*>(base + d->FirstThunk);
      for (; names->u1.AddressOfData; ++names, ++slots) {
        // An import by ordinal has no name record; its value must not be followed as an offset.
        if (names->u1.Ordinal & IMAGE_ORDINAL_FLAG32) continue;
        auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
        if (strcmp(reinterpret_cast<char*>(byName->Name), function) == 0) return reinterpret_cast<void**>(&slots->u1.Function);
      }
    }
    return nullptr;
  }
  static DWORD now_;
  void**       slot_ = nullptr;
  void*        saved_ = nullptr;
};
// The count is shared by all clocks and is not set back, so it runs on from one test to the next.
DWORD FakeClock::now_ = 0x12340000;

class DirectorySize : public DeepwellTest {
 protected:
  Owned newSizes() { return Owned(host().newInstance("DirectorySizeZKR")); }
  // ticks is the yield interval. The default of 0 asks for no yields, so tests that leave it out
  // run without calls to the onYield hook.
  bool update(Object sizes, Object folder, bool recursive, int ticks = 0) {
    return host().call("DirectorySizeZKR", kUpdate, sizes, {folder, recursive, ticks}).boolean();
  }
  int    count(Object sizes, const char* name) { return host().get(sizes, name).integer(); }
  double size(Object sizes, const char* name) { return host().get(sizes, name).real; }

  // Every counter and size, the derived ones from the per-kind ones; physical sizes equal the
  // logical ones after a finished walk and stay 0 after a failed one.
  void expectCounted(Object s, const Counted& c, bool finished, const std::string& where) {
    SCOPED_TRACE(where);
    EXPECT_EQ(count(s, "HiddenFilesCount"), c.hiddenFiles);
    EXPECT_EQ(count(s, "VisibleFilesCount"), c.visibleFiles);
    EXPECT_EQ(count(s, "HiddenFolderCount"), c.hiddenFolders);
    EXPECT_EQ(count(s, "VisibleFolderCount"), c.visibleFolders);
    EXPECT_EQ(count(s, "HiddenItemCount"), c.hiddenFiles + c.hiddenFolders);
    EXPECT_EQ(count(s, "VisibleItemCount"), c.visibleFiles + c.visibleFolders);
    EXPECT_EQ(count(s, "FilesCount"), c.hiddenFiles + c.visibleFiles);
    EXPECT_EQ(count(s, "FolderCount"), c.hiddenFolders + c.visibleFolders);
    EXPECT_EQ(count(s, "ItemCount"), c.hiddenFiles + c.visibleFiles + c.hiddenFolders + c.visibleFolders);
    // Doubles hold whole numbers exactly up to 2^53, so even 5,000,000,000 bytes can be compared
    // for equality.
    double hidden = static_cast<double>(c.hiddenBytes), visible = static_cast<double>(c.visibleBytes);
    // A cancelled walk counts as finished here, because Update returns true for it; only a walk
    // that returned false leaves the physical sizes at 0.
    double hiddenPhysical = finished ? hidden : 0, visiblePhysical = finished ? visible : 0;
    EXPECT_EQ(size(s, "HiddenLogicalDataForkSize"), hidden);
    EXPECT_EQ(size(s, "VisibleLogicalDataForkSize"), visible);
    EXPECT_EQ(size(s, "LogicalDataForkSize"), hidden + visible);
    EXPECT_EQ(size(s, "HiddenLogicalTotalSize"), hidden);
    EXPECT_EQ(size(s, "VisibleLogicalTotalSize"), visible);
    EXPECT_EQ(size(s, "LogicalTotalSize"), hidden + visible);
    EXPECT_EQ(size(s, "HiddenPhysicalDataForkSize"), hiddenPhysical);
    EXPECT_EQ(size(s, "VisiblePhysicalDataForkSize"), visiblePhysical);
    EXPECT_EQ(size(s, "PhysicalDataForkSize"), hiddenPhysical + visiblePhysical);
    EXPECT_EQ(size(s, "HiddenPhysicalTotalSize"), hiddenPhysical);
    EXPECT_EQ(size(s, "VisiblePhysicalTotalSize"), visiblePhysical);
    EXPECT_EQ(size(s, "PhysicalTotalSize"), hiddenPhysical + visiblePhysical);
    // Resource forks are expected to be 0 after any outcome, which is also why the total sizes
    // above equal the data fork sizes.
    for (const char* fork : {"PhysicalResourceForkSize", "LogicalResourceForkSize", "HiddenPhysicalResourceForkSize",
                             "HiddenLogicalResourceForkSize", "VisiblePhysicalResourceForkSize",
                             "VisibleLogicalResourceForkSize"})
      EXPECT_EQ(size(s, fork), 0.0) << fork;
  }
};

// Two visible files, a hidden folder holding a visible file.
const std::vector<Node> kMixed = {{"a.txt", 10}, {"b.txt", 20}, {".h\\", 0}, {".h\\c.txt", 5}};
// Hidden entries at several depths, a hidden folder inside a visible one.
const std::vector<Node> kDeep = {{".hf", 7},      {"v\\", 0},          {"v\\d.txt", 1}, {"v\\.e", 2},
                                 {"v\\w\\", 0},   {"v\\w\\.x\\", 0},   {"v\\w\\.x\\y.txt", 4}};
// Folders whose names are no 8.3 names, some outside the ANSI code page: entered by short name.
const std::vector<Node> kNames = {{"a long folder name\\", 0},
                                  {"a long folder name\\in.txt", 3},
                                  {"\xCE\xA9\xE6\x97\xA5 folder\\", 0},  // Ω日
                                  {"\xCE\xA9\xE6\x97\xA5 folder\\inner\\", 0},
                                  {"\xCE\xA9\xE6\x97\xA5 folder\\inner\\z.txt", 4},
                                  {"\xE6\x97\xA5\xE6\x9C\xAC.txt", 6}};  // 日本.txt
// The size lies above 2^32: a count cut to 32 bits would give 705,032,704 instead.
const std::vector<Node> kBig = {{"big.bin", 5000000000ull}};

// Offsets, order and types are pinned one by one, because a moved field would still register but
// be read from the wrong place.
TEST_F(DirectorySize, RegistersTheFieldsWhereTheHostReadsThem) {
  const refhost::Class* c = host().findClass("DirectorySizeZKR");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->dataSize, 208u);
  EXPECT_EQ(c->constructor, nullptr);
  EXPECT_NE(c->destructor, nullptr);
  static const struct { const char* name; const char* type; uint32_t offset; } kProperties[] = {
    {"PhysicalDataForkSize", "Double", 48}, {"LogicalDataForkSize", "Double", 56},
    {"PhysicalResourceForkSize", "Double", 64}, {"LogicalResourceForkSize", "Double", 72},
    {"PhysicalTotalSize", "Double", 0}, {"LogicalTotalSize", "Double", 8},
    {"HiddenPhysicalDataForkSize", "Double", 136}, {"HiddenLogicalDataForkSize", "Double", 144},
    {"HiddenPhysicalResourceForkSize", "Double", 152}, {"HiddenLogicalResourceForkSize", "Double", 160},
    {"HiddenPhysicalTotalSize", "Double", 32}, {"HiddenLogicalTotalSize", "Double", 40},
    {"VisiblePhysicalDataForkSize", "Double", 104}, {"VisibleLogicalDataForkSize", "Double", 112},
    {"VisiblePhysicalResourceForkSize", "Double", 120}, {"VisibleLogicalResourceForkSize", "Double", 128},
    {"VisiblePhysicalTotalSize", "Double", 16}, {"VisibleLogicalTotalSize", "Double", 24},
    {"Directory", "Folderitem", 172}, {"FolderCount", "Integer", 84}, {"ItemCount", "Integer", 80},
    {"FilesCount", "Integer", 88}, {"Cancel", "Boolean", 168}, {"HiddenFolderCount", "Integer", 192},
    {"HiddenItemCount", "Integer", 92}, {"HiddenFilesCount", "Integer", 188}, {"VisibleFolderCount", "Integer", 200},
    {"VisibleItemCount", "Integer", 96}, {"VisibleFilesCount", "Integer", 196},
    {"IgnoreHiddenFolderContent", "Boolean", 180},
  };
  // The loop indexes kProperties by the registered position, so a differing count has to stop the
  // test before it reads past the table.
  ASSERT_EQ(c->properties.size(), std::size(kProperties));
  for (size_t i = 0; i < c->properties.size(); ++i) {
    const refhost::Property& p = c->properties[i];
    EXPECT_EQ(p.name, kProperties[i].name) << i;
    EXPECT_EQ(p.type, kProperties[i].type) << p.name;
    EXPECT_EQ(p.parameter, kProperties[i].offset) << p.name;
    EXPECT_TRUE(p.getter && p.setter) << p.name;  // every one is writable
  }
  ASSERT_EQ(c->methods.size(), 2u);
  EXPECT_EQ(c->methods[0].declaration, kUpdate);
  EXPECT_EQ(c->methods[1].declaration, "Close");
  // Close and the destructor are the same function, so it runs again when an instance that was
  // closed by hand is destroyed and must tolerate that.
  EXPECT_EQ(c->methods[1].function, c->destructor);
}

TEST_F(DirectorySize, CountsHiddenAndVisibleEntriesOfRealFolders) {
  // want follows the order of Counted. For kDeep the hidden files are .hf and .e with 7 + 2 = 9
  // bytes, the visible ones d.txt and y.txt with 1 + 4 = 5. Ignoring hidden content drops y.txt
  // but still counts the folder .x itself.
  static const struct {
    const char*              name;
    const std::vector<Node>* tree;
    bool                     recursive, ignoreHidden;
    const char*              suffix;
    Counted                  want;
  } kCases[] = {
    {"empty folder", nullptr, true, false, "", {0, 0, 0, 0, 0, 0}},
    {"visible file in a hidden folder counts as visible", &kMixed, true, false, "", {0, 3, 1, 0, 0, 35}},
    {"content of an ignored hidden folder is not entered", &kMixed, true, true, "", {0, 2, 1, 0, 0, 30}},
    {"not recursive counts subfolders without entering", &kMixed, false, false, "", {0, 2, 1, 0, 0, 30}},
    {"path ending in a backslash", &kMixed, true, false, "\\", {0, 3, 1, 0, 0, 35}},
    {"hidden entries at every depth", &kDeep, true, false, "", {2, 2, 1, 2, 9, 5}},
    {"ignored hidden folder inside a visible one", &kDeep, true, true, "", {2, 1, 1, 2, 9, 1}},
    {"top level only", &kDeep, false, false, "", {1, 0, 0, 1, 7, 0}},
    {"long and non-ANSI folder names", &kNames, true, false, "", {0, 3, 0, 3, 0, 13}},
    {"a file of 5 000 000 000 bytes", &kBig, true, false, "", {0, 1, 0, 0, 0, 5000000000ull}},
  };
  for (const auto& c : kCases) {
    Scratch scratch;
    // A row without a tree leaves the scratch folder empty, which must count as a successful walk
    // with zero entries.
    if (c.tree) scratch.make(*c.tree);
    Owned folder(host().folderItem(scratch.path() + c.suffix));
    Owned sizes = newSizes();
    host().set(sizes, "IgnoreHiddenFolderContent", c.ignoreHidden);
    EXPECT_TRUE(update(sizes, folder, c.recursive)) << c.name;
    expectCounted(sizes, c.want, true, c.name);
    EXPECT_EQ(host().get(sizes, "IgnoreHiddenFolderContent").boolean(), c.ignoreHidden) << c.name;
    Owned held(host().get(sizes, "Directory"));
    // Directory must give back the very object that was passed in, not another item for the same
    // path.
    EXPECT_EQ(held.get(), folder.get()) << c.name;
  }
}

// In each of these cases Update returns false and leaves the counters at zero, yet Directory still
// takes the folder that was asked for, nil included.
TEST_F(DirectorySize, FolderWithoutAListingGivesFalseAndNothingCounted) {
  Scratch scratch;
  scratch.file("plain.txt", 3);
  static const struct { const char* name; const char* relative; bool nil; } kCases[] = {
    {"nil folder", nullptr, true},
    {"missing folder", "missing", false},
    {"a file, not a folder", "plain.txt", false},
  };
  for (const auto& c : kCases) {
    Owned folder(c.nil ? nullptr : scratch.item(c.relative));
    Owned sizes = newSizes();
    EXPECT_FALSE(update(sizes, folder, true)) << c.name;
    expectCounted(sizes, {0, 0, 0, 0, 0, 0}, false, c.name);
    Owned held(host().get(sizes, "Directory"));
    EXPECT_EQ(held.get(), folder.get()) << c.name;
  }
  // An empty path would otherwise list the current drive's root.
  Owned empty(host().folderItem(""));
  Owned sizes = newSizes();
  EXPECT_FALSE(update(sizes, empty, false));
  EXPECT_EQ(count(sizes, "ItemCount"), 0);
}

TEST_F(DirectorySize, FolderNamedOutsideTheAnsiCodePageIsNotSwappedForALookAlike) {
  Scratch scratch;
  // The code page turns "\xC4\x81" into "a": the walk must not measure the decoy instead.
  scratch.make({{"a\\", 0}, {"a\\decoy.bin", 1000}, {"\xC4\x81\\", 0}, {"\xC4\x81\\real.bin", 7}});
  Owned sizes = newSizes();
  EXPECT_FALSE(update(sizes, Owned(scratch.item("\xC4\x81")), true));
  EXPECT_EQ(count(sizes, "ItemCount"), 0);
  // The decoy folder can be measured under its own name, so the refusal above is due to the other
  // name and not to the folder's content.
  EXPECT_TRUE(update(sizes, Owned(scratch.item("a")), true));
  EXPECT_EQ(count(sizes, "ItemCount"), 1);
}

TEST_F(DirectorySize, UpdateStartsFromZeroAndKeepsOnlyIgnoreHiddenFolderContent) {
  Scratch scratch;
  scratch.make(kMixed);
  Owned folder(scratch.item());
  Owned sizes = newSizes();
  // Values set from outside must not leak into the next result: neither fields the walk adds to,
  // nor derived totals, nor resource sizes that it has nothing to count for.
  for (const char* p : {"PhysicalResourceForkSize", "VisibleLogicalResourceForkSize", "LogicalTotalSize",
                        "HiddenLogicalDataForkSize"})
    host().set(sizes, p, 7.5);
  EXPECT_EQ(size(sizes, "HiddenLogicalDataForkSize"), 7.5);  // the shared setter stores all eight bytes
  for (const char* p : {"VisibleFilesCount", "ItemCount", "HiddenFolderCount"}) host().set(sizes, p, 99);
  // A Cancel left over from before must not stop the new walk; Update clears it at the start, so
  // only a Cancel set during a walk takes effect.
  host().set(sizes, "Cancel", true);
  host().set(sizes, "IgnoreHiddenFolderContent", true);
  EXPECT_TRUE(update(sizes, folder, true));
  expectCounted(sizes, {0, 2, 1, 0, 0, 30}, true, "after values set by the program");
  EXPECT_FALSE(host().get(sizes, "Cancel").boolean());
  EXPECT_TRUE(host().get(sizes, "IgnoreHiddenFolderContent").boolean());
}

TEST_F(DirectorySize, DirectoryIsHeldUntilReplacedOrClosed) {
  Scratch scratch;
  scratch.folder("other");
  Owned first(scratch.item()), second(scratch.item("other"));
  Owned sizes = newSizes();
  EXPECT_TRUE(update(sizes, first, false));
  EXPECT_TRUE(update(sizes, first, false));
  // One reference belongs to the test and one to sizes. Updating twice with the same folder must
  // not add a third.
  EXPECT_EQ(host().refs(first), 2);
  EXPECT_TRUE(update(sizes, second, false));
  EXPECT_EQ(host().refs(first), 1);
  EXPECT_EQ(host().refs(second), 2);
  host().call("DirectorySizeZKR", "Close", sizes);
  // The second Close finds Directory already nil and must not release the folder again, or the
  // count below would fall under the test's own reference.
  host().call("DirectorySizeZKR", "Close", sizes);
  EXPECT_EQ(host().refs(second), 1);
  EXPECT_EQ(host().get(sizes, "Directory").object(), nullptr);
  EXPECT_EQ(count(sizes, "ItemCount"), 0);
  // Closing does not end the instance's use: a later Update takes a folder again and counts its
  // one subfolder, other.
  EXPECT_TRUE(update(sizes, first, false));
  EXPECT_EQ(count(sizes, "VisibleFolderCount"), 1);
  host().call("DirectorySizeZKR", "Close", sizes);
  EXPECT_EQ(count(sizes, "VisibleFolderCount"), 1);  // results outlive Close
}

// Root, three folders, and a folder of 300 files.
const std::vector<Node> kFourFolders = {{"p\\", 0}, {"p\\q\\", 0}, {"r\\", 0}, {"r\\f.txt", 1}};

// The root, p, q, r and many are five folders. An interval of 1 is due at each of them, 2 twice
// and 5 once. The fake clock makes these numbers independent of how fast the disk is.
TEST_F(DirectorySize, YieldsOncePerFolderAtTheGivenInterval) {
  Scratch scratch;
  scratch.make(kFourFolders);
  scratch.folder("r\\many");
  for (int i = 0; i < 300; ++i) scratch.file("r\\many\\" + std::to_string(i), 0);
  Owned top(scratch.item()), many(scratch.item("r\\many"));
  static const struct { const char* name; bool all; int ticks, yields; } kCases[] = {
    {"no interval", true, 0, 0},
    {"negative interval", true, -5, 0},
    {"every folder", true, 1, 5},
    {"every second folder", true, 2, 2},
    {"every fifth folder", true, 5, 1},
    {"interval never reached", true, 1000, 0},
    {"one folder of 300 files", false, 1, 1},
  };
  FakeClock clock;
  for (const auto& c : kCases) {
    int yields = 0;
    // The hook refers to this round's counter, so it is replaced before each Update.
    host().onYield = [&] { ++yields; };
    Owned sizes = newSizes();
    EXPECT_TRUE(update(sizes, c.all ? top : many, true, c.ticks)) << c.name;
    EXPECT_EQ(yields, c.yields) << c.name;
    // The 300 files in many plus f.txt make 301. In the last case those 300 files bring only the
    // single yield of their folder, so files do not add yields of their own.
    EXPECT_EQ(count(sizes, "FilesCount"), c.all ? 301 : 300) << c.name;
  }
}

TEST_F(DirectorySize, CancelFromAYieldStopsTheWalkWithTrue) {
  Scratch scratch;
  scratch.make({{"s1\\", 0}, {"s1\\a.txt", 1}, {"s2\\", 0}, {"s2\\b.txt", 2}});
  Owned folder(scratch.item());
  Owned sizes = newSizes();
  FakeClock clock;
  // -1 marks values the hook never recorded, so a missing second yield cannot pass for a count of
  // zero.
  int yields = 0, seenVisibleFolders = -1, seenFolders = -1;
  host().onYield = [&] {
    if (++yields != 2) return;  // the first subfolder was just opened
    seenVisibleFolders = count(sizes, "VisibleFolderCount");
    seenFolders = count(sizes, "FolderCount");
    host().set(sizes, "Cancel", true);
  };
  // Interval 1 yields at each folder: first at the root, then at the first subfolder. Cancelling
  // there leaves that folder counted but neither its file nor the other subfolder.
  EXPECT_TRUE(update(sizes, folder, true, 1));
  EXPECT_EQ(yields, 2);
  EXPECT_EQ(seenVisibleFolders, 1);  // counters as counted so far
  EXPECT_EQ(seenFolders, 0);         // totals only at the end
  EXPECT_TRUE(host().get(sizes, "Cancel").boolean());
  expectCounted(sizes, {0, 0, 0, 1, 0, 0}, true, "cancelled in the first subfolder");
}

TEST_F(DirectorySize, UpdateOfTheSameInstanceFromAYieldIsRefused) {
  Scratch scratch;
  scratch.make(kMixed);
  scratch.folder("else");
  scratch.file("else\\z.txt", 1000);
  Owned folder(scratch.item()), other(scratch.item("else"));
  Owned sizes = newSizes(), another = newSizes();
  FakeClock clock;
  int nested = -1, elsewhere = -1;
  host().onYield = [&] {
    // Only the first yield tries the nested calls. They pass no interval, so they bring no yields
    // of their own while nested is still -1.
    if (nested != -1) return;
    nested = update(sizes, other, true) ? 1 : 0;
    elsewhere = update(another, other, true) ? 1 : 0;
  };
  EXPECT_TRUE(update(sizes, folder, true, 1));
  EXPECT_EQ(nested, 0);
  EXPECT_EQ(elsewhere, 1);  // another instance walks on its own
  // The refused call must leave the running walk alone: 10 + 20 + 5 from kMixed plus 1000 from
  // else give 1035 bytes in four files.
  expectCounted(sizes, {0, 4, 1, 1, 0, 1035}, true, "the walk that was running");
  Owned held(host().get(sizes, "Directory"));
  EXPECT_EQ(held.get(), folder.get());
  EXPECT_EQ(count(another, "VisibleFilesCount"), 1);
  EXPECT_TRUE(update(sizes, other, true));  // and the instance takes an Update again afterwards
  EXPECT_EQ(count(sizes, "VisibleFilesCount"), 1);
}

TEST_F(DirectorySize, DroppingTheLastReferenceDuringAYieldIsSafe) {
  Scratch scratch;
  scratch.make(kMixed);
  Owned folder(scratch.item());
  // This is a plain Object and not an Owned, so that the hook can give up the only reference
  // itself. self keeps just the address for asking about the count and holds no reference.
  Object sizes = host().newInstance("DirectorySizeZKR");
  Object self = sizes;
  FakeClock clock;
  int refsAfterRelease = -1;
  host().onYield = [&] {
    // Later yields must not release a second time, as the remaining reference belongs to the walk.
    if (!sizes) return;
    host().release(sizes);
    sizes = nullptr;
    refsAfterRelease = host().refs(self);
  };
  EXPECT_TRUE(update(self, folder, true, 1));
  EXPECT_EQ(refsAfterRelease, 1);     // the walk keeps its instance alive
  EXPECT_EQ(host().refs(self), 0);    // gone once the walk is over
  EXPECT_EQ(host().refs(folder), 1);  // and its Directory with it
}

TEST_F(DirectorySize, SubfolderThatCannotBeListedFailsTheWalk) {
  Scratch scratch;
  scratch.make({{"p\\", 0}, {"p\\a.txt", 10}, {"p\\q\\", 0}});
  Owned folder(scratch.item());
  Owned sizes = newSizes();
  FakeClock clock;
  int yields = 0;
  // Once p is listed, its subfolder goes away before the walk gets to it.
  host().onYield = [&] {
    if (++yields == 2) scratch.remove("p\\q");
  };
  // The first yield comes at the root and the second at p, so q is removed when p is already open.
  // It is still counted as an entry and then fails to open, which fails the whole walk.
  EXPECT_FALSE(update(sizes, folder, true, 1));
  EXPECT_EQ(count(sizes, "VisibleFolderCount"), 2);
  EXPECT_EQ(size(sizes, "PhysicalTotalSize"), 0.0);
  EXPECT_EQ(size(sizes, "LogicalTotalSize"), size(sizes, "VisibleLogicalDataForkSize"));
  // Whether a.txt was reached before the failure depends on the order of the listing, so the
  // totals are compared with the other counters and not with fixed numbers. The 2 stands for p and
  // q.
  EXPECT_EQ(count(sizes, "ItemCount"), count(sizes, "VisibleFilesCount") + 2);
}

TEST_F(DirectorySize, CalculateDirectorySizeGivesAnUpdatedInstanceOrNil) {
  Scratch scratch;
  scratch.make(kMixed);
  Owned folder(scratch.item()), missing(scratch.item("missing"));
  {
    Owned sizes(host().call("folderitem", kCalculate, folder, {true, 0}));
    ASSERT_TRUE(sizes);
    expectCounted(sizes, {0, 3, 1, 0, 0, 35}, true, "recursive");
    // The caller gets the only reference, so dropping it destroys the instance and releases the
    // folder, which the count after this block confirms.
    EXPECT_EQ(host().refs(sizes), 1);
    EXPECT_EQ(host().refs(folder), 2);  // held in Directory
  }
  EXPECT_EQ(host().refs(folder), 1);
  Owned flat(host().call("folderitem", kCalculate, folder, {false, 0}));
  ASSERT_TRUE(flat);
  EXPECT_EQ(count(flat, "VisibleFilesCount"), 2);
  // An Update that fails gives nil instead of an instance full of zeros, and the discarded
  // instance must not keep its hold on missing.
  EXPECT_EQ(host().call("folderitem", kCalculate, missing, {true, 0}).object(), nullptr);
  EXPECT_EQ(host().call("folderitem", kCalculate, nullptr, {true, 0}).object(), nullptr);
  EXPECT_EQ(host().refs(missing), 1);
}

TEST_F(DirectorySize, FailedCreationsLeaveNothingBehind) {
  Scratch scratch;
  scratch.make(kMixed);
  Owned folder(scratch.item());
  // Each run may end in nil or in a complete result; a partial count is not accepted. Complete
  // means four items: a.txt, b.txt, .h and c.txt.
  testing_support::forEachCreationFailure([&] {
    Owned sizes(host().call("folderitem", kCalculate, folder, {true, 0}));
    // A failed conversion only leaves the path in the host's own text, which still lists.
    if (sizes) {
      EXPECT_EQ(count(sizes, "ItemCount"), 4);
    }
  });
  host().failCreation(1, refhost::kCreateInstance);
  EXPECT_EQ(host().call("folderitem", kCalculate, folder, {true, 0}).object(), nullptr);
}

}  // namespace
