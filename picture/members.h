// The Picture extension's and the global methods' handlers, as register.cpp lists them.
#pragma once
#include "frame/host.h"
#include "picture/filters.h"

// 32-bit copies
REALpicture CloneZKR(REALpicture p);
REALpicture BitmapZKR(REALpicture p);

// Tone adjustments; the _rgb forms take one value each for red, green and blue
REALpicture ChangeCustomZKR(REALpicture p, double a, double b);
REALpicture ChangeContrastZKR(REALpicture p, double x);
REALpicture ChangeContrastZKR_rgb(REALpicture p, double xr, double xg, double xb);
REALpicture ChangeBrightnessAbsoluteZKR(REALpicture p, double x);
REALpicture ChangeBrightnessAbsoluteZKR_rgb(REALpicture p, double r, double g, double b);
REALpicture ChangeBrightnessLinearZKR(REALpicture p, double x);
REALpicture ChangeBrightnessLinearZKR_rgb(REALpicture p, double r, double g, double b);

// Quarter and half turns, mirrors, inversion
REALpicture Rotate90ZKR(REALpicture p);
REALpicture Rotate180ZKR(REALpicture p);
REALpicture Rotate270ZKR(REALpicture p);
REALpicture VMirrorZKR(REALpicture p);
REALpicture HMirrorZKR(REALpicture p);
REALpicture InvertZKR(REALpicture p, int left, int top, int width, int height);

// The picture binary string
REALstring  PicturetoBinaryStringZKR(REALpicture p);
REALpicture BinaryStringtoPictureZKR(REALstring data);

// Composition of whole pictures
REALpicture CombinePicturesZKR(REALpicture red, REALpicture blue, REALpicture green);
REALpicture BlendPicturesZKR(REALpicture source, double sourcepercent, REALpicture dest, double destpercent);
REALpicture BlendPicturesWithMaskZKR(REALpicture source, REALpicture dest, REALpicture mask);
REALpicture TintPictureZKR(REALpicture source, uint32_t GreyBase, uint32_t SepiaBase);

// Colour statistics and channel export
int32_t     CountColorZKR(REALpicture p, uint32_t col);
void        CountColorsZKR(REALpicture p, REALmemoryBlock* red, REALmemoryBlock* blue, REALmemoryBlock* green,
                           int32_t* count);
REALpicture TransformColorsZKR(REALpicture p, REALmemoryBlock red, REALmemoryBlock blue, REALmemoryBlock green);
HostBoolean CopyRGBtoMemoryblock(REALpicture p, REALmemoryBlock destination, int32_t offset);
HostBoolean CopyARGBtoMemoryblock(REALpicture p, REALmemoryBlock destination, int32_t offset,
                                  uint32_t LittleEndian, int32_t AlphaValue);
HostBoolean CopyRtoMemoryblock(REALpicture p, REALmemoryBlock destination, int32_t offset, int32_t PixelByteSize);
HostBoolean CopyGtoMemoryblock(REALpicture p, REALmemoryBlock destination, int32_t offset, int32_t PixelByteSize);
HostBoolean CopyBtoMemoryblock(REALpicture p, REALmemoryBlock destination, int32_t offset, int32_t PixelByteSize);

// Palettes: the global methods that make them, and the Picture member that reads none
REALobject NewGrayPaletteZKR();
REALobject NewWebPaletteZKR();
REALobject NewRedPaletteZKR();
REALobject NewGreenPaletteZKR();
REALobject NewBluePaletteZKR();
REALobject NewSystemPaletteZKR();
REALobject NewWindowsPaletteZKR();
REALobject NewPalmPaletteZKR();
REALobject NewPaletteZKR(int32_t count);
REALobject PicturePaletteZKR(REALpicture p);
void       PicturePaletteZKR_set(REALpicture p, REALobject value);

// Screen capture and Windows bitmap interchange
void        PaintDesktopZKR(REALgraphics g);
int32_t     DataTypeZKR(REALpicture p);
int32_t     DataHandleZKR(REALpicture p);
int32_t     MakeHBITMAPZKR(REALpicture p);
REALpicture PicHandleZKR(REALpicture p);
REALstring  PicHandleDataZKR(REALpicture p);
REALpicture BuildPictureWithPicHandleDataZKR(REALstring data);
REALpicture BuildPictureWithGWorldHandleZKR(int handle, uint32_t byPassOwnership);
REALpicture ScreenshotDisplayZKR(int index);
REALpicture ScreenshotZKR();
REALpicture ScreenshotRectZKR(int left, int top, int width, int height);

// The fourth pixel byte as a mask
REALpicture EmbededMaskZKR(REALpicture p, uint32_t swap);
void        EmbededMaskZKR_set(REALpicture p, uint32_t swap, REALpicture mask);

// Turning by any angle, and scaling
REALpicture RotateZKR(REALpicture p, double angle, uint32_t background);
REALpicture ScaleZKR(REALpicture p, int width, int height, uint32_t antiAlias);
