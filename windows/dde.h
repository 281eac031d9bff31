// The DDE classes' records, as the registration list names them.
#pragma once
#include "frame/records.h"

extern ClassDefinition kDDEContextInfoZKR;
extern ClassDefinition kDDEBinaryDataZKR;
extern ClassDefinition kDDEStringZKR;
extern ClassDefinition kDDEStringPairZKR;
extern ClassDefinition kDDEStringPairListZKR;
extern ClassDefinition kDDEZKR;
