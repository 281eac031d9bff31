// WindowsVolumeInformationZKR, what Windows reports about a volume, and WindowsMutexZKR, a
// named Win32 mutex shared with other processes.
#include <windows.h>
#include <cstddef>
#include <cstring>
#include "frame/owners.h"
#include "windows/flags.h"
#include "frame/register.h"
#include "windows/members.h"
#include "frame/text.h"

namespace {
// Two host classes share one pattern here: a plain record per instance, functions that fill it,
// and tables that expose its fields by offset. For a volume, either query first resets the record,
// then stores the path, then copies in what Windows answers, so a failed query leaves everything
// but the path zero. For a mutex, Create and Open run the same steps and differ only in the Win32
// call they pass in. Strings held in either record carry a reference that must be let go before
// the field is overwritten.
struct VolumeData {
  uint8_t    valid, unused0[7];
  uint8_t    caseIsPreserved, unused1[3];
  REALstring path;
  uint8_t    caseSensitive, unused2[3];
  REALstring name;
  uint8_t    supportsUnicodeFilenames, unused3[3];
  int32_t    serial;
  uint8_t    supportsFileCompression, unused4[3];
  int32_t    maxNameLength;
  uint8_t    isCompressedVolume, unused5[3];
  REALstring fileSystemName;
  uint8_t    supportsFileEncryption, unused6[3];
};
#if defined(_WIN32) && !defined(_WIN64)
// Checked for 32-bit builds only, because REALstring is a pointer and wider ones would move every
// field after path.
static_assert(sizeof(VolumeData) == 52, "volume information is 52 bytes");
static_assert(offsetof(VolumeData, path) == 12 && offsetof(VolumeData, name) == 20, "");
static_assert(offsetof(VolumeData, serial) == 28 && offsetof(VolumeData, maxNameLength) == 36, "");
static_assert(offsetof(VolumeData, fileSystemName) == 44 && offsetof(VolumeData, supportsFileEncryption) == 48, "");
#endif

VolumeData* volumeData(REALobject self) { return instanceData<VolumeData>(kWindowsVolumeInformationZKR, self); }

// A host string of the zero-terminated text in buffer; an empty text gives nil.
REALstring bufferString(const char* buffer, size_t capacity) {
  // The search stops at capacity, so a buffer without a terminator is not read past its end.
  size_t n = strnlen(buffer, capacity);
  return buildString(buffer, static_cast<int>(n), kEncodingNone);
}

// Only the strings are let go; valid, serial and the flags keep their last values.
void WindowsVolumeInformationZKR_Close(REALobject self) {
  VolumeData* d = volumeData(self);
  unlockAndClear(d->path);
  unlockAndClear(d->name);
  unlockAndClear(d->fileSystemName);
}

// Called again on the same instance, the query starts from nothing, so the strings of the
// earlier query are let go rather than overwritten.
void startOver(VolumeData* d) {
  unlockAndClear(d->path);
  unlockAndClear(d->name);
  unlockAndClear(d->fileSystemName);
  // Must follow the three unlocks: zeroing first would lose the pointers and leak the strings.
  std::memset(d, 0, sizeof *d);
}

// Expects a record fresh from startOver, since on failure it returns without touching any field
// and valid must already be 0.
void queryVolume(VolumeData* d, const char* root) {
  char name[260] = {};
  char fileSystem[260] = {};
  DWORD serial = 0, maxLength = 0, flags = 0;
  if (!GetVolumeInformationA(root, name, sizeof name, &serial, &maxLength, &flags, fileSystem, sizeof fileSystem))
    return;
  d->valid = 1;
  d->name = bufferString(name, sizeof name);
  d->fileSystemName = bufferString(fileSystem, sizeof fileSystem);
  // The unsigned serial is kept bit for bit, so one with the top bit set reads as negative:
  // 0xFFFFFFFE becomes -2.
  d->serial = static_cast<int32_t>(serial);
  d->maxNameLength = static_cast<int32_t>(maxLength);
  d->caseSensitive = (flags & FILE_CASE_SENSITIVE_SEARCH) != 0;
  d->caseIsPreserved = (flags & FILE_CASE_PRESERVED_NAMES) != 0;
  d->supportsUnicodeFilenames = (flags & FILE_UNICODE_ON_DISK) != 0;
  d->supportsFileCompression = (flags & FILE_FILE_COMPRESSION) != 0;
  // The comparison with 0 matters because the field is one byte: this flag is 0x8000, and storing
  // the masked value directly would keep only its low byte, 0.
  d->isCompressedVolume = (flags & FILE_VOLUME_IS_COMPRESSED) != 0;
  d->supportsFileEncryption = (flags & FILE_SUPPORTS_ENCRYPTION) != 0;
}

// Path reads "C:" as it always has; the query asks for that drive's root directory.
void WindowsVolumeInformationZKR_OnC(REALobject self) {
  VolumeData* d = volumeData(self);
  startOver(d);
  d->path = buildString("C:", 2, kEncodingASCII);
  queryVolume(d, "C:\\");
}

void WindowsVolumeInformationZKR_OnPath(REALobject self, REALstring path) {
  VolumeData* d = volumeData(self);
  startOver(d);
  if (!path) return;
  // The caller's string needs its own lock because startOver and Close will unlock it later;
  // strings from buildString are stored without an extra one.
  REALLockString(path);
  d->path = path;
  CText root(path);
  // When no text can be had, the path stays set and valid stays 0.
  if (root.get()) queryVolume(d, root.get());
}

#define VOLUME_PROPERTY(name, type, field) \
  { nullptr, name, type, kPropertyFlags, StandardAccessor, nullptr, offsetof(VolumeData, field), {} }
const PropertyDefinition kVolumeProperties[] = {
  VOLUME_PROPERTY("Valid", "Boolean", valid),
  VOLUME_PROPERTY("CaseIsPreserved", "Boolean", caseIsPreserved),
  VOLUME_PROPERTY("Path", "String", path),
  VOLUME_PROPERTY("CaseSensitive", "Boolean", caseSensitive),
  VOLUME_PROPERTY("Name", "String", name),
  VOLUME_PROPERTY("SupportsUnicodeFilenames", "Boolean", supportsUnicodeFilenames),
  VOLUME_PROPERTY("Serial", "Integer", serial),
  VOLUME_PROPERTY("SupportsFileCompression", "Boolean", supportsFileCompression),
  VOLUME_PROPERTY("MaxNameLength", "Integer", maxNameLength),
  VOLUME_PROPERTY("IsCompressedVolume", "Boolean", isCompressedVolume),
  VOLUME_PROPERTY("FileSystemName", "String", fileSystemName),
  VOLUME_PROPERTY("SupportsFileEncryption", "Boolean", supportsFileEncryption),
};
#undef VOLUME_PROPERTY

const MethodDefinition kVolumeMethods[] = {
  { fn(WindowsVolumeInformationZKR_OnC), nullptr, "WindowsVolumeInformationZKR", kMethodFlags },
  { fn(WindowsVolumeInformationZKR_OnPath), nullptr, "WindowsVolumeInformationZKR(path as string)", kMethodFlags },
  { fn(WindowsVolumeInformationZKR_Close), nullptr, "Close", kMethodFlags },
};

// The handle takes 32 bits even in 64-bit builds, which suffices because Win32 handles have only
// 32 significant bits.
struct MutexData {
  uint32_t   handle;
  uint8_t    release, unused[3];
  REALstring name;
  int32_t    lastError;
};
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(MutexData) == 16, "mutex is 16 bytes");
static_assert(offsetof(MutexData, name) == 8 && offsetof(MutexData, lastError) == 12, "");
#endif

