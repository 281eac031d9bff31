// tessaly's registration: its classes, the graphics and Picture extensions, its global methods.
#include "frame/register.h"
#include "picture/members.h"

namespace {
// Numbered by their place in the complete extension; members still to come are absent.
const MethodDefinition kPictureMethods[] = {
  /* 19 */ { fn(CloneZKR),  nullptr, "CloneZKR as picture",  0 },
  /* 20 */ { fn(BitmapZKR), nullptr, "BitmapZKR as picture", 0 },
};

ClassDefinition kPictureExtension = {
  kRecordVersion, "Picture", nullptr, 0, 0, nullptr, nullptr, nullptr, 0,
  kPictureMethods, countOf(kPictureMethods), nullptr, 0, {}, 0,
};
}  // namespace

void registerPlugin() {
  REALenterMovies();
  // Classes, in this order: PictureSepiaZKR, PictureConvolutionZKR, PictureLut3DZKR,
  // PaletteZKR, PictureMatrixZKR, PictureMatrix3DZKR.
  // Extensions: "graphics" (PaintDesktopZKR), then "Picture".
  frame::registerExtension(kPictureExtension);
  // Global methods, one record at a time.
  // Last: PictureMinMaxZKR.
}
