// Move-only owners that release a host reference, a lock or a Win32 handle when they go.
#pragma once
#include <windows.h>
#include <unknwn.h>
#include <utility>
#include "frame/host.h"

// One owner for every resource: Traits names the handle type, its empty value and how it is
// let go. reset() closes what is held; release() hands it on without closing.
template <typename Traits> class Owner {
 public:
  using Handle = typename Traits::Handle;
  Owner() noexcept = default;
  explicit Owner(Handle h) noexcept : h_(h) {}
  Owner(Owner&& other) noexcept : h_(other.release()) {}
  Owner& operator=(Owner&& other) noexcept { reset(other.release()); return *this; }
  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;
  ~Owner() { reset(); }
  void reset(Handle h = Traits::empty()) noexcept {
    Handle old = h_;
    h_ = h;
    if (!(old == Traits::empty())) Traits::close(old);
  }
  Handle get() const noexcept { return h_; }
  Handle release() noexcept { Handle h = h_; h_ = Traits::empty(); return h; }
  explicit operator bool() const noexcept { return !(h_ == Traits::empty()); }

 protected:
  Handle h_ = Traits::empty();
};

struct HostRefTraits {
  using Handle = REALobject;
  static Handle empty() noexcept { return nullptr; }
  static void close(Handle o) noexcept { REALUnlockObject(o); }
};
struct HostStringTraits {
  using Handle = REALstring;
  static Handle empty() noexcept { return nullptr; }
  static void close(Handle s) noexcept { REALUnlockString(s); }
};
struct GlobalTraits {
  using Handle = HGLOBAL;
  static Handle empty() noexcept { return nullptr; }
  static void close(Handle h) noexcept { GlobalFree(h); }
};
struct FileHandleTraits {
  using Handle = HANDLE;
  static Handle empty() noexcept { return INVALID_HANDLE_VALUE; }
  static void close(Handle h) noexcept { CloseHandle(h); }
};
// Handles whose empty value is null (mutexes, events, processes, threads).
struct KernelHandleTraits {
  using Handle = HANDLE;
  static Handle empty() noexcept { return nullptr; }
  static void close(Handle h) noexcept { CloseHandle(h); }
};
struct FindHandleTraits {
  using Handle = HANDLE;
  static Handle empty() noexcept { return INVALID_HANDLE_VALUE; }
  static void close(Handle h) noexcept { FindClose(h); }
};
struct GdiObjectTraits {
  using Handle = HGDIOBJ;
  static Handle empty() noexcept { return nullptr; }
  static void close(Handle h) noexcept { DeleteObject(h); }
};
struct MemoryDcTraits {
  using Handle = HDC;
  static Handle empty() noexcept { return nullptr; }
  static void close(Handle h) noexcept { DeleteDC(h); }
};
struct IconTraits {
  using Handle = HICON;
  static Handle empty() noexcept { return nullptr; }
  static void close(Handle h) noexcept { DestroyIcon(h); }
};
struct RegKeyTraits {
  using Handle = HKEY;
  static Handle empty() noexcept { return nullptr; }
  // The predefined roots (HKEY_CLASSES_ROOT and its neighbours) belong to the system.
  static void close(Handle k) noexcept {
    uintptr_t v = reinterpret_cast<uintptr_t>(k);
    if (v >= 0x80000000u && v <= 0x80000006u) return;
    RegCloseKey(k);
  }
};
struct LibraryTraits {
  using Handle = HMODULE;
  static Handle empty() noexcept { return nullptr; }
  static void close(Handle m) noexcept { FreeLibrary(m); }
};
template <typename I> struct ComTraits {
  using Handle = I*;
  static Handle empty() noexcept { return nullptr; }
  static void close(Handle p) noexcept { p->Release(); }
};
// A window's device context, which goes back to the window it came from.
struct WindowDcHandle {
  HWND window;
  HDC  dc;
  bool operator==(const WindowDcHandle& o) const noexcept { return dc == o.dc; }
};
struct WindowDcTraits {
  using Handle = WindowDcHandle;
  static Handle empty() noexcept { return WindowDcHandle{nullptr, nullptr}; }
  static void close(Handle h) noexcept { ReleaseDC(h.window, h.dc); }
};

