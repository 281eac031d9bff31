// tessaly's registration: its classes, the graphics and Picture extensions, its global methods.
#include "frame/register.h"
#include "picture/filters.h"
#include "picture/members.h"
#include "picture/minmax.h"
#include "picture/palette.h"

namespace {
// Numbered by their place in the complete extension; members still to come are absent.
const MethodDefinition kPictureMethods[] = {
  /*  1 */ { fn(ChangeBrightnessAbsoluteZKR_rgb), nullptr, "ChangeBrightnessAbsoluteZKR(r as double, g as double, b as double) as picture", 0 },
  /*  2 */ { fn(ChangeBrightnessLinearZKR_rgb), nullptr, "ChangeBrightnessLinearZKR(r as double, g as double, b as double) as picture", 0 },
  /*  3 */ { fn(ChangeBrightnessAbsoluteZKR), nullptr, "ChangeBrightnessAbsoluteZKR(x as double) as picture", 0 },
  /*  4 */ { fn(ChangeBrightnessLinearZKR), nullptr, "ChangeBrightnessLinearZKR(x as double) as picture", 0 },
  /*  5 */ { fn(ChangeCustomZKR), nullptr, "ChangeCustomZKR(a as double, b as double) as picture", 0 },
  /*  6 */ { fn(ChangeContrastZKR), nullptr, "ChangeContrastZKR(x as double) as picture", 0 },
  /*  7 */ { fn(ChangeContrastZKR_rgb), nullptr, "ChangeContrastZKR(xr as double, xg as double, xb as double) as picture", 0 },
  /*  8 */ { fn(PicturePaletteZKR), fn(PicturePaletteZKR_set), "PaletteZKR as PaletteZKR", 0 },
  /*  9 */ { fn(DataTypeZKR), nullptr, "DataTypeZKR as integer", 0 },
  /* 10 */ { fn(DataHandleZKR), nullptr, "DataHandleZKR as integer", 0 },
  /* 11 */ { fn(MakeHBITMAPZKR), nullptr, "MakeHBITMAPZKR as integer", 0 },
  /* 12 */ { fn(InvertZKR), nullptr, "InvertZKR(left as integer,top as integer,width as integer,height as integer) as picture", 0 },
  /* 13 */ { fn(Rotate90ZKR),  nullptr, "Rotate90ZKR as picture",  0 },
  /* 14 */ { fn(Rotate180ZKR), nullptr, "Rotate180ZKR as picture", 0 },
  /* 15 */ { fn(Rotate270ZKR), nullptr, "Rotate270ZKR as picture", 0 },
  /* 16 */ { fn(RotateZKR), nullptr, "RotateZKR(angle as double,background as color) as picture", 0 },
  /* 17 */ { fn(VMirrorZKR), nullptr, "VMirrorZKR as picture", 0 },
  /* 18 */ { fn(HMirrorZKR), nullptr, "HMirrorZKR as picture", 0 },
  /* 19 */ { fn(CloneZKR),  nullptr, "CloneZKR as picture",  0 },
  /* 20 */ { fn(BitmapZKR), nullptr, "BitmapZKR as picture", 0 },
  /* 21 */ { fn(ScaleZKR), nullptr, "ScaleZKR(width as integer, height as integer, AntiAlias as boolean) as picture", 0 },
  /* 22 */ { fn(EmbededMaskZKR), fn(EmbededMaskZKR_set), "EmbededMaskZKR(swap as boolean) as picture", 0 },
  /* 23 */ { fn(PicHandleZKR), nullptr, "PicHandleZKR as picture", 0 },
  /* 24 */ { fn(PicHandleDataZKR), nullptr, "PicHandleDataZKR as string", 0 },
  /* 25 */ { fn(CountColorZKR), nullptr, "CountColorZKR(col as color) as integer", 0 },
  /* 26 */ { fn(CountColorsZKR), nullptr, "CountColorsZKR(byref red as memoryblock, byref blue as memoryblock, byref green as memoryblock, byref count as integer)", 0 },
  /* 27 */ { fn(TransformColorsZKR), nullptr, "TransformColorsZKR(red as memoryblock, blue as memoryblock, green as memoryblock) as picture", 0 },
  /* 28 */ { fn(CopyRGBtoMemoryblock), nullptr, "CopyRGBtoMemoryblock(destination as memoryblock, offset as integer) as boolean", 0 },
  /* 29 */ { fn(CopyARGBtoMemoryblock), nullptr, "CopyARGBtoMemoryblock(destination as memoryblock, offset as integer, LittleEndian as boolean, AlphaValue as integer) as boolean", 0 },
  /* 30 */ { fn(CopyRtoMemoryblock), nullptr, "CopyRtoMemoryblock(destination as memoryblock, offset as integer, PixelByteSize as integer) as boolean", 0 },
  /* 31 */ { fn(CopyGtoMemoryblock), nullptr, "CopyGtoMemoryblock(destination as memoryblock, offset as integer, PixelByteSize as integer) as boolean", 0 },
  /* 32 */ { fn(CopyBtoMemoryblock), nullptr, "CopyBtoMemoryblock(destination as memoryblock, offset as integer, PixelByteSize as integer) as boolean", 0 },
};

// The rows of an extension's table describe one call twice: the C++ function and the signature
// string must agree. The extended object is passed first and is not listed in the string, so
// PaintDesktopZKR(REALgraphics g) is declared without parameters, just as ScaleZKR takes a picture
// and three arguments but lists only width, height and AntiAlias. A string with no "as" type at
// its end belongs to a void function. The second slot is for a setter and stays null for plain
// methods; PaletteZKR and EmbededMaskZKR in the Picture table fill it.
const MethodDefinition kGraphicsMethods[] = {
  { fn(PaintDesktopZKR), nullptr, "PaintDesktopZKR", 0 },
};

// An extension uses the same record type as a class, with the name of an existing host type in
// place of a new one. The slots where kPictureSepiaZKRClass puts its instance size, constructor,
// destructor and properties are zero or null here: the extension adds methods only and keeps no
// data per object. The fields are filled by position, so a value inserted or dropped shifts all
// those behind it. countOf takes the length from the array, so a new row needs no other edit.
ClassDefinition kGraphicsExtension = {
  kRecordVersion, "graphics", nullptr, 0, 0, nullptr, nullptr, nullptr, 0,
  kGraphicsMethods, countOf(kGraphicsMethods), nullptr, 0, {}, 0,
};

// Same shape as the graphics record, with the Picture table in the method slots. The numbers
// beside that table's rows are comments only; the record sees just the array and its length. Some
// script names appear twice with different parameter lists, such as ChangeContrastZKR with one
// double or with three. The C++ side gives the second form a name of its own, ending in _rgb, so
// that each row names exactly one function. When adding an overload, keep the script name in the
// string and give the function a new name.
ClassDefinition kPictureExtension = {
  kRecordVersion, "Picture", nullptr, 0, 0, nullptr, nullptr, nullptr, 0,
  kPictureMethods, countOf(kPictureMethods), nullptr, 0, {}, 0,
};

// Numbered by their place in the complete list of global methods.
const MethodDefinition kGlobalMethods[] = {
  /*  1 */ { fn(BuildPictureWithPicHandleDataZKR), nullptr, "BuildPictureWithPicHandleDataZKR(data as string) as picture", 0 },
  /*  2 */ { fn(BuildPictureWithGWorldHandleZKR), nullptr, "BuildPictureWithGWorldHandleZKR(handle as integer, ByPassOwernerShip as boolean) as picture", 0 },
  /*  3 */ { fn(ScreenshotDisplayZKR), nullptr, "ScreenshotDisplayZKR(index as integer) as picture", 0 },
  /*  4 */ { fn(ScreenshotZKR), nullptr, "ScreenshotZKR as picture", 0 },
  /*  5 */ { fn(ScreenshotRectZKR), nullptr, "ScreenshotRectZKR(left as integer, top as integer, width as integer, height as integer) as picture", 0 },
  /*  6 */ { fn(NewGrayPaletteZKR), nullptr, "NewGrayPaletteZKR as PaletteZKR", 0 },
  /*  7 */ { fn(NewWebPaletteZKR), nullptr, "NewWebPaletteZKR as PaletteZKR", 0 },
  /*  8 */ { fn(NewRedPaletteZKR), nullptr, "NewRedPaletteZKR as PaletteZKR", 0 },
  /*  9 */ { fn(NewGreenPaletteZKR), nullptr, "NewGreenPaletteZKR as PaletteZKR", 0 },
  /* 10 */ { fn(NewBluePaletteZKR), nullptr, "NewBluePaletteZKR as PaletteZKR", 0 },
  /* 11 */ { fn(NewSystemPaletteZKR), nullptr, "NewSystemPaletteZKR as PaletteZKR", 0 },
  /* 12 */ { fn(NewWindowsPaletteZKR), nullptr, "NewWindowsPaletteZKR as PaletteZKR", 0 },
  /* 13 */ { fn(NewPalmPaletteZKR), nullptr, "NewPalmPaletteZKR as PaletteZKR", 0 },
  /* 14 */ { fn(NewPaletteZKR), nullptr, "NewPaletteZKR(count as integer) as PaletteZKR", 0 },
  /* 15 */ { fn(BinaryStringtoPictureZKR), nullptr, "BinaryStringtoPictureZKR(data as String) as Picture", 0 },
  /* 16 */ { fn(PicturetoBinaryStringZKR), nullptr, "PicturetoBinaryStringZKR(p as picture) as string", 0 },
  /* 17 */ { fn(CombinePicturesZKR), nullptr, "CombinePicturesZKR(red as picture, blue as picture, green as picture) as picture", 0 },
  /* 18 */ { fn(BlendPicturesZKR), nullptr, "BlendPicturesZKR(source as picture, sourcepercent as double, dest as picture, destpercent as double) as picture", 0 },
  /* 19 */ { fn(BlendPicturesWithMaskZKR), nullptr, "BlendPicturesWithMaskZKR(source as picture, dest as picture, mask as picture) as picture", 0 },
  /* 20 */ { fn(TintPictureZKR), nullptr, "TintPictureZKR(source as picture, GreyBase as color, SepiaBase as color) as picture", 0 },
};
}  // namespace

