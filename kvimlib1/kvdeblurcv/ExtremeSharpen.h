#pragma once
// The extreme sharpen of the multi-scale deconvolution.

#include <opencv2/core.hpp>

namespace ExtremeSharpen {

// Radius below 1 or amount not above 0.01: untouched. Otherwise every pixel
// v of the CV_32FC1 plane becomes v + amount·min(v − Mn, Mx − v), Mx and Mn
// the maximum and minimum over the (2·radius + 1) square clipped to the
// plane (the one-pixel frame keeps its values). The added term is never
// negative: no pixel gets darker. Another type throws
// "ExtremeSharpen::proc - input image is not 32FC1".
void proc(cv::Mat& image, int radius, float amount);

}  // namespace ExtremeSharpen
