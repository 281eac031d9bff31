// A small plug-in that exercises the frame: classes with and without methods, an extension,
// global methods over lazily resolved entries, a property getter and an event.
#include "frame/host.h"
#include "frame/register.h"

namespace {
// The standard accessors reach these fields through their offsets, so each type has to fit the
// declared one: int32_t for Integer, double for Double, a single byte for Boolean.
struct ProbeData {
  int32_t count;
  double  scale;
  uint8_t ready;
};

// Declared ahead because the tables below take their addresses, while their bodies need kProbe,
// which is built from those tables.
void ProbeZKR_Constructor(REALobject self);
void ProbeZKR_Destructor(REALobject self);
double ProbeZKR_Twice(REALobject self, uint32_t parameter);

// For the standard accessors the number near the end is a field offset. For Twice it is the
// parameter handed to the getter: a scale of 1.5 gives 1.5 * 2 + 1 = 4. Twice has no setter.
const PropertyDefinition kProbeProperties[] = {
  { nullptr, "Count", "Integer", 0, StandardAccessor, StandardAccessor, offsetof(ProbeData, count), {} },
  { nullptr, "Scale", "Double", 0, StandardAccessor, StandardAccessor, offsetof(ProbeData, scale), {} },
  { "Content", "Twice", "Double", 2, fn(ProbeZKR_Twice), nullptr, 1, {} },
  { nullptr, "Ready", "Boolean", 0, StandardAccessor, StandardAccessor, offsetof(ProbeData, ready), {} },
};
// Not const, unlike the property and method tables: ProbePingZKR reads hostWord from this entry
// after registration to find the handler.
EventDefinition kProbeEvents[] = {
  { "Ping(x as integer) as integer", 0 },
};
// The method table is null with a count of 0, which makes this the case of a class without methods
// on hosts that need converted method records.
ClassDefinition kProbe = {
  kRecordVersion, "ProbeZKR", nullptr, sizeof(ProbeData), 0, fn(ProbeZKR_Constructor), fn(ProbeZKR_Destructor),
  kProbeProperties, countOf(kProbeProperties), nullptr, 0, kProbeEvents, countOf(kProbeEvents), {}, 0,
};

ProbeData* probeData(REALobject self) { return instanceData<ProbeData>(kProbe, self); }
// The 7 lets a test see through Count that the constructor ran.
void ProbeZKR_Constructor(REALobject self) { probeData(self)->count = 7; }
void ProbeZKR_Destructor(REALobject self) { probeData(self)->count = -1; }
double ProbeZKR_Twice(REALobject self, uint32_t parameter) { return probeData(self)->scale * 2 + parameter; }

int ProbeMethods_One(REALobject) { return 1; }
// The arguments carry different weights so that a swap shows: 4 and 2 give 42, not 24.
int ProbeMethods_Two(REALobject, int a, int b) { return a * 10 + b; }
double ProbeMethods_Three(REALobject, double x, int k) { return x * k; }
const MethodDefinition kProbeMethods[] = {
  { fn(ProbeMethods_One), nullptr, "One as integer", 4 },
  { fn(ProbeMethods_Two), nullptr, "Two(a as integer, b as integer) as integer", 4 },
  { fn(ProbeMethods_Three), nullptr, "Three(x as double, k as integer) as double", 4 },
};

ClassDefinition kProbeMethodsClass = {
  kRecordVersion, "ProbeMethodsZKR", nullptr, 4, 0, nullptr, nullptr, nullptr, 0,
  kProbeMethods, countOf(kProbeMethods), nullptr, 0, {}, 0,
};

// The description is a local copy, so its width can be read after unlocking. It starts zeroed, so
// a lock that fills in nothing yields 0.
int ProbeWidthZKR(REALpicture p) {
  PictureDescription d = {};
  lockPictureDescription(p, &d);
  unlockPictureDescription(p);
  return d.width;
}
// Height and parameter share one result: height 5 with the parameter 3 from kPictureProperties
// gives 53.
int ProbeHeightZKR(REALpicture p, uint32_t parameter) {
  PictureDescription d = {};
  lockPictureDescription(p, &d);
  unlockPictureDescription(p);
  return d.height * 10 + static_cast<int>(parameter);
}
const MethodDefinition kPictureMethods[] = {
  { fn(ProbeWidthZKR), nullptr, "ProbeWidthZKR as integer", 0 },
};
const PropertyDefinition kPictureProperties[] = {
  { nullptr, "ProbeHeightZKR", "Integer", 0, fn(ProbeHeightZKR), nullptr, 3, {} },
};
// Extends a class the host already has, hence no instance data, constructor or destructor.
ClassDefinition kPictureExtension = {
  kRecordVersion, "Picture", nullptr, 0, 0, nullptr, nullptr, kPictureProperties, countOf(kPictureProperties),
  kPictureMethods, countOf(kPictureMethods), nullptr, 0, {}, 0,
};

REALstring ProbeEchoZKR(REALstring s) { return buildString(stringText(s), static_cast<int>(stringLength(s)), 0xFFFF); }
double ProbeHalfZKR(double x) { return x / 2; }
int ProbePingZKR(REALobject probe, int x) {
  using Handler = int (*)(REALobject, int);
  // The handler takes the instance first and then the event's declared argument. Without a handler
  // the answer is -1, which a test can tell from a handled ping.
  Handler h = reinterpret_cast<Handler>(GetEventInstance(probe, kProbeEvents[0].hostWord));
  return h ? h(probe, x) : -1;
}
REALobject ProbeNewZKR() { return PluginNewInstance("ProbeZKR"); }

const MethodDefinition kGlobals[] = {
  { fn(ProbeEchoZKR), nullptr, "ProbeEchoZKR(s as string) as string", 4 },
  { fn(ProbeHalfZKR), nullptr, "ProbeHalfZKR(x as double) as double", 0 },
  { fn(ProbePingZKR), nullptr, "ProbePingZKR(p as ProbeZKR, x as integer) as integer", 0 },
  { fn(ProbeNewZKR), nullptr, "ProbeNewZKR as ProbeZKR", 0 },
};
}  // namespace

// The registration tests count on this set: three records that each ask for the host version, and
// four globals in table order.
void registerPlugin() {
  frame::registerClass(kProbe);
  frame::registerClass(kProbeMethodsClass);
  frame::registerExtension(kPictureExtension);
  frame::registerGlobals(kGlobals);
}
