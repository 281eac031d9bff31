// A folder item's path in the two forms deepwell hands to the Win32 file functions.
#pragma once
#include "frame/owners.h"

// A NUL-terminated UTF-16 copy of the path in fixed global memory, or empty.
Global WidePathFromSystemPath(REALstring path);

struct FilePath {
  HostString system;       // the system path as the host gave it
  Global     ansiText;     // the same with a NUL after it, for the "A" functions
  Global     wide;         // the full name, for the "W" functions; empty when the host cannot convert
  bool       ansiNamesIt;  // the "A" functions reach the same file through the system path

  const char*    ansi() const { return ansiText.fixed<const char>(); }
  const wchar_t* wideText() const { return wide.fixed<wchar_t>(); }
};

// False, holding nothing, when the item has no system path.
bool folderItemPath(REALfolderItem item, FilePath& out);

// For the folder listings: as folderItemPath on hosts of 5.0 and later; older hosts convert no
// strings, so there the system path is all there is and it is taken as it comes.
bool folderPathForListing(REALfolderItem item, FilePath& out);

// True when the last part of the path holds a wildcard: such a name cannot exist, and a
// search for it would find other files.
bool hasWildcard(const char* path);
bool hasWildcard(const wchar_t* path);
