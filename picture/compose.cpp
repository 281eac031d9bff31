// The composition global methods: combined channels, weighted and masked blends, tinting.
#include "picture/kernels/compose.h"
#include "picture/members.h"
#include "picture/pixel_access.h"
#include "picture/workers.h"

namespace {
// Makes a new picture from one or more source pictures. Each method opens its inputs as
// PixelSource objects, returns null as soon as one fails or the sizes differ, then creates a
// PixelTarget of the first source's size. A kernel fills the target, and finish() turns it into
// the picture returned; the inputs are only read.
bool sameSize(const PixelSource& a, const PixelSource& b) {
  return a.width() == b.width() && a.height() == b.height();
}
}  // namespace

// The sources open red, green, blue and close in reverse, the result finished first.
REALpicture CombinePicturesZKR(REALpicture red, REALpicture blue, REALpicture green) {
  // The parameters arrive as red, blue, green, but the kernel takes red, green, blue. All share
  // one type, so a mix-up would compile and simply exchange channels.
  PixelSource r(red);
  if (!r) return nullptr;
  PixelSource g(green);
  if (!g) return nullptr;
  PixelSource b(blue);
  if (!b || !sameSize(r, g) || !sameSize(r, b)) return nullptr;
  PixelTarget dst(r.width(), r.height());
  if (!dst) return nullptr;
  combineChannels(dst.pixels(), r.pixels(), g.pixels(), b.pixels());
  return dst.finish();
}

REALpicture BlendPicturesZKR(REALpicture source, double sourcepercent, REALpicture dest,
                             double destpercent) {
  if (!source || !dest) return nullptr;
  PixelSource s(source);
  if (!s) return nullptr;
  PixelSource d(dest);
  if (!d || !sameSize(s, d)) return nullptr;
  PixelTarget dst(s.width(), s.height());
  if (!dst) return nullptr;
  const BandRunner workers = pictureWorkers();
  // Each percentage becomes a weight on its own; nothing here makes the two add up to 100.
  blendWeighted(dst.pixels(), s.pixels(), d.pixels(), blendWeight(sourcepercent), blendWeight(destpercent), &workers);
  return dst.finish();
}

REALpicture BlendPicturesWithMaskZKR(REALpicture source, REALpicture dest, REALpicture mask) {
  if (!source || !dest || !mask) return nullptr;
  PixelSource s(source);
  if (!s) return nullptr;
  PixelSource d(dest);
  if (!d) return nullptr;
  PixelSource m(mask);
  // Comparing both others with s is enough, since equal sizes to s also make d and m equal.
  if (!m || !sameSize(s, d) || !sameSize(s, m)) return nullptr;
  PixelTarget dst(s.width(), s.height());
  if (!dst) return nullptr;
  const BandRunner workers = pictureWorkers();
  blendWithMask(dst.pixels(), s.pixels(), d.pixels(), m.pixels(), &workers);
  return dst.finish();
}

REALpicture TintPictureZKR(REALpicture source, uint32_t GreyBase, uint32_t SepiaBase) {
  const TintWeights weights = tintWeights(GreyBase, SepiaBase);
  PixelSource s(source);
  if (!s) return nullptr;
  PixelTarget dst(s.width(), s.height());
  if (!dst) return nullptr;
  const BandRunner workers = pictureWorkers();
  tint(dst.pixels(), s.pixels(), weights, &workers);
  return dst.finish();
}
