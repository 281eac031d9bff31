// The Picture extension's and the global methods' handlers, as register.cpp lists them.
#pragma once
#include "frame/host.h"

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

// Turning by any angle, and scaling
REALpicture RotateZKR(REALpicture p, double angle, uint32_t background);
REALpicture ScaleZKR(REALpicture p, int width, int height, uint32_t antiAlias);
