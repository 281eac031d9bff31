// keyward's registration: its seven classes, then the global method.
#include "registry/registry.h"

void registerPlugin() {
  frame::registerClass(kWindowsVMStatisticsZKR);
  frame::registerClass(kRegistryZKR);
  frame::registerClass(kRegistryKeyZKR);
  frame::registerClass(kRegistryFileTypeZKR);
  frame::registerClass(kRegistryValueZKR);
  frame::registerClass(kWindowsMCIZKR);
  frame::registerClass(kWindowsIniZKR);
  frame::registerGlobal(kGetWindowsVMStatisticsZKR);
}
