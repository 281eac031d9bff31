// What keyward registers, in its order, with all flags 0, as the host sees it.
#include "tests/registry/keyward.h"

using namespace keyward_tests;
using refhost::Class;

namespace {

class KeywardRegistration : public Keyward {};

std::vector<std::string> declarations(const Class* c) {
  std::vector<std::string> d;
  for (const auto& m : c->methods) d.push_back(m.declaration);
  return d;
}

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

void expectProperties(const Class* c, const std::vector<PropertyRow>& rows) {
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
    EXPECT_EQ(p.setter == StandardAccessor, r.set == 1);
    if (r.directGet || r.set == 1) {
      EXPECT_EQ(p.parameter, r.offset);
    }
  }
}

TEST_F(KeywardRegistration, RegistryClasses) {
  const Class* registry = host().findClass(kRegistry);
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
  EXPECT_EQ(key->dataSize, 12u);
  EXPECT_EQ(key->constructor, nullptr);
  EXPECT_NE(key->destructor, nullptr);
  expectProperties(key, {{"Name", "String", true, 0, 0}, {"ItemCount", "Integer", false, 0, 0},
                         {"ValueCount", "Integer", false, 0, 0}});
  EXPECT_EQ(declarations(key), (std::vector<std::string>{kItem, kValueAt, kCreateKey, kDeleteKey, "Flush",
                                                         kValueItem, "Close"}));

  const Class* value = host().findClass(kValue);
  ASSERT_NE(value, nullptr);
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
  EXPECT_EQ(value->methods[3].function, value->destructor) << "Close is the destructor";
}

TEST_F(KeywardRegistration, DataSizesOfTheOtherClasses) {
  const struct { const char* name; uint32_t size; } rows[] = {
    {"WindowsVMStatisticsZKR", 32}, {"RegistryFileTypeZKR", 28}, {"WindowsMCIZKR", 16}, {"WindowsIniZKR", 8},
  };
  for (const auto& r : rows) {
    const Class* c = host().findClass(r.name);
    ASSERT_NE(c, nullptr) << r.name;
    EXPECT_EQ(c->dataSize, r.size) << r.name;
  }
}

}  // namespace
