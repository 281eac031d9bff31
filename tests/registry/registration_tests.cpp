// What keyward registers, in its order, with all flags 0, as the host sees it.
#include "tests/registry/keyward.h"

using namespace keyward_tests;
using refhost::Class;

namespace {

// The tests compare what the host recorded while the plug-in loaded with literal lists of classes,
// properties, methods, data sizes and offsets. They need no scratch key, so they build on Keyward
// directly. Declarations are flattened by declarations() and properties go through
// expectProperties, both in registration order, so a missing, extra or moved entry fails. The last
// fixture loads the plug-in again under an older host version and makes a real call through the
// result.
class KeywardRegistration : public Keyward {};

// Keeps the registration order and repeated names, so one vector comparison covers the number,
// order and exact spelling of the methods.
std::vector<std::string> declarations(const Class* c) {
  std::vector<std::string> d;
  for (const auto& m : c->methods) d.push_back(m.declaration);
  return d;
}

// The log is compared as a whole, so the version entry has to come first and the global method
// after the last class. The loops then check the flags of every class, method and property.
TEST_F(KeywardRegistration, SevenClassesThenTheGlobalMethod) {
  const std::vector<std::string> want = {
    "RegisterPluginVersion 8",    "class WindowsVMStatisticsZKR", "class RegistryZKR",
    "class RegistryKeyZKR",       "class RegistryFileTypeZKR",    "class RegistryValueZKR",
    "class WindowsMCIZKR",        "class WindowsIniZKR",
    "global GetWindowsVMStatisticsZKR as WindowsVMStatisticsZKR",
  };
  EXPECT_EQ(host().log(), want);
  for (const Class& c : host().classes()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.flags, 0u);
    EXPECT_EQ(c.superName, "");
    for (const auto& m : c.methods) EXPECT_EQ(m.flags, 0u) << m.declaration;
    for (const auto& p : c.properties) EXPECT_EQ(p.flags, 0u) << p.name;
  }
  // Stops the test unless there is exactly one global, which makes the index 0 below valid.
  ASSERT_EQ(host().globals().size(), 1u);
  EXPECT_EQ(host().globals()[0].flags, 0u);
}

// Direct properties are read at these offsets, so they are part of each class.
struct PropertyRow {
  const char* name;
  const char* type;
  bool        directGet;  // else a getter function
  int         set;        // 0 none, 1 direct, 2 setter function
  uint32_t    offset;     // for direct access
};

// Compares a class's properties with the rows one by one, in order. For example, {"ItemCount",
// "Integer", false, 0, 0} demands a getter that is neither null nor StandardAccessor, and a null
// setter.
void expectProperties(const Class* c, const std::vector<PropertyRow>& rows) {
  // The sizes must agree before the loop, which indexes the properties by row number. A mismatch
  // leaves only this helper, and the calling test goes on.
  ASSERT_EQ(c->properties.size(), rows.size()) << c->name;
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto& p = c->properties[i];
    const auto& r = rows[i];
    SCOPED_TRACE(c->name + "." + r.name);
    EXPECT_EQ(p.name, r.name);
    EXPECT_EQ(p.type, r.type);
    EXPECT_EQ(p.getter == StandardAccessor, r.directGet);
    EXPECT_NE(p.getter, nullptr);
    EXPECT_EQ(p.setter == nullptr, r.set == 0);
    // Together with the line above this tells the three cases apart: 0 is a null setter, 1 is
    // StandardAccessor, and 2 is any other function, which fails neither check.
    EXPECT_EQ(p.setter == StandardAccessor, r.set == 1);
    // The offset matters only where the host reads or writes the field itself. For properties
    // served purely by functions the row's 0 is a filler and is not compared.
    if (r.directGet || r.set == 1) {
      EXPECT_EQ(p.parameter, r.offset);
    }
  }
}

