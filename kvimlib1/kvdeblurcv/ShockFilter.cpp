/*
 * Sharpens ramps by iteration: proc smooths the input once, then each pass takes one-sided
 * differences of the current plane, averages them into central gradients, and moves each pixel by
 * dt times a gradient length, in the direction stepSign gives. setup has to come before proc,
 * because OpenCV needs a positive sigma when the kernel size is (0, 0).
 */
#include "kvdeblurcv/ShockFilter.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {

// dst = filter2D of src with a kernel of two taps (−1, +1) at (firstTap,
// firstTap + 1) along the axis, anchored at `anchor`.
void difference(const cv::Mat& src, cv::Mat& dst, bool alongX, int length, int firstTap, int anchor) {
  cv::Mat k = cv::Mat::zeros(alongX ? 1 : length, alongX ? length : 1, CV_32FC1);
  k.at<float>(firstTap) = -1.f;
  k.at<float>(firstTap + 1) = 1.f;
  const cv::Point at = alongX ? cv::Point(anchor, 0) : cv::Point(0, anchor);
  // filter2D does not flip the kernel, so tap i reads src at offset i − anchor. Anchor 0 gives
  // src(x + 1) − src(x); length 3 with anchor 1 gives src(x) − src(x − 1), the third tap being 0.
  cv::filter2D(src, dst, -1, k, at, 0, cv::BORDER_REFLECT_101);
}

}  // namespace

int CShockFilter::setup(float dt, int iterations, float sigma) {
  m_dt = dt;
  m_iterations = iterations;
  m_sigma = sigma;
  return 1;
}

int CShockFilter::diffForwardX(const cv::Mat& src, cv::Mat& dst) {
  difference(src, dst, true, 2, 0, 0);
  return 1;
}
int CShockFilter::diffForwardY(const cv::Mat& src, cv::Mat& dst) {
  difference(src, dst, false, 2, 0, 0);
  return 1;
}
int CShockFilter::diffBackwardX(const cv::Mat& src, cv::Mat& dst) {
  difference(src, dst, true, 3, 0, 1);
  return 1;
}
int CShockFilter::diffBackwardY(const cv::Mat& src, cv::Mat& dst) {
  difference(src, dst, false, 3, 0, 1);
  return 1;
}

float CShockFilter::stepSign(float ix, float iy, float ixx, float iyy, float ixy) {
  float inn;
  // Without a gradient there is no direction to project on. In proc such a pixel has opposite
  // one-sided differences, so its minmod length is 0 and the sign moves nothing.
  if (std::fabs(ix) + std::fabs(iy) == 0.f) {
    inn = ixx;
  } else {
    const float num = 2.f * (ixy * ix) * iy + (ix * ix) * ixx + (iy * iy) * iyy;
    inn = num / (ix * ix + iy * iy + 1e-8f);
  }
  return inn > 0.f ? 1.f : (inn < 0.f ? -1.f : inn);  // 0 stays 0, NaN stays NaN
}

int CShockFilter::proc(const cv::Mat& in, cv::Mat& out) {
  if (in.rows == 0 || in.cols == 0) throw "CShockFilter::proc Shock filter Height and Width are zeros";
  if (in.type() != CV_32FC1) throw "CShockFilter::proc - in.type() != CV_32FC1";
  cv::Mat I, fx, fy, bx, by, ix, iy, dyF, dyB;
  cv::GaussianBlur(in, I, m_kSize, m_sigma, 0, cv::BORDER_REFLECT_101);
  const float minusDt = 0.f - m_dt;
  for (int it = 1; it <= m_iterations; ++it) {
    diffForwardX(I, fx);
    diffForwardY(I, fy);
    diffBackwardX(I, bx);
    diffBackwardY(I, by);
    ix = 0.5f * bx + 0.5f * fx;
    iy = 0.5f * by + 0.5f * fy;
    diffForwardY(ix, dyF);
    diffBackwardY(ix, dyB);
    // Everything below reads the image before the step (explicit scheme).
    cv::Mat next(I.size(), CV_32FC1);
    for (int r = 0; r < I.rows; ++r) {
      const float *Fx = fx.ptr<float>(r), *Fy = fy.ptr<float>(r), *Bx = bx.ptr<float>(r), *By = by.ptr<float>(r);
      const float *Ix = ix.ptr<float>(r), *Iy = iy.ptr<float>(r), *DyF = dyF.ptr<float>(r), *DyB = dyB.ptr<float>(r);
      const float* cur = I.ptr<float>(r);
      float* dst = next.ptr<float>(r);
      for (int c = 0; c < I.cols; ++c) {
        // Minmod: the smaller one-sided difference, 0 across an extremum.
        const float gx = Bx[c] * Fx[c] < 0.f ? 0.f : std::min(std::fabs(Bx[c]), std::fabs(Fx[c]));
        // In the first and last rows the mirrored border makes By the negative of Fy, so gy is 0
        // there; gx is likewise 0 in the first and last columns.
        const float gy = By[c] * Fy[c] < 0.f ? 0.f : std::min(std::fabs(By[c]), std::fabs(Fy[c]));
        const float m = std::sqrt(gx * gx + gy * gy);
        const float ixy = 0.5f * DyF[c] + 0.5f * DyB[c];
        const float s = stepSign(Ix[c], Iy[c], Fx[c] - Bx[c], Fy[c] - By[c], ixy);
        // For a row 0, 0.2, 0.6 in a plane constant along y, the middle pixel has Bx 0.2 and Fx
        // 0.4, so m is 0.2 and s is 1; with dt 0.1 it falls to 0.18.
        dst[c] = cur[c] + minusDt * (s * m);
      }
    }
    I = next;
  }
  I.copyTo(out);
  return 1;
}
