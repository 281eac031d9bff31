// Shared helpers of the casemont tests: import patching and temporary folders.
#include "tests/windows/casemont.h"
#include <cstring>

namespace casemont_testing {

// Looked up on every call, since a module that is unloaded and loaded again may get another
// address. GetModuleHandleA adds no reference, so the result is valid only while the module stays
// loaded.
HMODULE casemontModule() { return GetModuleHandleA("casemont.dll"); }

void* patchImport(const char* dll, const char* function, void* replacement) {
  auto base = reinterpret_cast<uint8_t*>(casemontModule());
  if (!base) return nullptr;
  auto dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  // Addresses in the import table are offsets from base, and an entry with Name 0 ends it.
  for (auto d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name; ++d) {
    if (_stricmp(reinterpret_cast<char*>(base + d->Name), dll) != 0) continue;
    // The loader overwrites the second table with addresses, so names can only be found in the
    // first. Both are stepped together, as entry i of one belongs to entry i of the other.
    auto names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
    auto slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      // An import by ordinal holds a number here, not the offset of a name.
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      auto byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<char*>(byName->Name), function) != 0) continue;
      void* old = reinterpret_cast<void*>(slots->u1.Function);
      DWORD protect = 0;
      // The table may be read-only, and writing to it would then fault.
      VirtualProtect(&slots->u1.Function, sizeof(void*), PAGE_READWRITE, &protect);
      slots->u1.Function = reinterpret_cast<uintptr_t>(replacement);
      VirtualProtect(&slots->u1.Function, sizeof(void*), protect, &protect);
      // Passing this address back as replacement undoes the patch.
      return old;
    }
  }
  return nullptr;
}

namespace {
int gSerial = 0;

void removeTree(const std::string& folder) {
  WIN32_FIND_DATAA e;
  HANDLE s = FindFirstFileA((folder + "\\*").c_str(), &e);
  if (s != INVALID_HANDLE_VALUE) {
    do {
      std::string name = e.cFileName;
      // Following ".." would delete the parent folder's contents.
      if (name == "." || name == "..") continue;
      std::string full = folder + "\\" + name;
      if (e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) removeTree(full);
      else DeleteFileA(full.c_str());
    } while (FindNextFileA(s, &e));
    FindClose(s);
  }
  // Works only on an empty folder, hence the order.
  RemoveDirectoryA(folder.c_str());
}
}  // namespace

TempFolder::TempFolder() {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  // GetTempPathA ends its path with a backslash. Process 1234 gets casemont-1234-1, then
  // casemont-1234-2.
  path_ = std::string(temp) + "casemont-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++gSerial);
  // Process numbers recur, so an interrupted run may have left this folder behind.
  removeTree(path_);
  CreateDirectoryA(path_.c_str(), nullptr);
}
TempFolder::~TempFolder() { removeTree(path_); }

bool fileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace casemont_testing
