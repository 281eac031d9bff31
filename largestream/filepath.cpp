// Folder item paths for the file functions: the system path, and the full name in UTF-16.
#include "largestream/filepath.h"
#include <cstring>
#include "frame/paths.h"

Global WidePathFromSystemPath(REALstring path) {
  HostString u(REALConvertString(path, kEncodingUTF16));
  if (!u) return Global();
  // Four zero bytes after the text end it with a NUL character whatever its length.
  Global wide(GMEM_FIXED | GMEM_ZEROINIT, u.length() + 4);
  if (wide && u.length()) memcpy(wide.fixed(), u.text(), u.length());
  return wide;
}

namespace {
// Whether the system turns the ANSI text into exactly this name: a name outside the code page
// comes out of the conversion with look-alike or replacement characters, naming another file.
bool sameName(const char* ansi, const wchar_t* wide) {
  int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansi, -1, nullptr, 0);
  if (n <= 0) return false;
  Global buffer(GMEM_FIXED, static_cast<SIZE_T>(n) * sizeof(wchar_t));
  if (!buffer) return false;
  wchar_t* w = buffer.fixed<wchar_t>();
  if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansi, -1, w, n) != n) return false;
  for (int i = 0; i < n; ++i)
    if (w[i] != wide[i]) return false;
  return true;
}

template <typename C> bool wildcardInLastPart(const C* path) {
  bool found = false;
  for (; *path; ++path) {
    if (*path == '\\' || *path == '/') found = false;
    else if (*path == '*' || *path == '?') found = true;
  }
  return found;
}
}  // namespace

bool folderItemPath(REALfolderItem item, FilePath& out) {
  out.system.reset(SystemPathFromFolderItem(item));
  out.ansiText = frame::terminatedText(out.system.get());
  out.wide.reset();
  out.ansiNamesIt = false;
  if (!out.ansiText) {
    out.system.reset();
    return false;
  }
  // The system path may have lost characters on its way into the code page; the full name
  // comes from the host's own path.
  HostString own(REALpathFromFolderItem(item));
  if (own) out.wide = WidePathFromSystemPath(own.get());
  out.ansiNamesIt = !out.wide || sameName(out.ansi(), out.wideText());
  return true;
}

bool folderPathForListing(REALfolderItem item, FilePath& out) {
  if (frame::keptHostVersion() >= 5.0) return folderItemPath(item, out);
  out.system.reset(SystemPathFromFolderItem(item));
  out.ansiText = frame::terminatedText(out.system.get());
  out.wide.reset();
  out.ansiNamesIt = true;
  if (!out.ansiText) out.system.reset();
  return static_cast<bool>(out.ansiText);
}

bool hasWildcard(const char* path) { return wildcardInLastPart(path); }
bool hasWildcard(const wchar_t* path) { return wildcardInLastPart(path); }
