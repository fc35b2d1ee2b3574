#pragma once
// Placement of an estimated blur kernel. A blind estimate is fixed only up
// to a shift (the sharp estimate moves the other way), so the estimators
// centre each kernel they solve on its middle cell before they use it: a
// deconvolution with an off-centre kernel shifts the whole picture.

#include <opencv2/core.hpp>

// Moves `kernel` (CV_32FC1, entries >= 0) by whole pixels so that its centre
// of mass lies on the middle cell (cols / 2, rows / 2), rounded to the
// nearest cell; cells moved in are 0, entries moved out are dropped and the
// rest scaled back to the kernel's sum. A kernel without mass is left as it
// is. Returns the shift applied (columns right, rows down).
cv::Point kvCentreKernel(cv::Mat& kernel);
