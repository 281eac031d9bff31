// RegistryValueZKR: one named value of a key, its type flags, and typed getters and setters.
#include <cmath>
#include <cstring>
#include "frame/text.h"
#include "registry/registry.h"

namespace {

// The host reads the first seven fields in place, so their offsets are part of the class.
struct ValueData {
  REALstring name;      // 0, nil for the key's default value
  int32_t    size;      // 4, the data size as last learned
  int32_t    type;      // 8
  uint8_t    isString;  // 12
  uint8_t    isBinary;  // 13
  uint8_t    isLong32;  // 14
  uint8_t    isLong64;  // 15
  REALobject key;       // 16, held so that the key's handle lives as long as the value
  uint8_t    valid;     // 20, clear on one made with new, and after Close
  HKEY       handle;    // 24, the key object's handle, never closed here
};
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(ValueData) == 28, "RegistryValueZKR data is 28 bytes");
static_assert(offsetof(ValueData, isString) == 12 && offsetof(ValueData, isLong64) == 15, "");
static_assert(offsetof(ValueData, key) == 16 && offsetof(ValueData, valid) == 20 && offsetof(ValueData, handle) == 24, "");
#endif

ValueData* valueData(REALobject self) { return instanceData<ValueData>(kRegistryValueZKR, self); }
ValueData* validValue(REALobject self) {
  ValueData* d = valueData(self);
  return d->valid ? d : nullptr;
}

void ClassifyValueType(ValueData* d, DWORD type) {
  d->type = static_cast<int32_t>(type);
  d->isString = type == REG_SZ || type == REG_EXPAND_SZ;
  // REG_NONE, REG_BINARY, REG_LINK, REG_MULTI_SZ and REG_RESOURCE_LIST.
  d->isBinary = type < 9 && ((0x1C9u >> type) & 1);
  d->isLong32 = type == REG_DWORD || type == REG_DWORD_BIG_ENDIAN;
  d->isLong64 = type == REG_QWORD;
}

LONG query(const ValueData* d, void* data, DWORD* size) {
  CText name(d->name);  // nil names the key's default value
  if (name.failed()) return ERROR_OUTOFMEMORY;
  return RegQueryValueExA(d->handle, name.get(), nullptr, nullptr, static_cast<BYTE*>(data), size);
}

// A read into a buffer of Size bytes, as a string of all of them or all but the terminator.
// Most values are short: those are read on the stack, the rest into global memory.
REALstring readString(REALobject self, bool withTerminator) {
  ValueData* d = validValue(self);
  if (!d || d->size <= 0) return nullptr;
  char small[512];
  Global big;
  char* buffer = small;
  if (static_cast<size_t>(d->size) > sizeof small) {
    big = Global(GMEM_FIXED | GMEM_ZEROINIT, static_cast<SIZE_T>(d->size));
    if (!big) return nullptr;
    buffer = big.fixed<char>();
  } else {
    memset(small, 0, static_cast<size_t>(d->size));
  }
  DWORD size = static_cast<DWORD>(d->size);
  if (query(d, buffer, &size) != ERROR_SUCCESS) return nullptr;
  return buildString(buffer, withTerminator ? d->size : d->size - 1, kEncodingRaw);
}

REALstring RegistryValueZKR_asString(REALobject self, uint32_t) { return readString(self, false); }
REALstring RegistryValueZKR_asBinaryString(REALobject self, uint32_t) { return readString(self, true); }

REALmemoryBlock RegistryValueZKR_asBinary(REALobject self, uint32_t) {
  ValueData* d = validValue(self);
  if (!d || d->size <= 0) return nullptr;
  HostRef block(newMemoryBlock(d->size));
  void* data = block ? memoryBlockGetPtr(block.get()) : nullptr;
  if (!data) return nullptr;
  DWORD size = static_cast<DWORD>(d->size);
  if (query(d, data, &size) != ERROR_SUCCESS) return nullptr;
  return block.release();
}

