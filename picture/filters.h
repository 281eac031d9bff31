// The filter classes PictureSepiaZKR, PictureConvolutionZKR, PictureLut3DZKR, PictureMatrixZKR
// and PictureMatrix3DZKR: their class records, which register.cpp hands to the host.
#pragma once
#include <cstdint>
#include "frame/host.h"

extern ClassDefinition kPictureSepiaZKRClass;
extern ClassDefinition kPictureConvolutionZKRClass;
extern ClassDefinition kPictureLut3DZKRClass;
extern ClassDefinition kPictureMatrixZKRClass;
extern ClassDefinition kPictureMatrix3DZKRClass;

// Booleans go back as a whole word, so a host reading more than the low byte agrees too.
using HostBoolean = uint32_t;
