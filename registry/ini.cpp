// WindowsIniZKR: initialization-file entries through the system's profile functions, every
// string read capped by BufferSize.
#include <cstring>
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

const char* text(REALstring s) { return stringText(s); }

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

// The system profile when filename is null, else the private file.
REALstring readString(const IniData* d, REALstring app, REALstring key, const char* fallback, REALstring file) {
  Global buffer = readBuffer(d);
  if (!buffer) return nullptr;
  DWORD size = static_cast<DWORD>(d->bufferSize);
  DWORD n = file ? GetPrivateProfileStringA(text(app), text(key), fallback, buffer.fixed<char>(), size, text(file))
                 : GetProfileStringA(text(app), text(key), fallback, buffer.fixed<char>(), size);
  return resultString(buffer, n);
}

REALstring readSection(const IniData* d, REALstring app, REALstring file) {
  Global buffer = readBuffer(d);
  if (!buffer) return nullptr;
  DWORD size = static_cast<DWORD>(d->bufferSize);
  DWORD n = file ? GetPrivateProfileSectionA(text(app), buffer.fixed<char>(), size, text(file))
                 : GetProfileSectionA(text(app), buffer.fixed<char>(), size);
  return resultString(buffer, n);
}

REALstring stringOrDefault(const IniData* d, REALstring app, REALstring key, REALstring fallback, REALstring file) {
  if (!app || !key || !fallback) return heldString(fallback);
  REALstring s = readString(d, app, key, text(fallback), file);
  return s ? s : heldString(fallback);
}

// --- the system profile --------------------------------------------------------------------

int32_t WindowsIniZKR_GetProfileInt(REALobject, REALstring app, REALstring key, int32_t fallback) {
  if (!app || !key) return fallback;
  return static_cast<int32_t>(GetProfileIntA(text(app), text(key), fallback));
}

int32_t WindowsIniZKR_GetProfileInt2(REALobject self, REALstring app, REALstring key) {
  return WindowsIniZKR_GetProfileInt(self, app, key, 0);
}

REALstring WindowsIniZKR_GetProfileString(REALobject self, REALstring app, REALstring key, REALstring fallback) {
  return stringOrDefault(iniData(self), app, key, fallback, nullptr);
}

REALstring WindowsIniZKR_GetProfileString2(REALobject self, REALstring app, REALstring key) {
  if (!app || !key) return nullptr;
  return readString(iniData(self), app, key, "", nullptr);
}

REALstring WindowsIniZKR_GetProfileSection(REALobject self, REALstring app) {
  if (!app) return nullptr;
  return readSection(iniData(self), app, nullptr);
}

// --- the file named by Filename ------------------------------------------------------------

REALstring fileOf(REALobject self) { return iniData(self)->filename; }

int32_t WindowsIniZKR_GetPrivateProfileInt(REALobject self, REALstring app, REALstring key, int32_t fallback) {
  REALstring file = fileOf(self);
  if (!app || !key || !file) return fallback;
  return static_cast<int32_t>(GetPrivateProfileIntA(text(app), text(key), fallback, text(file)));
}

int32_t WindowsIniZKR_GetPrivateProfileInt2(REALobject self, REALstring app, REALstring key) {
  return WindowsIniZKR_GetPrivateProfileInt(self, app, key, 0);
}

REALstring WindowsIniZKR_GetPrivateProfileString(REALobject self, REALstring app, REALstring key,
                                                 REALstring fallback) {
  REALstring file = fileOf(self);
  if (!file) return heldString(fallback);
  return stringOrDefault(iniData(self), app, key, fallback, file);
}

REALstring WindowsIniZKR_GetPrivateProfileString2(REALobject self, REALstring app, REALstring key) {
  REALstring file = fileOf(self);
  if (!app || !key || !file) return nullptr;
  return readString(iniData(self), app, key, "", file);
}

REALstring WindowsIniZKR_GetPrivateProfileSection(REALobject self, REALstring app) {
  REALstring file = fileOf(self);
  if (!app || !file) return nullptr;
  return readSection(iniData(self), app, file);
}

// The stored entry holds the bytes and a checksum; size must be the size it was written with.
REALmemoryBlock WindowsIniZKR_GetPrivateProfileStruct(REALobject self, REALstring section, REALstring key,
                                                      int32_t size) {
  REALstring file = fileOf(self);
  if (!section || !key || !file || size <= 0) return nullptr;
  Global buffer(GMEM_FIXED | GMEM_ZEROINIT, static_cast<SIZE_T>(size));
  if (!buffer) return nullptr;
  if (!GetPrivateProfileStructA(text(section), text(key), buffer.fixed(), static_cast<UINT>(size), text(file)))
    return nullptr;
  HostRef block(newMemoryBlock(size));
  void* data = block ? memoryBlockGetPtr(block.get()) : nullptr;
  if (!data) return nullptr;
  memcpy(data, buffer.fixed(), static_cast<size_t>(size));
  return block.release();
}

// A nil value would delete the key, so it is refused like any nil argument.
HostBoolean WindowsIniZKR_WritePrivateProfileString(REALobject self, REALstring app, REALstring key,
                                                    REALstring value) {
  REALstring file = fileOf(self);
  if (!app || !key || !value || !file) return 0;
  return WritePrivateProfileStringA(text(app), text(key), text(value), text(file)) ? 1 : 0;
}

// The system reads the entries up to two NULs in a row, so they go over in a copy that always
// ends in two, never reading past the string's last byte.
HostBoolean WindowsIniZKR_WritePrivateProfileSection(REALobject self, REALstring app, REALstring value) {
  REALstring file = fileOf(self);
  if (!app || !value || !file) return 0;
  uint32_t length = stringLength(value);
  Global entries(GMEM_FIXED | GMEM_ZEROINIT, static_cast<SIZE_T>(length) + 2);
  if (!entries) return 0;
  memcpy(entries.fixed(), text(value), length);
  return WritePrivateProfileSectionA(text(app), entries.fixed<char>(), text(file)) ? 1 : 0;
}

// size may not reach past the block: what lies beyond it is not the block's to give.
HostBoolean WindowsIniZKR_WritePrivateProfileStruct(REALobject self, REALstring section, REALstring key,
                                                    REALmemoryBlock mem, int32_t size) {
  REALstring file = fileOf(self);
  if (!section || !key || !mem || !file || size <= 0) return 0;
  void* data = memoryBlockGetPtr(mem);
  if (!data || size > memoryBlockGetSize(mem)) return 0;
  return WritePrivateProfileStructA(text(section), text(key), data, static_cast<UINT>(size), text(file)) ? 1 : 0;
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
