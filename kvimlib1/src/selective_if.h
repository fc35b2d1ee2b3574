#pragma once
// The layer blend behind the selective tools: a layer laid over a base
// image through a painted 8-bit mask.

#include "KVPImage.h"

// out (already shaped like base) = first·a + second·(1 − a) per plane, with
// a = mask · opacity / 255, the mask cut over the base's area of the
// full-size image; first is the layer and second the base, swapped by
// invertMask. Rounded to nearest (halves to even), saturated. Mode 0 blends,
// mode 2 writes nothing, any other mode throws " ". A mask that is not 8-bit
// or cannot be cut over the base's area throws a text.
void blendLayerFunc(const KVPImage* layer, const KVPImage* base, KVPImage* out, const KVPImage* mask, int layerMode,
                    float opacity, bool invertMask);