int32_t RegistryValueZKR_asLong32(REALobject self, uint32_t) {
  ValueData* d = validValue(self);
  if (!d) return 0;
  d->size = 4;
  int32_t v = 0;
  DWORD size = 4;
  return query(d, &v, &size) == ERROR_SUCCESS ? v : 0;
}

double RegistryValueZKR_asLong64(REALobject self, uint32_t) {
  ValueData* d = validValue(self);
  if (!d) return 0.0;
  d->size = 8;
  int64_t v = 0;
  DWORD size = 8;
  return query(d, &v, &size) == ERROR_SUCCESS ? static_cast<double>(v) : 0.0;
}

// The system reads the byte after string-typed data to see whether the terminator was counted,
// so the bytes go over in a copy that ends in a NUL: nothing past the caller's string or block
// is read, and text without its terminator is stored with the one the system then adds. Size
// follows what was stored, so a getter after a longer write reads all of it.
void write(ValueData* d, DWORD type, const void* data, DWORD length) {
  CText name(d->name);
  Global copy(GMEM_FIXED | GMEM_ZEROINIT, static_cast<SIZE_T>(length) + 1);
  if (name.failed() || !copy) return;
  memcpy(copy.fixed(), data, length);
  if (RegSetValueExA(d->handle, name.get(), 0, type, copy.fixed<BYTE>(), length) == ERROR_SUCCESS) {
    DWORD stored = 0;
    if (RegQueryValueExA(d->handle, name.get(), nullptr, nullptr, nullptr, &stored) != ERROR_SUCCESS) stored = length;
    d->size = static_cast<int32_t>(stored);
  }
  ClassifyValueType(d, type);
}

void RegistryValueZKR_set_asString(REALobject self, uint32_t, REALstring s) {
  ValueData* d = validValue(self);
  if (!d) return;
  // The text up to its first NUL, then one terminator.
  const char* text = stringText(s);
  const void* nul = memchr(text, 0, stringLength(s));
  DWORD length = nul ? static_cast<DWORD>(static_cast<const char*>(nul) - text) : stringLength(s);
  Global copy(GMEM_FIXED | GMEM_ZEROINIT, length + 1);
  if (!copy) return;
  memcpy(copy.fixed(), text, length);
  write(d, REG_SZ, copy.fixed(), length + 1);
}

void RegistryValueZKR_SetBinaryStr(REALobject self, int32_t typ, REALstring data) {
  ValueData* d = validValue(self);
  if (!d) return;
  write(d, static_cast<DWORD>(typ), stringText(data), stringLength(data));
}

void RegistryValueZKR_set_asBinaryString(REALobject self, uint32_t, REALstring s) {
  RegistryValueZKR_SetBinaryStr(self, REG_BINARY, s);
}

// A nil block, or one without memory, stores no bytes, as a nil string does.
void RegistryValueZKR_SetBinaryMem(REALobject self, int32_t typ, REALmemoryBlock data) {
  ValueData* d = validValue(self);
  if (!d) return;
  const void* bytes = data ? memoryBlockGetPtr(data) : nullptr;
  int size = bytes ? memoryBlockGetSize(data) : 0;
  static const char kNothing = 0;
  write(d, static_cast<DWORD>(typ), size > 0 ? bytes : &kNothing, size > 0 ? static_cast<DWORD>(size) : 0);
}

void RegistryValueZKR_set_asBinary(REALobject self, uint32_t, REALmemoryBlock m) {
  RegistryValueZKR_SetBinaryMem(self, REG_BINARY, m);
}

void RegistryValueZKR_set_asLong32(REALobject self, uint32_t, int32_t v) {
  if (ValueData* d = validValue(self)) write(d, REG_DWORD, &v, 4);
}

// Truncated toward zero; beyond the 64-bit range the nearest end, and NaN stores 0.
int64_t toInt64(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 9223372036854775808.0) return INT64_MAX;
  if (x < -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(x);
}

