/*
 * Clean-up filters resting on two shared mechanisms. extremeFilter and toggleMapping first build a
 * maximum and a minimum plane side by side, then move the pixels towards the nearer of the two.
 * Both medianFilter overloads settle a span with spanOf, code the plane to 8 bits, filter the
 * codes and map them back through a 256-entry table, so a filtered plane has at most 256 distinct
 * values and input beyond the code range clips.
 */
#include "kvdeblurcv/SimpleFilter.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

#include "kvbasecv/kvenhcvutilsBorder.h"
#include "kvdeblurcv/FFTCommon.h"
#include "kvutils/OmpRelay.h"
#include "platform/ipp_bilateral.h"
#include "platform/ipp_morph.h"

namespace {

const char* const kNotFloat = "CSimpleFilter::medianFilter - input image is not 32FC1";

// The window maximum (or minimum) of image into dst, which holds a copy of
// image: interior pixels only.
void windowExtreme(const cv::Mat& image, cv::Mat& dst, int radius, bool repeated, bool maximum) {
  if (repeated) {
    CSimpleFilter::repeatedExtreme3x3(dst, radius, maximum);
    return;
  }
  // One (2r + 1) window (as fast as one 3 × 3 pass, and far faster than r of
  // them for larger radii), clipped to the plane by the morphology's default
  // border (it never wins), then the frame restored.
  const cv::Mat box = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * radius + 1, 2 * radius + 1));
  if (maximum)
    cv::dilate(image, dst, box);
  else
    cv::erode(image, dst, box);
  kvMatCopyBorder(image, dst, 1, 1, 1, 1);
}

// The codes of a span back to values: table[c] = c·scale + offset, the two
// parts in double precision.
void codesToValues(const cv::Mat& codes, double scale, double offset, cv::Mat& image) {
  cv::Mat table(1, 256, CV_32FC1);
  for (int c = 0; c < 256; ++c) table.at<float>(c) = (float)(c * scale + offset);
  cv::LUT(codes, table, image);
}

// The plane's own span when lo >= hi; false for a constant plane.
bool spanOf(const cv::Mat& image, float& lo, float& hi) {
  // NaN bounds fail this comparison too, so they also select the plane's own span.
  if (lo < hi) return true;
  double mn = 0, mx = 0;
  cv::minMaxLoc(image, &mn, &mx);
  // Equal extremes would make the callers divide by hi − lo = 0, so false tells them to leave the
  // plane alone.
  if (mn == mx) return false;
  lo = (float)mn;
  hi = (float)mx;
  return true;
}

}  // namespace

// Each pass widens the reach by one pixel, so two passes give the extreme over 5 × 5. The region
// starts at (1, 1) and is two smaller each way, which keeps the 3 × 3 window inside the plane;
// frame pixels are read but not written. A type other than CV_8UC1 is handled as float.
void CSimpleFilter::repeatedExtreme3x3(cv::Mat& plane, int passes, bool maximum) {
  if (plane.rows < 3 || plane.cols < 3) return;
  const IppiSize inner = {plane.cols - 2, plane.rows - 2};
  const int step = (int)plane.step;
  for (int i = 0; i < passes; ++i) {
    if (plane.type() == CV_8UC1) {
      Ipp8u* p = plane.ptr<Ipp8u>(1) + 1;
      maximum ? ippiDilate3x3_8u_C1IR(p, step, inner) : ippiErode3x3_8u_C1IR(p, step, inner);
    } else {
      float* p = plane.ptr<float>(1) + 1;
      maximum ? ippiDilate3x3_32f_C1IR(p, step, inner) : ippiErode3x3_32f_C1IR(p, step, inner);
    }
  }
}

namespace {
template <typename T>
void toggleRows(cv::Mat& image, const cv::Mat& hi, const cv::Mat& lo) {
  const int rows = image.rows, cols = image.cols;
#pragma omp parallel for schedule(static)
  for (int y = 0; y < rows; ++y) {
    T* v = image.ptr<T>(y);
    const T* a = hi.ptr<T>(y);
    const T* b = lo.ptr<T>(y);
    // With a 140, v 100 and b 90 the distances are 40 and 10, so the pixel becomes 90.
    for (int x = 0; x < cols; ++x) v[x] = (a[x] - v[x]) > (v[x] - b[x]) ? b[x] : a[x];  // bytes compare as ints
  }
}
}  // namespace

void CSimpleFilter::toggleMapping(cv::Mat& image, int passes, cv::Mat& hi, cv::Mat& lo) {
  image.copyTo(hi);
  image.copyTo(lo);
  if (passes <= 0) return;
  KvOmpRelay relay;
#pragma omp parallel sections num_threads(2)
  {
#pragma omp section
    relay.run([&] { repeatedExtreme3x3(hi, passes, true); });
#pragma omp section
    relay.run([&] { repeatedExtreme3x3(lo, passes, false); });
  }
  relay.rethrow();
  if (image.type() == CV_8UC1)
    toggleRows<Ipp8u>(image, hi, lo);
  else
    toggleRows<float>(image, hi, lo);
}

