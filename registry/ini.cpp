// WindowsIniZKR: initialization-file entries through the system's profile functions, every
// string read capped by BufferSize.
#include <cstring>
#include "frame/text.h"
#include "registry/registry.h"

namespace {

struct IniData {
  int32_t    bufferSize;  // 0, bytes of the buffer every string or section is read into
  REALstring filename;    // 4, the file of the private profile members
};
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(IniData) == 8 && offsetof(IniData, filename) == 4, "WindowsIniZKR data is 8 bytes");
#endif

constexpr int32_t kDefaultBufferSize = 32000;

IniData* iniData(REALobject self) { return instanceData<IniData>(kWindowsIniZKR, self); }

REALstring heldString(REALstring s) {
  if (s) REALLockString(s);
  return s;
}

// A zero-filled buffer of BufferSize bytes; empty when the size is not positive or there is
// no memory, and then the read gives nothing.
Global readBuffer(const IniData* d) {
  if (d->bufferSize <= 0) return Global();
  return Global(GMEM_FIXED | GMEM_ZEROINIT, static_cast<SIZE_T>(d->bufferSize));
}

REALstring resultString(const Global& buffer, DWORD n) {
  if (n < 1) return nullptr;
  return buildString(buffer.fixed(), static_cast<int>(n), kEncodingLatin1);
}

// The system profile when file is null, else the private file.
REALstring readString(const IniData* d, const char* app, const char* key, const char* fallback, const char* file) {
  Global buffer = readBuffer(d);
  if (!buffer) return nullptr;
  DWORD size = static_cast<DWORD>(d->bufferSize);
  DWORD n = file ? GetPrivateProfileStringA(app, key, fallback, buffer.fixed<char>(), size, file)
                 : GetProfileStringA(app, key, fallback, buffer.fixed<char>(), size);
  return resultString(buffer, n);
}

REALstring readSection(const IniData* d, const char* app, const char* file) {
  Global buffer = readBuffer(d);
  if (!buffer) return nullptr;
  DWORD size = static_cast<DWORD>(d->bufferSize);
  DWORD n = file ? GetPrivateProfileSectionA(app, buffer.fixed<char>(), size, file)
                 : GetProfileSectionA(app, buffer.fixed<char>(), size);
  return resultString(buffer, n);
}

// The texts handed to Windows are copies that end in a NUL; a nil string, or one that cannot
// be copied, counts as a nil argument.
REALstring stringOrDefault(const IniData* d, REALstring app, REALstring key, REALstring fallback, const char* file) {
  CText a(app), k(key), f(fallback);
  if (!a.get() || !k.get() || !f.get()) return heldString(fallback);
  REALstring s = readString(d, a.get(), k.get(), f.get(), file);
  return s ? s : heldString(fallback);
}

// --- the system profile --------------------------------------------------------------------

int32_t WindowsIniZKR_GetProfileInt(REALobject, REALstring app, REALstring key, int32_t fallback) {
  CText a(app), k(key);
  if (!a.get() || !k.get()) return fallback;
  return static_cast<int32_t>(GetProfileIntA(a.get(), k.get(), fallback));
}

int32_t WindowsIniZKR_GetProfileInt2(REALobject self, REALstring app, REALstring key) {
  return WindowsIniZKR_GetProfileInt(self, app, key, 0);
}

REALstring WindowsIniZKR_GetProfileString(REALobject self, REALstring app, REALstring key, REALstring fallback) {
  return stringOrDefault(iniData(self), app, key, fallback, nullptr);
}

REALstring WindowsIniZKR_GetProfileString2(REALobject self, REALstring app, REALstring key) {
  CText a(app), k(key);
  if (!a.get() || !k.get()) return nullptr;
  return readString(iniData(self), a.get(), k.get(), "", nullptr);
}

REALstring WindowsIniZKR_GetProfileSection(REALobject self, REALstring app) {
  CText a(app);
  if (!a.get()) return nullptr;
  return readSection(iniData(self), a.get(), nullptr);
}