void RegistryValueZKR_set_asLong64(REALobject self, uint32_t, double x) {
  ValueData* d = validValue(self);
  if (!d) return;
  int64_t v = toInt64(x);
  write(d, REG_QWORD, &v, 8);
}

HostBoolean RegistryValueZKR_Delete(REALobject self) {
  ValueData* d = validValue(self);
  if (!d) return 0;
  CText name(d->name);
  if (name.failed()) return 0;
  return RegDeleteValueA(d->handle, name.get()) == ERROR_SUCCESS ? 1 : 0;
}

// Also the destructor. Letting go of the key may close its handle, so the value keeps no copy
// of it and answers nothing from then on.
void RegistryValueZKR_Close(REALobject self) {
  ValueData* d = valueData(self);
  d->valid = 0;
  d->handle = nullptr;
  unlockAndClear(d->key);
  unlockAndClear(d->name);
}

const PropertyDefinition kValueProperties[] = {
  { nullptr, "Name", "String", 0, StandardAccessor, nullptr, offsetof(ValueData, name), {} },
  { nullptr, "Size", "Integer", 0, StandardAccessor, nullptr, offsetof(ValueData, size), {} },
  { nullptr, "Type", "Integer", 0, StandardAccessor, nullptr, offsetof(ValueData, type), {} },
  { nullptr, "isString", "Boolean", 0, StandardAccessor, nullptr, offsetof(ValueData, isString), {} },
  { nullptr, "isBinary", "Boolean", 0, StandardAccessor, nullptr, offsetof(ValueData, isBinary), {} },
  { nullptr, "isLong32", "Boolean", 0, StandardAccessor, nullptr, offsetof(ValueData, isLong32), {} },
  { nullptr, "isLong64", "Boolean", 0, StandardAccessor, nullptr, offsetof(ValueData, isLong64), {} },
  { nullptr, "asString", "String", 0, fn(RegistryValueZKR_asString), fn(RegistryValueZKR_set_asString), 0, {} },
  { nullptr, "asBinaryString", "String", 0, fn(RegistryValueZKR_asBinaryString),
    fn(RegistryValueZKR_set_asBinaryString), 0, {} },
  { nullptr, "asBinary", "Memoryblock", 0, fn(RegistryValueZKR_asBinary), fn(RegistryValueZKR_set_asBinary), 0, {} },
  { nullptr, "asLong32", "Integer", 0, fn(RegistryValueZKR_asLong32), fn(RegistryValueZKR_set_asLong32), 0, {} },
  { nullptr, "asLong64", "Double", 0, fn(RegistryValueZKR_asLong64), fn(RegistryValueZKR_set_asLong64), 0, {} },
};

const MethodDefinition kValueMethods[] = {
  { fn(RegistryValueZKR_SetBinaryStr), nullptr, "SetBinaryStr(typ as integer,data as String)", 0 },
  { fn(RegistryValueZKR_SetBinaryMem), nullptr, "SetBinaryMem(typ as integer,data as Memoryblock)", 0 },
  { fn(RegistryValueZKR_Delete), nullptr, "Delete as boolean", 0 },
  { fn(RegistryValueZKR_Close), nullptr, "Close", 0 },
};

}  // namespace

ClassDefinition kRegistryValueZKR = {
  kRecordVersion, "RegistryValueZKR", nullptr, sizeof(ValueData), 0, nullptr,
  fn(RegistryValueZKR_Close), kValueProperties, countOf(kValueProperties), kValueMethods, countOf(kValueMethods),
  nullptr, 0, {}, 0,
};

REALobject MakeRegistryValue(REALobject key, HKEY handle, HostString name, DWORD size, DWORD type) {
  REALobject value = PluginNewInstance("RegistryValueZKR");
  if (!value) return nullptr;
  ValueData* d = valueData(value);
  d->valid = 1;
  d->name = name.release();
  d->size = static_cast<int32_t>(size);
  d->handle = handle;
  ClassifyValueType(d, type);
  REALLockObject(key);
  d->key = key;
  return value;
}
