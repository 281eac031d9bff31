// PictureMinMaxZKR: the largest and smallest red, green, blue and channel sum of a picture
// and where each first occurs, in 24 integer properties.
#include "picture/minmax.h"

#include "frame/register.h"
#include "picture/filters.h"
#include "picture/kernels/minmax.h"
#include "picture/pixel_access.h"

namespace {

// Per quantity, in property order: the maximum's column, row and value, then the minimum's.
struct ExtremeFields {
  // One group is 24 bytes, with the maximum's three integers at 0, 4 and 8 and the minimum's at
  // 12, 16 and 20. FIELD works out its property offsets from this layout.
  int32_t maxX, maxY, max, minX, minY, min;
};
struct MinMaxData {
  // The index here is the same number that find() uses for its bit and for r.max and r.min. The
  // property table writes it as a literal 0 to 3, so the kMinMax constants must keep that order.
  ExtremeFields quantity[kMinMaxQuantities];  // red, green, blue, sum
};
// 4 quantities * 6 integers * 4 bytes; a fifth quantity or another field stops the build until the
// property table is looked at again.
static_assert(sizeof(MinMaxData) == 96, "24 integers");

MinMaxData* minMaxData(REALobject self) { return instanceData<MinMaxData>(kPictureMinMaxZKRClass, self); }

// Bits, so that kBoth passes both tests in find(): 3 & 1 and 3 & 2 are each nonzero.
enum Sides : unsigned { kMax = 1, kMin = 2, kBoth = 3 };

// One pass over the picture; the fields of the quantities asked for are written also when the
// picture cannot be read, with the starting values.
HostBoolean find(REALobject self, REALpicture p, unsigned quantities, Sides sides) {
  // Set before anything can fail, so a nil or unreadable picture still leaves defined values to
  // store below.
  MinMaxResult r = minMaxStart();
  bool read = false;
  if (p) {
    PixelSource src(p);
    if (src) {
      // The scan is not told which quantities are wanted, so FindMinRed costs the same pass as
      // FindAll. The result is held by value and outlives src.
      r = findMinMax(src.pixels());
      read = true;
    }
  }
  MinMaxData* d = minMaxData(self);
  for (int q = 0; q < kMinMaxQuantities; ++q) {
    // Quantities not asked for keep what an earlier search stored, so FindRed followed by FindBlue
    // leaves both results readable.
    if (!(quantities & (1u << q))) continue;
    ExtremeFields& f = d->quantity[q];
    // The commas keep the three assignments in one statement under the if; with semicolons the
    // last two would run for every search.
    if (sides & kMax) f.maxX = r.max[q].x, f.maxY = r.max[q].y, f.max = r.max[q].value;
    if (sides & kMin) f.minX = r.min[q].x, f.minY = r.min[q].y, f.min = r.min[q].value;
  }
  // The return value is the only sign of failure, since the fields are overwritten either way.
  return read ? 1 : 0;
}

// One bit per quantity, at the position that find() tests with 1u << q.
constexpr unsigned kRed = 1u << kMinMaxRed, kGreen = 1u << kMinMaxGreen, kBlue = 1u << kMinMaxBlue,
                   kSum = 1u << kMinMaxSum, kAll = kRed | kGreen | kBlue | kSum;

HostBoolean FindAll(REALobject self, REALpicture p) { return find(self, p, kAll, kBoth); }
HostBoolean FindRed(REALobject self, REALpicture p) { return find(self, p, kRed, kBoth); }
HostBoolean FindGreen(REALobject self, REALpicture p) { return find(self, p, kGreen, kBoth); }
HostBoolean FindBlue(REALobject self, REALpicture p) { return find(self, p, kBlue, kBoth); }
HostBoolean FindSum(REALobject self, REALpicture p) { return find(self, p, kSum, kBoth); }
// The minimum searches leave the maximum fields alone, so those may still describe a different
// picture.
HostBoolean FindMinRed(REALobject self, REALpicture p) { return find(self, p, kRed, kMin); }
HostBoolean FindMinGreen(REALobject self, REALpicture p) { return find(self, p, kGreen, kMin); }
HostBoolean FindMinBlue(REALobject self, REALpicture p) { return find(self, p, kBlue, kMin); }
HostBoolean FindMinSum(REALobject self, REALpicture p) { return find(self, p, kSum, kMin); }
HostBoolean FindMinAll(REALobject self, REALpicture p) { return find(self, p, kAll, kMin); }
// The maximum searches refresh the minima of the same quantities too.
HostBoolean FindMaxRed(REALobject self, REALpicture p) { return find(self, p, kRed, kBoth); }
HostBoolean FindMaxGreen(REALobject self, REALpicture p) { return find(self, p, kGreen, kBoth); }
HostBoolean FindMaxBlue(REALobject self, REALpicture p) { return find(self, p, kBlue, kBoth); }
HostBoolean FindMaxSum(REALobject self, REALpicture p) { return find(self, p, kSum, kBoth); }
// Passes the same arguments as FindAll, so the two do the same work.
HostBoolean FindMaxAll(REALobject self, REALpicture p) { return find(self, p, kAll, kBoth); }
// Offered as a method only; the class record names no destructor. The results stay readable after
// it.
void Close(REALobject) {}

// Steps over q whole groups, then to the member inside the group. BlueMinY is 2 * 24 + 16 = 64,
// and SumMin is 3 * 24 + 20 = 92, the last integer of the 96 bytes.
#define FIELD(name, q, member) \
  { nullptr, name, "Integer", 0, StandardAccessor, StandardAccessor, \
    offsetof(MinMaxData, quantity) + (q) * sizeof(ExtremeFields) + offsetof(ExtremeFields, member), {} }

// Both accessors are given, so the host can also write these fields; a value written there lasts
// until the next search that covers it.
const PropertyDefinition kMinMaxProperties[] = {
  FIELD("RedMaxX", 0, maxX),   FIELD("RedMaxY", 0, maxY),   FIELD("RedMax", 0, max),
  FIELD("RedMinX", 0, minX),   FIELD("RedMinY", 0, minY),   FIELD("RedMin", 0, min),
  FIELD("GreenMaxX", 1, maxX), FIELD("GreenMaxY", 1, maxY), FIELD("GreenMax", 1, max),
  FIELD("GreenMinX", 1, minX), FIELD("GreenMinY", 1, minY), FIELD("GreenMin", 1, min),
  FIELD("BlueMaxX", 2, maxX),  FIELD("BlueMaxY", 2, maxY),  FIELD("BlueMax", 2, max),
  FIELD("BlueMinX", 2, minX),  FIELD("BlueMinY", 2, minY),  FIELD("BlueMin", 2, min),
  FIELD("SumMaxX", 3, maxX),   FIELD("SumMaxY", 3, maxY),   FIELD("SumMax", 3, max),
  FIELD("SumMinX", 3, minX),   FIELD("SumMinY", 3, minY),   FIELD("SumMin", 3, min),
};
#undef FIELD

// Each function takes self and then the one picture its text declares; Close declares none and
// takes self alone.
const MethodDefinition kMinMaxMethods[] = {
  { fn(FindAll),      nullptr, "FindAll(p as picture) as boolean", 0 },
  { fn(FindRed),      nullptr, "FindRed(p as picture) as boolean", 0 },
  { fn(FindGreen),    nullptr, "FindGreen(p as picture) as boolean", 0 },
  { fn(FindBlue),     nullptr, "FindBlue(p as picture) as boolean", 0 },
  { fn(FindSum),      nullptr, "FindSum(p as picture) as boolean", 0 },
  { fn(FindMinRed),   nullptr, "FindMinRed(p as picture) as boolean", 0 },
  { fn(FindMinGreen), nullptr, "FindMinGreen(p as picture) as boolean", 0 },
  { fn(FindMinBlue),  nullptr, "FindMinBlue(p as picture) as boolean", 0 },
  { fn(FindMinSum),   nullptr, "FindMinSum(p as picture) as boolean", 0 },
  { fn(FindMinAll),   nullptr, "FindMinAll(p as picture) as boolean", 0 },
  { fn(FindMaxRed),   nullptr, "FindMaxRed(p as picture) as boolean", 0 },
  { fn(FindMaxGreen), nullptr, "FindMaxGreen(p as picture) as boolean", 0 },
  { fn(FindMaxBlue),  nullptr, "FindMaxBlue(p as picture) as boolean", 0 },
  { fn(FindMaxSum),   nullptr, "FindMaxSum(p as picture) as boolean", 0 },
  { fn(FindMaxAll),   nullptr, "FindMaxAll(p as picture) as boolean", 0 },
  { fn(Close),        nullptr, "Close", 0 },
};

}  // namespace

// The fields start as the host hands the data over, cleared to zero; nothing to release.
ClassDefinition kPictureMinMaxZKRClass = {
  kRecordVersion, "PictureMinMaxZKR", nullptr, sizeof(MinMaxData), 0, nullptr, nullptr,
  kMinMaxProperties, countOf(kMinMaxProperties), kMinMaxMethods, countOf(kMinMaxMethods), nullptr, 0, {}, 0,
};
