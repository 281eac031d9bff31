// Host string text as the NUL-terminated ANSI text the Win32 calls take.
#pragma once
#include <cstring>
#include "frame/owners.h"

// The host does not promise a terminating zero after a string's bytes, so each text handed to
// Windows is a copy: on the stack when short, in global memory otherwise.
class CText {
 public:
  explicit CText(REALstring s) noexcept {
    if (!s) return;
    uint32_t n = stringLength(s);
    char* to = small_;
    if (n >= sizeof small_) {
      big_ = Global(GMEM_FIXED, static_cast<SIZE_T>(n) + 1);
      if (!big_) { failed_ = true; return; }
      to = big_.fixed<char>();
    }
    std::memcpy(to, stringText(s), n);
    to[n] = '\0';
    p_ = to;
  }
  CText(const CText&) = delete;
  CText& operator=(const CText&) = delete;
  // Null for a nil string or when no copy could be made.
  const char* get() const noexcept { return p_; }
  // The copy could not be made (a nil string is not a failure).
  bool failed() const noexcept { return failed_; }

 private:
  char        small_[280];
  Global      big_;
  const char* p_ = nullptr;
  bool        failed_ = false;
};
