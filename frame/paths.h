// Folder items as paths for the ANSI Win32 functions, and the host version that decides how.
#pragma once
#include "frame/host.h"

namespace frame {
// Hosts from this version on hand out paths in their own encoding, which the plug-in converts.
constexpr double kConvertingHostVersion = 5.0;

// The host's version as it was first asked for; every version test of the deliverable uses it.
double keptHostVersion();
}  // namespace frame

// The item's full path in the system's ANSI code page (on older hosts, as the host gives it),
// or nil. The caller owns the result and releases it with REALUnlockString.
REALstring SystemPathFromFolderItem(REALfolderItem item);
