// Folder items as paths for the ANSI Win32 functions, and the host version that decides how.
#pragma once
#include "frame/owners.h"

namespace frame {
// Hosts from this version on hand out paths in their own encoding, which the plug-in converts.
constexpr double kConvertingHostVersion = 5.0;

// The host's version as it was first asked for; every version test of the deliverable uses it.
double keptHostVersion();
}  // namespace frame

// The item's full path in the system's ANSI code page (on older hosts, as the host gives it),
// or nil. A path with a NUL before the end of its text is nil too: the system would read a
// shorter path, naming another file. The caller owns the result and releases it with
// REALUnlockString.
REALstring SystemPathFromFolderItem(REALfolderItem item);

namespace frame {
// A host string's text with a NUL after it, in fixed global memory, as the Win32 functions
// take it (host strings promise no NUL of their own); empty for nil or when there is no room.
Global terminatedText(REALstring s);
}  // namespace frame
