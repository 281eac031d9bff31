// The plug-in's own Win32 resources, counted by routing the loaded DLL's imports through the host:
// its import address table and GetProcAddress answer the host's wrappers, which note what each
// creation hands out and each release takes back.
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <tlhelp32.h>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include "host/objects.h"
#include "host/resources.h"

namespace refhost {
namespace resources {

namespace {
// One resource the plug-in holds at the moment. It is stored under its kind and handle in
// State::held, entered by add, addGlobal or addCom and erased by drop or reset.
struct Held {
  Kind        kind;
  // Points at the string literal the wrapper passed, so nothing is copied or freed. It ends up in
  // the messages as the call that handed the resource out.
  const char* from;
  uint32_t    serial;
  bool        exempt;     // taken while the plug-in registered: kept as long as the plug-in
  uintptr_t   window = 0; // a window's DC: the window it belongs to
  // Zero for everything but COM objects. pluginComRefs subtracts this from the object's count to
  // get the plug-in's own share.
  int         comRefs = 0;  // COM: references the host holds to keep the object readable
  // Zero means that no guard was written, either because nothing was asked for or because the
  // memory did not lock. checkGuard, hGlobalSize and report then leave the guard out.
  SIZE_T      size = 0;     // global memory: the bytes asked for, guard bytes after them
};

// The host holds this many references of its own to every COM object the plug-in creates, so
// a plug-in that releases one reference too many is seen instead of freeing the object.
constexpr int kHostComRefs = 2;

// The one ledger all wrappers write to and report reads. Its fields are reached with a Guard held,
// since the plug-in may call the wrappers from several threads.
struct State {
  CRITICAL_SECTION                     lock;
  // Keyed by kind and handle value together, because handle spaces are separate: a kernel handle
  // and a GDI object may have the same number and must not hide each other.
  std::map<std::pair<int, uintptr_t>, Held> held;
  // Misuse noted at the moment of the call, as finished sentences. report counts one error for
  // each, and reset empties the list.
  std::vector<std::string>             errors;
  // Resources the plug-in handed to the host (a DIB given to REALBuildPictureFromDIB): no
  // longer the plug-in's to release.
  std::set<std::pair<int, uintptr_t>>  handedOver;
  // While true, add and addCom mark what they enter as exempt and comInit counts into
  // exemptComInits.
  bool                                 registering = false;
  // Goes up with each successful initialisation outside registration and down in comUninit.
  // Whatever is above zero when report runs counts as a leak.
  int                                  comInits = 0;      // CoInitialize not yet undone, this test
  // Initialisations made during registration. report does not count them, and comUninit draws on
  // them only once comInits is used up.
  int                                  exemptComInits = 0;
  uint32_t                             serial = 0;
  State() { InitializeCriticalSection(&lock); }
};
// Made on first use and never deleted, so a plug-in call that arrives while the process is
// shutting down still finds the ledger and its lock.
State& state() {
  static State* s = new State();
  return *s;
}
// Holds the ledger's lock for a scope and gives it up on every way out. A thread may nest Guards,
// because a critical section lets its owner enter again.
struct Guard {
  Guard() { EnterCriticalSection(&state().lock); }
  ~Guard() { LeaveCriticalSection(&state().lock); }
};

std::string hex(uintptr_t v) {
  std::ostringstream s;
  s << "0x" << std::hex << v;
  return s.str();
}

// Enters a resource, marked exempt if the plug-in is registering. A null handle means the creation
// failed and is ignored, so wrappers can pass their result on unchecked. Calls that fail with
// INVALID_HANDLE_VALUE must filter it first, as only null is tested here.
void add(Kind k, uintptr_t h, const char* from, uintptr_t window = 0) {
  if (!h) return;
  Guard g;
  State& s = state();
  Held held{k, from, ++s.serial, s.registering, window, 0};
  // A pair that is already present gets the new entry in place of the old one, so there is one
  // entry for each kind and handle.
  s.held[{static_cast<int>(k), h}] = held;
  s.handedOver.erase({static_cast<int>(k), h});  // the same handle, made anew
}
// Takes typed handles and pointers. The cast to uintptr_t makes the inner call choose the plain
// overload, which wins over a template on an equal match; without it this would call itself for
// ever.
template <typename T> void add(Kind k, T h, const char* from) { add(k, (uintptr_t)(h), from); }

// Takes a resource back; false when the plug-in does not hold it.
bool drop(Kind k, uintptr_t h) {
  Guard g;
  // Looking up and erasing are one step under the lock, so when two threads release the same
  // handle only one of them gets true.
  return state().held.erase({static_cast<int>(k), h}) != 0;
}
// The caller must hold a Guard for as long as it uses the answer: the pointer leads into the map
// and dies when drop or reset erases the entry.
const Held* find(Kind k, uintptr_t h) {
  auto it = state().held.find({static_cast<int>(k), h});
  return it == state().held.end() ? nullptr : &it->second;
}
// Called when a release did not find the handle under its own kind, to see whether it is held
// under another. Passing a FindFirstFileW handle to CloseHandle, for example, notes that FindClose
// releases it. The entry stays held, so it also counts as leaked unless the right call follows.
void misuseIf(Kind k, uintptr_t h, const char* call) {
  Guard g;
  if (const Held* held = find(k, h))
    state().errors.push_back(std::string(call) + " on " + kindText(k) + " " + hex(h) + " from " + held->from +
                             "; " + closer(k) + " releases it");
}

// Memory freed by the plug-in is overwritten first, so whatever still reads it reads junk.
constexpr uint8_t kFreedByte = 0xDD;
// Has to run while the block is still allocated, so the wrappers call it just before the real
// free.
void poison(void* p, SIZE_T n) {
  if (p && n) memset(p, kFreedByte, n);
}

// --- kernel: memory, handles, finds ---
// The plug-in's global memory gets guard bytes after what it asked for (GlobalSize answers
// its own size), checked when it is freed or handed over and at the end of every test.
constexpr SIZE_T kMemoryGuard = 16;
constexpr uint8_t kMemoryGuardByte = 0xFB;

// Writes the bytes n to n + 15, so the block must have been allocated with kMemoryGuard bytes to
// spare. The value is kMemoryGuardByte to set the guard and 0 to take it away before a
// reallocation. False means the memory did not lock and nothing was written.
bool setGuard(HGLOBAL h, SIZE_T n, uint8_t value) {
  uint8_t* p = static_cast<uint8_t*>(GlobalLock(h));
  if (!p) return false;
  memset(p + n, value, kMemoryGuard);
  // Undoes the lock taken above, so the lock count the plug-in sees is unchanged.
  GlobalUnlock(h);
  return true;
}
// Whether the guard after the n bytes is intact; memory that does not lock has none to check.
bool guardIntact(HGLOBAL h, SIZE_T n) {
  const uint8_t* p = static_cast<const uint8_t*>(GlobalLock(h));
  if (!p) return true;
  bool intact = true;
  // For a block of 100 bytes this compares the bytes 100 to 115; a single changed one is enough to
  // make the answer false.
  for (SIZE_T i = 0; i < kMemoryGuard; ++i) intact = intact && p[n + i] == kMemoryGuardByte;
  GlobalUnlock(h);
  return intact;
}
// Notes an error if the guard was overwritten. The caller holds a Guard, since the error list is
// changed here, and must call this before the guard is cleared or the block freed.
void checkGuard(HGLOBAL h, const Held& held, const char* when) {
  if (held.size && !guardIntact(h, held.size))
    state().errors.push_back("a write past the end of " + std::to_string(held.size) + " bytes of global memory " +
                             hex((uintptr_t)h) + " from " + held.from + " (seen " + when + ")");
}
// Enters a global block and sets its guard. n is the size the plug-in asked for, without the
// guard.
void addGlobal(HGLOBAL h, SIZE_T n, const char* from) {
  if (!h) return;
  add(Kind::Global, h, from);
  Guard g;
  auto it = state().held.find({static_cast<int>(Kind::Global), (uintptr_t)h});
  // The size is recorded only once the guard is really written, so that later checks never compare
  // bytes nobody set. The entry is looked up anew because the lock was let go after add.
  if (it != state().held.end() && n && setGuard(h, n, kMemoryGuardByte)) it->second.size = n;
}

// Like the other wrappers, this calls the Windows function by its plain name. Only the plug-in's
// imports are routed, so that call does not come back here.
HGLOBAL WINAPI hGlobalAlloc(UINT flags, SIZE_T n) {
  // A request for 100 bytes allocates 116. A request for 0 stays 0, because Windows gives it a
  // special meaning for movable memory (a discarded block), which an added guard would change.
  HGLOBAL h = GlobalAlloc(flags, n ? n + kMemoryGuard : 0);
  addGlobal(h, n, "GlobalAlloc");
  return h;
}
// Resizes a block together with its guard: check the old guard, clear it, resize, then enter the
// result as a new block with a guard at its new end.
HGLOBAL WINAPI hGlobalReAlloc(HGLOBAL h, SIZE_T n, UINT flags) {
  // A copy, because the lock is given up before the steps below and a pointer into the map might
  // not last that long.
  Held held;
  bool ours = false;
  {
    Guard g;
    if (const Held* found = find(Kind::Global, (uintptr_t)h)) {
      held = *found;
      ours = true;
    }
  }
  // Memory the plug-in does not hold has no guard to move, and GMEM_MODIFY changes only the
  // attributes and ignores n. In both cases the call goes through as it came.
  if (!ours || (flags & GMEM_MODIFY)) return GlobalReAlloc(h, n, flags);
  {
    Guard g;
    checkGuard(h, held, "by GlobalReAlloc");
  }
  // The old guard becomes data the new size may take in: it goes back to what it stood for.
  if (held.size) setGuard(h, held.size, 0);
  // Growing from 100 to 200 bytes asks for 216. The bytes 100 to 115, zeroed above, become the
  // plug-in's data and the new guard takes 200 to 215.
  HGLOBAL r = GlobalReAlloc(h, n ? n + kMemoryGuard : 0, flags);
  if (!r) {
    // A failed reallocation leaves the old block as it was, so its guard is put back and its entry
    // stays.
    if (held.size) setGuard(h, held.size, kMemoryGuardByte);
    return r;
  }
  // The old entry goes before the new one is made: the handle is often the same, and dropping
  // afterwards would erase the new entry.
  drop(Kind::Global, (uintptr_t)h);
  addGlobal(r, n, "GlobalReAlloc");
  return r;
}
// Hides the guard from the plug-in: a block asked for with 100 bytes answers 100, although at
// least 116 are allocated. Blocks without a recorded size get the answer Windows gives.
SIZE_T WINAPI hGlobalSize(HGLOBAL h) {
  {
    Guard g;
    const Held* held = find(Kind::Global, (uintptr_t)h);
    if (held && held->size) return held->size;
  }
  return GlobalSize(h);
}
// Frees global memory after the checks that need it intact. The order matters: first the guard,
// then the question whether the host still reads a record from it, and only then the overwriting.
HGLOBAL WINAPI hGlobalFree(HGLOBAL h) {
  if (h) {
    bool ours = false;
    {
      Guard g;
      ours = find(Kind::Global, (uintptr_t)h) != nullptr;
    }
    if (!ours) {
      Guard g;
      // handOver has erased the entry, so the block is no longer the plug-in's. This second set
      // tells such a block from one the ledger never knew, which passes without a message.
      if (state().handedOver.count({static_cast<int>(Kind::Global), (uintptr_t)h}))
        state().errors.push_back("GlobalFree on global memory " + hex((uintptr_t)h) +
                                 " that the plug-in handed to the host");
    }
    if (ours) {
      {
        Guard g;
        // Looked up again because the lock was released since the first search and the entry may
        // be gone.
        if (const Held* held = find(Kind::Global, (uintptr_t)h)) checkGuard(h, *held, "by GlobalFree");
      }
      // Memory the host still reads a record from is left as it was: the misuse is reported
      // instead of whatever reading junk would do.
      bool kept = keptRecordFreed(GlobalLock(h), GlobalSize(h), "GlobalFree");
      // Pairs with the GlobalLock in the call above. Left out, the lock count tested below would
      // include the host's own lock and the block would not be overwritten.
      GlobalUnlock(h);
      drop(Kind::Global, (uintptr_t)h);
      // Null is how GlobalFree reports success, so the plug-in carries on as if the block were
      // gone. It stays allocated, and as its entry is already dropped it is not counted as a leak
      // too.
      if (kept) return nullptr;
      if (!(GlobalFlags(h) & GMEM_LOCKCOUNT)) {
        if (void* p = GlobalLock(h)) {
          // This is the real GlobalSize, which includes the guard, so the whole block is
          // overwritten.
          poison(p, GlobalSize(h));
          GlobalUnlock(h);
        }
      }
    }
  }
  return GlobalFree(h);
}
HLOCAL WINAPI hLocalAlloc(UINT flags, SIZE_T n) {
  HLOCAL h = LocalAlloc(flags, n);
  add(Kind::Local, h, "LocalAlloc");
  return h;
}
// An entry moves only when the block did. On failure the old block is still valid and keeps its
// entry, and a block that was not held is not entered under its new address.
HLOCAL WINAPI hLocalReAlloc(HLOCAL h, SIZE_T n, UINT flags) {
  HLOCAL r = LocalReAlloc(h, n, flags);
  if (r && r != h && drop(Kind::Local, (uintptr_t)h)) add(Kind::Local, r, "LocalReAlloc");
  return r;
}
// Also takes back the buffers FormatMessage allocated, which the wrappers below enter as local
// memory.
HLOCAL WINAPI hLocalFree(HLOCAL h) {
  if (h) drop(Kind::Local, (uintptr_t)h);
  return LocalFree(h);
}
LPVOID WINAPI hHeapAlloc(HANDLE heap, DWORD flags, SIZE_T n) {
  LPVOID p = HeapAlloc(heap, flags, n);
  add(Kind::Heap, p, "HeapAlloc");
  return p;
}
LPVOID WINAPI hHeapReAlloc(HANDLE heap, DWORD flags, LPVOID p, SIZE_T n) {
  LPVOID r = HeapReAlloc(heap, flags, p, n);
  if (r && r != p && drop(Kind::Heap, (uintptr_t)p)) add(Kind::Heap, r, "HeapReAlloc");
  return r;
}
// Overwrites a block before freeing it, but only one the ledger holds. Anything else goes straight
// to HeapFree.
BOOL WINAPI hHeapFree(HANDLE heap, DWORD flags, LPVOID p) {
  if (p && drop(Kind::Heap, (uintptr_t)p)) {
    // The size must be asked for before the free; HeapSize answers -1 on failure, which would be a
    // ruinous length for poison.
    SIZE_T n = HeapSize(heap, 0, p);
    if (n != static_cast<SIZE_T>(-1)) {
      // Says the free succeeded but leaves the block allocated, so the host can go on reading its
      // record. The entry is already dropped and does not count as a leak.
      if (keptRecordFreed(p, n, "HeapFree")) return TRUE;
      poison(p, n);
    }
  }
  return HeapFree(heap, flags, p);
}
LPVOID WINAPI hVirtualAlloc(LPVOID at, SIZE_T n, DWORD type, DWORD protect) {
  LPVOID p = VirtualAlloc(at, n, type, protect);
  // Only a reservation creates something to release. Committing pages inside a region already
  // reserved returns an address too, but adds no entry.
  if (p && (type & MEM_RESERVE)) add(Kind::Virtual, p, "VirtualAlloc");
  return p;
}
BOOL WINAPI hVirtualFree(LPVOID p, SIZE_T n, DWORD type) {
  // MEM_DECOMMIT gives back pages and keeps the region reserved, so only MEM_RELEASE ends the
  // entry.
  if (type & MEM_RELEASE) drop(Kind::Virtual, (uintptr_t)p);
  return VirtualFree(p, n, type);
}
DWORD WINAPI hFormatMessageA(DWORD flags, LPCVOID from, DWORD id, DWORD lang, LPSTR buffer, DWORD n, va_list* args) {
  DWORD r = FormatMessageA(flags, from, id, lang, buffer, n, args);
  // With this flag the buffer argument is really the address of a pointer, in which Windows stores
  // memory to be released with LocalFree. A result of 0 means failure, and then the pointer is not
  // read.
  if (r && (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER)) add(Kind::Local, *reinterpret_cast<HLOCAL*>(buffer), "FormatMessageA");
  return r;
}
DWORD WINAPI hFormatMessageW(DWORD flags, LPCVOID from, DWORD id, DWORD lang, LPWSTR buffer, DWORD n, va_list* args) {
  DWORD r = FormatMessageW(flags, from, id, lang, buffer, n, args);
  if (r && (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER)) add(Kind::Local, *reinterpret_cast<HLOCAL*>(buffer), "FormatMessageW");
  return r;
}

// Filters both ways a creation can fail: CreateFile answers INVALID_HANDLE_VALUE, CreateMutex
// answers null. One test lets all the kernel handle wrappers share this.
void addHandle(HANDLE h, const char* from) {
  if (h && h != INVALID_HANDLE_VALUE) add(Kind::Handle, h, from);
}
HANDLE WINAPI hCreateFileA(LPCSTR a, DWORD b, DWORD c, LPSECURITY_ATTRIBUTES d, DWORD e, DWORD f, HANDLE t) {
  HANDLE h = CreateFileA(a, b, c, d, e, f, t);
  addHandle(h, "CreateFileA");
  return h;
}
HANDLE WINAPI hCreateFileW(LPCWSTR a, DWORD b, DWORD c, LPSECURITY_ATTRIBUTES d, DWORD e, DWORD f, HANDLE t) {
  HANDLE h = CreateFileW(a, b, c, d, e, f, t);
  addHandle(h, "CreateFileW");
  return h;
}
HANDLE WINAPI hCreateMutexA(LPSECURITY_ATTRIBUTES a, BOOL b, LPCSTR c) {
  HANDLE h = CreateMutexA(a, b, c);
  addHandle(h, "CreateMutexA");
  return h;
}
HANDLE WINAPI hCreateMutexW(LPSECURITY_ATTRIBUTES a, BOOL b, LPCWSTR c) {
  HANDLE h = CreateMutexW(a, b, c);
  addHandle(h, "CreateMutexW");
  return h;
}
// Opening an existing object gives a handle of its own, which needs its own CloseHandle just as
// one from CreateMutex does.
HANDLE WINAPI hOpenMutexA(DWORD a, BOOL b, LPCSTR c) {
  HANDLE h = OpenMutexA(a, b, c);
  addHandle(h, "OpenMutexA");
  return h;
}
HANDLE WINAPI hOpenMutexW(DWORD a, BOOL b, LPCWSTR c) {
  HANDLE h = OpenMutexW(a, b, c);
  addHandle(h, "OpenMutexW");
  return h;
}
HANDLE WINAPI hCreateEventA(LPSECURITY_ATTRIBUTES a, BOOL b, BOOL c, LPCSTR d) {
  HANDLE h = CreateEventA(a, b, c, d);
  addHandle(h, "CreateEventA");
  return h;
}
HANDLE WINAPI hCreateEventW(LPSECURITY_ATTRIBUTES a, BOOL b, BOOL c, LPCWSTR d) {
  HANDLE h = CreateEventW(a, b, c, d);
  addHandle(h, "CreateEventW");
  return h;
}
HANDLE WINAPI hOpenEventA(DWORD a, BOOL b, LPCSTR c) {
  HANDLE h = OpenEventA(a, b, c);
  addHandle(h, "OpenEventA");
  return h;
}
HANDLE WINAPI hOpenEventW(DWORD a, BOOL b, LPCWSTR c) {
  HANDLE h = OpenEventW(a, b, c);
  addHandle(h, "OpenEventW");
  return h;
}
HANDLE WINAPI hCreateSemaphoreA(LPSECURITY_ATTRIBUTES a, LONG b, LONG c, LPCSTR d) {
  HANDLE h = CreateSemaphoreA(a, b, c, d);
  addHandle(h, "CreateSemaphoreA");
  return h;
}
HANDLE WINAPI hCreateSemaphoreW(LPSECURITY_ATTRIBUTES a, LONG b, LONG c, LPCWSTR d) {
  HANDLE h = CreateSemaphoreW(a, b, c, d);
  addHandle(h, "CreateSemaphoreW");
  return h;
}
HANDLE WINAPI hCreateFileMappingA(HANDLE a, LPSECURITY_ATTRIBUTES b, DWORD c, DWORD d, DWORD e, LPCSTR f) {
  HANDLE h = CreateFileMappingA(a, b, c, d, e, f);
  addHandle(h, "CreateFileMappingA");
  return h;
}
HANDLE WINAPI hCreateFileMappingW(HANDLE a, LPSECURITY_ATTRIBUTES b, DWORD c, DWORD d, DWORD e, LPCWSTR f) {
  HANDLE h = CreateFileMappingW(a, b, c, d, e, f);
  addHandle(h, "CreateFileMappingW");
  return h;
}
HANDLE WINAPI hOpenFileMappingA(DWORD a, BOOL b, LPCSTR c) {
  HANDLE h = OpenFileMappingA(a, b, c);
  addHandle(h, "OpenFileMappingA");
  return h;
}
HANDLE WINAPI hOpenFileMappingW(DWORD a, BOOL b, LPCWSTR c) {
  HANDLE h = OpenFileMappingW(a, b, c);
  addHandle(h, "OpenFileMappingW");
  return h;
}
// A view is its own kind because UnmapViewOfFile ends it; closing the mapping's handle does not.
LPVOID WINAPI hMapViewOfFile(HANDLE a, DWORD b, DWORD c, DWORD d, SIZE_T e) {
  LPVOID p = MapViewOfFile(a, b, c, d, e);
  add(Kind::View, p, "MapViewOfFile");
  return p;
}
BOOL WINAPI hUnmapViewOfFile(LPCVOID p) {
  drop(Kind::View, (uintptr_t)p);
  return UnmapViewOfFile(p);
}
HANDLE WINAPI hOpenProcess(DWORD a, BOOL b, DWORD c) {
  HANDLE h = OpenProcess(a, b, c);
  addHandle(h, "OpenProcess");
  return h;
}
// The handle is held until it is closed, whether or not the thread has ended by then.
HANDLE WINAPI hCreateThread(LPSECURITY_ATTRIBUTES a, SIZE_T b, LPTHREAD_START_ROUTINE c, LPVOID d, DWORD e, LPDWORD f) {
  HANDLE h = CreateThread(a, b, c, d, e, f);
  addHandle(h, "CreateThread");
  return h;
}
HANDLE WINAPI hCreateToolhelp32Snapshot(DWORD a, DWORD b) {
  HANDLE h = CreateToolhelp32Snapshot(a, b);
  addHandle(h, "CreateToolhelp32Snapshot");
  return h;
}
BOOL WINAPI hCreateProcessA(LPCSTR a, LPSTR b, LPSECURITY_ATTRIBUTES c, LPSECURITY_ATTRIBUTES d, BOOL e, DWORD f,
                            LPVOID g, LPCSTR h, LPSTARTUPINFOA i, LPPROCESS_INFORMATION pi) {
  BOOL r = CreateProcessA(a, b, c, d, e, f, g, h, i, pi);
  // A new process comes with two handles, and each needs its own CloseHandle. The text in brackets
  // tells in a report which of them was left open.
  if (r && pi) {
    addHandle(pi->hProcess, "CreateProcessA (process)");
    addHandle(pi->hThread, "CreateProcessA (thread)");
  }
  return r;
}
BOOL WINAPI hCreateProcessW(LPCWSTR a, LPWSTR b, LPSECURITY_ATTRIBUTES c, LPSECURITY_ATTRIBUTES d, BOOL e, DWORD f,
                            LPVOID g, LPCWSTR h, LPSTARTUPINFOW i, LPPROCESS_INFORMATION pi) {
  BOOL r = CreateProcessW(a, b, c, d, e, f, g, h, i, pi);
  if (r && pi) {
    addHandle(pi->hProcess, "CreateProcessW (process)");
    addHandle(pi->hThread, "CreateProcessW (thread)");
  }
  return r;
}
BOOL WINAPI hCreatePipe(PHANDLE r, PHANDLE w, LPSECURITY_ATTRIBUTES a, DWORD n) {
  BOOL ok = CreatePipe(r, w, a, n);
  // The two handles are written only on success; a failed call leaves nothing to enter.
  if (ok) {
    addHandle(*r, "CreatePipe (read end)");
    addHandle(*w, "CreatePipe (write end)");
  }
  return ok;
}
BOOL WINAPI hDuplicateHandle(HANDLE sp, HANDLE s, HANDLE tp, LPHANDLE t, DWORD a, BOOL b, DWORD o) {
  BOOL ok = DuplicateHandle(sp, s, tp, t, a, b, o);
  // Windows closes the source whatever the call returns, so ok is not consulted. Only a source in
  // this process concerns the ledger, as the same number in another process is another handle.
  // This comes before the new handle is entered, which might reuse the closed one's value.
  if (o & DUPLICATE_CLOSE_SOURCE) {
    if (sp == GetCurrentProcess()) drop(Kind::Handle, (uintptr_t)s);
  }
  if (ok && t && tp == GetCurrentProcess()) addHandle(*t, "DuplicateHandle");
  return ok;
}
// Kept apart from kernel handles because FindCloseChangeNotification has to release it;
// hCloseHandle uses the separate kind to notice the wrong call.
HANDLE WINAPI hFindFirstChangeNotificationA(LPCSTR a, BOOL b, DWORD c) {
  HANDLE h = FindFirstChangeNotificationA(a, b, c);
  if (h != INVALID_HANDLE_VALUE) add(Kind::Notification, h, "FindFirstChangeNotificationA");
  return h;
}
HANDLE WINAPI hFindFirstChangeNotificationW(LPCWSTR a, BOOL b, DWORD c) {
  HANDLE h = FindFirstChangeNotificationW(a, b, c);
  if (h != INVALID_HANDLE_VALUE) add(Kind::Notification, h, "FindFirstChangeNotificationW");
  return h;
}
BOOL WINAPI hFindCloseChangeNotification(HANDLE h) {
  drop(Kind::Notification, (uintptr_t)h);
  return FindCloseChangeNotification(h);
}
// If the handle is not held as a kernel handle, the two kinds with closing calls of their own are
// tried, so that a mix-up is reported. A handle found under none of them passes silently.
BOOL WINAPI hCloseHandle(HANDLE h) {
  if (!drop(Kind::Handle, (uintptr_t)h)) {
    misuseIf(Kind::Find, (uintptr_t)h, "CloseHandle");
    misuseIf(Kind::Notification, (uintptr_t)h, "CloseHandle");
  }
  return CloseHandle(h);
}
HANDLE WINAPI hFindFirstFileA(LPCSTR a, LPWIN32_FIND_DATAA b) {
  HANDLE h = FindFirstFileA(a, b);
  // A failed search answers INVALID_HANDLE_VALUE, which is not null, so add would take it for a
  // handle.
  if (h != INVALID_HANDLE_VALUE) add(Kind::Find, h, "FindFirstFileA");
  return h;
}
HANDLE WINAPI hFindFirstFileW(LPCWSTR a, LPWIN32_FIND_DATAW b) {
  HANDLE h = FindFirstFileW(a, b);
  if (h != INVALID_HANDLE_VALUE) add(Kind::Find, h, "FindFirstFileW");
  return h;
}
HANDLE WINAPI hFindFirstFileExA(LPCSTR a, FINDEX_INFO_LEVELS b, LPVOID c, FINDEX_SEARCH_OPS d, LPVOID e, DWORD f) {
  HANDLE h = FindFirstFileExA(a, b, c, d, e, f);
  if (h != INVALID_HANDLE_VALUE) add(Kind::Find, h, "FindFirstFileExA");
  return h;
}
HANDLE WINAPI hFindFirstFileExW(LPCWSTR a, FINDEX_INFO_LEVELS b, LPVOID c, FINDEX_SEARCH_OPS d, LPVOID e, DWORD f) {
  HANDLE h = FindFirstFileExW(a, b, c, d, e, f);
  if (h != INVALID_HANDLE_VALUE) add(Kind::Find, h, "FindFirstFileExW");
  return h;
}
// The reverse of the check in hCloseHandle: a kernel handle given to FindClose is noted as misuse.
BOOL WINAPI hFindClose(HANDLE h) {
  if (!drop(Kind::Find, (uintptr_t)h)) misuseIf(Kind::Handle, (uintptr_t)h, "FindClose");
  return FindClose(h);
}

// --- registry ---
bool predefinedKey(HKEY k) {
  uintptr_t v = reinterpret_cast<uintptr_t>(k);
  return v >= 0x80000000u && v <= 0x80000006u;
}
// The key is read only on success, when it has been written. Opening a root key with no subkey can
// answer the root key itself, which nobody has to close, so it is not entered.
void addKey(LONG status, PHKEY k, const char* from) {
  if (status == ERROR_SUCCESS && k && *k && !predefinedKey(*k)) add(Kind::Key, *k, from);
}
LONG WINAPI hRegOpenKeyA(HKEY a, LPCSTR b, PHKEY k) {
  LONG r = RegOpenKeyA(a, b, k);
  addKey(r, k, "RegOpenKeyA");
  return r;
}
LONG WINAPI hRegOpenKeyW(HKEY a, LPCWSTR b, PHKEY k) {
  LONG r = RegOpenKeyW(a, b, k);
  addKey(r, k, "RegOpenKeyW");
  return r;
}
LONG WINAPI hRegOpenKeyExA(HKEY a, LPCSTR b, DWORD c, REGSAM d, PHKEY k) {
  LONG r = RegOpenKeyExA(a, b, c, d, k);
  addKey(r, k, "RegOpenKeyExA");
  return r;
}
LONG WINAPI hRegOpenKeyExW(HKEY a, LPCWSTR b, DWORD c, REGSAM d, PHKEY k) {
  LONG r = RegOpenKeyExW(a, b, c, d, k);
  addKey(r, k, "RegOpenKeyExW");
  return r;
}
LONG WINAPI hRegCreateKeyA(HKEY a, LPCSTR b, PHKEY k) {
  LONG r = RegCreateKeyA(a, b, k);
  addKey(r, k, "RegCreateKeyA");
  return r;
}
LONG WINAPI hRegCreateKeyW(HKEY a, LPCWSTR b, PHKEY k) {
  LONG r = RegCreateKeyW(a, b, k);
  addKey(r, k, "RegCreateKeyW");
  return r;
}
LONG WINAPI hRegCreateKeyExA(HKEY a, LPCSTR b, DWORD c, LPSTR d, DWORD e, REGSAM f, LPSECURITY_ATTRIBUTES g, PHKEY k,
                             LPDWORD h) {
  LONG r = RegCreateKeyExA(a, b, c, d, e, f, g, k, h);
  addKey(r, k, "RegCreateKeyExA");
  return r;
}
LONG WINAPI hRegCreateKeyExW(HKEY a, LPCWSTR b, DWORD c, LPWSTR d, DWORD e, REGSAM f, LPSECURITY_ATTRIBUTES g, PHKEY k,
                             LPDWORD h) {
  LONG r = RegCreateKeyExW(a, b, c, d, e, f, g, k, h);
  addKey(r, k, "RegCreateKeyExW");
  return r;
}
LONG WINAPI hRegConnectRegistryA(LPCSTR a, HKEY b, PHKEY k) {
  LONG r = RegConnectRegistryA(a, b, k);
  addKey(r, k, "RegConnectRegistryA");
  return r;
}
LONG WINAPI hRegConnectRegistryW(LPCWSTR a, HKEY b, PHKEY k) {
  LONG r = RegConnectRegistryW(a, b, k);
  addKey(r, k, "RegConnectRegistryW");
  return r;
}
LONG WINAPI hRegOpenCurrentUser(REGSAM a, PHKEY k) {
  LONG r = RegOpenCurrentUser(a, k);
  addKey(r, k, "RegOpenCurrentUser");
  return r;
}
// A root key was never entered, so closing one finds nothing to drop and is no error.
LONG WINAPI hRegCloseKey(HKEY k) {
  drop(Kind::Key, (uintptr_t)k);
  return RegCloseKey(k);
}

// --- GDI objects, device contexts, icons ---
template <typename T> T gdi(T h, const char* from) {
  add(Kind::Gdi, h, from);
  return h;
}
HBITMAP WINAPI hCreateBitmap(int a, int b, UINT c, UINT d, const void* e) { return gdi(CreateBitmap(a, b, c, d, e), "CreateBitmap"); }
HBITMAP WINAPI hCreateBitmapIndirect(const BITMAP* a) { return gdi(CreateBitmapIndirect(a), "CreateBitmapIndirect"); }
HBITMAP WINAPI hCreateCompatibleBitmap(HDC a, int b, int c) { return gdi(CreateCompatibleBitmap(a, b, c), "CreateCompatibleBitmap"); }
HBITMAP WINAPI hCreateDIBitmap(HDC a, const BITMAPINFOHEADER* b, DWORD c, const void* d, const BITMAPINFO* e, UINT f) {
  return gdi(CreateDIBitmap(a, b, c, d, e, f), "CreateDIBitmap");
}
// Only the bitmap is entered. The address of its pixels, written through d, gets no entry of its
// own.
HBITMAP WINAPI hCreateDIBSection(HDC a, const BITMAPINFO* b, UINT c, void** d, HANDLE e, DWORD f) {
  return gdi(CreateDIBSection(a, b, c, d, e, f), "CreateDIBSection");
}
HBRUSH WINAPI hCreateSolidBrush(COLORREF a) { return gdi(CreateSolidBrush(a), "CreateSolidBrush"); }
HBRUSH WINAPI hCreateHatchBrush(int a, COLORREF b) { return gdi(CreateHatchBrush(a, b), "CreateHatchBrush"); }
HBRUSH WINAPI hCreatePatternBrush(HBITMAP a) { return gdi(CreatePatternBrush(a), "CreatePatternBrush"); }
HBRUSH WINAPI hCreateBrushIndirect(const LOGBRUSH* a) { return gdi(CreateBrushIndirect(a), "CreateBrushIndirect"); }
HPEN WINAPI hCreatePen(int a, int b, COLORREF c) { return gdi(CreatePen(a, b, c), "CreatePen"); }
HPEN WINAPI hCreatePenIndirect(const LOGPEN* a) { return gdi(CreatePenIndirect(a), "CreatePenIndirect"); }
HPEN WINAPI hExtCreatePen(DWORD a, DWORD b, const LOGBRUSH* c, DWORD d, const DWORD* e) {
  return gdi(ExtCreatePen(a, b, c, d, e), "ExtCreatePen");
}
HFONT WINAPI hCreateFontA(int a, int b, int c, int d, int e, DWORD f, DWORD g, DWORD h, DWORD i, DWORD j, DWORD k,
                          DWORD l, DWORD m, LPCSTR n) {
  return gdi(CreateFontA(a, b, c, d, e, f, g, h, i, j, k, l, m, n), "CreateFontA");
}
HFONT WINAPI hCreateFontW(int a, int b, int c, int d, int e, DWORD f, DWORD g, DWORD h, DWORD i, DWORD j, DWORD k,
                          DWORD l, DWORD m, LPCWSTR n) {
  return gdi(CreateFontW(a, b, c, d, e, f, g, h, i, j, k, l, m, n), "CreateFontW");
}
HFONT WINAPI hCreateFontIndirectA(const LOGFONTA* a) { return gdi(CreateFontIndirectA(a), "CreateFontIndirectA"); }
HFONT WINAPI hCreateFontIndirectW(const LOGFONTW* a) { return gdi(CreateFontIndirectW(a), "CreateFontIndirectW"); }
HPALETTE WINAPI hCreatePalette(const LOGPALETTE* a) { return gdi(CreatePalette(a), "CreatePalette"); }
HRGN WINAPI hCreateRectRgn(int a, int b, int c, int d) { return gdi(CreateRectRgn(a, b, c, d), "CreateRectRgn"); }
HRGN WINAPI hCreateRectRgnIndirect(const RECT* a) { return gdi(CreateRectRgnIndirect(a), "CreateRectRgnIndirect"); }
HRGN WINAPI hCreateEllipticRgn(int a, int b, int c, int d) { return gdi(CreateEllipticRgn(a, b, c, d), "CreateEllipticRgn"); }
HRGN WINAPI hCreateRoundRectRgn(int a, int b, int c, int d, int e, int f) {
  return gdi(CreateRoundRectRgn(a, b, c, d, e, f), "CreateRoundRectRgn");
}
HRGN WINAPI hCreatePolygonRgn(const POINT* a, int b, int c) { return gdi(CreatePolygonRgn(a, b, c), "CreatePolygonRgn"); }
// Device contexts and icons have closing calls of their own, so one of those arriving here is
// noted as misuse. A stock object or one made by the host is in none of the kinds and passes.
BOOL WINAPI hDeleteObject(HGDIOBJ h) {
  if (!drop(Kind::Gdi, (uintptr_t)h)) {
    misuseIf(Kind::Dc, (uintptr_t)h, "DeleteObject");
    misuseIf(Kind::WindowDc, (uintptr_t)h, "DeleteObject");
    misuseIf(Kind::Icon, (uintptr_t)h, "DeleteObject");
  }
  return DeleteObject(h);
}

// A region SetWindowRgn took belongs to Windows from then on, which deletes it with the window.
int WINAPI hSetWindowRgn(HWND w, HRGN r, BOOL redraw) {
  int ok = SetWindowRgn(w, r, redraw);
  // If the call failed the region still belongs to the plug-in, which must delete it, so the entry
  // stays.
  if (ok && r) drop(Kind::Gdi, (uintptr_t)r);
  return ok;
}

// A context that was created ends with DeleteDC, one borrowed from a window with ReleaseDC. The
// kinds Dc and WindowDc keep them apart, so each closing wrapper can notice the other's.
HDC WINAPI hCreateCompatibleDC(HDC a) {
  HDC dc = CreateCompatibleDC(a);
  add(Kind::Dc, dc, "CreateCompatibleDC");
  return dc;
}
HDC WINAPI hCreateDCA(LPCSTR a, LPCSTR b, LPCSTR c, const DEVMODEA* d) {
  HDC dc = CreateDCA(a, b, c, d);
  add(Kind::Dc, dc, "CreateDCA");
  return dc;
}
HDC WINAPI hCreateDCW(LPCWSTR a, LPCWSTR b, LPCWSTR c, const DEVMODEW* d) {
  HDC dc = CreateDCW(a, b, c, d);
  add(Kind::Dc, dc, "CreateDCW");
  return dc;
}
HDC WINAPI hCreateICA(LPCSTR a, LPCSTR b, LPCSTR c, const DEVMODEA* d) {
  HDC dc = CreateICA(a, b, c, d);
  add(Kind::Dc, dc, "CreateICA");
  return dc;
}
HDC WINAPI hCreateICW(LPCWSTR a, LPCWSTR b, LPCWSTR c, const DEVMODEW* d) {
  HDC dc = CreateICW(a, b, c, d);
  add(Kind::Dc, dc, "CreateICW");
  return dc;
}
// A context borrowed with GetDC and given to DeleteDC is noted, and its entry stays until
// ReleaseDC.
BOOL WINAPI hDeleteDC(HDC dc) {
  if (!drop(Kind::Dc, (uintptr_t)dc)) misuseIf(Kind::WindowDc, (uintptr_t)dc, "DeleteDC");
  return DeleteDC(dc);
}
// The window is kept with the entry so that hReleaseDC can compare it. A null window, which stands
// for the screen, is stored as 0 and matches a null in ReleaseDC.
HDC WINAPI hGetDC(HWND w) {
  HDC dc = GetDC(w);
  add(Kind::WindowDc, (uintptr_t)dc, "GetDC", (uintptr_t)w);
  return dc;
}
HDC WINAPI hGetDCEx(HWND w, HRGN r, DWORD f) {
  HDC dc = GetDCEx(w, r, f);
  add(Kind::WindowDc, (uintptr_t)dc, "GetDCEx", (uintptr_t)w);
  return dc;
}
HDC WINAPI hGetWindowDC(HWND w) {
  HDC dc = GetWindowDC(w);
  add(Kind::WindowDc, (uintptr_t)dc, "GetWindowDC", (uintptr_t)w);
  return dc;
}
// The window is compared first because drop erases the entry that names it. A wrong window is
// noted as an error, but the context is still taken back and so does not count as a leak as well.
int WINAPI hReleaseDC(HWND w, HDC dc) {
  {
    Guard g;
    const Held* held = find(Kind::WindowDc, (uintptr_t)dc);
    if (held && held->window != (uintptr_t)w)
      state().errors.push_back("ReleaseDC with another window than the one " + std::string(held->from) + " had");
  }
  if (!drop(Kind::WindowDc, (uintptr_t)dc)) misuseIf(Kind::Dc, (uintptr_t)dc, "ReleaseDC");
  return ReleaseDC(w, dc);
}

HICON icon(HICON h, const char* from) {
  if (reinterpret_cast<uintptr_t>(h) > 1) add(Kind::Icon, h, from);  // ExtractIcon answers 1 for "not an icon file"
  return h;
}
HICON WINAPI hCreateIconIndirect(PICONINFO a) { return icon(CreateIconIndirect(a), "CreateIconIndirect"); }
HICON WINAPI hCopyIcon(HICON a) { return icon(CopyIcon(a), "CopyIcon"); }
HICON WINAPI hExtractIconA(HINSTANCE a, LPCSTR b, UINT c) { return icon(ExtractIconA(a, b, c), "ExtractIconA"); }
HICON WINAPI hExtractIconW(HINSTANCE a, LPCWSTR b, UINT c) { return icon(ExtractIconW(a, b, c), "ExtractIconW"); }
HICON WINAPI hExtractAssociatedIconA(HINSTANCE a, LPSTR b, LPWORD c) {
  return icon(ExtractAssociatedIconA(a, b, c), "ExtractAssociatedIconA");
}
HICON WINAPI hExtractAssociatedIconW(HINSTANCE a, LPWSTR b, LPWORD c) {
  return icon(ExtractAssociatedIconW(a, b, c), "ExtractAssociatedIconW");
}
UINT WINAPI hExtractIconExA(LPCSTR a, int b, HICON* large, HICON* small, UINT n) {
  UINT r = ExtractIconExA(a, b, large, small, n);
  // Index -1 asks only how many icons there are and hands none out, and UINT_MAX is the answer on
  // failure. In both cases there are no icons to enter.
  if (b != -1 && r != UINT_MAX)
    for (UINT i = 0; i < n; ++i) {
      // Either array may be null when the caller wants only one size.
      if (large) icon(large[i], "ExtractIconExA");
      if (small) icon(small[i], "ExtractIconExA");
    }
  return r;
}
UINT WINAPI hExtractIconExW(LPCWSTR a, int b, HICON* large, HICON* small, UINT n) {
  UINT r = ExtractIconExW(a, b, large, small, n);
  if (b != -1 && r != UINT_MAX)
    for (UINT i = 0; i < n; ++i) {
      if (large) icon(large[i], "ExtractIconExW");
      if (small) icon(small[i], "ExtractIconExW");
    }
  return r;
}
DWORD_PTR WINAPI hSHGetFileInfoA(LPCSTR a, DWORD b, SHFILEINFOA* c, UINT d, UINT flags) {
  DWORD_PTR r = SHGetFileInfoA(a, b, c, d, flags);
  // Only with SHGFI_ICON does the caller receive an icon it must destroy; without it the field is
  // not looked at.
  if (r && c && (flags & SHGFI_ICON)) icon(c->hIcon, "SHGetFileInfoA");
  return r;
}
DWORD_PTR WINAPI hSHGetFileInfoW(LPCWSTR a, DWORD b, SHFILEINFOW* c, UINT d, UINT flags) {
  DWORD_PTR r = SHGetFileInfoW(a, b, c, d, flags);
  if (r && c && (flags & SHGFI_ICON)) icon(c->hIcon, "SHGetFileInfoW");
  return r;
}
// Sorts a loaded or copied image by what releases it: bitmaps go to DeleteObject, icons and
// cursors share one kind. A shared image belongs to the system and must not be destroyed, so it is
// not entered.
HANDLE image(HANDLE h, UINT type, UINT flags, const char* from) {
  if (!h || (flags & LR_SHARED)) return h;
  if (type == IMAGE_BITMAP) add(Kind::Gdi, h, from);
  else icon(static_cast<HICON>(h), from);
  return h;
}
HANDLE WINAPI hLoadImageA(HINSTANCE a, LPCSTR b, UINT type, int c, int d, UINT flags) {
  return image(LoadImageA(a, b, type, c, d, flags), type, flags, "LoadImageA");
}
HANDLE WINAPI hLoadImageW(HINSTANCE a, LPCWSTR b, UINT type, int c, int d, UINT flags) {
  return image(LoadImageW(a, b, type, c, d, flags), type, flags, "LoadImageW");
}
HANDLE WINAPI hCopyImage(HANDLE a, UINT type, int c, int d, UINT flags) {
  // LR_SHARED is taken out for both the call and the bookkeeping: left in, image would regard the
  // copy as the system's and not enter it.
  return image(CopyImage(a, type, c, d, flags & ~LR_SHARED), type, flags & ~LR_SHARED, "CopyImage");
}
BOOL WINAPI hDestroyIcon(HICON h) {
  drop(Kind::Icon, (uintptr_t)h);
  return DestroyIcon(h);
}
// Cursors are entered under Kind::Icon by image, so this drops from the same kind as hDestroyIcon.
BOOL WINAPI hDestroyCursor(HCURSOR h) {
  drop(Kind::Icon, (uintptr_t)h);
  return DestroyCursor(h);
}

// --- COM ---
void addCom(HRESULT r, void** out, const char* from) {
  if (FAILED(r) || !out || !*out) return;
  IUnknown* u = static_cast<IUnknown*>(*out);
  // Done before the lock is taken, so the object's own code does not run under it here.
  for (int i = 0; i < kHostComRefs; ++i) u->AddRef();
  Guard g;
  State& s = state();
  Held held{Kind::Com, from, ++s.serial, s.registering, 0, kHostComRefs};
  s.held[{static_cast<int>(Kind::Com), reinterpret_cast<uintptr_t>(u)}] = held;
}
HRESULT WINAPI hCoCreateInstance(REFCLSID a, LPUNKNOWN b, DWORD c, REFIID d, LPVOID* out) {
  HRESULT r = CoCreateInstance(a, b, c, d, out);
  addCom(r, out, "CoCreateInstance");
  return r;
}
HRESULT WINAPI hCoGetClassObject(REFCLSID a, DWORD b, COSERVERINFO* c, REFIID d, LPVOID* out) {
  HRESULT r = CoGetClassObject(a, b, c, d, out);
  addCom(r, out, "CoGetClassObject");
  return r;
}
HRESULT WINAPI hSHGetDesktopFolder(IShellFolder** out) {
  HRESULT r = SHGetDesktopFolder(out);
  addCom(r, reinterpret_cast<void**>(out), "SHGetDesktopFolder");
  return r;
}
// S_FALSE, the answer when COM was already initialised on the thread, is a success and needs its
// CoUninitialize like S_OK. A failed call needs none and is not counted.
void comInit(HRESULT r) {
  if (FAILED(r)) return;
  Guard g;
  if (state().registering) ++state().exemptComInits;
  else ++state().comInits;
}
// Uses up the initialisations of the current test first, then those from registration. With one of
// each, two calls are accounted for and a third is an error.
void comUninit() {
  Guard g;
  if (state().comInits > 0) --state().comInits;
  else if (state().exemptComInits > 0) --state().exemptComInits;
  else state().errors.push_back("CoUninitialize without a CoInitialize of the plug-in's own");
}
HRESULT WINAPI hCoInitialize(LPVOID a) {
  HRESULT r = CoInitialize(a);
  comInit(r);
  return r;
}
HRESULT WINAPI hCoInitializeEx(LPVOID a, DWORD b) {
  HRESULT r = CoInitializeEx(a, b);
  comInit(r);
  return r;
}
// OleInitialize shares the count with CoInitialize, so report sees only the balance of the two
// together.
HRESULT WINAPI hOleInitialize(LPVOID a) {
  HRESULT r = OleInitialize(a);
  comInit(r);
  return r;
}
void WINAPI hCoUninitialize() {
  comUninit();
  CoUninitialize();
}
void WINAPI hOleUninitialize() {
  comUninit();
  OleUninitialize();
}
LPVOID WINAPI hCoTaskMemAlloc(SIZE_T n) {
  LPVOID p = CoTaskMemAlloc(n);
  add(Kind::TaskMemory, p, "CoTaskMemAlloc");
  return p;
}
LPVOID WINAPI hCoTaskMemRealloc(LPVOID p, SIZE_T n) {
  LPVOID r = CoTaskMemRealloc(p, n);
  if (r && r != p) {
    // A null p makes this an allocation, so the result is new and the plug-in's. Otherwise the
    // moved block is entered only if the old one was held. A block that stayed in place keeps its
    // entry.
    bool ours = !p || drop(Kind::TaskMemory, (uintptr_t)p);
    if (ours) add(Kind::TaskMemory, r, "CoTaskMemRealloc");
  }
  return r;
}
void WINAPI hCoTaskMemFree(LPVOID p) {
  if (p) drop(Kind::TaskMemory, (uintptr_t)p);
  CoTaskMemFree(p);
}
// Item lists are COM task memory, so ILFree and CoTaskMemFree take back the same kind and the
// plug-in may use either.
void WINAPI hILFree(LPITEMIDLIST p) {
  if (p) drop(Kind::TaskMemory, (uintptr_t)p);
  ILFree(p);
}
HRESULT WINAPI hSHGetSpecialFolderLocation(HWND a, int b, LPITEMIDLIST* out) {
  HRESULT r = SHGetSpecialFolderLocation(a, b, out);
  if (SUCCEEDED(r) && out) add(Kind::TaskMemory, *out, "SHGetSpecialFolderLocation");
  return r;
}
HRESULT WINAPI hSHGetFolderLocation(HWND a, int b, HANDLE c, DWORD d, LPITEMIDLIST* out) {
  HRESULT r = SHGetFolderLocation(a, b, c, d, out);
  if (SUCCEEDED(r) && out) add(Kind::TaskMemory, *out, "SHGetFolderLocation");
  return r;
}
// The list returned is the caller's to free. When the user cancels the result is null, which add
// ignores.
LPITEMIDLIST WINAPI hSHBrowseForFolderA(LPBROWSEINFOA a) {
  LPITEMIDLIST p = SHBrowseForFolderA(a);
  add(Kind::TaskMemory, p, "SHBrowseForFolderA");
  return p;
}
LPITEMIDLIST WINAPI hSHBrowseForFolderW(LPBROWSEINFOW a) {
  LPITEMIDLIST p = SHBrowseForFolderW(a);
  add(Kind::TaskMemory, p, "SHBrowseForFolderW");
  return p;
}

// Declared early because the table in hooks() names it, while its body needs wrapperFor, which
// searches that table.
FARPROC WINAPI hGetProcAddress(HMODULE m, LPCSTR name);

// One routed function: the address the plug-in would otherwise call, and the wrapper it gets
// instead.
struct Hook {
  void* real;
  void* wrapper;
};
// The address of an imported function as the loader resolved it: the linker may hand out its
// own jump stub (jmp [import slot]) in place of the function. Only the host's own stub is
// followed: a system DLL's export may itself be such a jump, and is what the plug-in imports.
HMODULE moduleOf(const void* p) {
  MEMORY_BASIC_INFORMATION m = {};
  VirtualQuery(p, &m, sizeof m);
  // For an address inside a loaded DLL or EXE the allocation base is where the module was loaded,
  // and that is its HMODULE. If the query fails the structure is still zero and the answer is
  // null.
  return static_cast<HMODULE>(m.AllocationBase);
}
void* resolved(void* f) {
  const uint8_t* code = static_cast<const uint8_t*>(f);
  if (moduleOf(code) == moduleOf(reinterpret_cast<const void*>(&moduleOf)) && code[0] == 0xFF && code[1] == 0x25) {
    void* const* slot;
    // In 32-bit code the four bytes after FF 25 are the absolute address of the import slot: FF 25
    // 10 20 40 00 jumps through 0x00402010. They need not be aligned, hence memcpy.
    memcpy(&slot, code + 2, sizeof slot);
    code = static_cast<const uint8_t*>(*slot);
  }
  return const_cast<uint8_t*>(code);
}
// Pairs the Windows function, found through the leading ::, with the wrapper of the same name
// prefixed by h. The names carry their A or W because each form is a separate export. A new
// wrapper takes effect only when it is listed in hooks().
#define HOOK(name) {resolved(reinterpret_cast<void*>(&::name)), reinterpret_cast<void*>(&h##name)}
const std::vector<Hook>& hooks() {
  // Built once, on the first search, when the addresses are resolved; after that it is only read.
  static const std::vector<Hook> table = {
    HOOK(GlobalAlloc), HOOK(GlobalReAlloc), HOOK(GlobalSize), HOOK(GlobalFree), HOOK(LocalAlloc), HOOK(LocalReAlloc), HOOK(LocalFree),
    HOOK(HeapAlloc), HOOK(HeapReAlloc), HOOK(HeapFree), HOOK(VirtualAlloc), HOOK(VirtualFree),
    HOOK(FormatMessageA), HOOK(FormatMessageW),
    HOOK(CreateFileA), HOOK(CreateFileW), HOOK(CreateMutexA), HOOK(CreateMutexW), HOOK(OpenMutexA), HOOK(OpenMutexW),
    HOOK(CreateEventA), HOOK(CreateEventW), HOOK(OpenEventA), HOOK(OpenEventW), HOOK(CreateSemaphoreA),
    HOOK(CreateSemaphoreW), HOOK(CreateFileMappingA), HOOK(CreateFileMappingW), HOOK(OpenFileMappingA),
    HOOK(OpenFileMappingW), HOOK(MapViewOfFile), HOOK(UnmapViewOfFile), HOOK(OpenProcess), HOOK(CreateThread),
    HOOK(CreateToolhelp32Snapshot), HOOK(CreateProcessA), HOOK(CreateProcessW), HOOK(CreatePipe),
    HOOK(DuplicateHandle), HOOK(FindFirstChangeNotificationA), HOOK(FindFirstChangeNotificationW),
    HOOK(FindCloseChangeNotification), HOOK(CloseHandle), HOOK(FindFirstFileA), HOOK(FindFirstFileW),
    HOOK(FindFirstFileExA), HOOK(FindFirstFileExW), HOOK(FindClose),
    HOOK(RegOpenKeyA), HOOK(RegOpenKeyW), HOOK(RegOpenKeyExA), HOOK(RegOpenKeyExW), HOOK(RegCreateKeyA),
    HOOK(RegCreateKeyW), HOOK(RegCreateKeyExA), HOOK(RegCreateKeyExW), HOOK(RegConnectRegistryA),
    HOOK(RegConnectRegistryW), HOOK(RegOpenCurrentUser), HOOK(RegCloseKey),
    HOOK(CreateBitmap), HOOK(CreateBitmapIndirect), HOOK(CreateCompatibleBitmap), HOOK(CreateDIBitmap),
    HOOK(CreateDIBSection), HOOK(CreateSolidBrush), HOOK(CreateHatchBrush), HOOK(CreatePatternBrush),
    HOOK(CreateBrushIndirect), HOOK(CreatePen), HOOK(CreatePenIndirect), HOOK(ExtCreatePen), HOOK(CreateFontA),
    HOOK(CreateFontW), HOOK(CreateFontIndirectA), HOOK(CreateFontIndirectW), HOOK(CreatePalette),
    HOOK(CreateRectRgn), HOOK(CreateRectRgnIndirect), HOOK(CreateEllipticRgn), HOOK(CreateRoundRectRgn),
    HOOK(CreatePolygonRgn), HOOK(SetWindowRgn), HOOK(DeleteObject), HOOK(CreateCompatibleDC), HOOK(CreateDCA), HOOK(CreateDCW),
    HOOK(CreateICA), HOOK(CreateICW), HOOK(DeleteDC), HOOK(GetDC), HOOK(GetDCEx), HOOK(GetWindowDC), HOOK(ReleaseDC),
    HOOK(CreateIconIndirect), HOOK(CopyIcon), HOOK(ExtractIconA), HOOK(ExtractIconW), HOOK(ExtractAssociatedIconA),
    HOOK(ExtractAssociatedIconW), HOOK(ExtractIconExA), HOOK(ExtractIconExW), HOOK(SHGetFileInfoA),
    HOOK(SHGetFileInfoW), HOOK(LoadImageA), HOOK(LoadImageW), HOOK(CopyImage), HOOK(DestroyIcon), HOOK(DestroyCursor),
    HOOK(CoCreateInstance), HOOK(CoGetClassObject), HOOK(SHGetDesktopFolder), HOOK(CoInitialize), HOOK(CoInitializeEx),
    HOOK(OleInitialize), HOOK(CoUninitialize), HOOK(OleUninitialize), HOOK(CoTaskMemAlloc), HOOK(CoTaskMemRealloc),
    HOOK(CoTaskMemFree), HOOK(ILFree), HOOK(SHGetSpecialFolderLocation), HOOK(SHGetFolderLocation),
    HOOK(SHBrowseForFolderA), HOOK(SHBrowseForFolderW), HOOK(GetProcAddress),
  };
  return table;
}
#undef HOOK

// Searches by address, so it serves import slots and GetProcAddress alike. Null means the function
// is not routed. If two entries resolve to the same address, the first one listed wins.
void* wrapperFor(void* real) {
  for (const Hook& h : hooks())
    if (h.real == real) return h.wrapper;
  return nullptr;
}

// Functions looked up at run time are routed the same way as imported ones.
FARPROC WINAPI hGetProcAddress(HMODULE m, LPCSTR name) {
  FARPROC f = GetProcAddress(m, name);
  // The real lookup comes first and its result is matched by address, so a lookup by ordinal is
  // routed as well as one by name. A failed lookup stays null.
  if (void* w = f ? wrapperFor(reinterpret_cast<void*>(f)) : nullptr) return reinterpret_cast<FARPROC>(w);
  return f;
}
}  // namespace

// The words for a kind in reports and misuse messages. A new kind needs a case here and in closer,
// or its messages show a question mark.
const char* kindText(Kind k) {
  switch (k) {
    case Kind::Global: return "global memory";
    case Kind::Local: return "local memory";
    case Kind::Heap: return "heap memory";
    case Kind::Virtual: return "virtual memory";
    case Kind::Handle: return "kernel handle";
    case Kind::Find: return "find handle";
    case Kind::Notification: return "change notification";
    case Kind::View: return "file view";
    case Kind::Key: return "registry key";
    case Kind::Gdi: return "GDI object";
    case Kind::Dc: return "device context";
    case Kind::WindowDc: return "window device context";
    case Kind::Icon: return "icon";
    case Kind::Com: return "COM object";
    case Kind::TaskMemory: return "COM task memory";
  }
  return "?";
}
// Names the releasing call for the messages only. It has to agree with the wrapper that drops the
// kind, or a report would send the reader to the wrong function.
const char* closer(Kind k) {
  switch (k) {
    case Kind::Global: return "GlobalFree";
    case Kind::Local: return "LocalFree";
    case Kind::Heap: return "HeapFree";
    case Kind::Virtual: return "VirtualFree";
    case Kind::Handle: return "CloseHandle";
    case Kind::Find: return "FindClose";
    case Kind::Notification: return "FindCloseChangeNotification";
    case Kind::View: return "UnmapViewOfFile";
    case Kind::Key: return "RegCloseKey";
    case Kind::Gdi: return "DeleteObject";
    case Kind::Dc: return "DeleteDC";
    case Kind::WindowDc: return "ReleaseDC";
    case Kind::Icon: return "DestroyIcon";
    case Kind::Com: return "Release";
    case Kind::TaskMemory: return "CoTaskMemFree";
  }
  return "?";
}

// Replaces the hooked entries in a loaded module's import address table. The loader must have
// filled the table already, since the slots are compared by function address. Calls the module
// made before this are not counted. The headers are read in their 32-bit form.
void route(HMODULE module) {
  uint8_t* base = reinterpret_cast<uint8_t*>(module);
  const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const IMAGE_NT_HEADERS32* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  // A module without an import directory has nothing to route.
  if (!dir.VirtualAddress) return;
  for (const IMAGE_IMPORT_DESCRIPTOR* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
       d->Name; ++d) {
    // Each imported DLL has its own run of slots, ended by a zero, just as the list of descriptors
    // ends with an empty name.
    for (IMAGE_THUNK_DATA32* t = reinterpret_cast<IMAGE_THUNK_DATA32*>(base + d->FirstThunk); t->u1.Function; ++t) {
      void* w = wrapperFor(reinterpret_cast<void*>(static_cast<uintptr_t>(t->u1.Function)));
      // Functions without a wrapper keep their slot. The same goes for a slot that already holds a
      // wrapper, so routing a module twice changes nothing more.
      if (!w) continue;
      DWORD old = 0;
      // The page with the slot may be read-only once the module is loaded, and writing to it would
      // fault. The old protection is put back right after the write.
      VirtualProtect(&t->u1.Function, sizeof t->u1.Function, PAGE_READWRITE, &old);
      t->u1.Function = static_cast<DWORD>(reinterpret_cast<uintptr_t>(w));
      // The last argument may not be null or the call fails, so old is used again to receive a
      // value nobody needs.
      VirtualProtect(&t->u1.Function, sizeof t->u1.Function, old, &old);
    }
  }
}

// Set around the plug-in's registration and cleared when it ends. If it stayed on, everything
// taken later would be exempt and no leak of it would be reported.
void registering(bool on) {
  Guard g;
  state().registering = on;
}

// Moves a resource from the plug-in to the host: it no longer counts as leaked, and a later
// GlobalFree on such memory by the plug-in is noted as an error. The guard is checked first, while
// the entry with the size still exists.
void handOver(Kind k, const void* h) {
  if (k == Kind::Global) {
    Guard g;
    if (const Held* held = find(k, reinterpret_cast<uintptr_t>(h)))
      checkGuard(static_cast<HGLOBAL>(const_cast<void*>(h)), *held, "as it was handed to the host");
  }
  // What the plug-in does not hold is not its to hand over, so it gets no mark either.
  if (!drop(k, reinterpret_cast<uintptr_t>(h))) return;
  Guard g;
  state().handedOver.insert({static_cast<int>(k), reinterpret_cast<uintptr_t>(h)});
}

// References the plug-in still holds to a COM object: the count less the host's own.
static int pluginComRefs(uintptr_t p, const Held& h) {
  IUnknown* u = reinterpret_cast<IUnknown*>(p);
  if (h.comRefs == 0) return 0;
  // AddRef answers the new count, which is the only way to read it. With one plug-in reference and
  // the host's two it answers 4, and 4 - 1 - 2 = 1. After one Release too many it answers 2, which
  // gives -1.
  ULONG n = u->AddRef();
  u->Release();
  return static_cast<int>(n) - 1 - h.comRefs;
}

// Returns the number of leaks. Errors are added to the caller's count and lines to its text, so
// earlier findings there are kept. Nothing is erased, so it can be asked repeatedly before reset.
int report(std::string& text, int& errors) {
  Guard g;
  State& s = state();
  std::ostringstream t;
  int leaked = 0;
  for (auto& [key, h] : s.held) {
    Kind k = static_cast<Kind>(key.first);
    // Comes before the exempt test, so memory kept from registration is checked for overruns in
    // every report even though it never counts as leaked.
    if (k == Kind::Global && h.size && !guardIntact(reinterpret_cast<HGLOBAL>(key.second), h.size)) {
      ++errors;
      t << "a write past the end of " << h.size << " bytes of global memory " << hex(key.second) << " from " << h.from
        << "\n";
    }
    if (h.exempt) continue;
    // Release goes through the object's own function table and not through an import, so no
    // wrapper sees it. A COM entry therefore stays in the ledger, and its balance is read here:
    // above zero is a leak, below zero an error, zero says nothing.
    if (k == Kind::Com) {
      int refs = pluginComRefs(key.second, h);
      if (refs < 0) {
        ++errors;
        t << kindText(k) << " " << hex(key.second) << " from " << h.from << " released " << -refs
          << " time(s) more than referenced\n";
      } else if (refs > 0) {
        ++leaked;
        t << "leaked " << kindText(k) << " " << hex(key.second) << " from " << h.from << " with " << refs
          << " reference(s) never released\n";
      }
      continue;
    }
    ++leaked;
    t << "leaked " << kindText(k) << " " << hex(key.second) << " from " << h.from << ", never given to " << closer(k)
      << "\n";
  }
  // The whole imbalance counts as one leak: three initialisations never undone add 1 to the
  // result, and the text gives the 3.
  if (s.comInits > 0) {
    ++leaked;
    t << "leaked COM initialisation: CoInitialize " << s.comInits << " time(s) more than CoUninitialize\n";
  }
  for (const std::string& e : s.errors) {
    ++errors;
    t << e << "\n";
  }
  text += t.str();
  return leaked;
}

// Forgets what is held, so the next test starts from nothing. Exempt entries survive unless all is
// set. Apart from COM objects, leaked resources are only forgotten and not closed.
void reset(bool all) {
  Guard g;
  State& s = state();
  for (auto it = s.held.begin(); it != s.held.end();) {
    if (it->second.exempt && !all) {
      ++it;
      continue;
    }
    if (static_cast<Kind>(it->first.first) == Kind::Com && it->second.comRefs) {
      // The host's own references go; whatever the plug-in kept goes with them.
      IUnknown* u = reinterpret_cast<IUnknown*>(it->first.second);
      int refs = pluginComRefs(it->first.second, it->second);
      // Comes to the host's references plus the plug-in's balance, which is all the object has
      // left. With one leaked it is 2 + 1 = 3 releases; with one released too often it is 2 - 1 =
      // 1, as a second would touch a freed object.
      int release = it->second.comRefs + (refs > 0 ? refs : refs < 0 ? refs : 0);
      for (int i = 0; i < release; ++i) u->Release();
    }
    // erase answers the next entry, which keeps the loop going although the current one is gone.
    it = s.held.erase(it);
  }
  s.errors.clear();
  s.handedOver.clear();
  s.comInits = 0;
  // Otherwise the count from registration stays, so a CoUninitialize that matches it in a later
  // test is not taken for an error.
  if (all) s.exemptComInits = 0;
}

}  // namespace resources
}  // namespace refhost