// Covers the three classes the key and value tests use. The declarations are the same constants
// those tests pass to call, so a changed spelling shows up here as well.
TEST_F(KeywardRegistration, RegistryClasses) {
  const Class* registry = host().findClass(kRegistry);
  // A missing class ends the test here, before the pointer is used.
  ASSERT_NE(registry, nullptr);
  EXPECT_EQ(registry->dataSize, 4u);
  EXPECT_TRUE(registry->properties.empty());
  EXPECT_EQ(registry->constructor, nullptr);
  EXPECT_EQ(declarations(registry), (std::vector<std::string>{
    "ClassesRoot as RegistryKeyZKR", "CurrentConfig as RegistryKeyZKR", "CurrentUser as RegistryKeyZKR",
    "LocalMachine as RegistryKeyZKR", "Users as RegistryKeyZKR", kKeyPath, kGetString, kGetBinaryString,
    kGetBinary, "Close"}));

  const Class* key = host().findClass(kKey);
  ASSERT_NE(key, nullptr);
  // The fixture's keyHandle reads the handle at offset 8 of these 12 bytes, so a change of layout
  // has to be made in both places.
  EXPECT_EQ(key->dataSize, 12u);
  EXPECT_EQ(key->constructor, nullptr);
  EXPECT_NE(key->destructor, nullptr);
  expectProperties(key, {{"Name", "String", true, 0, 0}, {"ItemCount", "Integer", false, 0, 0},
                         {"ValueCount", "Integer", false, 0, 0}});
  EXPECT_EQ(declarations(key), (std::vector<std::string>{kItem, kValueAt, kCreateKey, kDeleteKey, "Flush",
                                                         kValueItem, "Close"}));

  const Class* value = host().findClass(kValue);
  ASSERT_NE(value, nullptr);
  // Name, Size and Type take 4 bytes each, four one-byte flags fill offsets 12 to 15, and the
  // fixture's valueHandle reads 4 bytes at 24, which ends at 28.
  EXPECT_EQ(value->dataSize, 28u);
  EXPECT_NE(value->destructor, nullptr);
  expectProperties(value, {
    {"Name", "String", true, 0, 0},       {"Size", "Integer", true, 0, 4},      {"Type", "Integer", true, 0, 8},
    {"isString", "Boolean", true, 0, 12}, {"isBinary", "Boolean", true, 0, 13}, {"isLong32", "Boolean", true, 0, 14},
    {"isLong64", "Boolean", true, 0, 15}, {"asString", "String", false, 2, 0},
    {"asBinaryString", "String", false, 2, 0}, {"asBinary", "Memoryblock", false, 2, 0},
    {"asLong32", "Integer", false, 2, 0},  {"asLong64", "Double", false, 2, 0},
  });
  EXPECT_EQ(declarations(value), (std::vector<std::string>{kSetBinaryStr, kSetBinaryMem, kDeleteValue, "Close"}));
  // Index 3 is Close in the list just compared. An object that is closed and later destroyed runs
  // this function twice, so it must leave the data fit for a second run.
  EXPECT_EQ(value->methods[3].function, value->destructor) << "Close is the destructor";
}

TEST_F(KeywardRegistration, StatisticsMciAndIniClasses) {
  const Class* statistics = host().findClass("WindowsVMStatisticsZKR");
  ASSERT_NE(statistics, nullptr);
  EXPECT_EQ(statistics->dataSize, 32u);
  EXPECT_EQ(statistics->constructor, nullptr);
  std::vector<PropertyRow> figures;
  uint32_t offset = 0;
  // The eight figures are consecutive 4-byte integers: the offsets run 0, 4, 8 up to 28, and
  // offset ends at 32, the data size checked above. Their order here is therefore their order in
  // memory.
  for (const char* name : {"Pagesize", "MemoryLoad", "TotalPhysicalMemory", "AvailablePhysicalMemory",
                           "TotalPageFileMemory", "AvailablePageFileMemory", "TotalVirtualMemory",
                           "AvailableVirtualMemory"}) {
    figures.push_back({name, "Integer", true, 0, offset});
    offset += 4;
  }
  expectProperties(statistics, figures);
  EXPECT_EQ(declarations(statistics), std::vector<std::string>{"Close"});
  EXPECT_EQ(host().globals()[0].declaration, "GetWindowsVMStatisticsZKR as WindowsVMStatisticsZKR");

  const Class* mci = host().findClass("WindowsMCIZKR");
  ASSERT_NE(mci, nullptr);
  EXPECT_EQ(mci->dataSize, 16u);
  // Four 4-byte fields make up the 16 bytes. Errorcode mixes the two kinds of access: it is read
  // directly at offset 8 but written through a function. Type names are compared exactly, so its
  // lower-case "integer" matters.
  expectProperties(mci, {{"Command", "String", true, 1, 0}, {"Errorstring", "String", true, 0, 4},
                         {"Errorcode", "integer", true, 2, 8}, {"Result", "String", true, 0, 12}});
  EXPECT_EQ(declarations(mci), (std::vector<std::string>{"Run", "Close"}));
  EXPECT_EQ(mci->methods[1].function, mci->destructor) << "Close is the destructor";

  const Class* ini = host().findClass("WindowsIniZKR");
  ASSERT_NE(ini, nullptr);
  EXPECT_EQ(ini->dataSize, 8u);
  // This class must register a constructor, whereas the other classes that are checked for one
  // must have none.
  EXPECT_NE(ini->constructor, nullptr);
  expectProperties(ini, {{"BufferSize", "Integer", true, 1, 0}, {"Filename", "String", true, 1, 4}});
  // The forms with and without a default are separate methods with separate declarations, the
  // longer one first in each pair.
  EXPECT_EQ(declarations(ini), (std::vector<std::string>{
    "GetProfileInt(appname as string, keyname as string, default as integer) as integer",
    "GetProfileInt(appname as string, keyname as string) as integer",
    "GetProfileString(appname as string, keyname as string, default as string) as string",
    "GetProfileString(appname as string, keyname as string) as string",
    "GetProfileSection(appname as string) as string",
    "GetPrivateProfileInt(appname as string, keyname as string, default as integer) as integer",
    "GetPrivateProfileInt(appname as string, keyname as string) as integer",
    "GetPrivateProfileString(appname as string, keyname as string, default as string) as string",
    "GetPrivateProfileString(appname as string, keyname as string) as string",
    "GetPrivateProfileSection(appname as string) as string",
    "GetPrivateProfileStruct(section as string, keyname as string, size as integer) as memoryblock",
    "WritePrivateProfileString(appname as string, keyname as string, value as string) as boolean",
    "WritePrivateProfileSection(appname as string, value as string) as boolean",
    "WritePrivateProfileStruct(section as string, keyname as string, mem as memoryblock, size as integer) as boolean",
    "Close"}));
  // Close is the last of the 15 declarations, so back() finds it without a number that would need
  // changing when a method is added before it.
  EXPECT_EQ(ini->methods.back().function, ini->destructor) << "Close is the destructor";
}

