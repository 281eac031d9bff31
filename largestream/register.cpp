// deepwell's registration: its four classes, then the folder item extension.
#include "frame/register.h"
#include "largestream/members.h"
#include "largestream/stream.h"

namespace {
constexpr uint32_t kFlags = 4;

// Numbered by their place in the complete extension.
const MethodDefinition kFolderItemMethods[] = {
  /*  1    CalculateDirectorySizeZKR: registered here with the folder statistics */
  /*  2 */ { fn(FileLengthZKR), nullptr, "PhysicalFileDataLengthZKR as double", kFlags },
  /*  3 */ { fn(FileLengthZKR), nullptr, "LogicalFileDataLengthZKR as double", kFlags },
  /*  4 */ { fn(FileResLengthZKR), nullptr, "PhysicalFileResLengthZKR as double", kFlags },
  /*  5 */ { fn(FileResLengthZKR), nullptr, "LogicalFileResLengthZKR as double", kFlags },
  /*  6 */ { fn(FileLengthZKR), nullptr, "PhysicalFileTotalLengthZKR as double", kFlags },
  /*  7 */ { fn(FileLengthZKR), nullptr, "LogicalFileTotalLengthZKR as double", kFlags },
  /*  8 */ { fn(OpenAsLargeBinaryStreamZKR), nullptr, "OpenAsLargeBinaryStreamZKR(write as Boolean) as LargeBinaryStreamZKR", kFlags },
  /*  9 */ { fn(CreateLargeBinaryStreamZKR), nullptr, "CreateLargeBinaryStreamZKR(MacType as string, MacCreator as string) as LargeBinaryStreamZKR", kFlags },
  /* 10 */ { fn(IsCompressedFileZKR), nullptr, "IsCompressedFileZKR as boolean", kFlags },
  /* 11 */ { fn(IsEncryptedFileZKR), nullptr, "IsEncryptedFileZKR as boolean", kFlags },
  /* 12 */ { fn(CompressedFileLengthZKR), nullptr, "CompressedFileLengthZKR as double", kFlags },
  /* 13 */ { fn(OpenAsResStreamZKR), nullptr, "OpenAsResStreamZKR(write as Boolean) as ResStreamZKR", kFlags },
  /* 14 */ { fn(CreateResStreamZKR), nullptr, "CreateResStreamZKR(MacType as string, MacCreator as string) as ResStreamZKR", kFlags },
  /* 15 */ { fn(DeleteResourceForkZKR), nullptr, "DeleteResourceForkZKR", kFlags },
  /* 16 */ { fn(DeleteDataForkZKR), nullptr, "DeleteDataForkZKR", kFlags },
};

ClassDefinition kFolderItemExtension = {
  kRecordVersion, "folderitem", nullptr, 0, 0, nullptr, nullptr, nullptr, 0,
  kFolderItemMethods, countOf(kFolderItemMethods), nullptr, 0, {}, kFlags,
};
}  // namespace

void registerPlugin() {
  frame::registerClass(kLargeBinaryStreamClass);
  frame::registerClass(kResStreamClass);
  // Third: DirectorySizeZKR, with the folder statistics.
  // Fourth: FileListZKR, with the file list.
  frame::registerExtension(kFolderItemExtension);
}
