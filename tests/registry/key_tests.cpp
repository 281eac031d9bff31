// RegistryZKR and RegistryKeyZKR on Wine's registry: roots, paths, enumeration, creation,
// deletion, the lookups by path, and every handle closed when its object goes.
#include <algorithm>
#include <cstring>
#include "tests/registry/keyward.h"

using namespace keyward_tests;

namespace {

// The tests drive the plug-in's key objects through the host and compare the answers with a second
// view of the same keys, read and written directly by scratch_. A test usually builds its tree
// with makeKey and setValue, opens the top key with scratch(), and passes declarations to keyCall
// or call. Objects sit in Owned, so the end of a scope destroys them and must close their registry
// handles. Inner blocks end objects early where a handle check follows, and the fixture's TearDown
// makes the same check again after the test body.
class Keys : public RegistryTest {};

TEST_F(Keys, RootsAreNamedAndNeverClosed) {
  const struct { const char* method; const char* name; HKEY handle; } roots[] = {
    {"ClassesRoot as RegistryKeyZKR", "ClassesRoot", HKEY_CLASSES_ROOT},
    {"CurrentConfig as RegistryKeyZKR", "CurrentConfig", HKEY_CURRENT_CONFIG},
    {"CurrentUser as RegistryKeyZKR", "CurrentUser", HKEY_CURRENT_USER},
    {"LocalMachine as RegistryKeyZKR", "LocalMachine", HKEY_LOCAL_MACHINE},
    {"Users as RegistryKeyZKR", "Users", HKEY_USERS},
  };
  // The registry object stays alive for the whole loop while each root's key object comes and goes
  // inside it, so a root closed along with its key object would show up in isOpenKey below.
  Owned r = registry();
  for (const auto& row : roots) {
    SCOPED_TRACE(row.name);
    {
      Owned k(call(r, kRegistry, row.method));
      ASSERT_TRUE(k);
      EXPECT_EQ(textOf(k, "Name"), row.name);
      EXPECT_EQ(host().encoding(Owned(host().get(k, "Name"))), refhost::kEncodingASCII);
      EXPECT_EQ(keyHandle(k), row.handle);
    }
    EXPECT_TRUE(isOpenKey(row.handle)) << "the predefined root still works after its object went";
  }
  // Close has no result to compare here; the call only has to return, and r is destroyed
  // afterwards as usual.
  call(r, kRegistry, "Close");
}

// Each row opens one path and compares the name of the key it gives. "<nil>" stands for no object
// at all, and a null want stands for the scratch key itself, whose name is only known at run time.
TEST_F(Keys, PathsOpenTheirKeyOrNothing) {
  scratch_.makeKey("a\\b");
  const std::string s = scratch_.path();
  const struct { const char* name; std::string path; const char* want; } rows[] = {
    {"root alone", "HKEY_CURRENT_USER", "HKEY_CURRENT_USER"},
    {"another root", "HKEY_CLASSES_ROOT", "HKEY_CLASSES_ROOT"},
    {"nested key", s + "\\a\\b", "b"},
    {"first component only has to begin with the root", "HKEY_CURRENT_USERx\\" + scratch_.name(), nullptr},
    {"empty component opens the same key again", s + "\\\\a", "a"},
    {"ends in a backslash", s + "\\a\\", "<nil>"},
    {"root with a backslash", "HKEY_CURRENT_USER\\", "<nil>"},
    {"lower-case root", "hkey_current_user\\" + scratch_.name(), "<nil>"},
    {"missing key", s + "\\missing", "<nil>"},
    {"missing key in the middle", s + "\\missing\\b", "<nil>"},
    {"no root", "Software", "<nil>"},
    {"empty path", "", "<nil>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The reading is taken while no key object of this row exists, so it must match the one after
    // the inner block, for paths that open a key as well as for those that fail part of the way.
    uintptr_t before = nextHandle();
    {
      Owned k = key(row.path);
      // The scratch name has the form Software\keyward-test-1234-5. rfind finds the last backslash
      // and the + 1 steps over it, leaving keyward-test-1234-5, since a key opened by path is
      // named after its last component.
      std::string want = row.want ? row.want : scratch_.name().substr(scratch_.name().rfind('\\') + 1);
      EXPECT_EQ(k ? textOf(k, "Name") : "<nil>", want);
    }
    EXPECT_EQ(nextHandle(), before) << "no handle stays open once the key object went";
  }
  Owned r = registry();
  // A nil path is a different input from the empty string in the table, and it too must give no
  // key.
  EXPECT_FALSE(call(r, kRegistry, kKeyPath, {nullptr}).object());
}

TEST_F(Keys, CountsAndEnumeration) {
  for (const char* k : {"one", "two", "three"}) scratch_.makeKey(k);
  // A grandchild must not be counted: ItemCount of the scratch key stays 3, and only "two" reports
  // a subkey of its own.
  scratch_.makeKey("two\\deeper");
  // The length is passed explicitly because a string built from the bare literal would stop at the
  // zero, and the stored data would lose its terminator.
  scratch_.setValue("", "first", REG_SZ, Bytes("x\0", 2));
  scratch_.setValue("", nullptr, REG_SZ, Bytes("default\0", 8));
  Owned k = scratch();
  ASSERT_TRUE(k);
  EXPECT_EQ(host().get(k, "ItemCount").integer(), 3);
  EXPECT_EQ(host().get(k, "ValueCount").integer(), 2);

  // The test relies on no enumeration order. It collects the names and sorts them, which still
  // catches a subkey that is skipped or returned twice.
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    Owned sub(keyCall(k, kItem, {i}));
    ASSERT_TRUE(sub) << i;
    names.push_back(textOf(sub, "Name"));
    EXPECT_EQ(host().get(sub, "ItemCount").integer(), names.back() == "two" ? 1 : 0);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"one", "three", "two"}));

  std::vector<std::string> values;
  for (int i = 0; i < 2; ++i) {
    Owned v(keyCall(k, kValueAt, {i}));
    ASSERT_TRUE(v) << i;
    values.push_back(textOf(v, "Name"));
  }
  std::sort(values.begin(), values.end());
  EXPECT_EQ(values, (std::vector<std::string>{"<nil>", "first"})) << "the default value has no name";

  // With three subkeys the valid indexes are 0 to 2, so 3 is the first one past the end; with two
  // values, 2 is. Negative indexes must give nil as well.
  for (int index : {3, -1, 1000}) EXPECT_FALSE(keyCall(k, kItem, {index}).object()) << index;
  for (int index : {2, -1}) EXPECT_FALSE(keyCall(k, kValueAt, {index}).object()) << index;

  Owned software = key("HKEY_CURRENT_USER\\Software");
  ASSERT_TRUE(software);
  EXPECT_EQ(textOf(software, "Name"), "Software");
  // Software holds other keys besides the scratch key, so the expected count is read directly
  // rather than written down.
  EXPECT_EQ(host().get(software, "ItemCount").integer(), subkeysOf(HKEY_CURRENT_USER, "Software"));
}

