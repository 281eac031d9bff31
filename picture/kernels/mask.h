// The fourth pixel byte as a mask: read out as grey, written from a picture's red.
#pragma once
#include "picture/kernels/pixels.h"

// dst gets red, green and blue d and fourth byte 0, where d is src's fourth byte, or
// 255 - d when swap. Both views have the same size.
void readMask(const Pixels32& dst, const Pixels32& src, bool swap);

// p's fourth bytes, in place, from mask's red (255 - red when swap); red, green and blue of
// p stay. mask is at least as large as p; only p's width and height are walked.
void writeMask(const Pixels32& p, const Pixels32& mask, bool swap);
