// Folder item paths for the ANSI Win32 functions and the kept host version.
#include "frame/paths.h"
#include <cstring>

namespace {
bool   gVersionKept = false;
double gVersion = 0;
}  // namespace

namespace frame {
double keptHostVersion() {
  if (!gVersionKept) {
    gVersion = REALGetRBVersion();
    gVersionKept = true;
  }
  return gVersion;
}

Global terminatedText(REALstring s) {
  if (!s) return Global();
  uint32_t n = stringLength(s);
  Global copy(GMEM_FIXED, static_cast<SIZE_T>(n) + 1);
  if (!copy) return copy;
  if (n) memcpy(copy.fixed(), stringText(s), n);
  copy.fixed<char>()[n] = '\0';
  return copy;
}
}  // namespace frame

namespace {
// A path whose text holds a NUL names another file for the system: it is no path.
REALstring refuseInnerNul(REALstring path) {
  if (path && memchr(stringText(path), 0, stringLength(path))) {
    REALUnlockString(path);
    return nullptr;
  }
  return path;
}
}  // namespace

REALstring SystemPathFromFolderItem(REALfolderItem item) {
  // Older hosts already speak the system's code page; their path goes out as it comes.
  if (frame::keptHostVersion() < frame::kConvertingHostVersion) return refuseInnerNul(REALpathFromFolderItem(item));
  if (!item) return nullptr;
  REALstring path = refuseInnerNul(REALpathFromFolderItem(item));
  if (!path) return nullptr;
  // The "System" font's encoding is the system's ANSI code page.
  REALstring converted = REALConvertString(path, REALGetFontEncoding("System"));
  if (!converted) return path;  // better the host's own text than no path at all
  REALUnlockString(path);
  return refuseInnerNul(converted);
}
