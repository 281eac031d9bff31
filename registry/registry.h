// keyward's class records and what its files share: key and value objects, tree deletion.
#pragma once
#include "frame/owners.h"
#include "frame/register.h"

using HostBoolean = uint32_t;

// In the order they are registered.
extern ClassDefinition kWindowsVMStatisticsZKR;
extern ClassDefinition kRegistryZKR;
extern ClassDefinition kRegistryKeyZKR;
extern ClassDefinition kRegistryFileTypeZKR;
extern ClassDefinition kRegistryValueZKR;
extern ClassDefinition kWindowsMCIZKR;
extern ClassDefinition kWindowsIniZKR;
extern const MethodDefinition kGetWindowsVMStatisticsZKR;

// RegistryKeyZKR's instance data.
struct KeyData {
  REALstring name;    // 0, read by the host as Name
  uint8_t    open;    // 4, set on every key the plug-in makes; clear on one made with new
  HKEY       handle;  // 8, closed when the key object goes, unless it is a predefined root
};
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(KeyData) == 12 && offsetof(KeyData, handle) == 8, "RegistryKeyZKR data is 12 bytes");
#endif

// A new key object that owns the handle, named by the text (nil when it is empty); nil, with
// the handle closed, when no instance can be made.
REALobject MakeRegistryKey(RegKey handle, const char* name, size_t length);

// A value object of the key object for one value, holding the key object and taking the name.
REALobject MakeRegistryValue(REALobject key, HKEY handle, HostString name, DWORD size, DWORD type);

// Deletes the subkey name of parent with everything below it: 0, or a Win32 error code. A
// missing key counts as deleted; a name that names no subkey (empty, or only backslashes)
// would name parent itself and is refused.
LONG DeleteKeyTree(HKEY parent, const char* name);
