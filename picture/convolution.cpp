// PictureConvolutionZKR: a horizontal and a vertical pass of up to 20 weights each.
#include <cstring>

#include "frame/owners.h"
#include "frame/register.h"
#include "picture/kernels/convolution.h"
#include "picture/filters.h"
#include "picture/pixel_access.h"
#include "picture/workers.h"

namespace {

// Instance data as the host reads and writes it directly.
struct ConvolutionData {
  REALpicture source;       // SourcePicture
  REALpicture destination;  // DestinationPicture
  int32_t     valueCount;   // ValueCount
  double      ver[kConvolutionTaps];
  double      hor[kConvolutionTaps];
};
static_assert(sizeof(void*) != 4 || sizeof(ConvolutionData) == 336,
              "three words, then the weights at their natural double alignment");

ConvolutionData* convolutionData(REALobject self) {
  return instanceData<ConvolutionData>(kPictureConvolutionZKRClass, self);
}

void PictureConvolutionZKR_Constructor(REALobject self) { convolutionData(self)->valueCount = 3; }

// Also the destructor, so a second call finds nothing left.
void PictureConvolutionZKR_Close(REALobject self) {
  ConvolutionData* d = convolutionData(self);
  unlockAndClear(d->source);
  unlockAndClear(d->destination);
}

// The work buffer of W x H pixels, zero-filled, with the kernels' scratch after it. A
// picture too large for it fails as it always has; the bands compute through their own
// small rings, so its pixels are never touched (and fresh zero pages are never faulted in).
struct WorkBuffer {
  Global memory;
  void* scratch;
};

bool allocateWork(WorkBuffer* w, int width, int height, size_t scratch) {
  const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4;
  if (pixels + scratch > 0x7FFFFFFFu) return false;  // more than a 32-bit process can hold
  w->memory = Global(GMEM_FIXED | GMEM_ZEROINIT, static_cast<SIZE_T>(pixels + scratch));
  if (!w->memory) return false;
  w->scratch = w->memory.fixed<uint8_t>() + pixels;
  return true;
}

HostBoolean PictureConvolutionZKR_Run(REALobject self, int32_t channels) {
  ConvolutionData* d = convolutionData(self);
  const int n = d->valueCount;
  // Only 2 to 20 taps keep every window inside the picture and the weights.
  if (!convolutionTapsValid(n)) return 0;
  if (!d->source) return 0;
  PixelSource src(d->source);
  if (!src) return 0;
  PixelTarget dst(src.width(), src.height());
  if (!dst) return 0;
  const unsigned mask = static_cast<unsigned>(channels);
  bool done = false;
  {
    const BandRunner workers = pictureWorkers();
    const int bands = bandsFor(&workers, int64_t{src.width()} * src.height(), src.height());
    WorkBuffer work;
    if (allocateWork(&work, src.width(), src.height(),
                     convolutionBandScratchBytes(src.width(), d->hor, d->ver, n, mask, bands)))
      done = convolveInBands(dst.pixels(), src.pixels(), d->hor, d->ver, n, mask, work.scratch,
                             bands, &workers);
  }
  // Without a work buffer the new picture is stored all the same, unprocessed.
  REALpicture result = dst.finish();
  unlockAndClear(d->destination);
  d->destination = result;
  return done ? 1 : 0;
}

// Indices compare unsigned, so a negative one is out of range too.
double weightAt(const double* weights, int32_t index) {
  return static_cast<uint32_t>(index) < kConvolutionTaps ? weights[index] : 0.0;
}
void setWeightAt(double* weights, int32_t index, double value) {
  if (static_cast<uint32_t>(index) < kConvolutionTaps) weights[index] = value;
}

double PictureConvolutionZKR_Ver(REALobject self, int32_t index) {
  return weightAt(convolutionData(self)->ver, index);
}
void PictureConvolutionZKR_Ver_set(REALobject self, int32_t index, double value) {
  setWeightAt(convolutionData(self)->ver, index, value);
}
double PictureConvolutionZKR_Hor(REALobject self, int32_t index) {
  return weightAt(convolutionData(self)->hor, index);
}
void PictureConvolutionZKR_Hor_set(REALobject self, int32_t index, double value) {
  setWeightAt(convolutionData(self)->hor, index, value);
}

const PropertyDefinition kProperties[] = {
  { nullptr, "SourcePicture",      "Picture", 0, StandardAccessor, StandardAccessor, offsetof(ConvolutionData, source),      {} },
  { nullptr, "DestinationPicture", "Picture", 0, StandardAccessor, StandardAccessor, offsetof(ConvolutionData, destination), {} },
  { nullptr, "ValueCount",         "Integer", 0, StandardAccessor, StandardAccessor, offsetof(ConvolutionData, valueCount),  {} },
};

const MethodDefinition kMethods[] = {
  { fn(PictureConvolutionZKR_Close), nullptr,                        "Close",                                0 },
  { fn(PictureConvolutionZKR_Run),   nullptr,                        "Run(channels as integer) as boolean", 0 },
  { fn(PictureConvolutionZKR_Ver),   fn(PictureConvolutionZKR_Ver_set), "Ver(index as integer) as double",  0 },
  { fn(PictureConvolutionZKR_Hor),   fn(PictureConvolutionZKR_Hor_set), "Hor(index as integer) as double",  0 },
};

}  // namespace

ClassDefinition kPictureConvolutionZKRClass = {
  kRecordVersion, "PictureConvolutionZKR", nullptr, sizeof(ConvolutionData), 0,
  fn(PictureConvolutionZKR_Constructor), fn(PictureConvolutionZKR_Close),
  kProperties, countOf(kProperties), kMethods, countOf(kMethods), nullptr, 0, {}, 0,
};
