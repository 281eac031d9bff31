// File lengths and attribute tests of the folder item extension. A file here has only its
// data: no resource fork, and one length that is both the physical and the logical one.
#include "frame/owners.h"
#include "largestream/filepath.h"
#include "largestream/members.h"

namespace {
double sizeOf(DWORD high, DWORD low) { return static_cast<double>((static_cast<uint64_t>(high) << 32) | low); }

// Wide functions take the names the code page cannot hold.
bool useWide(const FilePath& p) { return p.wide && !p.ansiNamesIt; }

template <typename Entry, typename C, typename Find> double entrySize(const C* path, Find find) {
  if (hasWildcard(path)) return 0.0;
  Entry entry;
  HANDLE search = find(path, &entry);
  if (search == INVALID_HANDLE_VALUE) return 0.0;
  FindClose(search);
  return sizeOf(entry.nFileSizeHigh, entry.nFileSizeLow);
}

uint32_t hasAttribute(REALfolderItem f, DWORD mask) {
  FilePath p;
  if (!folderItemPath(f, p)) return 0;
  DWORD a = useWide(p) ? GetFileAttributesW(p.wideText()) : GetFileAttributesA(p.ansi());
  return a != INVALID_FILE_ATTRIBUTES && (a & mask) ? 1 : 0;
}
}  // namespace

// The directory entry's size, read without opening the file: a file that someone else holds
// open exclusively still has its length. A folder gives its own entry's size.
double FileLengthZKR(REALfolderItem f) {
  FilePath p;
  if (!folderItemPath(f, p)) return 0.0;
  if (useWide(p)) return entrySize<WIN32_FIND_DATAW>(p.wideText(), FindFirstFileW);
  return entrySize<WIN32_FIND_DATAA>(p.ansi(), FindFirstFileA);
}

double FileResLengthZKR(REALfolderItem) { return 0.0; }

// What the file occupies on disk; the ordinary length unless it is compressed or sparse.
double CompressedFileLengthZKR(REALfolderItem f) {
  FilePath p;
  if (!folderItemPath(f, p)) return 0.0;
  DWORD high = 0;
  SetLastError(NO_ERROR);
  DWORD low = useWide(p) ? GetCompressedFileSizeW(p.wideText(), &high) : GetCompressedFileSizeA(p.ansi(), &high);
  DWORD error = GetLastError();
  if (low != INVALID_FILE_SIZE || error == NO_ERROR) return sizeOf(high, low);
  return 0.0;
}

uint32_t IsCompressedFileZKR(REALfolderItem f) { return hasAttribute(f, FILE_ATTRIBUTE_COMPRESSED); }
uint32_t IsEncryptedFileZKR(REALfolderItem f) { return hasAttribute(f, FILE_ATTRIBUTE_ENCRYPTED); }

// There is no fork to delete: the data is the file itself.
void DeleteResourceForkZKR(REALfolderItem) {}
void DeleteDataForkZKR(REALfolderItem) {}
