// The tray icon class's record, as the registration list names it.
#pragma once
#include "frame/records.h"

extern ClassDefinition kWindowsSystemTrayZKR;
