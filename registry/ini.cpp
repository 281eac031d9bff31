// WindowsIniZKR: initialization-file entries through the system's profile functions.
#include "registry/registry.h"

ClassDefinition kWindowsIniZKR = {
  kRecordVersion, "WindowsIniZKR", nullptr, 8, 0, nullptr, nullptr, nullptr, 0,
  nullptr, 0, nullptr, 0, {}, 0,
};
