// FileListZKR: a snapshot of one folder's entries, answered by index.
#pragma once
#include "frame/host.h"

extern ClassDefinition kFileListZKR;
