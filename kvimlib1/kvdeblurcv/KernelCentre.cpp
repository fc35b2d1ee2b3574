/*
 * Shifts a kernel by whole cells to bring its centre of mass to the middle.
 */
#include "kvdeblurcv/KernelCentre.h"

#include <cmath>

cv::Point kvCentreKernel(cv::Mat& kernel) {
  double sum = 0, sx = 0, sy = 0;
  for (int r = 0; r < kernel.rows; ++r) {
    const float* k = kernel.ptr<float>(r);
    for (int c = 0; c < kernel.cols; ++c) {
      sum += k[c];
      sx += (double)c * k[c];
      sy += (double)r * k[c];
    }
  }
  if (!(sum > 0)) return {0, 0};
  // With 5 columns and the mass centred at 3.2, the shift is 2 − 3.2 = −1.2, rounded to −1.
  const cv::Point shift((int)std::lround(kernel.cols / 2 - sx / sum), (int)std::lround(kernel.rows / 2 - sy / sum));
  if (shift == cv::Point(0, 0)) return shift;
  cv::Mat moved = cv::Mat::zeros(kernel.size(), CV_32FC1);
  const cv::Rect all(0, 0, kernel.cols, kernel.rows);
  // For that shift, columns 1 to 4 are kept and column 0 drops out.
  const cv::Rect from = all & (all - shift);  // the cells that stay inside
  kernel(from).copyTo(moved(from + shift));
  const double kept = cv::sum(moved)[0];
  if (kept > 0) moved *= sum / kept;
  moved.copyTo(kernel);
  return shift;
}
