// Folder statistics through deepwell over 20 000 files in 200 folders, against a bare walk.
#include <string>
#include "bench/harness.h"
#include "host/refhost.h"

namespace {
using refhost::host;

// With 100 files in each, the 200 folders hold 20,000 files.
constexpr int kTopFolders = 20, kSubfolders = 9, kFilesPerFolder = 100;  // 20 + 20 * 9 = 200 folders

// Empties the folder from the bottom up, because RemoveDirectoryA only removes an empty one. A
// folder that doesn't exist passes through without harm: the search fails and so does the removal.
void removeTree(const std::string& dir) {
  WIN32_FIND_DATAA e;
  HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &e);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      std::string name = e.cFileName;
      // Following "." would recurse without end, and ".." would climb out of the tree.
      if (name == "." || name == "..") continue;
      std::string p = dir + "\\" + name;
      if (e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) removeTree(p);
      else DeleteFileA(p.c_str());
    } while (FindNextFileA(h, &e));
    // The search handle is closed before the removal, since an open one can keep the folder from
    // going away.
    FindClose(h);
  }
  RemoveDirectoryA(dir.c_str());
}

// CreateDirectoryA makes one level only, so a parent has to be filled before its subfolders.
void fill(const std::string& dir) {
  CreateDirectoryA(dir.c_str(), nullptr);
  for (int i = 0; i < kFilesPerFolder; ++i) {
    char name[16];
    snprintf(name, sizeof name, "\\f%03d", i);
    HANDLE h = CreateFileA((dir + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    LARGE_INTEGER at;
    at.QuadPart = i;
    // Moving the pointer and then setting the end gives file i a size of i bytes without writing
    // data. A folder holds 0 + 1 + ... + 99 = 4950 bytes, the whole tree 990,000.
    SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
    SetEndOfFile(h);
    CloseHandle(h);
  }
}

// The generated tree, made once and removed when the run ends.
struct Tree {
  std::string root;
  Tree() {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    // The process id keeps two runs at the same time in separate trees; the removal below clears
    // leftovers from an earlier process with the same id.
    root = std::string(temp) + "deepwell-bench-tree-" + std::to_string(GetCurrentProcessId());
    removeTree(root);
    CreateDirectoryA(root.c_str(), nullptr);
    for (int t = 0; t < kTopFolders; ++t) {
      std::string top = root + "\\d" + std::to_string(t);
      fill(top);
      for (int s = 0; s < kSubfolders; ++s) fill(top + "\\s" + std::to_string(s));
    }
  }
  ~Tree() { removeTree(root); }
};
// Built on the first call, so a run that selects other groups doesn't create 20,000 files.
Tree& tree() {
  static Tree t;
  return t;
}

// The plainest walk: FindFirstFileA down the folders, counting files and adding their sizes.
void bareWalk(const char* dir, int& files, double& bytes) {
  char pattern[MAX_PATH];
  snprintf(pattern, sizeof pattern, "%s\\*.*", dir);
  WIN32_FIND_DATAA e;
  HANDLE h = FindFirstFileA(pattern, &e);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    if (e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (strcmp(e.cFileName, ".") == 0 || strcmp(e.cFileName, "..") == 0) continue;
      char sub[MAX_PATH];
      snprintf(sub, sizeof sub, "%s\\%s", dir, e.cFileName);
      bareWalk(sub, files, bytes);
    } else {
      ++files;
      // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
      bytes += static_cast<double>((static_cast<uint64_t>(e.nFileSizeHigh) << 32) | e.nFileSizeLow);
    }
  } while (FindNextFileA(h, &e));
  FindClose(h);
}

refhost::Object gFolder = nullptr, gSizes = nullptr;
const char* const kUpdate = "Update(folder as folderitem, recursive as boolean, ticks as integer) as boolean";

bench::Case update(const char* name, int ticks) {
  bench::Case c;
  c.name = name;
  // Zero bytes tells measure to skip the copies; the row is compared with its own baseline
  // instead.
  c.bytes = 0;
  c.setup = [] {
    if (!host().findClass("DirectorySizeZKR")) host().load("deepwell");
    gFolder = host().folderItem(tree().root);
    gSizes = host().newInstance("DirectorySizeZKR");
    int files = 0;
    double bytes = 0;
    bareWalk(tree().root.c_str(), files, bytes);
    host().call("DirectorySizeZKR", kUpdate, gSizes, {gFolder, true, 0});
    // An exact comparison of doubles works here because the sizes are whole numbers far below
    // 2^53.
    if (host().get(gSizes, "FilesCount").integer() != files || host().get(gSizes, "LogicalTotalSize").real != bytes)
      printf("DirectorySizeZKR counted otherwise than the bare walk\n");
  };
  c.op = [ticks] { host().call("DirectorySizeZKR", kUpdate, gSizes, {gFolder, true, ticks}); };
  c.baselineName = "a bare FindFirstFileA walk";
  c.baseline = [] {
    int files = 0;
    double bytes = 0;
    bareWalk(tree().root.c_str(), files, bytes);
  };
  c.teardown = [] {
    host().release(gSizes);
    host().release(gFolder);
  };
  return c;
}

void addFolderCases(const bench::Adder& add) {
  add(update("DirectorySizeZKR.Update (20 000 files)", 0));
  add(update("DirectorySizeZKR.Update yielding every 16 ms", 1));
}

bench::Registrar registrar("folders", addFolderCases);
}  // namespace
