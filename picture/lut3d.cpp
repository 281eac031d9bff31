// PictureLut3DZKR, colours mapped through a 3-D lookup table.
#include "frame/owners.h"
#include "frame/register.h"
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

// The previous result goes first, so a failed run leaves none.
HostBoolean PictureLut3DZKR_Run(REALobject self) {
  Lut3DData* d = lutData(self);
  unlockAndClear(d->destination);
  if (!d->source) return 0;
  PixelSource src(d->source);
  if (!src) return 0;
  PixelTarget dst(src.width(), src.height());
  if (!dst) return 0;
  // The weights of every combination of fractions, worked out once for the whole picture.
  Global scratch(GMEM_FIXED, sizeof(Lut3DScratch) + 16);
  if (!scratch) return 0;
  const uintptr_t at = (reinterpret_cast<uintptr_t>(scratch.fixed()) + 15) & ~static_cast<uintptr_t>(15);
  const BandRunner workers = pictureWorkers();
  mapPictureLut3D(dst.pixels(), src.pixels(), d->table,
                  matrixRectangle(d->minX, d->minY, d->maxX, d->maxY, src.width(), src.height()),
                  reinterpret_cast<Lut3DScratch*>(at), &workers);
  d->destination = dst.finish();
  return 1;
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
