// Move-only owners that release a host reference, a lock or a Win32 handle when they go.
#pragma once
#include <windows.h>
#include <utility>
#include "frame/host.h"

// Holds one reference to a host object.
class HostRef {
 public:
  HostRef() noexcept = default;
  explicit HostRef(REALobject o) noexcept : o_(o) {}
  HostRef(HostRef&& other) noexcept : o_(other.release()) {}
  HostRef& operator=(HostRef&& other) noexcept { reset(other.release()); return *this; }
  HostRef(const HostRef&) = delete;
  HostRef& operator=(const HostRef&) = delete;
  ~HostRef() { reset(); }
  void reset(REALobject o = nullptr) noexcept {
    if (o_) REALUnlockObject(o_);
    o_ = o;
  }
  REALobject get() const noexcept { return o_; }
  REALobject release() noexcept { REALobject o = o_; o_ = nullptr; return o; }
  explicit operator bool() const noexcept { return o_ != nullptr; }

 private:
  REALobject o_ = nullptr;
};

// Holds one reference to a host string.
class HostString {
 public:
  HostString() noexcept = default;
  explicit HostString(REALstring s) noexcept : s_(s) {}
  HostString(HostString&& other) noexcept : s_(other.release()) {}
  HostString& operator=(HostString&& other) noexcept { reset(other.release()); return *this; }
  HostString(const HostString&) = delete;
  HostString& operator=(const HostString&) = delete;
  ~HostString() { reset(); }
  void reset(REALstring s = nullptr) noexcept {
    if (s_) REALUnlockString(s_);
    s_ = s;
  }
  REALstring get() const noexcept { return s_; }
  REALstring release() noexcept { REALstring s = s_; s_ = nullptr; return s; }
  explicit operator bool() const noexcept { return s_ != nullptr; }
  const char* text() const noexcept { return stringText(s_); }
  uint32_t length() const noexcept { return stringLength(s_); }

 private:
  REALstring s_ = nullptr;
};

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

// Memory from GlobalAlloc, freed with GlobalFree.
class Global {
 public:
  Global() noexcept = default;
  Global(UINT flags, SIZE_T bytes) noexcept : h_(GlobalAlloc(flags, bytes)) {}
  explicit Global(HGLOBAL h) noexcept : h_(h) {}
  Global(Global&& other) noexcept : h_(other.release()) {}
  Global& operator=(Global&& other) noexcept { reset(other.release()); return *this; }
  Global(const Global&) = delete;
  Global& operator=(const Global&) = delete;
  ~Global() { reset(); }
  void reset(HGLOBAL h = nullptr) noexcept {
    if (h_) GlobalFree(h_);
    h_ = h;
  }
  HGLOBAL get() const noexcept { return h_; }
  HGLOBAL release() noexcept { HGLOBAL h = h_; h_ = nullptr; return h; }
  explicit operator bool() const noexcept { return h_ != nullptr; }
  // The address of fixed memory (GMEM_FIXED hands out the address as the handle).
  template <typename T = void> T* fixed() const noexcept { return static_cast<T*>(static_cast<void*>(h_)); }

 private:
  HGLOBAL h_ = nullptr;
};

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

// A Win32 handle closed with CloseHandle; empty is INVALID_HANDLE_VALUE.
class FileHandle {
 public:
  FileHandle() noexcept = default;
  explicit FileHandle(HANDLE h) noexcept : h_(h) {}
  FileHandle(FileHandle&& other) noexcept : h_(other.release()) {}
  FileHandle& operator=(FileHandle&& other) noexcept { reset(other.release()); return *this; }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { reset(); }
  void reset(HANDLE h = INVALID_HANDLE_VALUE) noexcept {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    h_ = h;
  }
  HANDLE get() const noexcept { return h_; }
  HANDLE release() noexcept { HANDLE h = h_; h_ = INVALID_HANDLE_VALUE; return h; }
  explicit operator bool() const noexcept { return h_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
};

// A GDI object deleted with DeleteObject.
class GdiObject {
 public:
  GdiObject() noexcept = default;
  explicit GdiObject(HGDIOBJ h) noexcept : h_(h) {}
  GdiObject(GdiObject&& other) noexcept : h_(other.release()) {}
  GdiObject& operator=(GdiObject&& other) noexcept { reset(other.release()); return *this; }
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;
  ~GdiObject() { reset(); }
  void reset(HGDIOBJ h = nullptr) noexcept {
    if (h_) DeleteObject(h_);
    h_ = h;
  }
  HGDIOBJ get() const noexcept { return h_; }
  HGDIOBJ release() noexcept { HGDIOBJ h = h_; h_ = nullptr; return h; }
  explicit operator bool() const noexcept { return h_ != nullptr; }

 private:
  HGDIOBJ h_ = nullptr;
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
