// DirectorySizeZKR: folder statistics, and the folder item method that makes them.
#pragma once
#include "frame/host.h"

extern ClassDefinition kDirectorySizeZKR;

// Registered in the "folderitem" extension.
REALobject CalculateDirectorySizeZKR(REALfolderItem f, uint32_t recursive, int32_t ticks);
