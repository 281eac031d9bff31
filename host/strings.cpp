// Text conversion between the host's string encodings, through the Win32 code-page functions.
#include "host/objects.h"

namespace refhost {

// Both conversions take a code page from codePageOf, where 0 means the encoding names no text,
// then call Win32 twice: once to measure, once to fill. UTF-16 bypasses those calls and its bytes
// are copied unchanged.
int codePageOf(uint32_t encoding, bool* wide) {
  *wide = false;
  switch (encoding) {
    case kEncodingNone:
    case kEncodingUTF8: return CP_UTF8;  // the host's own text is UTF-8
    case kEncodingUTF16: *wide = true; return 1200;
    case kEncodingLatin1: return 1252;
    case kEncodingASCII: return 20127;
  }
  if ((encoding & ~0xFFFFu) == kEncodingCodePage) return static_cast<int>(encoding & 0xFFFF);
  return 0;  // raw bytes and unknown values name no text
}

uint32_t systemEncoding() {
  switch (UINT cp = GetACP()) {
    case 1252: return kEncodingLatin1;
    case 20127: return kEncodingASCII;
    case CP_UTF8: return kEncodingUTF8;
    // codePageOf reverses this by masking off the low 16 bits, so code page 1250 comes back as
    // 1250.
    default: return kEncodingCodePage | cp;
  }
}

std::wstring toWide(const std::string& bytes, uint32_t encoding, bool* ok) {
  bool wide = false;
  int cp = codePageOf(encoding, &wide);
  *ok = cp != 0;
  // Win32 fails on a zero length, so empty text returns early, with *ok still true for a known
  // encoding.
  if (!cp || bytes.empty()) return std::wstring();
  // An odd last byte is dropped: 5 bytes give 2 units.
  if (wide) return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
  int n = MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring w(n, L'\0');
  MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()), &w[0], n);
  *ok = n > 0;
  return w;
}

std::string fromWide(const std::wstring& w, uint32_t encoding, bool* ok) {
  bool wide = false;
  int cp = codePageOf(encoding, &wide);
  *ok = cp != 0;
  if (!cp || w.empty()) return std::string();
  if (wide) return std::string(reinterpret_cast<const char*>(w.data()), w.size() * 2);
  // UTF-8 requires the last two arguments to be null, so characters the code page lacks are
  // replaced while *ok stays true.
  int n = WideCharToMultiByte(cp, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(n, '\0');
  WideCharToMultiByte(cp, 0, w.data(), static_cast<int>(w.size()), &s[0], n, nullptr, nullptr);
  *ok = n > 0;
  return s;
}

}  // namespace refhost
