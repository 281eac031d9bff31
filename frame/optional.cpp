// The look-up of optional system functions and their wrappers.
#include "frame/optional.h"

namespace frame {
// Finds system functions by name at run time, so that the program still starts where one is
// missing. Each wrapper asks its slot for the address, casts it to the real signature and forwards
// the arguments; the slot comes here until a look-up succeeds.
FARPROC lookUpSystemFunction(const char* library, const char* name) {
  HMODULE module = LoadLibraryA(library);
  if (!module) return nullptr;
  FARPROC address = GetProcAddress(module, name);
  // Only a found function needs its library kept.
  if (!address) FreeLibrary(module);
  return address;
}

namespace {
// Setting up a slot only stores the two names; no library is touched until address() is called.
OptionalFunction gGetLongPathNameA("KERNEL32", "GetLongPathNameA");
OptionalFunction gGetShortPathNameA("KERNEL32", "GetShortPathNameA");
OptionalFunction gCreateFileW("KERNEL32", "CreateFileW");

using PathFunction = DWORD(WINAPI*)(LPCSTR, LPSTR, DWORD);
using CreateFileWFunction = HANDLE(WINAPI*)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
}  // namespace

DWORD optionalGetLongPathNameA(LPCSTR path, LPSTR buffer, DWORD size) {
  PathFunction f = reinterpret_cast<PathFunction>(gGetLongPathNameA.address());
  return f ? f(path, buffer, size) : 0;
}

DWORD optionalGetShortPathNameA(LPCSTR path, LPSTR buffer, DWORD size) {
  PathFunction f = reinterpret_cast<PathFunction>(gGetShortPathNameA.address());
  return f ? f(path, buffer, size) : 0;
}

HANDLE optionalCreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                           DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile) {
  CreateFileWFunction f = reinterpret_cast<CreateFileWFunction>(gCreateFileW.address());
  // A missing function gives null, but a failed CreateFileW gives INVALID_HANDLE_VALUE, so callers
  // have to check for both.
  return f ? f(path, access, share, security, disposition, flagsAndAttributes, templateFile) : nullptr;
}
}  // namespace frame
