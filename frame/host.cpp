// The resolver slot that every host entry is looked up through, and string building.
#include "frame/host.h"

namespace {
Resolver gResolver = nullptr;
}

namespace frame {
void setResolver(Resolver r) { gResolver = r; }
void* resolve(const char* name) { return gResolver ? gResolver(name) : nullptr; }
}  // namespace frame

REALstring buildString(const void* bytes, int count, uint32_t encoding) {
  if (!bytes || count <= 0) return nullptr;
  REALstring s = REALBuildString(bytes, count);
  if (s) REALSetStringEncoding(s, encoding);
  return s;
}
