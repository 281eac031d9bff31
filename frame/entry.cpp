// The plug-in's one export and the registration helpers.
#include "frame/host.h"
#include "frame/register.h"

namespace {
constexpr double kFlagsWordVersion = 5.9;

// Old hosts read three words per method. The copy lives as long as the host keeps the class,
// so it is never freed.
bool convertMethods(ClassDefinition& record) {
  if (!record.methods || record.methodCount == 0) return true;
  HGLOBAL memory = GlobalAlloc(GMEM_FIXED, record.methodCount * sizeof(OldMethodDefinition));
  if (!memory) return false;
  const MethodDefinition* from = static_cast<const MethodDefinition*>(record.methods);
  OldMethodDefinition*    to   = static_cast<OldMethodDefinition*>(static_cast<void*>(memory));
  for (uint32_t i = 0; i < record.methodCount; ++i) {
    to[i].function    = from[i].function;
    to[i].setter      = from[i].setter;
    to[i].declaration = from[i].declaration;
  }
  record.methods = to;
  return true;
}

void registerRecord(frame::HostEntry<void(ClassDefinition*)>& entry, ClassDefinition& record) {
  if (REALGetRBVersion() < kFlagsWordVersion && !convertMethods(record)) return;
  entry(&record);
}
}  // namespace

namespace frame {
void registerClass(ClassDefinition& record) { registerRecord(PluginRegisterClass, record); }
void registerExtension(ClassDefinition& record) { registerRecord(PluginRegisterClassExtension, record); }
void registerGlobal(const MethodDefinition& record) { PluginRegisterMethod(&record); }
}  // namespace frame

extern "C" void REALPluginMain(Resolver resolver) {
  frame::setResolver(resolver);
  // A host without the entry still gets our records: it is only told less about us.
  RegisterPluginVersion(static_cast<int>(kRecordVersion));
  registerPlugin();
}
