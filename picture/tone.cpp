// The tone adjustments: new pictures whose red, green and blue are per-channel maps.
#include "picture/kernels/tone.h"
#include "picture/members.h"
#include "picture/pixel_access.h"

namespace {

// The common last step of every adjustment here: the result is a new picture of the source's size,
// and nil comes back if either view cannot be opened.
REALpicture toned(REALpicture p, const ToneTables& tables) {
  PixelSource src(p);
  if (!src) return nullptr;
  PixelTarget dst(src.width(), src.height());
  if (!dst) return nullptr;
  applyTone(dst.pixels(), src.pixels(), tables);
  return dst.finish();
}

// Calls fill once per channel with that channel's amount. The single-amount forms pass x three
// times, which makes the three tables equal, so a grey pixel stays grey.
REALpicture tonedPerChannel(REALpicture p, void (*fill)(uint8_t*, double), double r, double g,
                            double b) {
  ToneTables t;
  fill(t.red, r);
  fill(t.green, g);
  fill(t.blue, b);
  return toned(p, t);
}

}  // namespace

// Fills its tables directly because fillCustomTable takes two parameters, while the fill pointer
// of tonedPerChannel allows for one. All three channels get the same curve.
REALpicture ChangeCustomZKR(REALpicture p, double a, double b) {
  ToneTables t;
  fillCustomTable(t.red, a, b);
  fillCustomTable(t.green, a, b);
  fillCustomTable(t.blue, a, b);
  return toned(p, t);
}

REALpicture ChangeContrastZKR(REALpicture p, double x) {
  return tonedPerChannel(p, fillContrastTable, x, x, x);
}
REALpicture ChangeContrastZKR_rgb(REALpicture p, double xr, double xg, double xb) {
  return tonedPerChannel(p, fillContrastTable, xr, xg, xb);
}

REALpicture ChangeBrightnessAbsoluteZKR(REALpicture p, double x) {
  return tonedPerChannel(p, fillBrightnessAbsoluteTable, x, x, x);
}
REALpicture ChangeBrightnessAbsoluteZKR_rgb(REALpicture p, double r, double g, double b) {
  return tonedPerChannel(p, fillBrightnessAbsoluteTable, r, g, b);
}

REALpicture ChangeBrightnessLinearZKR(REALpicture p, double x) {
  return tonedPerChannel(p, fillBrightnessLinearTable, x, x, x);
}
REALpicture ChangeBrightnessLinearZKR_rgb(REALpicture p, double r, double g, double b) {
  return tonedPerChannel(p, fillBrightnessLinearTable, r, g, b);
}
