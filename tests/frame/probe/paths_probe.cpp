// A plug-in that hands the folder item path conversion and the kept host version to the host
// as global methods, compiled the way the deliverables compile them.
#include "frame/paths.h"
#include "frame/register.h"

namespace {
REALstring SystemPathZKR(REALfolderItem f) { return SystemPathFromFolderItem(f); }
double KeptVersionZKR() { return frame::keptHostVersion(); }

const MethodDefinition kGlobals[] = {
  { fn(SystemPathZKR), nullptr, "SystemPathZKR(f as folderitem) as string", 4 },
  { fn(KeptVersionZKR), nullptr, "KeptVersionZKR as double", 4 },
};
}  // namespace

void registerPlugin() { frame::registerGlobals(kGlobals); }
