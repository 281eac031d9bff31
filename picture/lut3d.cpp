// PictureLut3DZKR, colours mapped through a 3-D lookup table.
#include "frame/owners.h"
#include "frame/register.h"
#include "picture/filter_run.h"
#include "picture/filters.h"
#include "picture/kernels/lut3d.h"
#include "picture/kernels/matrix.h"
#include "picture/pixel_access.h"
#include "picture/workers.h"

namespace {

// Instance data as the host reads and writes it directly; the table through Table.
struct Lut3DData {
  REALpicture source;       // SourcePicture
  REALpicture destination;  // DestinationPicture
  int32_t     minX, minY, maxX, maxY;
  double      table[kLutValues];  // Table(r, g, b, x) at lutIndex(r, g, b, x)
};
static_assert(sizeof(void*) != 4 || sizeof(Lut3DData) == 139992, "six words, then the table");

Lut3DData* lutData(REALobject self) { return instanceData<Lut3DData>(kPictureLut3DZKRClass, self); }

// All four indices compare unsigned, so a negative one is out of range too.
bool inTable(int32_t r, int32_t g, int32_t b, int32_t x) {
  return static_cast<uint32_t>(r) < kLutGrid && static_cast<uint32_t>(g) < kLutGrid &&
         static_cast<uint32_t>(b) < kLutGrid && static_cast<uint32_t>(x) < 3;
}

// Also the destructor, so a second call finds nothing left.
void PictureLut3DZKR_Close(REALobject self) {
  Lut3DData* d = lutData(self);
  unlockAndClear(d->source);
  unlockAndClear(d->destination);
}

HostBoolean PictureLut3DZKR_Run(REALobject self) {
  Lut3DData* d = lutData(self);
  // The weights of every combination of fractions, worked out once for the whole picture.
  Global scratch(GMEM_FIXED, sizeof(Lut3DScratch) + 16);
  if (!scratch) {
    unlockAndClear(d->destination);  // a failed run leaves no result
    return 0;
  }
  Lut3DScratch* weights = reinterpret_cast<Lut3DScratch*>(
      (reinterpret_cast<uintptr_t>(scratch.fixed()) + 15) & ~static_cast<uintptr_t>(15));
  return runFilter(d, [d, weights](const Pixels32& to, const Pixels32& from, const MatrixRectangle& r) {
    const BandRunner workers = pictureWorkers();
    mapPictureLut3D(to, from, d->table, r, weights, &workers);
  });
}

double PictureLut3DZKR_Table(REALobject self, int32_t r, int32_t g, int32_t b, int32_t x) {
  return inTable(r, g, b, x) ? lutData(self)->table[lutIndex(r, g, b, x)] : 0.0;
}
void PictureLut3DZKR_Table_set(REALobject self, int32_t r, int32_t g, int32_t b, int32_t x, double value) {
  if (inTable(r, g, b, x)) lutData(self)->table[lutIndex(r, g, b, x)] = value;
}

const PropertyDefinition kLut3DProperties[] = {
  { nullptr, "SourcePicture",      "Picture", 0, StandardAccessor, StandardAccessor, offsetof(Lut3DData, source),      {} },
  { nullptr, "DestinationPicture", "Picture", 0, StandardAccessor, StandardAccessor, offsetof(Lut3DData, destination), {} },
  { nullptr, "MaxX",               "Integer", 0, StandardAccessor, StandardAccessor, offsetof(Lut3DData, maxX),        {} },
  { nullptr, "MinX",               "Integer", 0, StandardAccessor, StandardAccessor, offsetof(Lut3DData, minX),        {} },
  { nullptr, "MaxY",               "Integer", 0, StandardAccessor, StandardAccessor, offsetof(Lut3DData, maxY),        {} },
  { nullptr, "MinY",               "Integer", 0, StandardAccessor, StandardAccessor, offsetof(Lut3DData, minY),        {} },
};

const MethodDefinition kLut3DMethods[] = {
  { fn(PictureLut3DZKR_Close), nullptr, "Close",          0 },
  { fn(PictureLut3DZKR_Run),   nullptr, "Run as boolean", 0 },
  { fn(PictureLut3DZKR_Table), fn(PictureLut3DZKR_Table_set), "Table(r as integer, g as integer, b as integer, x as integer) as double", 0 },
};

}  // namespace

// All its fields start as the host hands the data over, cleared to zero.
ClassDefinition kPictureLut3DZKRClass = {
  kRecordVersion, "PictureLut3DZKR", nullptr, sizeof(Lut3DData), 0,
  nullptr, fn(PictureLut3DZKR_Close),
  kLut3DProperties, countOf(kLut3DProperties), kLut3DMethods, countOf(kLut3DMethods), nullptr, 0, {}, 0,
};
