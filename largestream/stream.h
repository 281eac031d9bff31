// The large binary stream: its class records and the folder item methods that make streams.
#pragma once
#include "frame/host.h"

extern ClassDefinition kLargeBinaryStreamClass;
extern ClassDefinition kResStreamClass;

// Folder item methods.
REALobject OpenAsLargeBinaryStreamZKR(REALfolderItem f, uint32_t write);
REALobject CreateLargeBinaryStreamZKR(REALfolderItem f, REALstring macType, REALstring macCreator);
REALobject OpenAsResStreamZKR(REALfolderItem f, uint32_t write);
REALobject CreateResStreamZKR(REALfolderItem f, REALstring macType, REALstring macCreator);