// --- the file named by Filename ------------------------------------------------------------

REALstring fileOf(REALobject self) { return iniData(self)->filename; }

int32_t WindowsIniZKR_GetPrivateProfileInt(REALobject self, REALstring app, REALstring key, int32_t fallback) {
  CText a(app), k(key), f(fileOf(self));
  if (!a.get() || !k.get() || !f.get()) return fallback;
  return static_cast<int32_t>(GetPrivateProfileIntA(a.get(), k.get(), fallback, f.get()));
}

int32_t WindowsIniZKR_GetPrivateProfileInt2(REALobject self, REALstring app, REALstring key) {
  return WindowsIniZKR_GetPrivateProfileInt(self, app, key, 0);
}

REALstring WindowsIniZKR_GetPrivateProfileString(REALobject self, REALstring app, REALstring key,
                                                 REALstring fallback) {
  CText f(fileOf(self));
  if (!f.get()) return heldString(fallback);
  return stringOrDefault(iniData(self), app, key, fallback, f.get());
}

REALstring WindowsIniZKR_GetPrivateProfileString2(REALobject self, REALstring app, REALstring key) {
  CText a(app), k(key), f(fileOf(self));
  if (!a.get() || !k.get() || !f.get()) return nullptr;
  return readString(iniData(self), a.get(), k.get(), "", f.get());
}

REALstring WindowsIniZKR_GetPrivateProfileSection(REALobject self, REALstring app) {
  CText a(app), f(fileOf(self));
  if (!a.get() || !f.get()) return nullptr;
  return readSection(iniData(self), a.get(), f.get());
}

// The stored entry holds the bytes and a checksum; size must be the size it was written with.
REALmemoryBlock WindowsIniZKR_GetPrivateProfileStruct(REALobject self, REALstring section, REALstring key,
                                                      int32_t size) {
  CText s(section), k(key), f(fileOf(self));
  if (!s.get() || !k.get() || !f.get() || size <= 0) return nullptr;
  Global buffer(GMEM_FIXED | GMEM_ZEROINIT, static_cast<SIZE_T>(size));
  if (!buffer) return nullptr;
  if (!GetPrivateProfileStructA(s.get(), k.get(), buffer.fixed(), static_cast<UINT>(size), f.get())) return nullptr;
  HostRef block(newMemoryBlock(size));
  void* data = block ? memoryBlockGetPtr(block.get()) : nullptr;
  if (!data) return nullptr;
  memcpy(data, buffer.fixed(), static_cast<size_t>(size));
  return block.release();
}

// A nil value would delete the key, so it is refused like any nil argument.
HostBoolean WindowsIniZKR_WritePrivateProfileString(REALobject self, REALstring app, REALstring key,
                                                    REALstring value) {
  CText a(app), k(key), v(value), f(fileOf(self));
  if (!a.get() || !k.get() || !v.get() || !f.get()) return 0;
  return WritePrivateProfileStringA(a.get(), k.get(), v.get(), f.get()) ? 1 : 0;
}

// The system reads the entries up to two NULs in a row, so they go over in a copy that always
// ends in two, never reading past the string's last byte.
HostBoolean WindowsIniZKR_WritePrivateProfileSection(REALobject self, REALstring app, REALstring value) {
  CText a(app), f(fileOf(self));
  if (!a.get() || !value || !f.get()) return 0;
  uint32_t length = stringLength(value);
  Global entries(GMEM_FIXED | GMEM_ZEROINIT, static_cast<SIZE_T>(length) + 2);
  if (!entries) return 0;
  memcpy(entries.fixed(), stringText(value), length);
  return WritePrivateProfileSectionA(a.get(), entries.fixed<char>(), f.get()) ? 1 : 0;
}