TEST_F(KeywardRegistration, FileTypeClass) {
  const Class* c = host().findClass("RegistryFileTypeZKR");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->dataSize, 28u);
  EXPECT_EQ(c->constructor, nullptr);
  // Seven 4-byte fields, at offsets 0 to 24, make up the 28 bytes. The host both reads and writes
  // all of them directly, so no plug-in function runs when one is assigned.
  expectProperties(c, {{"Extension", "String", true, 1, 0}, {"Description", "String", true, 1, 4},
                       {"FileType", "String", true, 1, 8}, {"IconFile", "Folderitem", true, 1, 12},
                       {"IconID", "Integer", true, 1, 16}, {"AppFile", "Folderitem", true, 1, 20},
                       {"OpenDescription", "String", true, 1, 24}});
  EXPECT_EQ(declarations(c), (std::vector<std::string>{"Create as integer", "Remove as integer", "Close"}));
  EXPECT_EQ(c->methods[2].function, c->destructor) << "Close is the destructor";
}

}  // namespace

namespace {

// Old hosts read three words per method; the registry works the same through them.
class KeywardOnAnOldHost : public HostTest {
 public:
  // The version has to be set before load, because the plug-in registers its classes during the
  // load. This suite derives from HostTest and so does its own loading.
  static void SetUpTestSuite() {
    host().setVersion(5.5);
    ASSERT_TRUE(host().load("keyward"));
  }
  // Unloads first and then sets the version to 5.9, so a suite that runs later in the same process
  // does not load its plug-in under 5.5.
  static void TearDownTestSuite() {
    host().unload();
    host().setVersion(5.9);
  }
};

TEST_F(KeywardOnAnOldHost, MethodsInThreeWordsStillWork) {
  // Confirms that the host really took the short method layout; otherwise the call below would
  // prove nothing about it.
  for (const Class& c : host().classes()) EXPECT_EQ(c.methodWords, 3) << c.name;
  ASSERT_EQ(host().globals().size(), 1u);
  EXPECT_EQ(host().globals()[0].flags, 0u);
  Owned r(host().newInstance(kRegistry));
  // Goes through the host directly, as this fixture has neither registry() nor key(). A
  // declaration with a parameter and an object result shows that method lookup and argument
  // passing work in this layout.
  Owned k(host().call(kRegistry, kKeyPath, r, {str("HKEY_CURRENT_USER\\Software").get()}));
  ASSERT_TRUE(k);
  EXPECT_EQ(textOf(k, "Name"), "Software");
  // What else lies below Software is unknown to the test, so it asks only for more than zero.
  EXPECT_GT(host().get(k, "ItemCount").integer(), 0);
}

}  // namespace
