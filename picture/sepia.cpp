// PictureSepiaZKR: a weighted grey level with an offset for each colour channel.
#include "frame/owners.h"
#include "frame/register.h"
#include "picture/filters.h"
#include "picture/kernels/matrix.h"
#include "picture/kernels/sepia.h"
#include "picture/pixel_access.h"

namespace {

// Instance data as the host reads and writes it directly; the weights go through functions.
struct SepiaData {
  // The instance holds a reference to each of the two pictures; Close gives both back.
  REALpicture source;       // SourcePicture
  REALpicture destination;  // DestinationPicture
  int32_t     minX, minY, maxX, maxY;
  int32_t     sepiaRed, sepiaGreen, sepiaBlue;
  double      factorRed, factorGreen, factorBlue;
};
// With 4-byte pointers the two pictures and seven integers take 9 * 4 = 36 bytes, and the first
// double is aligned up to 40. With 8-byte pointers the offset differs and the check is skipped.
static_assert(sizeof(void*) != 4 || offsetof(SepiaData, factorRed) == 40,
              "nine words, then the weights at their natural double alignment");

SepiaData* sepiaData(REALobject self) { return instanceData<SepiaData>(kPictureSepiaZKRClass, self); }

// The luma weights of BT.601.
void PictureSepiaZKR_Constructor(REALobject self) {
  // Only the weights get a starting value here. They add up to 1 (0.299 + 0.587 + 0.114), so they
  // form an average of the three channels.
  SepiaData* d = sepiaData(self);
  d->factorRed = 0.299;
  d->factorGreen = 0.587;
  d->factorBlue = 0.114;
}

// Also the destructor, so a second call finds nothing left.
void PictureSepiaZKR_Close(REALobject self) {
  // Only the pictures go; the weights, offsets and rectangle stay as set. Run then returns 0 until
  // a new source is assigned.
  SepiaData* d = sepiaData(self);
  unlockAndClear(d->source);
  unlockAndClear(d->destination);
}

// A failed run keeps the previous result; a new one replaces it.
HostBoolean PictureSepiaZKR_Run(REALobject self) {
  SepiaData* d = sepiaData(self);
  if (!d->source) return 0;
  // Opened for this run only: the view, and any 32-bit copy behind it, is released on return,
  // while d->source keeps its own reference.
  PixelSource src(d->source);
  if (!src) return 0;
  PixelTarget dst(src.width(), src.height());
  if (!dst) return 0;
  // Weights and rectangle are converted afresh on each run, so a changed property takes effect at
  // the next Run. The rectangle is worked out against the size of the source.
  tonePictureSepia(dst.pixels(), src.pixels(), sepiaWeight(d->factorRed), sepiaWeight(d->factorGreen),
                   sepiaWeight(d->factorBlue), d->sepiaRed, d->sepiaGreen, d->sepiaBlue,
                   matrixRectangle(d->minX, d->minY, d->maxX, d->maxY, src.width(), src.height()));
  // Every early return lies above this point, which is what keeps the old result after a failure.
  // finish() passes its reference to the instance, so the old picture must be released before the
  // field is overwritten, or its reference would be lost.
  REALpicture result = dst.finish();
  unlockAndClear(d->destination);
  d->destination = result;
  return 1;
}

// The weight accessors reach the field through sepiaData; the second argument is not used.
double PictureSepiaZKR_FactorRed(REALobject self, uint32_t) { return sepiaData(self)->factorRed; }
void PictureSepiaZKR_FactorRed_set(REALobject self, uint32_t, double v) { sepiaData(self)->factorRed = v; }
double PictureSepiaZKR_FactorGreen(REALobject self, uint32_t) { return sepiaData(self)->factorGreen; }
void PictureSepiaZKR_FactorGreen_set(REALobject self, uint32_t, double v) { sepiaData(self)->factorGreen = v; }
double PictureSepiaZKR_FactorBlue(REALobject self, uint32_t) { return sepiaData(self)->factorBlue; }
void PictureSepiaZKR_FactorBlue_set(REALobject self, uint32_t, double v) { sepiaData(self)->factorBlue = v; }

// Two kinds of row: StandardAccessor works from the field's offset in SepiaData, so moving a field
// is picked up by offsetof. The Factor rows name their own functions and leave the offset at 0.
const PropertyDefinition kSepiaProperties[] = {
  { nullptr, "SourcePicture",      "Picture", 0, StandardAccessor, StandardAccessor, offsetof(SepiaData, source),      {} },
  { nullptr, "DestinationPicture", "Picture", 0, StandardAccessor, StandardAccessor, offsetof(SepiaData, destination), {} },
  { nullptr, "MaxX",               "Integer", 0, StandardAccessor, StandardAccessor, offsetof(SepiaData, maxX),        {} },
  { nullptr, "MinX",               "Integer", 0, StandardAccessor, StandardAccessor, offsetof(SepiaData, minX),        {} },
  { nullptr, "MaxY",               "Integer", 0, StandardAccessor, StandardAccessor, offsetof(SepiaData, maxY),        {} },
  { nullptr, "MinY",               "Integer", 0, StandardAccessor, StandardAccessor, offsetof(SepiaData, minY),        {} },
  { nullptr, "SepiaRed",           "Integer", 0, StandardAccessor, StandardAccessor, offsetof(SepiaData, sepiaRed),    {} },
  { nullptr, "SepiaGreen",         "Integer", 0, StandardAccessor, StandardAccessor, offsetof(SepiaData, sepiaGreen),  {} },
  { nullptr, "SepiaBlue",          "Integer", 0, StandardAccessor, StandardAccessor, offsetof(SepiaData, sepiaBlue),   {} },
  { nullptr, "FactorRed",          "Double",  0, fn(PictureSepiaZKR_FactorRed),   fn(PictureSepiaZKR_FactorRed_set),   0, {} },
  { nullptr, "FactorBlue",         "Double",  0, fn(PictureSepiaZKR_FactorBlue),  fn(PictureSepiaZKR_FactorBlue_set),  0, {} },
  { nullptr, "FactorGreen",        "Double",  0, fn(PictureSepiaZKR_FactorGreen), fn(PictureSepiaZKR_FactorGreen_set), 0, {} },
};

const MethodDefinition kSepiaMethods[] = {
  { fn(PictureSepiaZKR_Close), nullptr, "Close",          0 },
  { fn(PictureSepiaZKR_Run),   nullptr, "Run as boolean", 0 },
};

}  // namespace

// Outside the unnamed namespace because registerPlugin refers to it from another source file. The
// destructor slot and the script's Close method share one function.
ClassDefinition kPictureSepiaZKRClass = {
  kRecordVersion, "PictureSepiaZKR", nullptr, sizeof(SepiaData), 0,
  fn(PictureSepiaZKR_Constructor), fn(PictureSepiaZKR_Close),
  kSepiaProperties, countOf(kSepiaProperties), kSepiaMethods, countOf(kSepiaMethods), nullptr, 0, {}, 0,
};
