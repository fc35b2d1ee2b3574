#pragma once
// Sorting primitives on vectors, in place.

#include "platform/ipp_types.h"

// Ascending order. Refused: a null pointer or len below 1.
IppStatus ippsSortAscend_16s_I(Ipp16s* srcDst, int len);
