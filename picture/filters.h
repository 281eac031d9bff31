// The filter classes PictureConvolutionZKR, PictureMatrixZKR and PictureMatrix3DZKR: their
// class records, which register.cpp hands to the host.
#pragma once
#include <cstdint>
#include "frame/host.h"

extern ClassDefinition kPictureConvolutionZKRClass;
extern ClassDefinition kPictureMatrixZKRClass;
extern ClassDefinition kPictureMatrix3DZKRClass;

// Booleans go back as a whole word, so a host reading more than the low byte agrees too.
using HostBoolean = uint32_t;
