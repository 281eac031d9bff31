// FileListZKR: one folder listed once, wide names where the system gives them, then read by index.
#include "largestream/filelist.h"
#include <cstring>
#include <cwchar>
#include "frame/owners.h"
#include "frame/paths.h"
#include "frame/register.h"
#include "largestream/filepath.h"
#include "largestream/flags.h"

namespace {

struct FileListEntry {
  uint8_t visible;
  uint8_t directory;
  double  physicalDataLength;
  double  logicalDataLength;
  double  physicalResourceLength;
  double  logicalResourceLength;
  double  creationDate;   // seconds since 1904-01-01 00:00:00 UTC
  double  modificationDate;
  char    ansiName[MAX_PATH];
  WCHAR   wideName[MAX_PATH];
  uint8_t wide;  // the wide name is the one to use
};

// The entries' block: how many were filled, then room for the counted ones and ten more. The
// program can write Count, so the getters go by filled instead.
struct FileListEntries {
  int32_t       filled;
  int32_t       room;
  FileListEntry entry[1];
};

// The host reads and writes Count and Folder in place.
struct FileListData {
  int32_t          capacity;  // 0
  int32_t          count;     // 4
  FileListEntries* entries;   // 8
  REALfolderItem   folder;    // 12
};
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(FileListData) == 16 && offsetof(FileListData, folder) == 12, "FileListZKR data is 16 bytes");
#endif

constexpr int32_t  kSpareEntries = 10;
constexpr uint64_t kSecondsFrom1601To1904 = 9561628800ull;

FileListData* data(REALobject self) { return instanceData<FileListData>(kFileListZKR, self); }

// A file time in whole seconds since 1904. Times before 1904 give negative seconds, not the
// huge number an unsigned difference would wrap to.
double fileDate(const FILETIME& t) {
  uint64_t ticks = (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  int64_t  seconds = static_cast<int64_t>(ticks / 10000000u);
  return static_cast<double>(seconds - static_cast<int64_t>(kSecondsFrom1601To1904));
}

double fileSize(DWORD high, DWORD low) { return static_cast<double>((static_cast<uint64_t>(high) << 32) | low); }

// s in the given encoding as a new reference, or nil.
REALstring encodeAs(REALstring s, uint32_t encoding) {
  if (!s) return nullptr;
  if (REALGetStringEncoding(s) == encoding) {
    REALLockString(s);
    return s;
  }
  if (frame::keptHostVersion() >= frame::kConvertingHostVersion) return REALConvertString(s, encoding);
  return nullptr;
}

// n UTF-16 code units as a UTF-8 host string, or as UTF-16 when the host cannot convert.
REALstring stringFromWide(const WCHAR* text, size_t n) {
  HostString wide(buildString(text, static_cast<int>(n * 2), kEncodingUTF16));
  if (!wide) return nullptr;
  if (REALstring utf8 = encodeAs(wide.get(), kEncodingUTF8)) return utf8;
  return wide.release();
}

size_t wideLength(const WCHAR* s, size_t limit) {
  size_t n = 0;
  while (n < limit && s[n]) ++n;
  return n;
}
size_t ansiLength(const char* s, size_t limit) {
  size_t n = 0;
  while (n < limit && s[n]) ++n;
  return n;
}

bool isDot(const char* n) { return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)); }
bool isDot(const WCHAR* n) { return n[0] == L'.' && (n[1] == 0 || (n[1] == L'.' && n[2] == 0)); }

// One pass over a folder. Counting adds to the capacity; filling stores entries up to it.
struct Pass {
  FileListData* d;
  bool          filling;
};

void take(Pass& pass, const WIN32_FIND_DATAW& e) {
  FileListData* d = pass.d;
  FileListEntry& f = d->entries->entry[d->entries->filled];
  std::memcpy(f.wideName, e.cFileName, sizeof f.wideName);
  f.wideName[MAX_PATH - 1] = 0;
  f.wide = 1;
}
void take(Pass& pass, const WIN32_FIND_DATAA& e) {
  FileListData* d = pass.d;
  FileListEntry& f = d->entries->entry[d->entries->filled];
  std::memcpy(f.ansiName, e.cFileName, sizeof f.ansiName);
  f.ansiName[MAX_PATH - 1] = 0;
}

