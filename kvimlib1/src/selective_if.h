#pragma once
// The layer blend behind the selective tools: a layer laid over a base
// image through a painted 8-bit mask; and the colour-selective adjustment of
// a grey image by the hues of its colour origin.

#include <opencv2/core.hpp>

#include "KVPImage.h"

// out (already shaped like base) = first·a + second·(1 − a) per plane, with
// a = mask · opacity / 255, the mask cut over the base's area of the
// full-size image; first is the layer and second the base, swapped by
// invertMask. Rounded to nearest (halves to even), saturated. Mode 0 blends,
// mode 2 writes nothing, any other mode throws " ". A mask that is not 8-bit
// or cannot be cut over the base's area throws a text.
void blendLayerFunc(const KVPImage* layer, const KVPImage* base, KVPImage* out, const KVPImage* mask, int layerMode,
                    float opacity, bool invertMask);

// ---- colour-selective adjustment ----------------------------------------------

constexpr int kColorSelectiveRanges = 6;  // red, yellow, green, cyan, blue, magenta

// The effect's data in its state: the ranges' membership masks (8-bit, half
// the colour origin image's size), made once per context; released by the
// state's destroy callback.
struct ColorSelectiveMasks {
  cv::Mat* masks[kColorSelectiveRanges];
};

// One row of the adjustment: each of `ranges` masks weighs its range's pull
// toward its target (32767 or 0) by mask · strength; the pixel takes the
// weighted mean of the pulls (itself without any), truncated, at most 32767.
void colorSelectiveAdjustRow(const short* in, short* out, int width, const uchar* const* masks, const float* strength,
                             const float* target, int ranges);
