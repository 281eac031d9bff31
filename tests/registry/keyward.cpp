// The keyward tests' fixture: scratch keys, direct registry access and the handle check.
#include "tests/registry/keyward.h"

namespace keyward_tests {

// These functions let the tests prepare and inspect the registry without going through the
// plug-in, and detect handles left open. ScratchKey owns one uniquely named key; RegistryTest
// holds it as a member, so it is made before SetUp and removed after TearDown. SetUp and TearDown
// compare two nextHandle readings, which works only because SetUpTestSuite has already triggered
// the handles the system opens once and keeps. The string helpers at the end convert between host
// strings and C++ strings and manage the host references.
uintptr_t nextHandle() {
  // The system hands out the lowest free values first, so a handle left open anywhere among
  // the lowest free ones changes which values these events get.
  HANDLE events[64];
  uintptr_t sum = 0;
  for (HANDLE& e : events) {
    e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The sum depends on order as well as on values: handles 4 then 8 give 4 * 31 + 8 = 132, while
    // 8 then 4 give 252. Overflow merely wraps, as the type is unsigned.
    sum = sum * 31 + reinterpret_cast<uintptr_t>(e);
  }
  // The events are closed only after all 64 exist. Closing each one inside the first loop would
  // let the same value be handed out again and again.
  for (HANDLE e : events) CloseHandle(e);
  return sum;
}

namespace {
// Tells apart the scratch keys of one process; the process id in the name tells apart processes
// running side by side.
int gSerial = 0;
}

ScratchKey::ScratchKey(HKEY root, const std::string& rootName, const std::string& parent, bool made)
    : root_(root), rootName_(rootName) {
  name_ = parent + "keyward-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++gSerial);
  // Clears what an earlier process with the same id may have left. Usually there is nothing, so
  // the results are ignored.
  RegDeleteTreeA(root_, name_.c_str());
  RegDeleteKeyA(root_, name_.c_str());
  if (made) makeKey("");
}

ScratchKey::~ScratchKey() {
  RegDeleteTreeA(root_, name_.c_str());
  RegDeleteKeyA(root_, name_.c_str());
}

std::string ScratchKey::path(const std::string& below) const {
  return rootName_ + "\\" + full(below);
}

void ScratchKey::makeKey(const std::string& subkey) const {
  HKEY k = nullptr;
  // Missing parents are created too, and an existing key is simply opened, so makeKey("a\\b")
  // needs no call for "a" first and repeating a call does no harm.
  if (RegCreateKeyExA(root_, full(subkey).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) == 0)
    RegCloseKey(k);
  else
    ADD_FAILURE() << "cannot create " << full(subkey);
}

void ScratchKey::lock(const std::string& subkey, bool locked) const {
  HKEY k = nullptr;
  // Only the right to change the access list is requested. The owner of a key keeps that right
  // even under an empty list, which is what lets a later call unlock it.
  ASSERT_EQ(RegOpenKeyExA(root_, full(subkey).c_str(), 0, WRITE_DAC, &k), 0);
  SECURITY_DESCRIPTOR sd;
  InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
  ACL empty;
  InitializeAcl(&empty, sizeof empty, ACL_REVISION);
  // An empty list grants nothing; no list at all grants everything.
  SetSecurityDescriptorDacl(&sd, TRUE, locked ? &empty : nullptr, FALSE);
  EXPECT_EQ(RegSetKeySecurity(k, DACL_SECURITY_INFORMATION, &sd), 0);
  RegCloseKey(k);
}

// Any failure to open counts as not existing, including denied access, so unlock a key before
// asking about it.
bool ScratchKey::keyExists(const std::string& subkey) const {
  HKEY k = nullptr;
  if (RegOpenKeyExA(root_, full(subkey).c_str(), 0, KEY_READ, &k) != 0) return false;
  RegCloseKey(k);
  return true;
}

int ScratchKey::subkeyCount(const std::string& subkey) const { return subkeysOf(root_, full(subkey).c_str()); }

int subkeysOf(HKEY root, const char* path) {
  HKEY k = nullptr;
  if (RegOpenKeyExA(root, path, 0, KEY_READ, &k) != 0) return -1;
  DWORD n = 0;
  RegQueryInfoKeyA(k, nullptr, nullptr, nullptr, &n, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  RegCloseKey(k);
  return static_cast<int>(n);
}

// Creates the key if needed. The bytes are stored exactly as given, so text data must bring its
// own terminating zero; a null value name sets the default value.
void ScratchKey::setValue(const std::string& subkey, const char* value, DWORD type, const Bytes& data) const {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExA(root_, full(subkey).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), 0);
  EXPECT_EQ(RegSetValueExA(k, value, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                           static_cast<DWORD>(data.size())), 0);
  RegCloseKey(k);
}

bool ScratchKey::readValue(const std::string& subkey, const char* value, DWORD* type, Bytes* data) const {
  HKEY k = nullptr;
  if (RegOpenKeyExA(root_, full(subkey).c_str(), 0, KEY_READ, &k) != 0) return false;
  DWORD size = 0;
  // The first query only yields the size and type; the second fetches the data into a buffer of
  // that size. If the first fails, *data is left untouched.
  LONG r = RegQueryValueExA(k, value, nullptr, type, nullptr, &size);
  if (r == 0) {
    data->assign(size, '\0');
    r = RegQueryValueExA(k, value, nullptr, type, reinterpret_cast<BYTE*>(&(*data)[0]), &size);
    data->resize(size);
  }
  RegCloseKey(k);
  return r == 0;
}

void Keyward::SetUpTestSuite() {
  // The derived static function hides the base one, so the base set-up has to be called by name.
  PluginTest<Keyward>::SetUpTestSuite();
  // The test framework's first trace starts a thread that watches its thread-local data.
  { SCOPED_TRACE("first trace"); }
  // The system opens each predefined root once, on first use, and keeps it: that happens
  // here, before any test counts handles.
  for (HKEY root : {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS, HKEY_CURRENT_CONFIG}) {
    DWORD n = 0;
    RegQueryInfoKeyA(root, nullptr, nullptr, nullptr, &n, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  // and its classes root opens the keys it merges the first time a subkey is made there.
  ScratchKey warm(HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT", "");
  // The subkey is what triggers the merged keys to open; warm removes both keys again when the
  // function returns.
  warm.makeKey("sub");
}

RegistryTest::RegistryTest() : scratch_(HKEY_CURRENT_USER, "HKEY_CURRENT_USER", "Software\\") {}

void RegistryTest::SetUp() { handles_ = nextHandle(); }

void RegistryTest::TearDown() {
  // The reading comes last, once the test's local objects are gone and the base has torn down. The
  // scratch key holds no open handle, so it does not disturb the count.
  Keyward::TearDown();
  EXPECT_EQ(nextHandle(), handles_) << "a handle is still open";
}

Owned RegistryTest::key(const std::string& path) const {
  Owned r = registry();
  Owned p = str(path.c_str());
  return Owned(call(r, kRegistry, kKeyPath, {p.get()}));
}

HKEY RegistryTest::keyHandle(Object key) {
  HKEY h = nullptr;
  EXPECT_TRUE(key) << "no key object";
  // The handle is the last field of the instance data: with 4-byte handles, 8 + 4 gives the 12
  // bytes the registration test expects. The result stays null when there is no object or no data.
  if (const uint8_t* d = key ? host().instanceData(key, kKey) : nullptr) memcpy(&h, d + 8, sizeof h);
  return h;
}

HKEY RegistryTest::valueHandle(Object value) {
  HKEY h = nullptr;
  EXPECT_TRUE(value) << "no value object";
  // Same scheme as keyHandle with the value class's layout: 24 + 4 = 28 bytes.
  if (const uint8_t* d = value ? host().instanceData(value, kValue) : nullptr) memcpy(&h, d + 24, sizeof h);
  return h;
}

Owned str(const char* s) { return s ? Owned(host().string(s, refhost::kEncodingASCII)) : Owned(); }
Owned bytes(const Bytes& b) { return Owned(host().string(b, refhost::kEncodingRaw)); }

std::string taken(Value v) {
  // Owned takes over the reference and releases it on return, so the caller must not use v
  // afterwards.
  Owned s(v);
  if (!s) return "<nil>";
  return host().text(s);
}

std::string textOf(Object o, const char* property) { return taken(host().get(o, property)); }

bool isOpenKey(HKEY k) {
  DWORD n = 0;
  return RegQueryInfoKeyA(k, nullptr, nullptr, nullptr, &n, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr) == ERROR_SUCCESS;
}

}  // namespace keyward_tests