// Hands the static records to the host and does nothing else: no picture is opened and no result
// is checked. Classes go first, so PaletteZKR is already registered when the extension and global
// signatures that use it as a type arrive. No signature in the tables above mentions
// PictureMinMaxZKR, which is registered at the end. The class records are the very objects the
// class code uses later, as sepiaData does when it passes kPictureSepiaZKRClass to instanceData,
// so register the record itself and not a copy.
void registerPlugin() {
  // Runs ahead of every registration, so it has finished before the host learns of any class or
  // method from here.
  REALenterMovies();
  // Classes, in this order: PictureSepiaZKR, PictureConvolutionZKR, PictureLut3DZKR,
  // PaletteZKR, PictureMatrixZKR, PictureMatrix3DZKR.
  frame::registerClass(kPictureSepiaZKRClass);
  frame::registerClass(kPictureConvolutionZKRClass);
  frame::registerClass(kPictureLut3DZKRClass);
  // The one class here that the tables above use as a type: the Picture extension has a property
  // of it, and nine global methods, from NewGrayPaletteZKR to NewPaletteZKR, return it. Keep it
  // ahead of both.
  frame::registerClass(kPaletteZKRClass);
  frame::registerClass(kPictureMatrixZKRClass);
  frame::registerClass(kPictureMatrix3DZKRClass);
  // Extensions: "graphics", then "Picture".
  frame::registerExtension(kGraphicsExtension);
  // Comes after the PaletteZKR class because row 8 of its table declares a getter and a setter of
  // that type.
  frame::registerExtension(kPictureExtension);
  // Global methods, one record at a time.
  frame::registerGlobals(kGlobalMethods);
  // Last: PictureMinMaxZKR.
  frame::registerClass(kPictureMinMaxZKRClass);
}
