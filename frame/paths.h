// Folder items as paths for the ANSI Win32 functions, and the host version kept for version tests.
#pragma once
#include "frame/host.h"

// The host's version as first asked, kept for the life of the library.
double keptHostVersion();

// The item's full path in the system's ANSI code page (on hosts of 5.0 and later), or nil.
// The caller releases the result.
REALstring SystemPathFromFolderItem(REALfolderItem item);
