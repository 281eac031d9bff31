// RegistryZKR and RegistryKeyZKR: the predefined roots, keys opened by path, values read by
// path, subkeys and values by position, and deleting a key with its whole tree.
#include <cstring>
#include "frame/text.h"
#include "registry/registry.h"

namespace {

// Turns registry paths and key handles into host objects, and reads or deletes what lies below
// them. OpenKeyPath walks a path to an open key, which RegistryZKR either reads a value from and
// closes again, or passes to MakeRegistryKey. MakeRegistryKey moves the handle into the KeyData of
// a new RegistryKeyZKR object, and that object's methods work on it until its destructor closes
// it. Failures come back as nil, 0 or false, without an error code. Only DeleteKeyTree, which
// RegistryKeyZKR's Delete goes through, reports one.
constexpr int kNameBuffer = 261;

// No name here is the beginning of another, so at most one entry can match a path. OpenKeyPath
// relies on that: its loop runs on after a match, and a later match would replace an earlier one.
const struct {
  const char* name;
  HKEY        handle;
} kRoots[] = {
  { "HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT },
  { "HKEY_CURRENT_USER", HKEY_CURRENT_USER },
  { "HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE },
  { "HKEY_USERS", HKEY_USERS },
  { "HKEY_PERFORMANCE_DATA", HKEY_PERFORMANCE_DATA },
  { "HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG },
  { "HKEY_DYN_DATA", HKEY_DYN_DATA },
};

// Gives the data whether or not the key is open. MakeRegistryKey, Close and the destructor need it
// in that form; methods that use the handle go through openKey.
KeyData* keyData(REALobject self) { return instanceData<KeyData>(kRegistryKeyZKR, self); }
// A key made with new in the host language has no handle and answers nothing.
KeyData* openKey(REALobject self) {
  KeyData* d = keyData(self);
  return d->open ? d : nullptr;
}

// The length is explicit, so a component can be taken from the middle of a path with no NUL after
// it. The caller owns the result.
REALstring asciiString(const char* text, size_t length) {
  return buildString(text, static_cast<int>(length), kEncodingASCII);
}

// Opens the key a path names: a root name (compared case-sensitively over its own length, so
// the first component only has to begin with it), then one subkey per backslash. Gives the
// last handle and the last component's name, which is nil when the path ends in a backslash.
bool OpenKeyPath(REALstring path, RegKey& key, HostString& name) {
  if (!path) return false;
  const char* text = stringText(path);
  // The path is counted bytes, so every search and comparison below is bounded by end.
  const char* end = text + stringLength(path);
  const char* rootName = nullptr;
  HKEY root = nullptr;
  for (const auto& r : kRoots) {
    size_t length = strlen(r.name);
    // The length test comes first, so memcmp can't read past a path shorter than the root name.
    if (static_cast<size_t>(end - text) >= length && memcmp(text, r.name, length) == 0) {
      root = r.handle;
      rootName = r.name;
    }
  }
  if (!root) return false;
  RegKey current(root);
  // A path that is just a root gets its name from the table.
  HostString currentName(asciiString(rootName, strlen(rootName)));
  const char* slash = static_cast<const char*>(memchr(text, '\\', end - text));
  // For HKEY_CURRENT_USER\Software\Foo the first backslash is at offset 17. The first pass takes
  // Software from 18 up to the backslash at 26, the second takes Foo from 27 to the end, and with
  // no further backslash the loop stops.
  while (slash) {
    const char* start = slash + 1;
    slash = static_cast<const char*>(memchr(start, '\\', end - start));
    const char* stop = slash ? slash : end;
    HostString component(asciiString(start, stop - start));
    // Without its name a component would open the key above it instead.
    if (stop > start && !component) return false;
    HKEY opened = nullptr;
    CText componentText(component.get());
    // A nil component is allowed and reopens the current key under a new handle, but a failed copy
    // must not pass for one.
    if (componentText.failed()) return false;
    // Full access is requested at every level, so even a plain read needs it on each key along the
    // path.
    if (RegOpenKeyExA(current.get(), componentText.get(), 0, KEY_ALL_ACCESS, &opened) != ERROR_SUCCESS) return false;
    // The parent is closed only now, because the open above still needed its handle.
    current.reset(opened);
    currentName = std::move(component);
  }
  // The outputs are set only once the whole path is open; an earlier return leaves both untouched.
  key = std::move(current);
  name = std::move(currentName);
  return true;
}

// The key a lookup reads from, closed again by the caller's owner.
bool openLookupKey(REALstring keypath, RegKey& key) {
  HostString name;
  // A path ending in a backslash has no name and is refused here, although its key was opened. The
  // key may therefore hold a handle even when the result is false.
  return OpenKeyPath(keypath, key, name) && name;
}

// --- RegistryZKR ---------------------------------------------------------------------------

REALobject rootKey(HKEY root, const char* label) { return MakeRegistryKey(RegKey(root), label, strlen(label)); }
// The names of these five objects are the short labels, while Key with the path HKEY_CLASSES_ROOT
// gives an object named HKEY_CLASSES_ROOT.
REALobject RegistryZKR_ClassesRoot(REALobject) { return rootKey(HKEY_CLASSES_ROOT, "ClassesRoot"); }
REALobject RegistryZKR_CurrentConfig(REALobject) { return rootKey(HKEY_CURRENT_CONFIG, "CurrentConfig"); }
REALobject RegistryZKR_CurrentUser(REALobject) { return rootKey(HKEY_CURRENT_USER, "CurrentUser"); }
REALobject RegistryZKR_LocalMachine(REALobject) { return rootKey(HKEY_LOCAL_MACHINE, "LocalMachine"); }
REALobject RegistryZKR_Users(REALobject) { return rootKey(HKEY_USERS, "Users"); }

REALobject RegistryZKR_Key(REALobject, REALstring keypath) {
  RegKey key;
  HostString name;
  if (!OpenKeyPath(keypath, key, name) || !name) return nullptr;
  CText text(name.get());
  if (!text.get()) return nullptr;
  return MakeRegistryKey(std::move(key), text.get(), strlen(text.get()));
}

REALstring RegistryZKR_getBinaryStringValue(REALobject, REALstring keypath, REALstring valuename) {
  RegKey key;
  if (!openLookupKey(keypath, key)) return nullptr;
  CText valueText(valuename);  // nil names the key's default value
  // Passing on a failed copy as null would read the default value instead of the named one.
  if (valueText.failed()) return nullptr;
  const char* value = valueText.get();
  DWORD size = 0;
  // The first query only asks for the size. A missing value and an empty one both give nil.
  if (RegQueryValueExA(key.get(), value, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS || size == 0) return nullptr;
  Global buffer(GMEM_FIXED | GMEM_ZEROINIT, size);
  if (!buffer) return nullptr;
  // The second query takes the buffer size in read and leaves the byte count there. A value that
  // grew in between fails with nil; one that shrank gives only the bytes it now has.
  DWORD read = size;
  if (RegQueryValueExA(key.get(), value, nullptr, nullptr, buffer.fixed<BYTE>(), &read) != ERROR_SUCCESS) return nullptr;
  return buildString(buffer.fixed(), static_cast<int>(read), kEncodingRaw);
}

REALstring RegistryZKR_getStringValue(REALobject self, REALstring keypath, REALstring valuename) {
  HostString bytes(RegistryZKR_getBinaryStringValue(self, keypath, valuename));
  // An empty result must stop here, or the length below would be -1. The text abc stored with its
  // terminator is 4 bytes and comes back as 3.
  if (bytes.length() == 0) return nullptr;
  // The last byte is a REG_SZ value's terminator.
  return buildString(bytes.text(), static_cast<int>(bytes.length()) - 1, kEncodingASCII);
}

REALmemoryBlock RegistryZKR_getBinaryValue(REALobject, REALstring keypath, REALstring valuename) {
  // Unlike the string readers, this one refuses a nil name instead of reading the default value.
  if (!valuename) return nullptr;
  RegKey key;
  if (!openLookupKey(keypath, key)) return nullptr;
  CText value(valuename);
  if (!value.get()) return nullptr;
  DWORD size = 0;
  if (RegQueryValueExA(key.get(), value.get(), nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) return nullptr;
  HostRef block(newMemoryBlock(static_cast<int>(size)));
  if (!block) return nullptr;
  BYTE* data = static_cast<BYTE*>(memoryBlockGetPtr(block.get()));
  // A value of zero bytes is valid here and gives an empty block, so a null pointer counts as
  // failure only when there are bytes to store.
  if (!data && size > 0) return nullptr;
  DWORD read = size;
  if (RegQueryValueExA(key.get(), value.get(), nullptr, nullptr, data, &read) != ERROR_SUCCESS) return nullptr;
  return block.release();
}

void RegistryZKR_Close(REALobject) {}

const MethodDefinition kRegistryMethods[] = {
  { fn(RegistryZKR_ClassesRoot), nullptr, "ClassesRoot as RegistryKeyZKR", 0 },
  { fn(RegistryZKR_CurrentConfig), nullptr, "CurrentConfig as RegistryKeyZKR", 0 },
  { fn(RegistryZKR_CurrentUser), nullptr, "CurrentUser as RegistryKeyZKR", 0 },
  { fn(RegistryZKR_LocalMachine), nullptr, "LocalMachine as RegistryKeyZKR", 0 },
  { fn(RegistryZKR_Users), nullptr, "Users as RegistryKeyZKR", 0 },
  { fn(RegistryZKR_Key), nullptr, "Key(keypath as string) as RegistryKeyZKR", 0 },
  { fn(RegistryZKR_getStringValue), nullptr, "getStringValue(keypath as string,valuename as string) as String", 0 },
  { fn(RegistryZKR_getBinaryStringValue), nullptr,
    "getBinaryStringValue(keypath as string,valuename as string) as String", 0 },
  { fn(RegistryZKR_getBinaryValue), nullptr, "getBinaryValue(keypath as string,valuename as string) as Memoryblock", 0 },
  { fn(RegistryZKR_Close), nullptr, "Close", 0 },
};

// --- RegistryKeyZKR ------------------------------------------------------------------------

REALobject RegistryKeyZKR_Item(REALobject self, int32_t index) {
  KeyData* d = openKey(self);
  // A negative index would turn into a huge unsigned position. An index past the last subkey fails
  // in the enumeration and also gives nil.
  if (!d || index < 0) return nullptr;
  char name[kNameBuffer];
  // Goes in as the buffer size with room for the NUL, and comes out as the name's length without
  // it.
  DWORD length = kNameBuffer;
  if (RegEnumKeyExA(d->handle, static_cast<DWORD>(index), name, &length, nullptr, nullptr, nullptr, nullptr) !=
      ERROR_SUCCESS)
    return nullptr;
  HKEY subkey = nullptr;
  if (RegOpenKeyExA(d->handle, name, 0, KEY_ALL_ACCESS, &subkey) != ERROR_SUCCESS) return nullptr;
  return MakeRegistryKey(RegKey(subkey), name, length);
}

REALobject RegistryKeyZKR_Value(REALobject self, int32_t index) {
  KeyData* d = openKey(self);
  if (!d || index < 0) return nullptr;
  char name[kNameBuffer];
  DWORD length = kNameBuffer, type = 0, size = 0;
  // With no data buffer the call reports only the name, type and size; the contents are not read
  // here.
  if (RegEnumValueA(d->handle, static_cast<DWORD>(index), name, &length, nullptr, &type, nullptr, &size) !=
      ERROR_SUCCESS)
    return nullptr;
  return MakeRegistryValue(self, d->handle, HostString(asciiString(name, length)), size, type);
}

REALobject RegistryKeyZKR_CreateKey(REALobject self, REALstring name) {
  KeyData* d = openKey(self);
  if (!d || !name) return nullptr;
  CText text(name);
  if (!text.get()) return nullptr;
  HKEY created = nullptr;
  // An existing key is opened rather than refused, and missing keys along a path are created too.
  // For A\B the new object's name is the whole text A\B, where RegistryZKR's Key would keep only
  // the last component.
  if (RegCreateKeyExA(d->handle, text.get(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                      &created, nullptr) != ERROR_SUCCESS)
    return nullptr;
  return MakeRegistryKey(RegKey(created), text.get(), strlen(text.get()));
}

HostBoolean RegistryKeyZKR_Delete(REALobject self, REALstring keyname) {
  KeyData* d = openKey(self);
  if (!d || !keyname) return 0;
  CText text(keyname);
  if (!text.get()) return 0;
  // A key that was not there also gives true, as deleteTree counts it as deleted.
  return DeleteKeyTree(d->handle, text.get()) == ERROR_SUCCESS ? 1 : 0;
}

void RegistryKeyZKR_Flush(REALobject self) {
  if (KeyData* d = openKey(self)) RegFlushKey(d->handle);
}

// Also for a value that does not exist yet: setting one of its as... properties makes it.
REALobject RegistryKeyZKR_ValueItem(REALobject self, REALstring name) {
  KeyData* d = openKey(self);
  if (!d) return nullptr;
  CText text(name);
  if (text.failed()) return nullptr;
  DWORD type = 0, size = 0;
  // Any failed query, not just a missing value, is treated as a value with no type and no bytes.
  if (RegQueryValueExA(d->handle, text.get(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
    type = REG_NONE;
    size = 0;
  }
  // The HostString below gives up one reference when it is done, and the argument's own belongs to
  // the host, so one is added first.
  if (name) REALLockString(name);
  return MakeRegistryValue(self, d->handle, HostString(name), size, type);
}

// The name goes; the key stays open and usable.
void RegistryKeyZKR_Close(REALobject self) { unlockAndClear(keyData(self)->name); }

// A key object outlives its values, which hold it, so its handle can go with it.
void RegistryKeyZKR_Destructor(REALobject self) {
  KeyData* d = keyData(self);
  unlockAndClear(d->name);
  // The local owner closes the handle on return. Clearing the fields makes openKey answer nil from
  // then on.
  RegKey handle(d->handle);
  d->handle = nullptr;
  d->open = 0;
}

int32_t keyCount(REALobject self, bool values) {
  KeyData* d = openKey(self);
  if (!d) return 0;
  DWORD subkeys = 0, valueCount = 0;
  // A failed query gives 0, the same as a key with nothing in it.
  if (RegQueryInfoKeyA(d->handle, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &valueCount, nullptr,
                       nullptr, nullptr, nullptr) != ERROR_SUCCESS)
    return 0;
  return static_cast<int32_t>(values ? valueCount : subkeys);
}
int32_t RegistryKeyZKR_ItemCount(REALobject self, uint32_t) { return keyCount(self, false); }
int32_t RegistryKeyZKR_ValueCount(REALobject self, uint32_t) { return keyCount(self, true); }

// The null second accessor makes all three properties read-only to the host.
const PropertyDefinition kKeyProperties[] = {
  { nullptr, "Name", "String", 0, StandardAccessor, nullptr, offsetof(KeyData, name), {} },
  { nullptr, "ItemCount", "Integer", 0, fn(RegistryKeyZKR_ItemCount), nullptr, 0, {} },
  { nullptr, "ValueCount", "Integer", 0, fn(RegistryKeyZKR_ValueCount), nullptr, 0, {} },
};

const MethodDefinition kKeyMethods[] = {
  { fn(RegistryKeyZKR_Item), nullptr, "Item(index as integer) as RegistryKeyZKR", 0 },
  { fn(RegistryKeyZKR_Value), nullptr, "Value(index as integer) as RegistryValueZKR", 0 },
  { fn(RegistryKeyZKR_CreateKey), nullptr, "CreateKey(name as string) as RegistryKeyZKR", 0 },
  { fn(RegistryKeyZKR_Delete), nullptr, "Delete(keyname as string) as boolean", 0 },
  { fn(RegistryKeyZKR_Flush), nullptr, "Flush", 0 },
  { fn(RegistryKeyZKR_ValueItem), nullptr, "ValueItem(name as string) as RegistryValueZKR", 0 },
  { fn(RegistryKeyZKR_Close), nullptr, "Close", 0 },
};

// A named key that cannot be opened counts as deleted, unless it is there and access to it is
// denied. A subkey that was just enumerated exists: if it cannot be opened, the enumeration
// would offer it again for ever, so that ends the deletion with the error.
LONG deleteTree(HKEY parent, const char* name, bool named) {
  HKEY opened = nullptr;
  LONG code = RegOpenKeyExA(parent, name, 0, KEY_ALL_ACCESS, &opened);
  if (code != ERROR_SUCCESS) return named && code != ERROR_ACCESS_DENIED ? ERROR_SUCCESS : code;
  RegKey key(opened);
  char subkey[kNameBuffer];
  for (;;) {
    // Always position 0: with subkeys A, B and C, deleting A moves B to the front. Counting upward
    // would skip every second one.
    code = RegEnumKeyA(key.get(), 0, subkey, kNameBuffer);
    if (code != ERROR_SUCCESS) break;
    code = deleteTree(key.get(), subkey, false);
    if (code != ERROR_SUCCESS) break;
  }
  // Running out of subkeys is the normal end. After any other error this key stays, but subtrees
  // already deleted are not restored.
  if (code != ERROR_SUCCESS && code != ERROR_NO_MORE_ITEMS) return code;
  // A deleted key only disappears once its last handle is closed, so this one goes first. The
  // subkeys had to go before it because RegDeleteKeyA refuses a key that still has some.
  key.reset();
  return RegDeleteKeyA(parent, name);
}

}  // namespace

ClassDefinition kRegistryZKR = {
  kRecordVersion, "RegistryZKR", nullptr, 4, 0, nullptr, nullptr, nullptr, 0,
  kRegistryMethods, countOf(kRegistryMethods), nullptr, 0, {}, 0,
};

ClassDefinition kRegistryKeyZKR = {
  kRecordVersion, "RegistryKeyZKR", nullptr, sizeof(KeyData), 0, nullptr, fn(RegistryKeyZKR_Destructor),
  kKeyProperties, countOf(kKeyProperties), kKeyMethods, countOf(kKeyMethods), nullptr, 0, {}, 0,
};

// Takes over the handle in every case: if no instance can be made, the parameter closes it on
// return. If only the name cannot be built, the key still works, with a nil name.
REALobject MakeRegistryKey(RegKey handle, const char* name, size_t length) {
  REALobject key = PluginNewInstance("RegistryKeyZKR");
  if (!key) return nullptr;
  KeyData* d = keyData(key);
  d->open = 1;
  d->name = asciiString(name, length);
  d->handle = handle.release();
  return key;
}

LONG DeleteKeyTree(HKEY parent, const char* name) {
  // An empty name would open the parent itself and empty it. Two backslashes are skipped to the
  // NUL at index 2 and refused, while \Foo stops at F and goes on.
  if (!name || name[strspn(name, "\\")] == '\0') return ERROR_BADKEY;
  return deleteTree(parent, name, true);
}
