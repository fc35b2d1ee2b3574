#pragma once
// Resizing of kernels and matrices through the square-pixel resize primitive
// (one channel, CV_8UC1, CV_16SC1 or CV_32FC1).

#include <opencv2/core.hpp>

// Scales a filter kernel about its centre into a zeroed destination. An empty
// dst becomes (2·hy + 3) × (2·hx + 3), hx = trunc(cx·scale + 0.5), with centre
// (hx + 1, hy + 1); an existing dst keeps its size, centre (cols/2, rows/2).
void resizeFilterKernel(const cv::Mat& src, cv::Mat& dst, float scale);

// Resizes the whole source into the whole destination: destination pixel
// (x, y) takes the source at ((x − xShift)/xFactor, (y − yShift)/yFactor). An
// empty dst becomes trunc(rows·yFactor + 0.5) × trunc(cols·xFactor + 0.5),
// not cleared.
void resizeMatIPP(const cv::Mat& src, cv::Mat& dst, double xFactor, double yFactor, double xShift, double yShift,
                  int interpolation);