// size may not reach past the block: what lies beyond it is not the block's to give.
HostBoolean WindowsIniZKR_WritePrivateProfileStruct(REALobject self, REALstring section, REALstring key,
                                                    REALmemoryBlock mem, int32_t size) {
  CText s(section), k(key), f(fileOf(self));
  if (!s.get() || !k.get() || !mem || !f.get() || size <= 0) return 0;
  void* data = memoryBlockGetPtr(mem);
  if (!data || size > memoryBlockGetSize(mem)) return 0;
  return WritePrivateProfileStructA(s.get(), k.get(), data, static_cast<UINT>(size), f.get()) ? 1 : 0;
}

void WindowsIniZKR_Constructor(REALobject self) { iniData(self)->bufferSize = kDefaultBufferSize; }

// Also the destructor.
void WindowsIniZKR_Close(REALobject self) { unlockAndClear(iniData(self)->filename); }

const PropertyDefinition kIniProperties[] = {
  { nullptr, "BufferSize", "Integer", 0, StandardAccessor, StandardAccessor, offsetof(IniData, bufferSize), {} },
  { nullptr, "Filename", "String", 0, StandardAccessor, StandardAccessor, offsetof(IniData, filename), {} },
};

const MethodDefinition kIniMethods[] = {
  { fn(WindowsIniZKR_GetProfileInt), nullptr,
    "GetProfileInt(appname as string, keyname as string, default as integer) as integer", 0 },
  { fn(WindowsIniZKR_GetProfileInt2), nullptr, "GetProfileInt(appname as string, keyname as string) as integer", 0 },
  { fn(WindowsIniZKR_GetProfileString), nullptr,
    "GetProfileString(appname as string, keyname as string, default as string) as string", 0 },
  { fn(WindowsIniZKR_GetProfileString2), nullptr,
    "GetProfileString(appname as string, keyname as string) as string", 0 },
  { fn(WindowsIniZKR_GetProfileSection), nullptr, "GetProfileSection(appname as string) as string", 0 },
  { fn(WindowsIniZKR_GetPrivateProfileInt), nullptr,
    "GetPrivateProfileInt(appname as string, keyname as string, default as integer) as integer", 0 },
  { fn(WindowsIniZKR_GetPrivateProfileInt2), nullptr,
    "GetPrivateProfileInt(appname as string, keyname as string) as integer", 0 },
  { fn(WindowsIniZKR_GetPrivateProfileString), nullptr,
    "GetPrivateProfileString(appname as string, keyname as string, default as string) as string", 0 },
  { fn(WindowsIniZKR_GetPrivateProfileString2), nullptr,
    "GetPrivateProfileString(appname as string, keyname as string) as string", 0 },
  { fn(WindowsIniZKR_GetPrivateProfileSection), nullptr, "GetPrivateProfileSection(appname as string) as string", 0 },
  { fn(WindowsIniZKR_GetPrivateProfileStruct), nullptr,
    "GetPrivateProfileStruct(section as string, keyname as string, size as integer) as memoryblock", 0 },
  { fn(WindowsIniZKR_WritePrivateProfileString), nullptr,
    "WritePrivateProfileString(appname as string, keyname as string, value as string) as boolean", 0 },
  { fn(WindowsIniZKR_WritePrivateProfileSection), nullptr,
    "WritePrivateProfileSection(appname as string, value as string) as boolean", 0 },
  { fn(WindowsIniZKR_WritePrivateProfileStruct), nullptr,
    "WritePrivateProfileStruct(section as string, keyname as string, mem as memoryblock, size as integer) as boolean", 0 },
  { fn(WindowsIniZKR_Close), nullptr, "Close", 0 },
};

}  // namespace

ClassDefinition kWindowsIniZKR = {
  kRecordVersion, "WindowsIniZKR", nullptr, sizeof(IniData), 0, fn(WindowsIniZKR_Constructor), fn(WindowsIniZKR_Close),
  kIniProperties, countOf(kIniProperties), kIniMethods, countOf(kIniMethods), nullptr, 0, {}, 0,
};
