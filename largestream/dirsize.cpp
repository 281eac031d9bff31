// DirectorySizeZKR: counts and sizes of a folder's files and folders, hidden and visible apart.
#include "largestream/dirsize.h"
#include <cstring>
#include "frame/owners.h"
#include "frame/paths.h"
#include "frame/register.h"
#include "largestream/filepath.h"
#include "largestream/flags.h"

namespace {

// The host reads and writes most fields in place, so every offset is part of the class.
struct DirectorySizeData {
  double         physicalTotalSize;                // 0
  double         logicalTotalSize;                 // 8
  double         visiblePhysicalTotalSize;         // 16
  double         visibleLogicalTotalSize;          // 24
  double         hiddenPhysicalTotalSize;          // 32
  double         hiddenLogicalTotalSize;           // 40
  double         physicalDataForkSize;             // 48
  double         logicalDataForkSize;              // 56
  double         physicalResourceForkSize;         // 64
  double         logicalResourceForkSize;          // 72
  int32_t        itemCount;                        // 80
  int32_t        folderCount;                      // 84
  int32_t        filesCount;                       // 88
  int32_t        hiddenItemCount;                  // 92
  int32_t        visibleItemCount;                 // 96
  double         visiblePhysicalDataForkSize;      // 104
  double         visibleLogicalDataForkSize;       // 112
  double         visiblePhysicalResourceForkSize;  // 120
  double         visibleLogicalResourceForkSize;   // 128
  double         hiddenPhysicalDataForkSize;       // 136
  double         hiddenLogicalDataForkSize;        // 144
  double         hiddenPhysicalResourceForkSize;   // 152
  double         hiddenLogicalResourceForkSize;    // 160
  uint8_t        cancel;                           // 168
  REALfolderItem directory;                        // 172
  int32_t        yieldInterval;                    // 176, in 16 ms units
  uint8_t        ignoreHiddenFolderContent;        // 180
  uint32_t       lastYieldTime;                    // 184, GetTickCount() / 16
  int32_t        hiddenFilesCount;                 // 188
  int32_t        hiddenFolderCount;                // 192
  int32_t        visibleFilesCount;                // 196
  int32_t        visibleFolderCount;               // 200
  uint8_t        updating;                         // 204: an Update of this instance is running
};
constexpr uint32_t kDataSize = 208;

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(DirectorySizeData) == kDataSize, "DirectorySizeZKR data is 208 bytes");
static_assert(offsetof(DirectorySizeData, itemCount) == 80 && offsetof(DirectorySizeData, visibleItemCount) == 96, "");
static_assert(offsetof(DirectorySizeData, visiblePhysicalDataForkSize) == 104, "");
static_assert(offsetof(DirectorySizeData, hiddenLogicalResourceForkSize) == 160, "");
static_assert(offsetof(DirectorySizeData, cancel) == 168 && offsetof(DirectorySizeData, directory) == 172, "");
static_assert(offsetof(DirectorySizeData, yieldInterval) == 176, "");
static_assert(offsetof(DirectorySizeData, ignoreHiddenFolderContent) == 180, "");
static_assert(offsetof(DirectorySizeData, lastYieldTime) == 184 && offsetof(DirectorySizeData, hiddenFilesCount) == 188, "");
static_assert(offsetof(DirectorySizeData, visibleFolderCount) == 200 && offsetof(DirectorySizeData, updating) == 204, "");
#endif

DirectorySizeData* data(REALobject self) { return instanceData<DirectorySizeData>(kDirectorySizeZKR, self); }

// The program may write any counter during a yield, so they wrap rather than overflow.
int32_t plus(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }

void yieldCheck(DirectorySizeData* d) {
  if (d->yieldInterval <= 0) return;
  uint32_t now = GetTickCount() >> 4;
  if (static_cast<int32_t>(now - d->lastYieldTime) < d->yieldInterval) return;
  REALYieldToRB();
  d->lastYieldTime = now;
}

// One open folder of the walk: its listing, the entry in hand, and the search pattern, whose
// first pathLength characters are the folder's path ending in a backslash.
struct Level {
  Level*           up;
  HANDLE           listing;
  WIN32_FIND_DATAA entry;
  size_t           pathLength;
  char             pattern[1];
};

