// PictureMinMaxZKR's class record, which register.cpp hands to the host.
#pragma once
#include "frame/host.h"

extern ClassDefinition kPictureMinMaxZKRClass;