// One call creates x, x\y and x\y\z. The returned object is named by the whole relative path it
// was given, unlike an object from Key, which carries the last component only.
TEST_F(Keys, CreateKeyMakesTheWholeChain) {
  Owned k = scratch();
  // The temporary made by str lives until the end of the full statement, so the host string stays
  // valid for the whole call although only its bare pointer is passed.
  Owned made(keyCall(k, kCreateKey, {str("x\\y\\z").get()}));
  ASSERT_TRUE(made);
  EXPECT_EQ(textOf(made, "Name"), "x\\y\\z");
  EXPECT_TRUE(scratch_.keyExists("x\\y\\z"));
  Owned again(keyCall(k, kCreateKey, {str("x").get()}));
  ASSERT_TRUE(again) << "an existing key opens";
  // The count of 1 is y, the only direct child of x; it shows that the existing key was opened and
  // not replaced by an empty one.
  EXPECT_EQ(host().get(again, "ItemCount").integer(), 1);
  EXPECT_FALSE(keyCall(k, kCreateKey, {nullptr}).object());
  keyCall(k, "Flush");
}

// The tree has two branches, one of them three levels deep, so Delete has to descend and also go
// on to a sibling. The "keep" key next to it shows whether the deletion strayed.
TEST_F(Keys, DeleteRemovesTheWholeTreeAndNothingElse) {
  scratch_.makeKey("keep");
  scratch_.makeKey("tree\\a\\b\\c");
  scratch_.makeKey("tree\\d");
  // The value sits in a key that also has subkeys, so the deletion meets both in one place.
  scratch_.setValue("tree\\a", "v", REG_DWORD, Bytes("\1\0\0\0", 4));
  Owned k = scratch();
  EXPECT_TRUE(keyCall(k, kDeleteKey, {str("tree").get()}).boolean());
  EXPECT_FALSE(scratch_.keyExists("tree"));
  EXPECT_TRUE(scratch_.keyExists("keep"));
  EXPECT_TRUE(keyCall(k, kDeleteKey, {str("missing").get()}).boolean()) << "a missing key counts as deleted";
  EXPECT_FALSE(keyCall(k, kDeleteKey, {nullptr}).boolean());
  // These would name the key itself: the key and all below it stay.
  for (const char* name : {"", "\\", "\\\\"}) {
    EXPECT_FALSE(keyCall(k, kDeleteKey, {str(name).get()}).boolean()) << '"' << name << '"';
    EXPECT_TRUE(scratch_.keyExists("keep")) << '"' << name << '"';
  }
}

