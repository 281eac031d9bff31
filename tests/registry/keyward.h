// What the keyward tests share: the loaded plug-in, the members' declarations, a registry key
// of the test's own that goes with everything below it when the test ends (failed or not),
// and a check that every handle the plug-in opened is closed again.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>
#include <vector>
#include "tests/common/fixture.h"

namespace keyward_tests {

using namespace testing_support;
using Bytes = std::string;

constexpr const char* kRegistry = "RegistryZKR";
constexpr const char* kKey = "RegistryKeyZKR";
constexpr const char* kValue = "RegistryValueZKR";

constexpr const char* kKeyPath = "Key(keypath as string) as RegistryKeyZKR";
constexpr const char* kGetString = "getStringValue(keypath as string,valuename as string) as String";
constexpr const char* kGetBinaryString = "getBinaryStringValue(keypath as string,valuename as string) as String";
constexpr const char* kGetBinary = "getBinaryValue(keypath as string,valuename as string) as Memoryblock";
constexpr const char* kItem = "Item(index as integer) as RegistryKeyZKR";
constexpr const char* kValueAt = "Value(index as integer) as RegistryValueZKR";
constexpr const char* kCreateKey = "CreateKey(name as string) as RegistryKeyZKR";
constexpr const char* kDeleteKey = "Delete(keyname as string) as boolean";
constexpr const char* kValueItem = "ValueItem(name as string) as RegistryValueZKR";
constexpr const char* kSetBinaryStr = "SetBinaryStr(typ as integer,data as String)";
constexpr const char* kSetBinaryMem = "SetBinaryMem(typ as integer,data as Memoryblock)";
constexpr const char* kDeleteValue = "Delete as boolean";

// A fingerprint of the handle values the system would hand out next: it changes when a
// handle is left open.
uintptr_t nextHandle();

// A key of its own below a root, made empty and removed with its tree when it goes.
class ScratchKey {
 public:
  // made: whether the key is made at once, or left to the test.
  ScratchKey(HKEY root, const std::string& rootName, const std::string& parent, bool made = true);
  ~ScratchKey();
  ScratchKey(const ScratchKey&) = delete;
  ScratchKey& operator=(const ScratchKey&) = delete;
  const std::string& name() const { return name_; }          // below the root
  std::string        path(const std::string& below = "") const;  // with the root's name in front
  HKEY               root() const { return root_; }
  // Direct access, without the plug-in.
  void        setValue(const std::string& subkey, const char* value, DWORD type, const Bytes& data) const;
  bool        readValue(const std::string& subkey, const char* value, DWORD* type, Bytes* data) const;
  void        makeKey(const std::string& subkey) const;
  // Denies every access to a subkey, or gives it all back.
  void        lock(const std::string& subkey, bool locked) const;
  bool        keyExists(const std::string& subkey) const;
  int         subkeyCount(const std::string& subkey = "") const;

 private:
  std::string full(const std::string& subkey) const { return subkey.empty() ? name_ : name_ + "\\" + subkey; }
  HKEY        root_;
  std::string rootName_, name_;
};

class Keyward : public PluginTest<Keyward> {
 public:
  static constexpr const char* kPlugin = "keyward";
  static void SetUpTestSuite();
};

// Each test gets a scratch key below HKEY_CURRENT_USER\Software, and ends with the handles it
// started with.
class RegistryTest : public Keyward {
 protected:
  RegistryTest();
  void SetUp() override;
  void TearDown() override;

  Owned registry() const { return Owned(host().newInstance(kRegistry)); }
  Owned key(const std::string& path) const;     // RegistryZKR.Key
  Owned scratch() const { return key(scratch_.path()); }
  static Value call(Object o, const char* cls, const char* declaration, const std::vector<Value>& args = {}) {
    return host().call(cls, declaration, o, args);
  }
  static Value keyCall(Object k, const char* declaration, const std::vector<Value>& args = {}) {
    return host().call(kKey, declaration, k, args);
  }
  static Value valueCall(Object v, const char* declaration, const std::vector<Value>& args = {}) {
    return host().call(kValue, declaration, v, args);
  }
  // The handle a key or value object keeps in its data.
  static HKEY keyHandle(Object key);
  static HKEY valueHandle(Object value);

  ScratchKey scratch_;

 private:
  uintptr_t handles_ = 0;
};

// A host string of the bytes; nil for the null pointer.
Owned str(const char* s);
Owned bytes(const Bytes& b);
// A string result as its bytes, its reference released; "<nil>" for nil.
std::string taken(Value v);
// A string property, read and released.
std::string textOf(Object o, const char* property);
// The number of subkeys of a key, read directly; -1 when it cannot be opened.
int subkeysOf(HKEY root, const char* path);
// Whether the handle still names an open key.
bool isOpenKey(HKEY k);

}  // namespace keyward_tests
