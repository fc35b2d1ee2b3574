#pragma once
// Masks and their application to 16-bit planes (CV_16SC1, 0..32767): the
// vignette offset, darkening by an 8-bit mask, a colour-filter blend, linear
// and "natural" mask generators, and grain from a repeated noise tile. Each
// function walks the plane or mask its comment names and reads the other
// matrices at the same row and column; a smaller matrix is refused with a
// text. Conversions to 16 or 8 bits round to nearest (halves to even) and
// saturate.

#include <vector>

#include <opencv2/core.hpp>

#include "kvutils/kvlibutils.h"

// out = in + (m − 128)·255 (single precision) for an 8-bit mask, in + m
// (integers) for a CV_16SC1 one, over in's size; out may be in. Another mask
// type throws "doVignetteBetter - wrong mask type" before writing.
void doVignetteBetter(const cv::Mat& in, const cv::Mat& mask, cv::Mat& out);

// out_k = in_k − (m·strength/255)·65535 for planes 0..2 over plane 0's size.
void applyVignetteMask16s(const std::vector<cv::Mat>& in, const cv::Mat& mask, std::vector<cv::Mat>& out,
                          float strength);

// out = in·(1 − (1 − gain)·m) + m·32767·level, m = mask/255. Returns 0.
int colorFilterBlend16s(const cv::Mat& in, cv::Mat& out, const cv::Mat& mask, float gain, float level);

// An 8-bit ramp, 0 on the line through a perpendicular to ab and on the side
// away from b, rising to 255 at the corner farthest along ab. Opens the
// span with one step per row and returns between rows when the callback
// asks to stop (the span completed). The third and sixth arguments are not
// read.
void genLinearGradientMask(CProgMsg& progress, cv::Mat& mask, int unused1, cv::Point2d a, cv::Point2d b,
                           int unused2);

// Soft masks about a centre: mode 0 an ellipse of radii size and size2
// (8-bit), 1 a band along the line through the centre at `angle` degrees
// (8-bit), 2 a one-sided ramp and 3 a two-sided band across that line
// (CV_32FC1). Size 0.001 or less clears the mask; another mode writes
// nothing. Progress as genLinearGradientMask's. A mask of another type than
// the mode writes throws "genNaturalMask - mask type does not suit the mode".
void genNaturalMask(CProgMsg& progress, cv::Mat& mask, int mode, cv::Point2d centre, float feather, float angle,
                    float size, float size2);

// Adds amount·0.1 times one 256 x 256 Gaussian noise tile (seed 0, deviation
// √grainSize + 0.4, blurred by that deviation when grainSize > 0.6) to every
// 256 x 256 tile of planes 0..2 (the same noise in each, so it has no
// colour), into out. The third argument is not read.
void addTiledGrain16s(const std::vector<cv::Mat>& in, std::vector<cv::Mat>& out, int unused, float amount,
                      float grainSize);
