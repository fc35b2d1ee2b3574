#pragma once
// Brush dots into the alpha map: the state kept between dots and the passes
// behind kvPaintADotTransp.

#include <opencv2/core.hpp>

#include "kvimlibMask.h"

struct PaintDotState {
  cv::Mat cap;          // 8-bit, image size: the ceiling of the current stroke
  cv::Mat brushMask;    // 8-bit, (2r + 1)²: brush weights 0..255
  cv::Mat brushWeight;  // float, brushMask / 255
  int lastRadius = 0;
  int lastInnerRadius = 0;
  bool maskBuilt = false;
};

// Brush weights 0..255 of a dot of the given radius and inner radius into a
// (2r + 1)² 8-bit mask (created or reused): 1 inside the inner radius, a
// sigmoid-shaped falloff to 0 at the radius; a hard disc when inner >= radius.
void makeBrushMask(cv::Mat& mask, int radius, int innerRadius);

// exp(-i / 100) rounded to six decimals, i = 0..800.
const float* brushColourWeightTable();

// Median of each colour channel over the (2p + 1)² patch about (x, y),
// p = r / 5 limited to 1..3, or the pixel itself when the patch leaves the
// image. `image` is the whole 4-byte colour image.
void brushReferenceColour(const cv::Mat& image, int x, int y, int radius, int ref[3]);

// The paint and erase passes over one dot's rectangle; all headers have the
// rectangle's size (image 4 bytes per pixel, cap and alpha 8-bit, weight
// float). Paint raises alpha toward the cap and never above it; erase clears
// the cap and lowers alpha toward 0. Both return 1.
int callPaintFunction(const cv::Mat& image, cv::Mat& cap, cv::Mat& alpha, const cv::Mat& weight, float sharpness,
                      const int* ref);
int callEraseFunction(const cv::Mat& image, cv::Mat& cap, cv::Mat& alpha, const cv::Mat& weight, float sharpness,
                      const int* ref);
