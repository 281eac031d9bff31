// The Picture extension's and the global methods' handlers, as register.cpp lists them.
#pragma once
#include "frame/host.h"

// 32-bit copies
REALpicture CloneZKR(REALpicture p);
REALpicture BitmapZKR(REALpicture p);
