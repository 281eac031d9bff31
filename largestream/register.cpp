// deepwell's registration: its classes, then the folderitem extension.
#include "frame/register.h"
#include "largestream/dirsize.h"
#include "largestream/filelist.h"

namespace {
// Numbered by their place in the complete extension; members still to come are absent.
const MethodDefinition kFolderItemMethods[] = {
  /* 1 */ { fn(CalculateDirectorySizeZKR), nullptr, "CalculateDirectorySizeZKR(recursive as boolean, ticks as integer) as DirectorySizeZKR", 4 },
};

ClassDefinition kFolderItemExtension = {
  kRecordVersion, "folderitem", nullptr, 0, 0, nullptr, nullptr, nullptr, 0,
  kFolderItemMethods, countOf(kFolderItemMethods), nullptr, 0, {}, 4,
};
}  // namespace

void registerPlugin() {
  // Classes, in this order: LargeBinaryStreamZKR, ResStreamZKR, DirectorySizeZKR, FileListZKR.
  frame::registerClass(kDirectorySizeZKR);
  frame::registerClass(kFileListZKR);
  frame::registerExtension(kFolderItemExtension);
  // No global methods.
}