MutexData* mutexData(REALobject self) { return instanceData<MutexData>(kWindowsMutexZKR, self); }

HANDLE mutexHandle(const MutexData* d) { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(d->handle)); }

// The handle is let go but not closed: the named mutex stays in existence for the rest of the
// process, so other copies of the application keep seeing it.
void letGo(MutexData* d) {
  if (!d->handle) return;
  // ReleaseMutex fails if the calling thread does not own the mutex; the result is ignored and the
  // handle is dropped either way.
  if (d->release) ReleaseMutex(mutexHandle(d));
  // Zero marks the record as empty, so a second letGo returns at once.
  d->handle = 0;
}

void WindowsMutexZKR_Close(REALobject self) {
  MutexData* d = mutexData(self);
  letGo(d);
  unlockAndClear(d->name);
}

template <typename Make> void makeMutex(REALobject self, REALstring name, Make make) {
  MutexData* d = mutexData(self);
  unlockAndClear(d->name);
  // Stays -1 when the name is null or its text conversion fails, which tells "no Win32 call was
  // made" apart from a Windows error code.
  d->lastError = -1;
  letGo(d);
  if (!name) return;
  REALLockString(name);
  d->name = name;
  CText text(name);
  if (text.failed()) return;
  HANDLE h = make(text.get());
  // Read straight after the call, before anything else can change it, and on success too:
  // CreateMutexA on an existing name returns a valid handle with 183, ERROR_ALREADY_EXISTS, which
  // shows that the mutex was already there.
  d->lastError = static_cast<int32_t>(GetLastError());
  if (h) {
    d->handle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h));
    d->release = 1;
  }
}

