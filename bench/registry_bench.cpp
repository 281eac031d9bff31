// Registry keys and values through keyward: 10 000 values of one key read through Value(i) and
// asString, against the same loop of RegEnumValueA and RegQueryValueExA; and a walk over a tree
// of 10 000 keys through Item, after which no registry handle of the plug-in may be open.
#include <string>
#include "bench/harness.h"
#include "host/refhost.h"

namespace {
using refhost::host;

constexpr int kValues = 10000;
constexpr int kBranches = 100, kLeaves = 99;  // 100 + 100 * 99 = 10 000 keys below the root
constexpr const char* kKey = "RegistryKeyZKR";

// The process id keeps two runs at the same time from working on each other's keys.
std::string benchKey(const char* what) {
  return std::string("Software\\keyward-bench-") + what + "-" + std::to_string(GetCurrentProcessId());
}

// Opens the key if it is there already. The result stays null if the call fails; otherwise the
// caller has to close it.
HKEY create(HKEY parent, const std::string& name) {
  HKEY k = nullptr;
  RegCreateKeyExA(parent, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
  return k;
}

// Only the key object is handed out, and the caller must release it. The registry object and the
// path string are released here, so that reportLeaks does not find them later.
refhost::Object keyObject(const std::string& below) {
  refhost::Object registry = host().newInstance("RegistryZKR");
  refhost::Object path = host().string("HKEY_CURRENT_USER\\" + below, refhost::kEncodingASCII);
  refhost::Object key = host().call("RegistryZKR", "Key(keypath as string) as RegistryKeyZKR", registry, {path}).object();
  host().release(path);
  host().release(registry);
  return key;
}

// What the host saw left open, as one line.
void reportLeaks(const char* name) {
  refhost::Report r = host().report();
  bool keys = r.text.find("registry key") != std::string::npos;
  printf("%s: %s\n", name, r.clean() ? "nothing of the plug-in left open" : keys ? "REGISTRY KEYS LEFT OPEN" : "LEAKS");
  if (!r.clean()) printf("%s", r.text.c_str());
}

// --- values -------------------------------------------------------------------------------

std::string gValuesKey;
HKEY gValues = nullptr;
refhost::Object gValuesObject = nullptr;

void setUpValues() {
  if (!host().findClass(kKey)) host().load("keyward");
  gValuesKey = benchKey("values");
  // Clears what an earlier setup may have left under this name. If the key does not exist the call
  // fails, which does no harm.
  RegDeleteTreeA(HKEY_CURRENT_USER, gValuesKey.c_str());
  gValues = create(HKEY_CURRENT_USER, gValuesKey);
  for (int i = 0; i < kValues; ++i) {
    char name[16], data[40];
    snprintf(name, sizeof name, "v%05d", i);
    // snprintf leaves the terminating null out of its count, while REG_SZ data is stored with it,
    // hence n + 1: 30 characters make 31 bytes, which fit both data here and the 64 bytes
    // readValuesDirectly reads into.
    int n = snprintf(data, sizeof data, "the text of value number %05d", i);
    RegSetValueExA(gValues, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data), n + 1);
  }
  gValuesObject = keyObject(gValuesKey);
  // A wrong count is only printed; the case still runs, so look for this line before trusting its
  // times.
  if (!gValuesObject || host().get(gValuesObject, "ValueCount").integer() != kValues)
    printf("the values key did not open with its %d values\n", kValues);
}

void readValues() {
  for (int i = 0; i < kValues; ++i) {
    refhost::Object v = host().call(kKey, "Value(index as integer) as RegistryValueZKR", gValuesObject, {i}).object();
    // The string and then the value object are released within the round, so objects do not pile
    // up over 10 000 values and their release is part of the time.
    host().release(host().get(v, "asString").object());
    host().release(v);
  }
}

void readValuesDirectly() {
  char name[261];
  BYTE data[64];
  for (int i = 0; i < kValues; ++i) {
    // length goes in as the size of the buffer and comes back as the length of the name. Left at
    // the 6 of "v00000", it would be too small for the next name, which needs 7 with its null.
    DWORD length = sizeof name, type = 0, size = 0;
    RegEnumValueA(gValues, static_cast<DWORD>(i), name, &length, nullptr, &type, nullptr, &size);
    // The enumeration has just put the size of the value's data here; the query needs the room in
    // the buffer instead.
    size = sizeof data;
    RegQueryValueExA(gValues, name, nullptr, nullptr, data, &size);
  }
}

void tearDownValues() {
  // The object has to go before the report, which would otherwise count it and whatever it holds
  // open.
  host().release(gValuesObject);
  gValuesObject = nullptr;
  reportLeaks("Value(i).asString");
  RegCloseKey(gValues);
  RegDeleteTreeA(HKEY_CURRENT_USER, gValuesKey.c_str());
}

// --- keys ---------------------------------------------------------------------------------

std::string gTreeKey;
HKEY gTree = nullptr;
refhost::Object gTreeObject = nullptr;

void setUpTree() {
  if (!host().findClass(kKey)) host().load("keyward");
  gTreeKey = benchKey("tree");
  RegDeleteTreeA(HKEY_CURRENT_USER, gTreeKey.c_str());
  gTree = create(HKEY_CURRENT_USER, gTreeKey);
  for (int b = 0; b < kBranches; ++b) {
    HKEY branch = create(gTree, "b" + std::to_string(b));
    // Closing the handle does not remove the key, so the whole tree is built with no more than the
    // root, a branch and one leaf open.
    for (int l = 0; l < kLeaves; ++l) RegCloseKey(create(branch, "l" + std::to_string(l)));
    RegCloseKey(branch);
  }
  gTreeObject = keyObject(gTreeKey);
}

// Every key of the tree opened as an object and dropped again.
void walk(refhost::Object key, int& count) {
  // Read once per key, which is enough because nothing adds or deletes keys during the walk. A
  // leaf answers 0 and ends the recursion.
  int n = host().get(key, "ItemCount").integer();
  for (int i = 0; i < n; ++i) {
    refhost::Object sub = host().call(kKey, "Item(index as integer) as RegistryKeyZKR", key, {i}).object();
    // A key that does not open is passed over without being counted, and walkTree then notices the
    // shortfall.
    if (!sub) continue;
    ++count;
    // The parent stays open while its children are walked, so the objects held at one time are as
    // many as the tree is deep, not as many as it has keys.
    walk(sub, count);
    host().release(sub);
  }
}

void walkTree() {
  int count = 0;
  walk(gTreeObject, count);
  // 100 branches, each with itself and 99 leaves, make 100 * 100 = 10 000; the root is not
  // counted.
  if (count != kBranches * (kLeaves + 1)) printf("the walk met %d keys\n", count);
}

void walkDirectly(HKEY key) {
  char name[261];
  for (DWORD i = 0;; ++i) {
    DWORD length = sizeof name;
    // Running out of subkeys ends the loop, and so does any other error. On a leaf that happens at
    // i = 0.
    if (RegEnumKeyExA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    HKEY sub = nullptr;
    if (RegOpenKeyExA(key, name, 0, KEY_ALL_ACCESS, &sub) != ERROR_SUCCESS) continue;
    walkDirectly(sub);
    RegCloseKey(sub);
  }
}

void tearDownTree() {
  host().release(gTreeObject);
  gTreeObject = nullptr;
  reportLeaks("Item walk over 10 000 keys");
  RegCloseKey(gTree);
  RegDeleteTreeA(HKEY_CURRENT_USER, gTreeKey.c_str());
}

void addRegistryCases(const bench::Adder& add) {
  bench::Case values;
  values.name = "Value(i).asString, 10 000 values";
  values.bytes = 0;
  values.setup = setUpValues;
  values.op = readValues;
  values.baselineName = "RegEnumValueA + RegQueryValueExA";
  values.baseline = readValuesDirectly;
  values.teardown = tearDownValues;
  add(values);

  bench::Case tree;
  tree.name = "Item walk, 10 000 keys";
  tree.bytes = 0;
  tree.setup = setUpTree;
  tree.op = walkTree;
  tree.baselineName = "RegEnumKeyExA + RegOpenKeyExA + RegCloseKey";
  // gTree is read when the baseline runs. At registration it is still null, because setUpTree has
  // yet to create the key.
  tree.baseline = [] { walkDirectly(gTree); };
  tree.teardown = tearDownTree;
  add(tree);
}

bench::Registrar registrar("registry", addRegistryCases);
}  // namespace
