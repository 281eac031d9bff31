// The folder item extension's handlers, as register.cpp lists them.
#pragma once
#include "frame/host.h"

// File lengths and attributes
double   FileLengthZKR(REALfolderItem f);
double   FileResLengthZKR(REALfolderItem f);
uint32_t IsCompressedFileZKR(REALfolderItem f);
uint32_t IsEncryptedFileZKR(REALfolderItem f);
double   CompressedFileLengthZKR(REALfolderItem f);
void     DeleteResourceForkZKR(REALfolderItem f);
void     DeleteDataForkZKR(REALfolderItem f);
