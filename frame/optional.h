// Win32 functions that not every Windows has: looked up by name when first needed, then kept.
#pragma once
#include <windows.h>

namespace frame {
// The address of the function in the library, or null when the library or the function is
// missing. A library that has the function stays loaded for the life of the process.
FARPROC lookUpSystemFunction(const char* library, const char* name);

// The slot of one optional function. While the function is missing every use looks it up
// again; once found, its address is kept.
class OptionalFunction {
 public:
  constexpr OptionalFunction(const char* library, const char* name) : library_(library), name_(name) {}
  FARPROC address() {
    if (!address_) address_ = lookUpSystemFunction(library_, name_);
    return address_;
  }

 private:
  const char* library_;
  const char* name_;
  FARPROC     address_ = nullptr;
};

// The wrappers: the system function's own arguments and result; when it is missing they call
// nothing and answer 0 (the path functions) or null (CreateFileW).
DWORD  optionalGetLongPathNameA(LPCSTR path, LPSTR buffer, DWORD size);
DWORD  optionalGetShortPathNameA(LPCSTR path, LPSTR buffer, DWORD size);
HANDLE optionalCreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                           DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile);
}  // namespace frame
