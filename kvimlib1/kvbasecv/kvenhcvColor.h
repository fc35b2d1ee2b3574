#pragma once
// YCbCr colour twists of three single-channel matrices, in place, with the
// library's twist table (kvutils/kvbaseColor.h); plain selects the forms
// without offsets.

#include <opencv2/core.hpp>

#include <vector>

// Float planes (CV_32FC1) over the first matrix's size, with its row step for
// all three. Return the primitive's status (0 done).
int kvMatRGBToYCbCr32f(cv::Mat planes[3], bool plain);
int kvMatYCbCrToRGB32f(cv::Mat planes[3], bool plain);

// 16-bit planes (CV_16SC1, 0..32767): out_c = ((m0·in0 + m1·in1) + m2·in2)
// + m3·32767 in single precision. Forward results are truncated and stored
// without clamping; inverse results are clamped to 0..32767, then truncated.
// A first matrix of another type throws "RGB2YCbCr16S - rgb[0].type() !=
// CV_16SC1" (respectively "YCbCr2RGB16S - yuv[0].type() != CV_16SC1"); fewer
// than three matrices, or a second or third of another type or size, throw
// the function's own text too. Nothing is written before a throw.
void RGB2YCbCr16S(std::vector<cv::Mat>& rgb, bool plain);
void YCbCr2RGB16S(std::vector<cv::Mat>& yuv, bool plain);
