#pragma once
// Steps of the colour effects kept apart so their numbers can be checked:
// the grey conversion's channel weights and the channel medians of an 8-bit
// colour matrix.

#include <opencv2/core.hpp>

// Weights of planes 0, 1, 2 for the grey of a colour filter at `hue`
// degrees: Gaussians of 45 degrees round the circle from red (0), green
// (120) and blue (240), normalised, mixed with the BT.601 luma weights by
// strength (clamped to 0..1), then scaled to sum 1. Single precision.
void rgb2grayWeights(float hue, float strength, float weights[3]);

// The median of each channel of an 8-bit three-channel matrix (the upper
// middle value for an even count) into medians[0..2]; an empty matrix
// leaves them unwritten. Throws "channelMedians8u - type() != CV_8UC3" for
// another type. Returns 1.
int channelMedians8u(const cv::Mat& image, float medians[3]);