void CSimpleFilter::localExtremes(const cv::Mat& image, int radius, cv::Mat& maxImg, cv::Mat& minImg,
                                  bool repeated) {
  image.copyTo(maxImg);
  image.copyTo(minImg);
  // The copies above are already the answer for these cases; otherwise they supply the frame and
  // the starting values for the repeated passes.
  if (radius < 1 || image.rows < 3 || image.cols < 3) return;
  KvOmpRelay relay;
#pragma omp parallel sections num_threads(2)
  {
#pragma omp section
    relay.run([&] { windowExtreme(image, maxImg, radius, repeated, true); });
#pragma omp section
    relay.run([&] { windowExtreme(image, minImg, radius, repeated, false); });
  }
  relay.rethrow();
}

void CSimpleFilter::extremeFilter(cv::Mat& image, int radius, float strength) {
  if (radius < 1 || !(strength > 0.01f)) return;
  if (image.type() != CV_32FC1) throw "CSimpleFilter::extremeFilter - input image is not 32FC1";
  cv::Mat hi, lo;
  localExtremes(image, radius, hi, lo, false);
  const int rows = image.rows, cols = image.cols;
#pragma omp parallel for schedule(static)
  for (int r = 0; r < rows; ++r) {
    float* x = image.ptr<float>(r);
    const float* h = hi.ptr<float>(r);
    const float* l = lo.ptr<float>(r);
    for (int c = 0; c < cols; ++c) {
      const float up = h[c] - x[c], down = x[c] - l[c];
      // The extremes sit in planes of their own, so writing x in place does not disturb later
      // pixels. With x 0.3, l 0.2, h 0.8 and strength 0.5, up 0.5 exceeds down 0.1 and x becomes
      // 0.25.
      x[c] = up > down ? x[c] + strength * (l[c] - x[c]) : x[c] + strength * (h[c] - x[c]);
    }
  }
}

void CSimpleFilter::medianFilter(cv::Mat& image, int radius, float lo, float hi) {
  if (image.type() != CV_32FC1) throw kNotFloat;
  if (radius < 1) throw "CSimpleFilter::medianFilter - radius < 1";
  // A span taken from the plane is coded from its low end: coded about zero,
  // a plane away from zero (0.2 … 1.0, say) would mostly clip.
  const bool own = !(lo < hi);
  // spanOf overwrites lo and hi, so own has to be settled before this call.
  if (!spanOf(image, lo, hi)) return;
  const float s = 255.f / (hi - lo);
  cv::Mat codes, filtered;
  // A given span of [−1, 1] makes s 127.5, and 0 takes code 128 and returns as exactly 0. An own
  // span of 0.2 to 1.0 makes s 318.75 and fills codes 0 to 255.
  image.convertTo(codes, CV_8UC1, s, own ? -(double)lo * s : 128.0);
  // medianBlur accepts apertures above 5 only for 8-bit data, so a radius of 3 or more depends on
  // the coding.
  cv::medianBlur(codes, filtered, 2 * radius + 1);
  if (own)
    codesToValues(filtered, 1.0 / s, lo, image);
  else
    codesToValues(filtered, 1.0 / s, -128.0 / s, image);
}

// A sigma of 1 gives trunc(2.25) = 2 and a side of 5. The cap of 4096 keeps the conversion to int
// in range for huge sigmas.
int CSimpleFilter::bilateralKernelSize(float spatialSigma) {
  const double t = std::trunc(1.5 * (double)spatialSigma + 0.75);
  return 2 * (t > 0 ? (int)std::min(t, 4096.0) : 0) + 1;  // NaN and negative sigmas give 1
}

void CSimpleFilter::medianFilter(cv::Mat& image, float colourSigma, float spatialSigma, float lo, float hi) {
  if (image.type() != CV_32FC1) throw kNotFloat;
  if (!spanOf(image, lo, hi)) return;
  const float s = 255.f / (hi - lo);
  const int k = bilateralKernelSize(spatialSigma), h = (k - 1) / 2;
  if (image.cols < k || image.rows < k) throw "CSimpleFilter::medianFilter - image smaller than the kernel";
  cv::Mat codes, filtered(image.size(), CV_8UC1);
  image.convertTo(codes, CV_8UC1, s, -(double)(s * lo));
  // colourSigma is in the plane's units and is scaled to codes before squaring: 0.1 over a span of
  // 0 to 1 is 25.5 codes, a variance of 650.25. The floor of one code keeps the variance from
  // vanishing.
  const float valueVar = std::pow(std::max(1.f, colourSigma * s), 2.f);
  const float spatialVar = std::max(0.25f, spatialSigma * spatialSigma);
  const IppiSize kernel = {k, k}, inner = {image.cols - 2 * h, image.rows - 2 * h};
  int bytes = 0;
  // The order matters: query the size, allocate, let Init prepare the buffer for this kernel and
  // these variances, then filter with it.
  ippiFilterBilateralGetBufSize_8u_C1R(ippiFilterBilateralGauss, {image.cols, image.rows}, kernel, &bytes);
  KvIppBuffer buffer;
  buffer.alloc(bytes);
  ippiFilterBilateralInit_8u_C1R(ippiFilterBilateralGauss, kernel, valueVar, spatialVar, 1, buffer.get());
  ippiFilterBilateral_8u_C1R(codes.ptr<Ipp8u>(h) + h, (int)codes.step, filtered.ptr<Ipp8u>(h) + h,
                             (int)filtered.step, inner, kernel, buffer.get());
  // filtered was allocated without being cleared and the filter writes only the inner region, so
  // the strips hold no defined codes until this copy.
  kvMatCopyBorder(codes, filtered, h, h, h, h);
  codesToValues(filtered, 1.0 / s, lo, image);
}