// A subkey whose name the code page cannot hold enumerates as a name that opens nothing.
TEST_F(Keys, DeleteEndsAtASubkeyThatCannotBeOpened) {
  HKEY k = nullptr;
  // The first 9 characters of the scratch name are Software\, which the wide literal already
  // supplies. The rest is letters, digits and hyphens, so widening it character by character is
  // exact.
  std::wstring odd = std::wstring(L"Software\\") + std::wstring(scratch_.name().begin() + 9, scratch_.name().end()) +
                     L"\\tree\\\u65E5\u672C";
  // The wide call is needed because ScratchKey's own functions take narrow strings. It also
  // creates the missing parent "tree" on the way.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, odd.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), 0);
  RegCloseKey(k);
  Owned key = scratch();
  EXPECT_FALSE(keyCall(key, kDeleteKey, {str("tree").get()}).boolean());
  EXPECT_TRUE(scratch_.keyExists("tree"));
}

// Keys that are there but may not be touched: the deletion fails rather than loop or claim
// success, and takes nothing else with it.
TEST_F(Keys, DeleteFailsOnKeysItMayNotOpen) {
  // One locked key is the direct target of a deletion and the other lies inside the tree being
  // deleted, so the failure is tested at both depths.
  scratch_.makeKey("locked");
  scratch_.makeKey("tree\\locked");
  scratch_.makeKey("tree\\other");
  // Restores access when the scope is left by whatever route. Without it the later checks, and the
  // scratch key's own clean-up, would run into keys that refuse access.
  struct Locked {
    const ScratchKey& s;
    ~Locked() {
      s.lock("locked", false);
      s.lock("tree\\locked", false);
    }
  };
  {
    // The guard is built before the first lock, so leaving the block after only one of the two
    // calls still undoes it. It also outlives k, which is declared later and so destroyed first.
    Locked locked{scratch_};
    scratch_.lock("locked", true);
    scratch_.lock("tree\\locked", true);
    Owned k = scratch();
    EXPECT_FALSE(keyCall(k, kDeleteKey, {str("locked").get()}).boolean());
    EXPECT_FALSE(keyCall(k, kDeleteKey, {str("tree").get()}).boolean());
    EXPECT_TRUE(scratch_.keyExists("tree"));
  }
  // This check has to follow the block: keyExists reports false for a key that denies access just
  // as for one that is gone.
  EXPECT_TRUE(scratch_.keyExists("locked"));
  Owned k = scratch();
  // The same deletion succeeds once access is back, which shows that the lock was what stopped it.
  EXPECT_TRUE(keyCall(k, kDeleteKey, {str("tree").get()}).boolean());
  EXPECT_FALSE(scratch_.keyExists("tree"));
}

// The same path and value name go to all three lookups. The text lookup drops the last byte of the
// data whatever the value's type: "abc\0" reads as "abc", and the binary bytes 1, 0, 2 read as 1,
// 0. The other two lookups return the data whole.
TEST_F(Keys, LookupsByPath) {
  scratch_.setValue("", "text", REG_SZ, Bytes("abc\0", 4));
  scratch_.setValue("", "raw", REG_BINARY, Bytes("\1\0\2", 3));
  scratch_.setValue("", "empty", REG_BINARY, Bytes());
  scratch_.setValue("", nullptr, REG_SZ, Bytes("def\0", 4));
  const std::string s = scratch_.path();
  // block: the memory block's bytes, "<nil>" for none, "?" for either (an empty block).
  const struct { const char* name; std::string path; const char* value; Bytes text; Bytes raw; Bytes block; } rows[] = {
    {"string", s, "text", "abc", Bytes("abc\0", 4), Bytes("abc\0", 4)},
    {"binary", s, "raw", Bytes("\1\0", 2), Bytes("\1\0\2", 3), Bytes("\1\0\2", 3)},
    {"default value", s, nullptr, "def", Bytes("def\0", 4), "<nil>"},
    {"empty value", s, "empty", "<nil>", "<nil>", "?"},
    {"missing value", s, "missing", "<nil>", "<nil>", "<nil>"},
    {"missing key", s + "\\missing", "text", "<nil>", "<nil>", "<nil>"},
    {"path ending in a backslash", s + "\\", "text", "<nil>", "<nil>", "<nil>"},
  };
  Owned r = registry();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    uintptr_t before = nextHandle();
    // A null value name becomes a nil string here, and that is how the row for the default value
    // asks for it.
    Owned path = str(row.path.c_str()), value = str(row.value);
    Value text = call(r, kRegistry, kGetString, {path.get(), value.get()});
    // A nil result has no encoding to look at, and the encoding has to be read before taken()
    // gives up the reference.
    if (text.object()) {
      EXPECT_EQ(host().encoding(text.object()), refhost::kEncodingASCII);
    }
    EXPECT_EQ(taken(text), row.text);
    Value raw = call(r, kRegistry, kGetBinaryString, {path.get(), value.get()});
    if (raw.object()) {
      EXPECT_EQ(host().encoding(raw.object()), refhost::kEncodingRaw);
    }
    EXPECT_EQ(taken(raw), row.raw);
    {
      Owned block(call(r, kRegistry, kGetBinary, {path.get(), value.get()}));
      if (row.block == "<nil>") {
        EXPECT_FALSE(block);
      } else if (row.block != "?") {
        ASSERT_TRUE(block);
        // The block is compared by pointer and size because its data may contain zeros, as in 1,
        // 0, 2.
        EXPECT_EQ(Bytes(reinterpret_cast<char*>(host().blockData(block)), host().blockSize(block)), row.block);
      }
    }
    EXPECT_EQ(nextHandle(), before) << "the lookup closed the key it opened";
  }
  EXPECT_EQ(taken(call(r, kRegistry, kGetString, {nullptr, str("text").get()})), "<nil>");
}