// Holds one reference to a host object.
using HostRef = Owner<HostRefTraits>;

// Holds one reference to a host string.
class HostString : public Owner<HostStringTraits> {
 public:
  using Owner::Owner;
  const char* text() const noexcept { return stringText(h_); }
  uint32_t length() const noexcept { return stringLength(h_); }
};

// Memory from GlobalAlloc, freed with GlobalFree.
class Global : public Owner<GlobalTraits> {
 public:
  using Owner::Owner;
  Global(UINT flags, SIZE_T bytes) noexcept : Owner(GlobalAlloc(flags, bytes)) {}
  // The address of fixed memory (GMEM_FIXED hands out the address as the handle).
  template <typename T = void> T* fixed() const noexcept { return static_cast<T*>(static_cast<void*>(h_)); }
};

using FileHandle   = Owner<FileHandleTraits>;    // CloseHandle; empty is INVALID_HANDLE_VALUE
using KernelHandle = Owner<KernelHandleTraits>;  // CloseHandle; empty is null
using FindHandle   = Owner<FindHandleTraits>;    // FindClose
using GdiObject    = Owner<GdiObjectTraits>;     // DeleteObject
using MemoryDc     = Owner<MemoryDcTraits>;      // DeleteDC, for CreateCompatibleDC
using IconHandle   = Owner<IconTraits>;          // DestroyIcon
using RegKey       = Owner<RegKeyTraits>;        // RegCloseKey, never on a predefined root
using WindowDc     = Owner<WindowDcTraits>;      // ReleaseDC with its window
using Library      = Owner<LibraryTraits>;       // FreeLibrary, for LoadLibraryA
template <typename I> using ComRef = Owner<ComTraits<I>>;  // IUnknown::Release

// Releases a reference kept in instance data and clears the field; safe to call twice.
inline void unlockAndClear(REALobject& field) noexcept {
  REALobject o = field;
  field = nullptr;
  if (o) REALUnlockObject(o);
}
inline void unlockAndClear(REALstring& field) noexcept {
  REALstring s = field;
  field = nullptr;
  if (s) REALUnlockString(s);
}

// Stores o in a field that holds a reference: the new one is taken before the old one goes,
// so storing the value already held is safe.
inline void storeLocked(REALobject& field, REALobject o) noexcept {
  if (o) REALLockObject(o);
  REALobject old = field;
  field = o;
  if (old) REALUnlockObject(old);
}

// A GlobalLock that is undone when the owner goes.
class GlobalLocked {
 public:
  GlobalLocked() noexcept = default;
  explicit GlobalLocked(HGLOBAL h) noexcept : h_(h), p_(h ? GlobalLock(h) : nullptr) {}
  GlobalLocked(GlobalLocked&& other) noexcept : h_(other.h_), p_(other.p_) { other.h_ = nullptr; other.p_ = nullptr; }
  GlobalLocked& operator=(GlobalLocked&& other) noexcept {
    unlock();
    std::swap(h_, other.h_);
    std::swap(p_, other.p_);
    return *this;
  }
  GlobalLocked(const GlobalLocked&) = delete;
  GlobalLocked& operator=(const GlobalLocked&) = delete;
  ~GlobalLocked() { unlock(); }
  void unlock() noexcept {
    if (p_) GlobalUnlock(h_);
    p_ = nullptr;
    h_ = nullptr;
  }
  template <typename T = void> T* get() const noexcept { return static_cast<T*>(p_); }
  explicit operator bool() const noexcept { return p_ != nullptr; }

 private:
  HGLOBAL h_ = nullptr;
  void*   p_ = nullptr;
};

// Runs a one-off clean-up at the end of the scope.
template <typename F> class ScopeExit {
 public:
  explicit ScopeExit(F f) noexcept : f_(std::move(f)) {}
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  ~ScopeExit() { if (armed_) f_(); }
  void dismiss() noexcept { armed_ = false; }

 private:
  F    f_;
  bool armed_ = true;
};
template <typename F> ScopeExit<F> scopeExit(F f) noexcept { return ScopeExit<F>(std::move(f)); }