void closeLevel(Level* level) {
  if (level->listing != INVALID_HANDLE_VALUE) FindClose(level->listing);
  GlobalFree(level);
}

// Opens the folder parent + name and makes the yield check. Gives 0 with *opened set, -1 when
// no memory, or the listing's error.
int32_t openLevel(DirectorySizeData* d, const char* parent, size_t parentLength, const char* name, Level** opened) {
  size_t nameLength = strlen(name);
  bool   slash = parentLength == 0 || parent[parentLength - 1] != '\\';
  size_t pathLength = parentLength + (slash ? 1 : 0) + (nameLength ? nameLength + 1 : 0);
  Level* level = static_cast<Level*>(static_cast<void*>(GlobalAlloc(GMEM_FIXED, sizeof(Level) + pathLength + 4)));
  if (!level) return -1;
  char* p = level->pattern;
  memcpy(p, parent, parentLength);
  p += parentLength;
  if (slash) *p++ = '\\';
  if (nameLength) {
    memcpy(p, name, nameLength);
    p += nameLength;
    *p++ = '\\';
  }
  memcpy(p, "*.*", 4);
  level->pathLength = pathLength;
  level->up = nullptr;
  level->listing = FindFirstFileA(level->pattern, &level->entry);
  if (!level->listing || level->listing == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    level->listing = INVALID_HANDLE_VALUE;
    GlobalFree(level);
    // A failed listing never passes for a finished one.
    return error ? static_cast<int32_t>(error) : -1;
  }
  yieldCheck(d);
  *opened = level;
  return 0;
}

bool isDotEntry(const char* name) { return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)); }

