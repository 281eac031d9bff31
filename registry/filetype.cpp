// RegistryFileTypeZKR: registering a document type with the shell below HKEY_CLASSES_ROOT.
#include "registry/registry.h"

ClassDefinition kRegistryFileTypeZKR = {
  kRecordVersion, "RegistryFileTypeZKR", nullptr, 28, 0, nullptr, nullptr, nullptr, 0,
  nullptr, 0, nullptr, 0, {}, 0,
};
