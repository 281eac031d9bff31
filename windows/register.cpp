// casemont's registration list.
#include "frame/register.h"
#include "windows/console.h"
#include "windows/dde.h"

void registerPlugin() {
  frame::registerClass(kConsoleStateZKR);
  frame::registerClass(kWindowsConsoleZKR);
  frame::registerClass(kDDEContextInfoZKR);
  frame::registerClass(kDDEBinaryDataZKR);
  frame::registerClass(kDDEStringZKR);
  frame::registerClass(kDDEStringPairZKR);
  frame::registerClass(kDDEStringPairListZKR);
  frame::registerClass(kDDEZKR);
}
