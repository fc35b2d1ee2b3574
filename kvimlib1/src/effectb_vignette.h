#pragma once
// The edge-burn-and-vignette effect's data kept in its state: the small
// vignette mask and what it was drawn for.

#include <cstdint>

#include <opencv2/core.hpp>

#include "KVEffectParams.h"

struct VignetteMaskData {
  cv::Mat* mask;               // mh x mw, CV_16SC1; owned, released by the state's destroy callback
  int32_t fullWidth;           // the full-size image the mask was made for
  int32_t fullHeight;
  int32_t drawn;               // 1 once `drawnWith` describes the mask's content
  VignetteParams drawnWith;    // the record of the last drawing
  // The mask's smooth step before its strength (mh x mw, CV_32FC1; owned
  // as the mask is), and the shape's values it was computed for: a record
  // that changes only the strength draws the mask from it.
  cv::Mat* steps;
  float stepsWith[5];          // position x and y, size, roundness, feather
};

// Mask columns and rows for a full-size image of W x H: max(4, trunc(0.2·W
// + 2)) and the same for H.
cv::Size vignetteMaskSize(int fullWidth, int fullHeight);
