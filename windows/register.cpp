// casemont's registration: its classes, the folder item, Window and Graphics extensions, then
// the global methods, in the order the host has always been given them.
#include "frame/register.h"
#include "windows/console.h"
#include "windows/dde.h"
#include "windows/flags.h"
#include "windows/members.h"
#include "windows/tray.h"

namespace {
// Each function is entered with the folder item as its first argument, which the declaration
// string leaves out: "ShortPathZKR as string" stands for a function taking one REALfolderItem.
const MethodDefinition kFolderItemMethods[] = {
  /* 1 */ { fn(ShortPathZKR), nullptr, "ShortPathZKR as string", kMethodFlags },
  /* 2 */ { fn(LongPathZKR),  nullptr, "LongPathZKR as string",  kMethodFlags },
};
// The instance size is 0 and the constructor and finalizer slots are null, because an extension
// adds methods to a class the host already has and keeps no data of its own. The row count comes
// from countOf, so a new method needs only a new row.
ClassDefinition kFolderItemExtension = {
  kRecordVersion, "folderitem", nullptr, 0, 0, nullptr, nullptr, nullptr, 0,
  kFolderItemMethods, countOf(kFolderItemMethods), nullptr, 0, {}, kClassFlags,
};

// The function and the string describe the same parameters separately. Change both together, since
// the compiler cannot compare them.
const MethodDefinition kWindowMethods[] = {
  /* 1 */ { fn(SetWindowMaskZKR), nullptr, "SetWindowMaskZKR(p as picture, redraw as Boolean, transparentColor as color) as Boolean", kMethodFlags },
};
ClassDefinition kWindowExtension = {
  kRecordVersion, "Window", nullptr, 0, 0, nullptr, nullptr, nullptr, 0,
  kWindowMethods, countOf(kWindowMethods), nullptr, 0, {}, kClassFlags,
};

// The result is the device context as a 32-bit integer, or 0 for a nil Graphics object.
const MethodDefinition kGraphicsMethods[] = {
  /* 1 */ { fn(HandleZKR), nullptr, "HandleZKR as integer", kMethodFlags },
};
ClassDefinition kGraphicsExtension = {
  kRecordVersion, "Graphics", nullptr, 0, 0, nullptr, nullptr, nullptr, 0,
  kGraphicsMethods, countOf(kGraphicsMethods), nullptr, 0, {}, kClassFlags,
};

// Global methods belong to no object, so these functions take just the declared arguments:
// ExitWindowsZKR receives only mode, the IsWindows functions nothing. Boolean results travel as a
// uint32_t of 0 or 1. The row numbers continue those in registerPlugin, where 17 single records
// come first, so these five are 18 to 22.
const MethodDefinition kGlobalMethods[] = {
  /* 18 */ { fn(ExitWindowsZKR),          nullptr, "ExitWindowsZKR(mode as integer) as boolean",           kMethodFlags },
  /* 19 */ { fn(WindowsSystemMetricsZKR), nullptr, "WindowsSystemMetricsZKR(what as integer) as integer", kMethodFlags },
  /* 20 */ { fn(IsWindows95ZKR),          nullptr, "IsWindows95ZKR as boolean",                            kMethodFlags },
  /* 21 */ { fn(IsWindowsNTZKR),          nullptr, "IsWindowsNTZKR as boolean",                            kMethodFlags },
  /* 22 */ { fn(IsWindowsAdminUserZKR),   nullptr, "IsWindowsAdminUserZKR as boolean",                     kMethodFlags },
};
}  // namespace

// One row per record, in registration order; the classes not built yet keep their places.
void registerPlugin() {
  /*  1 */ frame::registerClass(kWindowsMutexZKR);
  /*  2 */ frame::registerClass(kWindowsTaskbarStateZKR);
  /*  3 */ frame::registerClass(kConsoleStateZKR);
  /*  4 */ frame::registerClass(kWindowsConsoleZKR);
  /*  5 */ frame::registerClass(kWindowsShortCutZKR);
  /*  6 */ frame::registerClass(kWindowsInternetShortcutZKR);
  /*  7 */ frame::registerClass(kDDEContextInfoZKR);
  /*  8 */ frame::registerClass(kDDEBinaryDataZKR);
  /*  9 */ frame::registerClass(kWindowsVolumeInformationZKR);
  /* 10 */ frame::registerClass(kDDEStringZKR);
  /* 11 */ frame::registerClass(kDDEStringPairZKR);
  /* 12 */ frame::registerClass(kDDEStringPairListZKR);
  /* 13 */ frame::registerClass(kDDEZKR);
  /* 14 */ frame::registerClass(kWindowsSystemTrayZKR);
  /* 15 */ frame::registerExtension(kFolderItemExtension);
  /* 16 */ frame::registerExtension(kWindowExtension);
  /* 17 */ frame::registerExtension(kGraphicsExtension);
  /* 18 to 22 */ frame::registerGlobals(kGlobalMethods);
}
