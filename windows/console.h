// The console classes' records, as the registration list names them.
#pragma once
#include "frame/records.h"

extern ClassDefinition kConsoleStateZKR;
extern ClassDefinition kWindowsConsoleZKR;