template <typename FindData> void record(Pass& pass, const FindData& e) {
  FileListData* d = pass.d;
  if (!pass.filling) {
    ++d->capacity;
    return;
  }
  // Entries that appeared after counting have no room.
  if (d->entries->filled >= d->capacity) return;
  FileListEntry& f = d->entries->entry[d->entries->filled];
  f.visible = (e.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) == 0;
  f.directory = (e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  double size = f.directory ? 0.0 : fileSize(e.nFileSizeHigh, e.nFileSizeLow);
  f.physicalDataLength = size;
  f.logicalDataLength = size;
  f.physicalResourceLength = 0;
  f.logicalResourceLength = 0;
  f.creationDate = fileDate(e.ftCreationTime);
  f.modificationDate = fileDate(e.ftLastWriteTime);
  take(pass, e);
  ++d->entries->filled;
  d->count = d->entries->filled;
}

HANDLE findFirst(const WCHAR* pattern, WIN32_FIND_DATAW* e) { return FindFirstFileW(pattern, e); }
HANDLE findFirst(const char* pattern, WIN32_FIND_DATAA* e) { return FindFirstFileA(pattern, e); }
BOOL   findNext(HANDLE h, WIN32_FIND_DATAW* e) { return FindNextFileW(h, e); }
BOOL   findNext(HANDLE h, WIN32_FIND_DATAA* e) { return FindNextFileA(h, e); }

// Lists the folder whose path is the n characters at text (copied out: a host string's text
// need not be aligned). Gives 0, -1 without memory, or the listing's error.
template <typename Char, typename FindData> int32_t listFolder(Pass& pass, const void* text, size_t n) {
  Global buffer(GMEM_FIXED, (n + 5) * sizeof(Char));
  if (!buffer) return -1;
  Char* pattern = buffer.fixed<Char>();
  std::memcpy(pattern, text, n * sizeof(Char));
  size_t k = n;
  if (k == 0 || pattern[k - 1] != Char('\\')) pattern[k++] = Char('\\');
  pattern[k++] = Char('*');
  pattern[k++] = Char('.');
  pattern[k++] = Char('*');
  pattern[k] = 0;
  FindData e;
  HANDLE listing = findFirst(pattern, &e);
  if (!listing || listing == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    return error ? static_cast<int32_t>(error) : -1;  // never taken for a listing made
  }
  do {
    if ((e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && isDot(e.cFileName)) continue;
    record(pass, e);
  } while (findNext(listing, &e));
  FindClose(listing);
  return 0;
}

// The wide listing where the host gives the path in UTF-16, the ANSI one otherwise.
// The wide listing first; the ANSI one only when the system path really names the folder, so
// a folder whose name left the code page is never swapped for a look-alike.
void listEither(Pass& pass, const FilePath& path) {
  if (path.wide && listFolder<WCHAR, WIN32_FIND_DATAW>(pass, path.wideText(), wideLength(path.wideText(), SIZE_MAX)) == 0)
    return;
  if (path.ansiNamesIt)
    listFolder<char, WIN32_FIND_DATAA>(pass, path.ansi(), ansiLength(path.ansi(), path.system.length()));
}

void freeEntries(FileListData* d) {
  if (d->entries) GlobalFree(d->entries);
  d->entries = nullptr;
}

void FileListZKR_Close(REALobject self) {
  FileListData* d = data(self);
  unlockAndClear(d->folder);
  freeEntries(d);
  d->count = 0;
  d->capacity = 0;
}

void FileListZKR_Constructor(REALobject self, REALfolderItem folder) {
  FileListData* d = data(self);
  storeLocked(d->folder, folder);
  freeEntries(d);  // a second construction starts over
  d->capacity = 0;
  d->count = 0;

  FilePath path;
  if (!folderPathForListing(folder, path)) return;
  if (ansiLength(path.ansi(), path.system.length()) == 0) return;  // an empty path would list the current folder
  Pass counting = {d, false};
  listEither(counting, path);

  SIZE_T bytes = offsetof(FileListEntries, entry) + (static_cast<SIZE_T>(d->capacity) + kSpareEntries) * sizeof(FileListEntry);
  d->entries = static_cast<FileListEntries*>(static_cast<void*>(GlobalAlloc(GPTR, bytes)));
  if (!d->entries) {
    d->capacity = 0;
    return;
  }
  d->entries->room = d->capacity + kSpareEntries;
  Pass filling = {d, true};
  listEither(filling, path);
}

void FileListZKR_Empty(REALobject) {}

// The entry at index, or null: only filled entries below Count are answered.
const FileListEntry* entryAt(REALobject self, int32_t index) {
  const FileListData* d = data(self);
  if (!d->entries || index < 0 || index >= d->count || index >= d->entries->filled) return nullptr;
  return &d->entries->entry[index];
}

void* FileListZKR_Nil(REALobject, int32_t) { return nullptr; }

REALstring FileListZKR_Name(REALobject self, int32_t index) {
  const FileListEntry* e = entryAt(self, index);
  if (!e) return nullptr;
  if (e->wide) return stringFromWide(e->wideName, wideLength(e->wideName, MAX_PATH));
  return buildString(e->ansiName, static_cast<int>(ansiLength(e->ansiName, MAX_PATH)), kEncodingLatin1);
}

bool FileListZKR_Visible(REALobject self, int32_t index) {
  const FileListEntry* e = entryAt(self, index);
  return e && e->visible;
}

bool FileListZKR_Directory(REALobject self, int32_t index) {
  const FileListEntry* e = entryAt(self, index);
  return e && e->directory;
}

double FileListZKR_PhysicalDataLength(REALobject self, int32_t index) {
  const FileListEntry* e = entryAt(self, index);
  return e ? e->physicalDataLength : 0.0;
}

double FileListZKR_LogicalDataLength(REALobject self, int32_t index) {
  const FileListEntry* e = entryAt(self, index);
  return e ? e->logicalDataLength : 0.0;
}

double FileListZKR_NoResource(REALobject, int32_t) { return 0.0; }

double FileListZKR_CreationDate(REALobject self, int32_t index) {
  const FileListEntry* e = entryAt(self, index);
  return e ? e->creationDate : 0.0;
}

double FileListZKR_ModificationDate(REALobject self, int32_t index) {
  const FileListEntry* e = entryAt(self, index);
  return e ? e->modificationDate : 0.0;
}

// The host's own GetFolderItem, looked up once; a failed look-up is not repeated.
using GetFolderItemMethod = REALfolderItem (*)(REALstring path, int32_t pathMode);
GetFolderItemMethod gGetFolderItem = nullptr;
bool                gGetFolderItemLooked = false;

GetFolderItemMethod getFolderItem() {
  if (!gGetFolderItemLooked) {
    gGetFolderItemLooked = true;
    gGetFolderItem = reinterpret_cast<GetFolderItemMethod>(
        REALLoadGlobalMethod("", "GetFolderItem(path as string, pathMode as integer) as folderitem"));
  }
  return gGetFolderItem;
}

REALfolderItem wideItem(REALfolderItem folder, const FileListEntry& e) {
  HostString folderPath(REALpathFromFolderItem(folder));
  if (!folderPath) return nullptr;
  HostString wide(encodeAs(folderPath.get(), kEncodingUTF16));
  if (!wide) return nullptr;
  size_t m = wide.length() / 2;
  size_t nameLength = wideLength(e.wideName, MAX_PATH);
  Global buffer(GMEM_FIXED, (m + 1 + nameLength) * sizeof(WCHAR));
  if (!buffer) return nullptr;
  WCHAR* text = buffer.fixed<WCHAR>();
  std::memcpy(text, wide.text(), m * sizeof(WCHAR));
  size_t k = m;
  if (k == 0 || text[k - 1] != L'\\') text[k++] = L'\\';
  std::memcpy(text + k, e.wideName, nameLength * sizeof(WCHAR));
  k += nameLength;
  HostString path(stringFromWide(text, k));
  GetFolderItemMethod method = getFolderItem();
  if (!method || !path) return nullptr;
  return method(path.get(), 0);
}

REALfolderItem ansiItem(REALfolderItem folder, const FileListEntry& e) {
  HostString folderPath(REALpathFromFolderItem(folder));
  if (!folderPath) return nullptr;
  size_t m = ansiLength(folderPath.text(), folderPath.length());
  size_t nameLength = ansiLength(e.ansiName, MAX_PATH);
  Global buffer(GMEM_FIXED, m + 1 + nameLength + 1);
  if (!buffer) return nullptr;
  char* text = buffer.fixed<char>();
  std::memcpy(text, folderPath.text(), m);
  size_t k = m;
  if (k == 0 || text[k - 1] != '\\') text[k++] = '\\';
  std::memcpy(text + k, e.ansiName, nameLength);
  text[k + nameLength] = 0;
  return FolderItemFromPath(text);
}

REALfolderItem FileListZKR_Item(REALobject self, int32_t index) {
  const FileListEntry* e = entryAt(self, index);
  REALfolderItem folder = data(self)->folder;
  if (!e || !folder) return nullptr;
  return e->wide ? wideItem(folder, *e) : ansiItem(folder, *e);
}

const PropertyDefinition kProperties[] = {
  { nullptr, "Folder", "Folderitem", kPropertyFlags, StandardAccessor, StandardAccessor, offsetof(FileListData, folder), {} },
  { nullptr, "Count", "Integer", kPropertyFlags, StandardAccessor, StandardAccessor, offsetof(FileListData, count), {} },
};

const MethodDefinition kMethods[] = {
  { fn(FileListZKR_Nil), nullptr, "FSSpec(index as integer) as memoryblock", kMethodFlags },
  { fn(FileListZKR_Nil), nullptr, "FSRef(index as integer) as memoryblock", kMethodFlags },
  { fn(FileListZKR_Nil), nullptr, "HFSUniStr255(index as integer) as memoryblock", kMethodFlags },
  { fn(FileListZKR_Nil), nullptr, "Creator(index as integer) as string", kMethodFlags },
  { fn(FileListZKR_Nil), nullptr, "Type(index as integer) as string", kMethodFlags },
  { fn(FileListZKR_Name), nullptr, "Name(index as integer) as string", kMethodFlags },
  { fn(FileListZKR_Name), nullptr, "DisplayName(index as integer) as string", kMethodFlags },
  { fn(FileListZKR_Visible), nullptr, "Visible(index as integer) as boolean", kMethodFlags },
  { fn(FileListZKR_Directory), nullptr, "Directory(index as integer) as boolean", kMethodFlags },
  { fn(FileListZKR_Item), nullptr, "Item(index as integer) as folderitem", kMethodFlags },
  { fn(FileListZKR_PhysicalDataLength), nullptr, "PhysicalDataLength(index as integer) as double", kMethodFlags },
  { fn(FileListZKR_LogicalDataLength), nullptr, "LogicalDataLength(index as integer) as double", kMethodFlags },
  { fn(FileListZKR_NoResource), nullptr, "PhysicalResourceLength(index as integer) as double", kMethodFlags },
  { fn(FileListZKR_NoResource), nullptr, "LogicalResourceLength(index as integer) as double", kMethodFlags },
  { fn(FileListZKR_Close), nullptr, "Close", kMethodFlags },
  { fn(FileListZKR_Constructor), nullptr, "FileListZKR(folder as folderitem)", kMethodFlags },
  { fn(FileListZKR_Empty), nullptr, "FileListZKR", kMethodFlags },
  { fn(FileListZKR_CreationDate), nullptr, "CreationDate(index as integer) as double", kMethodFlags },
  { fn(FileListZKR_ModificationDate), nullptr, "ModificationDate(index as integer) as double", kMethodFlags },
};

}  // namespace

ClassDefinition kFileListZKR = {
  kRecordVersion, "FileListZKR", nullptr, sizeof(FileListData), 0, nullptr, fn(FileListZKR_Close),
  kProperties, countOf(kProperties), kMethods, countOf(kMethods), nullptr, 0, {}, kClassFlags,
};