// Walks the folder at path, and its subfolders when recursive, adding to the counters. Gives 0
// when finished or cancelled, -1 when out of memory, or the error of a listing that would not
// open. The open folders are kept in a chain of their own, not on the stack, so any depth of
// folders is walked.
int32_t walkFolder(DirectorySizeData* d, const char* path, size_t pathLength, bool recursive) {
  Level* level = nullptr;
  int32_t status = openLevel(d, path, pathLength, "", &level);
  if (status) return status;
  bool inHand = true;  // the level's entry is still to be counted
  while (level) {
    Level* entered = nullptr;
    while (!d->cancel) {
      if (!inHand && !FindNextFileA(level->listing, &level->entry)) break;
      inHand = false;
      const WIN32_FIND_DATAA& e = level->entry;
      bool hidden = (e.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0;
      if (e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        if (isDotEntry(e.cFileName)) continue;
        if (hidden) d->hiddenFolderCount = plus(d->hiddenFolderCount, 1);
        else d->visibleFolderCount = plus(d->visibleFolderCount, 1);
        if (!recursive || (d->ignoreHiddenFolderContent && hidden)) continue;
        // The short name keeps the path within the code page and the length limit.
        const char* name = e.cAlternateFileName[0] ? e.cAlternateFileName : e.cFileName;
        status = openLevel(d, level->pattern, level->pathLength, name, &entered);
        if (status) {
          while (level) {
            Level* up = level->up;
            closeLevel(level);
            level = up;
          }
          return status;
        }
        entered->up = level;
        break;
      }
      double size = static_cast<double>((static_cast<uint64_t>(e.nFileSizeHigh) << 32) | e.nFileSizeLow);
      if (hidden) {
        d->hiddenLogicalDataForkSize += size;
        d->hiddenFilesCount = plus(d->hiddenFilesCount, 1);
      } else {
        d->visibleLogicalDataForkSize += size;
        d->visibleFilesCount = plus(d->visibleFilesCount, 1);
      }
    }
    if (entered) {
      level = entered;
      inHand = true;
      continue;
    }
    Level* up = level->up;
    closeLevel(level);
    level = up;
  }
  return 0;
}

void deriveTotals(DirectorySizeData* d) {
  d->visiblePhysicalTotalSize = d->visiblePhysicalResourceForkSize + d->visiblePhysicalDataForkSize;
  d->visibleLogicalTotalSize = d->visibleLogicalResourceForkSize + d->visibleLogicalDataForkSize;
  d->hiddenPhysicalTotalSize = d->hiddenPhysicalResourceForkSize + d->hiddenPhysicalDataForkSize;
  d->hiddenLogicalTotalSize = d->hiddenLogicalResourceForkSize + d->hiddenLogicalDataForkSize;
  d->physicalDataForkSize = d->visiblePhysicalDataForkSize + d->hiddenPhysicalDataForkSize;
  d->physicalResourceForkSize = d->visiblePhysicalResourceForkSize + d->hiddenPhysicalResourceForkSize;
  d->logicalDataForkSize = d->visibleLogicalDataForkSize + d->hiddenLogicalDataForkSize;
  d->logicalResourceForkSize = d->visibleLogicalResourceForkSize + d->hiddenLogicalResourceForkSize;
  d->physicalTotalSize = d->physicalResourceForkSize + d->physicalDataForkSize;
  d->logicalTotalSize = d->logicalResourceForkSize + d->logicalDataForkSize;
  d->hiddenItemCount = plus(d->hiddenFilesCount, d->hiddenFolderCount);
  d->visibleItemCount = plus(d->visibleFilesCount, d->visibleFolderCount);
  d->filesCount = plus(d->hiddenFilesCount, d->visibleFilesCount);
  d->folderCount = plus(d->hiddenFolderCount, d->visibleFolderCount);
  d->itemCount = plus(d->filesCount, d->folderCount);
}

bool update(DirectorySizeData* d, REALfolderItem folder, bool recursive, int32_t ticks) {
  d->cancel = 0;
  d->yieldInterval = ticks;
  d->lastYieldTime = GetTickCount() >> 4;
  memset(d, 0, offsetof(DirectorySizeData, cancel));
  memset(&d->hiddenFilesCount, 0, offsetof(DirectorySizeData, updating) - offsetof(DirectorySizeData, hiddenFilesCount));
  storeLocked(d->directory, folder);

  bool result = false;
  // The walk goes by ANSI names; a folder whose name left the code page would be swapped for a
  // look-alike, so it is not measured at all. An empty path would list the current drive's root.
  FilePath path;
  size_t pathLength = folderPathForListing(folder, path) && path.ansiNamesIt ? strnlen(path.ansi(), path.system.length()) : 0;
  if (pathLength > 0) {
    int32_t status = walkFolder(d, path.ansi(), pathLength, recursive);
    if (status == 0) {
      d->visiblePhysicalDataForkSize = d->visibleLogicalDataForkSize;
      d->hiddenPhysicalDataForkSize = d->hiddenLogicalDataForkSize;
      result = true;
    }
  }
  deriveTotals(d);
  return result;
}

bool DirectorySizeZKR_Update(REALobject self, REALfolderItem folder, uint32_t recursive, int32_t ticks) {
  DirectorySizeData* d = data(self);
  // An event handler run during one of this instance's yields cannot restart its walk.
  if (d->updating) return false;
  // Nor can it take the instance away under the walk by dropping the program's last reference.
  REALLockObject(self);
  d->updating = 1;
  bool result = update(d, folder, hostBool(recursive), ticks);
  d->updating = 0;
  REALUnlockObject(self);
  return result;
}

void DirectorySizeZKR_Close(REALobject self) { unlockAndClear(data(self)->directory); }

double DirectorySizeZKR_GetSize(REALobject self, uint32_t offset) {
  double v = 0;
  if (offset <= kDataSize - sizeof(double)) memcpy(&v, reinterpret_cast<uint8_t*>(data(self)) + offset, sizeof v);
  return v;
}

void DirectorySizeZKR_SetSize(REALobject self, uint32_t offset, double value) {
  if (offset <= kDataSize - sizeof(double)) memcpy(reinterpret_cast<uint8_t*>(data(self)) + offset, &value, sizeof value);
}

// Sizes go through the shared accessors with their offset as the parameter; the host reads and
// writes the others in place.
#define SIZE_PROPERTY(name, field) \
  { nullptr, name, "Double", kPropertyFlags, fn(DirectorySizeZKR_GetSize), fn(DirectorySizeZKR_SetSize), offsetof(DirectorySizeData, field), {} }
#define HOST_PROPERTY(name, type, field) \
  { nullptr, name, type, kPropertyFlags, StandardAccessor, StandardAccessor, offsetof(DirectorySizeData, field), {} }

const PropertyDefinition kProperties[] = {
  SIZE_PROPERTY("PhysicalDataForkSize", physicalDataForkSize),
  SIZE_PROPERTY("LogicalDataForkSize", logicalDataForkSize),
  SIZE_PROPERTY("PhysicalResourceForkSize", physicalResourceForkSize),
  SIZE_PROPERTY("LogicalResourceForkSize", logicalResourceForkSize),
  SIZE_PROPERTY("PhysicalTotalSize", physicalTotalSize),
  SIZE_PROPERTY("LogicalTotalSize", logicalTotalSize),
  SIZE_PROPERTY("HiddenPhysicalDataForkSize", hiddenPhysicalDataForkSize),
  SIZE_PROPERTY("HiddenLogicalDataForkSize", hiddenLogicalDataForkSize),
  SIZE_PROPERTY("HiddenPhysicalResourceForkSize", hiddenPhysicalResourceForkSize),
  SIZE_PROPERTY("HiddenLogicalResourceForkSize", hiddenLogicalResourceForkSize),
  SIZE_PROPERTY("HiddenPhysicalTotalSize", hiddenPhysicalTotalSize),
  SIZE_PROPERTY("HiddenLogicalTotalSize", hiddenLogicalTotalSize),
  SIZE_PROPERTY("VisiblePhysicalDataForkSize", visiblePhysicalDataForkSize),
  SIZE_PROPERTY("VisibleLogicalDataForkSize", visibleLogicalDataForkSize),
  SIZE_PROPERTY("VisiblePhysicalResourceForkSize", visiblePhysicalResourceForkSize),
  SIZE_PROPERTY("VisibleLogicalResourceForkSize", visibleLogicalResourceForkSize),
  SIZE_PROPERTY("VisiblePhysicalTotalSize", visiblePhysicalTotalSize),
  SIZE_PROPERTY("VisibleLogicalTotalSize", visibleLogicalTotalSize),
  HOST_PROPERTY("Directory", "Folderitem", directory),
  HOST_PROPERTY("FolderCount", "Integer", folderCount),
  HOST_PROPERTY("ItemCount", "Integer", itemCount),
  HOST_PROPERTY("FilesCount", "Integer", filesCount),
  HOST_PROPERTY("Cancel", "Boolean", cancel),
  HOST_PROPERTY("HiddenFolderCount", "Integer", hiddenFolderCount),
  HOST_PROPERTY("HiddenItemCount", "Integer", hiddenItemCount),
  HOST_PROPERTY("HiddenFilesCount", "Integer", hiddenFilesCount),
  HOST_PROPERTY("VisibleFolderCount", "Integer", visibleFolderCount),
  HOST_PROPERTY("VisibleItemCount", "Integer", visibleItemCount),
  HOST_PROPERTY("VisibleFilesCount", "Integer", visibleFilesCount),
  HOST_PROPERTY("IgnoreHiddenFolderContent", "Boolean", ignoreHiddenFolderContent),
};
#undef SIZE_PROPERTY
#undef HOST_PROPERTY

const MethodDefinition kMethods[] = {
  { fn(DirectorySizeZKR_Update), nullptr, "Update(folder as folderitem, recursive as boolean, ticks as integer) as boolean", kMethodFlags },
  { fn(DirectorySizeZKR_Close), nullptr, "Close", kMethodFlags },
};

}  // namespace

ClassDefinition kDirectorySizeZKR = {
  kRecordVersion, "DirectorySizeZKR", nullptr, kDataSize, 0, nullptr, fn(DirectorySizeZKR_Close),
  kProperties, countOf(kProperties), kMethods, countOf(kMethods), nullptr, 0, {}, kClassFlags,
};

REALobject CalculateDirectorySizeZKR(REALfolderItem f, uint32_t recursive, int32_t ticks) {
  HostRef sizes(PluginNewInstance("DirectorySizeZKR"));
  if (!sizes) return nullptr;
  if (!DirectorySizeZKR_Update(sizes.get(), f, recursive, ticks)) return nullptr;
  return sizes.release();
}