TEST_F(Keys, KeyHandlesCloseWithTheirObject) {
  scratch_.makeKey("a");
  // The raw handle values are copied out so that they can still be tried after the objects that
  // own them are gone.
  HKEY fromPath, fromItem, fromCreate;
  {
    Owned k = scratch();
    fromPath = keyHandle(k);
    Owned item(keyCall(k, kItem, {0}));
    fromItem = keyHandle(item);
    Owned made(keyCall(k, kCreateKey, {str("b").get()}));
    fromCreate = keyHandle(made);
    for (HKEY h : {fromPath, fromItem, fromCreate}) EXPECT_TRUE(isOpenKey(h));
    keyCall(k, "Close");
    EXPECT_EQ(textOf(k, "Name"), "<nil>") << "Close lets go of the name";
    // The two subkeys are "a", made directly, and "b", made by CreateKey above.
    EXPECT_EQ(host().get(k, "ItemCount").integer(), 2) << "and the key stays usable";
  }
  // The test opens nothing between the end of the block and this loop; a new handle could reuse
  // one of the old values and make it look open.
  for (HKEY h : {fromPath, fromItem, fromCreate}) EXPECT_FALSE(isOpenKey(h));
}

// A key made with new in the host language has no handle and answers nothing.
TEST_F(Keys, KeyMadeWithNewAnswersNothing) {
  Owned k(host().newInstance(kKey));
  EXPECT_EQ(host().get(k, "ItemCount").integer(), 0);
  EXPECT_EQ(host().get(k, "ValueCount").integer(), 0);
  EXPECT_FALSE(keyCall(k, kItem, {0}).object());
  EXPECT_FALSE(keyCall(k, kValueAt, {0}).object());
  EXPECT_FALSE(keyCall(k, kCreateKey, {str("x").get()}).object());
  EXPECT_FALSE(keyCall(k, kDeleteKey, {str("x").get()}).boolean());
  EXPECT_FALSE(keyCall(k, kValueItem, {str("x").get()}).object());
  // Neither call returns anything to compare. They have to return normally on an object without a
  // handle, and the destructor runs on the same object afterwards.
  keyCall(k, "Flush");
  keyCall(k, "Close");
}

// Runs the calls that return new objects or strings under forEachCreationFailure, then checks that
// none of them left a handle behind.
TEST_F(Keys, FailedCreationsLeaveNothingOpen) {
  scratch_.makeKey("a");
  scratch_.setValue("", "v", REG_SZ, Bytes("abc\0", 4));
  Owned r = registry();
  Owned k = scratch();
  Owned path = str(scratch_.path().c_str()), a = str("a"), v = str("v");
  // The reading comes after r, k and the strings are made, so the handle k holds counts the same
  // in both readings.
  uintptr_t before = nextHandle();
  forEachCreationFailure([&] {
    // Each result is released at once instead of being kept, so a handle that is open afterwards
    // was left by a call and not by a living object.
    host().release(call(r, kRegistry, kKeyPath, {path.get()}).object());
    host().release(call(r, kRegistry, kGetString, {path.get(), v.get()}).object());
    host().release(call(r, kRegistry, kGetBinary, {path.get(), v.get()}).object());
    host().release(call(r, kRegistry, "CurrentUser as RegistryKeyZKR").object());
    host().release(keyCall(k, kItem, {0}).object());
    // "a" already exists, so this opens it and leaves the tree as it was, however often the block
    // is run.
    host().release(keyCall(k, kCreateKey, {a.get()}).object());
    host().release(keyCall(k, kValueAt, {0}).object());
    host().release(keyCall(k, kValueItem, {v.get()}).object());
  });
  EXPECT_EQ(nextHandle(), before);
}

}  // namespace
