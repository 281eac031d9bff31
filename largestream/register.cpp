// deepwell's registration: its four classes, then the folder item extension.
#include "frame/register.h"
#include "largestream/dirsize.h"
#include "largestream/filelist.h"
#include "largestream/flags.h"
#include "largestream/members.h"
#include "largestream/stream.h"

namespace {
// Numbered by their place in the complete extension.
const MethodDefinition kFolderItemMethods[] = {
  /*  1 */ { fn(CalculateDirectorySizeZKR), nullptr, "CalculateDirectorySizeZKR(recursive as boolean, ticks as integer) as DirectorySizeZKR", kMethodFlags },
  /*  2 */ { fn(FileLengthZKR), nullptr, "PhysicalFileDataLengthZKR as double", kMethodFlags },
  /*  3 */ { fn(FileLengthZKR), nullptr, "LogicalFileDataLengthZKR as double", kMethodFlags },
  /*  4 */ { fn(FileResLengthZKR), nullptr, "PhysicalFileResLengthZKR as double", kMethodFlags },
  /*  5 */ { fn(FileResLengthZKR), nullptr, "LogicalFileResLengthZKR as double", kMethodFlags },
  /*  6 */ { fn(FileLengthZKR), nullptr, "PhysicalFileTotalLengthZKR as double", kMethodFlags },
  /*  7 */ { fn(FileLengthZKR), nullptr, "LogicalFileTotalLengthZKR as double", kMethodFlags },
  /*  8 */ { fn(OpenAsLargeBinaryStreamZKR), nullptr, "OpenAsLargeBinaryStreamZKR(write as Boolean) as LargeBinaryStreamZKR", kMethodFlags },
  /*  9 */ { fn(CreateLargeBinaryStreamZKR), nullptr, "CreateLargeBinaryStreamZKR(MacType as string, MacCreator as string) as LargeBinaryStreamZKR", kMethodFlags },
  /* 10 */ { fn(IsCompressedFileZKR), nullptr, "IsCompressedFileZKR as boolean", kMethodFlags },
  /* 11 */ { fn(IsEncryptedFileZKR), nullptr, "IsEncryptedFileZKR as boolean", kMethodFlags },
  /* 12 */ { fn(CompressedFileLengthZKR), nullptr, "CompressedFileLengthZKR as double", kMethodFlags },
  /* 13 */ { fn(OpenAsResStreamZKR), nullptr, "OpenAsResStreamZKR(write as Boolean) as ResStreamZKR", kMethodFlags },
  /* 14 */ { fn(CreateResStreamZKR), nullptr, "CreateResStreamZKR(MacType as string, MacCreator as string) as ResStreamZKR", kMethodFlags },
  /* 15 */ { fn(DeleteResourceForkZKR), nullptr, "DeleteResourceForkZKR", kMethodFlags },
  /* 16 */ { fn(DeleteDataForkZKR), nullptr, "DeleteDataForkZKR", kMethodFlags },
};

// Adds methods only: the record has no instance data, constructor, destructor or properties. The
// compiler cannot check a row's signature text against its handler, so a change to one needs the
// same change in the other. Physical and logical rows share a handler and so give equal results:
// rows 2, 3, 6 and 7 all reach FileLengthZKR.
ClassDefinition kFolderItemExtension = {
  kRecordVersion, "folderitem", nullptr, 0, 0, nullptr, nullptr, nullptr, 0,
  kFolderItemMethods, countOf(kFolderItemMethods), nullptr, 0, {}, kClassFlags,
};
}  // namespace

void registerPlugin() {
  // streamOn creates instances by this class's name as text, so renaming it means changing the
  // record, that call and the signatures in rows 8 and 9 together.
  frame::registerClass(kLargeBinaryStreamClass);
  // Names LargeBinaryStreamZKR as its parent, so it follows that class.
  frame::registerClass(kResStreamClass);
  frame::registerClass(kDirectorySizeZKR);
  // No folder item method returns this class, unlike the three before it.
  frame::registerClass(kFileListZKR);
  // Comes last because its signatures use DirectorySizeZKR, LargeBinaryStreamZKR and ResStreamZKR
  // as return types, which are registered by now.
  frame::registerExtension(kFolderItemExtension);
}
