// RotateZKR: quarter turns done exactly, the angle left over by three shears.
#include "frame/owners.h"
#include "picture/kernels/rotate.h"
#include "picture/members.h"
#include "picture/pixel_access.h"

namespace {

// The source turned by theta degrees, 0 < theta < 90, onto the background; every picture in
// between is released on every path.
REALpicture shearRotation(const PixelSource& src, double theta, uint32_t background) {
  const int W = src.width(), H = src.height();
  ShearPlan plan;
  if (!planShear(W, H, theta, &plan)) return nullptr;
  // The skews of the longest run of rows or columns, then four words a column for the column step.
  int64_t lines = H > plan.w1 ? H : plan.w1;
  if (plan.h2 > lines) lines = plan.h2;
  const uint64_t bytes = static_cast<uint64_t>(lines) * sizeof(Skew) + static_cast<uint64_t>(plan.w1) * 16;
  if (bytes > SIZE_MAX / 2) return nullptr;
  Global scratch(GMEM_FIXED, static_cast<size_t>(bytes));
  if (!scratch) return nullptr;
  Skew* skews = scratch.fixed<Skew>();
  uint32_t* carry = reinterpret_cast<uint32_t*>(skews + lines);

  HostRef p1;
  {
    PixelTarget t1(plan.w1, H);
    if (!t1) return nullptr;
    firstShear(skews, H, plan);
    // The row shears only stream memory: measured on worker threads they were no faster.
    skewRows(t1.pixels(), src.pixels(), skews, background);
    p1.reset(t1.finish());
  }
  HostRef p2;
  {
    PixelSource s1(p1.get());
    if (!s1) return nullptr;
    PixelTarget t2(plan.w1, plan.h2);
    if (!t2) return nullptr;
    secondShear(skews, W, plan);
    skewColumns(t2.pixels(), s1.pixels(), skews, background, carry);
    p2.reset(t2.finish());
  }
  p1.reset();
  PixelSource s2(p2.get());
  if (!s2) return nullptr;
  PixelTarget t3(plan.w3, plan.h2);
  if (!t3) return nullptr;
  thirdShear(skews, W, plan);
  skewRows(t3.pixels(), s2.pixels(), skews, background);
  return t3.finish();
}

}  // namespace

REALpicture RotateZKR(REALpicture p, double angle, uint32_t background) {
  double a;
  // NaN and the infinities name no angle.
  if (!reduceAngle(angle, &a)) return nullptr;
  if (a == 0) return copy32(p);
  if (a == 90) return Rotate90ZKR(p);
  if (a == 180) return Rotate180ZKR(p);
  if (a == 270) return Rotate270ZKR(p);
  HostRef base;
  double rest = a;
  if (a < 90) {
    if (!p) return nullptr;
    REALLockObject(p);
    base.reset(p);
  } else if (a < 180) {
    base.reset(Rotate90ZKR(p));
    rest = a - 90;
  } else if (a < 270) {
    base.reset(Rotate180ZKR(p));
    rest = a - 180;
  } else {
    base.reset(Rotate270ZKR(p));
    rest = a - 270;
  }
  if (!base) return nullptr;
  PixelSource src(base.get());
  if (!src) return nullptr;
  return shearRotation(src, rest, background);
}
