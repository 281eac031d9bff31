// Raising an application's event: the host hands out the handler, the plug-in calls it.
#pragma once
#include "frame/host.h"

// The application's handler of the event on self, as a function of type Fn, or null when the
// application does not implement it (or the host has no GetEventInstance).
template <typename Fn> Fn eventHandler(REALobject self, const EventDefinition& event) {
  if (!self) return nullptr;
  return reinterpret_cast<Fn>(GetEventInstance(self, event.hostWord));
}
