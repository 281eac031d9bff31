// Folder item paths in the system's code page, and the kept host version.
#include "frame/paths.h"

namespace {
bool   gVersionKept = false;
double gVersion = 0;
constexpr double kConvertingHost = 5.0;
}  // namespace

double keptHostVersion() {
  if (!gVersionKept) {
    gVersion = REALGetRBVersion();
    gVersionKept = true;
  }
  return gVersion;
}

REALstring SystemPathFromFolderItem(REALfolderItem item) {
  // Older hosts already hand out paths in the system's code page.
  if (keptHostVersion() < kConvertingHost) return REALpathFromFolderItem(item);
  if (!item) return nullptr;
  REALstring path = REALpathFromFolderItem(item);
  if (!path) return nullptr;
  // The "System" font's encoding is the system's ANSI code page.
  REALstring converted = REALConvertString(path, REALGetFontEncoding("System"));
  if (!converted) return path;  // better the host's own text than no path
  REALUnlockString(path);
  return converted;
}