// FALSE means the mutex is created without the calling thread taking ownership.
void WindowsMutexZKR_Create(REALobject self, REALstring name) {
  makeMutex(self, name, [](const char* text) { return CreateMutexA(nullptr, FALSE, text); });
}
// Never creates a mutex: if the name does not exist, handle stays 0 and lastError becomes 2,
// ERROR_FILE_NOT_FOUND.
void WindowsMutexZKR_Open(REALobject self, REALstring name) {
  makeMutex(self, name, [](const char* text) { return OpenMutexA(MUTEX_ALL_ACCESS, FALSE, text); });
}

#define MUTEX_PROPERTY(name, type, field) \
  { nullptr, name, type, kPropertyFlags, StandardAccessor, StandardAccessor, offsetof(MutexData, field), {} }
const PropertyDefinition kMutexProperties[] = {
  MUTEX_PROPERTY("Handle", "Integer", handle),
  MUTEX_PROPERTY("Release", "Boolean", release),
  MUTEX_PROPERTY("Name", "String", name),
  MUTEX_PROPERTY("Lasterror", "Integer", lastError),
};
#undef MUTEX_PROPERTY

const MethodDefinition kMutexMethods[] = {
  { fn(WindowsMutexZKR_Create), nullptr, "Create(name as string)", kMethodFlags },
  { fn(WindowsMutexZKR_Open), nullptr, "Open(name as string)", kMethodFlags },
  { fn(WindowsMutexZKR_Close), nullptr, "Close", kMethodFlags },
};
}  // namespace

ClassDefinition kWindowsVolumeInformationZKR = {
  kRecordVersion, "WindowsVolumeInformationZKR", nullptr, sizeof(VolumeData), 0, nullptr,
  fn(WindowsVolumeInformationZKR_Close), kVolumeProperties, countOf(kVolumeProperties), kVolumeMethods,
  countOf(kVolumeMethods), nullptr, 0, {}, kClassFlags,
};

// Close appears both in this record and in the method table, so it has to tolerate running twice
// on one instance; it does so by zeroing the handle and clearing the name.
ClassDefinition kWindowsMutexZKR = {
  kRecordVersion, "WindowsMutexZKR", nullptr, sizeof(MutexData), 0, nullptr, fn(WindowsMutexZKR_Close),
  kMutexProperties, countOf(kMutexProperties), kMutexMethods, countOf(kMutexMethods), nullptr, 0, {}, kClassFlags,
};
