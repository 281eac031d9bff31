// Folder item paths for the ANSI Win32 functions and the kept host version.
#include "frame/paths.h"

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
}  // namespace frame

REALstring SystemPathFromFolderItem(REALfolderItem item) {
  // Older hosts already speak the system's code page; their path goes out as it comes.
  if (frame::keptHostVersion() < frame::kConvertingHostVersion) return REALpathFromFolderItem(item);
  if (!item) return nullptr;
  REALstring path = REALpathFromFolderItem(item);
  if (!path) return nullptr;
  // The "System" font's encoding is the system's ANSI code page.
  REALstring converted = REALConvertString(path, REALGetFontEncoding("System"));
  if (!converted) return path;  // better the host's own text than no path at all
  REALUnlockString(path);
  return converted;
}
