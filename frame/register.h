// Handing the static records to the host.
#pragma once
#include "frame/records.h"

namespace frame {
// Own classes and class extensions; on hosts older than 5.9 the method table is rewritten
// into the three-word form first.
void registerClass(ClassDefinition& record);
void registerExtension(ClassDefinition& record);
// Global methods keep their four words on every host.
void registerGlobal(const MethodDefinition& record);
template <size_t N> void registerGlobals(const MethodDefinition (&records)[N]) {
  for (const MethodDefinition& m : records) registerGlobal(m);
}
}  // namespace frame

// Each deliverable's registration routine, run by REALPluginMain.
void registerPlugin();

template <size_t N> constexpr uint32_t countOf(const MethodDefinition (&)[N]) { return N; }
template <size_t N> constexpr uint32_t countOf(const PropertyDefinition (&)[N]) { return N; }
template <size_t N> constexpr uint32_t countOf(EventDefinition (&)[N]) { return N; }
