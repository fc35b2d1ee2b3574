#pragma once
// Cutting a matrix into two overlapping halves (views, no copy) and joining
// two processed pieces again with a cross-fade over their common rows.

#include <opencv2/core.hpp>

// top = rows [0, n), bottom = rows [rows − n, rows), n = rows/2 + overlap.
// Returns n. An invalid range throws OpenCV's exception before either output
// changes.
int splitMatHalves(const cv::Mat& src, cv::Mat& top, cv::Mat& bottom, int overlap);

// out (allocated by the caller; bottom occupies its last rows) takes top above
// the overlap, bottom below it and a linear cross-fade over the overlap's
// middle third. Throws "TBMerge: not enough overlap" before writing anything.
void TBMerge(const cv::Mat& top, const cv::Mat& bottom, cv::Mat& out);
