// Plane adjustments under an 8-bit mask.

#include <cmath>

#include <opencv2/core.hpp>

#include "kvbwlib/bw.h"
#include "platform/ipp_arith.h"

// Scales a 16-bit plane in place by 1 + amount when amount is positive, otherwise by 1 / (1 -
// amount), either uniformly in fixed point or per pixel with amount weighted by mask / 255.
void scalePlaneMasked(cv::Mat& plane, const cv::Mat& mask, float amount, bool wholePlane) {
  if (plane.type() != CV_16SC1) throw "scalePlaneMasked - plane.type() != CV_16SC1";
  if (amount >= -0.01f && amount <= 0.01f) return;
  if (wholePlane) {
    // The factor in Q6: the product is rounded and saturated by the primitive.
    const double f = amount > 0 ? 1.0 + amount : 1.0 / (1.0 - amount);
    const Ipp16s k = (Ipp16s)(int)(f * 64.0);
    ippiMulC_16s_C1IRSfs(k, plane.ptr<Ipp16s>(), (int)plane.step, IppiSize{plane.cols, plane.rows}, 6);
    return;
  }
  // Checked only on this path, so whole-plane calls may pass an empty mask.
  if (mask.type() != CV_8UC1 || mask.rows < plane.rows || mask.cols < plane.cols)
    throw "scalePlaneMasked - mask.type() != CV_8UC1 || mask smaller than plane";
  const bool raise = amount > 0;
#pragma omp parallel for schedule(static)
  for (int y = 0; y < plane.rows; ++y) {
    short* p = plane.ptr<short>(y);
    const uchar* m = mask.ptr<uchar>(y);
    for (int x = 0; x < plane.cols; ++x) {
      if (p[x] <= 0 || m[x] == 0) continue;
      // Mask 51 with amount 0.5 gives w = 0.1, so 1000 becomes 1100; amount -1 gives w = -0.2, so
      // 1200 becomes 1000.
      const double w = (double)((float)m[x] * amount) / 255.0;
      const float f = (float)(raise ? 1.0 + w : 1.0 / (1.0 - w));
      p[x] = cv::saturate_cast<short>(std::round((double)p[x] * f));
    }
  }
}
