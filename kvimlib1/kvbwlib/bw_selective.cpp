// Masks by hue and the plane changes made under them, and the small
// bordered filters that clean masks.

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "kvbwlib/bw.h"
#include "platform/ipp_arith.h"
#include "platform/ipp_bilateral.h"
#include "platform/ipp_core.h"
#include "platform/ipp_filter.h"

namespace {

// Builds 16-bit masks from curves over the hue, changes planes in place under such masks, and runs
// small neighbourhood filters. The mask functions sample their curve at the 256 levels of
// hueLevels, map plane 0 through it and weight the result by the other planes, with 32767 standing
// for 1. The plane changes work per pixel or only on a blurred layer, so that fine detail
// survives. The filters read from an enlarged copy, which keeps their windows inside allocated
// memory at the edges. Unsuitable input is reported by throwing a string literal, so callers catch
// const char*.
constexpr float kHueUnitDegrees = 0.010986663f;  // 360 / 32767

// The 256 levels of the hue curves: 128·j, the last one 32767.
std::vector<short> hueLevels() {
  std::vector<short> levels(256);
  // The loop ends at j = 254, level 32512. The last level is set apart because 128·255 = 32640
  // would leave the top of the hue range outside the curve.
  for (int j = 0; j < 255; ++j) levels[(size_t)j] = (short)(128 * j);
  levels[255] = 32767;
  return levels;
}

// Checks only the first `needed` planes; further ones are ignored. `needed` must be at least 1
// where planes may be empty, since callers go on to use planes[0].
void checkHueSet(const std::vector<cv::Mat>& planes, int needed, const char* text) {
  if ((int)planes.size() < needed) throw text;
  for (int k = 0; k < needed; ++k)
    if (planes[(size_t)k].type() != CV_16SC1 || planes[(size_t)k].size() != planes[0].size()) throw text;
}

// v' = f(v, index) per pixel of a CV_16SC1 plane, rows in parallel.
template <typename F>
void perPixel16(cv::Mat& plane, F f) {
#pragma omp parallel for schedule(static)
  for (int y = 0; y < plane.rows; ++y) {
    short* p = plane.ptr<short>(y);
    // f runs on several threads at once, so it must not write shared state. It takes the row
    // before the column.
    for (int x = 0; x < plane.cols; ++x) p[x] = f(p[x], y, x);
  }
}

// The comparison is in double: 0.01f is slightly below 0.01, so an amount of exactly 0.01f still
// counts as no change.
bool inDeadBand(float amount) { return (double)amount >= -0.01 && (double)amount <= 0.01; }

// The smooth layer b and the detail layer d = plane − b of a plane, then
// plane = round(d + f(b, w)) with the weight w of each pixel.
template <typename F>
void scaleSmoothLayer(cv::Mat& plane, const cv::Mat& weight, double sigma, bool whole, F scaled) {
  // With `whole` set the weight is not looked at, here or below, and may be empty.
  if (plane.type() != CV_16SC1 || (!whole && (weight.type() != CV_16SC1 || weight.size() != plane.size())))
    throw "scaleSmoothLayer - planes of another type or size";
  cv::Mat smooth;
  cv::GaussianBlur(plane, smooth, cv::Size(0, 0), sigma, sigma, cv::BORDER_REPLICATE);
  cv::Mat detail;
  // The detail is taken before the smooth layer is scaled and is added back unscaled. A pixel of
  // 1000 with b = 900 has d = 100; a factor of 1.5 on b gives 1350 + 100 = 1450, not 1500.
  cv::subtract(plane, smooth, detail);  // saturated
#pragma omp parallel for schedule(static)
  for (int y = 0; y < plane.rows; ++y) {
    const short* b = smooth.ptr<short>(y);
    const short* d = detail.ptr<short>(y);
    const short* w = whole ? nullptr : weight.ptr<short>(y);
    short* p = plane.ptr<short>(y);
    for (int x = 0; x < plane.cols; ++x) {
      // A whole-plane change uses full weight; w is null then and must not be read.
      const float f = scaled((double)b[x], whole ? 32767.0f : (float)w[x]);
      p[x] = cv::saturate_cast<short>((float)d[x] + f);
    }
  }
}

// A copy of src enlarged by r pixels on every side, and its inner region.
cv::Mat bordered(const cv::Mat& src, int r, int borderType, cv::Mat& grown) {
  // The returned view shares the buffer of `grown`, so a filter given its pointer and step can
  // read r pixels beyond each edge. As the pixels are copied, the filter's destination may be src
  // itself.
  cv::copyMakeBorder(src, grown, r, r, r, r, borderType, cv::Scalar(0));
  return grown(cv::Rect(r, r, src.cols, src.rows));
}

using RankFilter16s = IppStatus (*)(const Ipp16s*, int, Ipp16s*, int, IppiSize, IppiSize, IppiPoint);

void rankFilterPlane(const cv::Mat& src, cv::Mat& dst, int k, RankFilter16s filter, const char* text) {
  if (src.type() != CV_16SC1 || k < 1) throw text;
  cv::Mat grown;
  // A window of k = 5 reaches 2 pixels to each side of its anchor, which is the border made here.
  // The copy is taken before dst is created.
  const int r = k / 2;
  const cv::Mat inner = bordered(src, r, cv::BORDER_REPLICATE, grown);
  dst.create(src.size(), CV_16SC1);
  filter(inner.ptr<Ipp16s>(), (int)inner.step, dst.ptr<Ipp16s>(), (int)dst.step, IppiSize{src.cols, src.rows},
         IppiSize{k, k}, IppiPoint{r, r});
}

}  // namespace

// ---- masks by hue --------------------------------------------------------------------

void selectMask(const std::vector<cv::Mat>& planes, cv::Mat& mask, float centre, float width, bool circular) {
  // Centre and width are in hue units of 0..32767, not degrees. The mask is overwritten before
  // planes 1 and 2 are read, so it must not share their data.
  checkHueSet(planes, 3, "selectMask - three CV_16SC1 planes of one size are needed");
  const std::vector<short> levels = hueLevels();
  std::vector<short> values(256);
  const float twoWidthSquared = (width + width) * width;
#pragma omp parallel for schedule(static)
  for (int j = 0; j < 256; ++j) {
    float d = std::fabs((float)levels[(size_t)j] - centre);
    // Distance the short way round the circle: with centre 1000, level 32000 is 31000 away
    // directly but 1767 across the seam.
    if (circular && d > 16384.0f) d = 32767.0f - d;
    // A Gaussian with `width` as its sigma: at d = width the value is 32767·exp(-0.5), about
    // 19874.
    values[(size_t)j] = cv::saturate_cast<short>(32767.0f * std::exp(d * d / -twoWidthSquared));
  }
  mask.create(planes[0].size(), CV_16SC1);
  applyCurveMapping(planes[0], mask, levels, values, KV_MAP_CUBIC);
  cv::multiply(mask, planes[1], mask, 1.0 / 32767.0);
  // The blur comes between the two products, so it softens the hue selection weighted by plane 1,
  // while plane 2 is applied unblurred.
  cv::GaussianBlur(mask, mask, cv::Size(3, 3), 0);
  cv::multiply(mask, planes[2], mask, 1.0 / 32767.0);
}

// Makes a signed mask: positive for hues within 90 degrees of the angle, negative for those on the
// opposite side.
int colorFilterMaskbyHue(const std::vector<cv::Mat>& planes, cv::Mat& mask, int angle) {
  checkHueSet(planes, 2, "colorFilterMaskbyHue - two CV_16SC1 planes of one size are needed");
  const std::vector<short> levels = hueLevels();
  std::vector<short> values(256);
  const double a = angle / 360.0;
#pragma omp parallel for schedule(static)
  for (int j = 0; j < 255; ++j) {
    const float c = (float)std::cos(2.0 * CV_PI * ((double)levels[(size_t)j] / 32767.0 - a));
    const float s = c > 0 ? 1.0f : -1.0f;
    // The square root widens the response and the sign is put back afterwards: c = 0.25 gives
    // 16383, c = -0.25 gives -16383.
    values[(size_t)j] = cv::saturate_cast<short>(32766.0f * s * std::sqrt(std::fabs(c)));
  }
  values[255] = cv::saturate_cast<short>(32767.0 * std::cos(2.0 * CV_PI * (1.0 - a)));
  mask.create(planes[0].size(), CV_16SC1);
  applyCurveMapping(planes[0], mask, levels, values, KV_MAP_CUBIC);
  cv::multiply(mask, planes[1], mask, 1.0 / 32767.0);
  // The second product makes the weight quadratic: a half-scale value in plane 1 leaves about a
  // quarter of the mask.
  cv::multiply(mask, planes[1], mask, 1.0 / 32767.0);
  return 0;
}

// ---- plane changes under a mask --------------------------------------------------------

void rotateHue(cv::Mat& hue, const cv::Mat& mask, float angle, bool wholePlane) {
  // Compared in single precision, so the bounds themselves turn nothing.
  if (!(angle > 0.1f && angle < 359.9f)) return;
  if (hue.type() != CV_16SC1 || (!wholePlane && (mask.type() != CV_8UC1 || mask.size() != hue.size())))
    throw "rotateHue - planes of another type or size";
  // The whole plane turns forward by 360 - angle (the same as back by the
  // angle); a masked pixel turns back by its mask's share of the angle, so
  // a soft mask edge fades the turn instead of spreading it over the circle.
  const float shift = (360.0f - angle) / kHueUnitDegrees, back = angle / kHueUnitDegrees;
  perPixel16(hue, [&](short h, int y, int x) {
    // For 90 degrees, `back` is about 8192 units and `shift` about 24575. A hue of 1000 becomes
    // 25575 on the whole plane; under a mask of 255 it becomes -7192, which wraps to 25575 as
    // well.
    float v = wholePlane ? (float)h + shift
                         : (float)((double)h - (double)((float)mask.at<uchar>(y, x) * back) / 255.0);
    // One wrap is enough because the turn is shorter than a full circle and the hue is expected in
    // 0..32767.
    if (v > 32767.0f)
      v -= 32767.0f;
    else if (v < 0.0f)
      v += 32767.0f;
    return cv::saturate_cast<short>(v);
  });
}

void scalePlaneMasked(cv::Mat& plane, const cv::Mat& mask, float amount, bool wholePlane) {
  if (inDeadBand(amount)) return;
  if (plane.type() != CV_16SC1 || (!wholePlane && (mask.type() != CV_8UC1 || mask.size() != plane.size())))
    throw "scalePlaneMasked - planes of another type or size";
  if (wholePlane) {
    // A negative amount divides instead of subtracting, so the factor stays positive: 0.5 gives
    // 1.5 and -0.5 gives 1/1.5.
    const float f = amount > 0 ? 1.0f + amount : 1.0f / (1.0f - amount);
    // The factor is fixed point with 6 fraction bits, which the scale factor 6 below removes: 1.5
    // becomes 96, applied as 96/64. Factors are therefore cut down to steps of 1/64.
    const int k = (int)(f * 64.0f);
    ippiMulC_16s_C1IRSfs(cv::saturate_cast<Ipp16s>(k), plane.ptr<Ipp16s>(), (int)plane.step,
                         IppiSize{plane.cols, plane.rows}, 6);
    return;
  }
  perPixel16(plane, [&](short v, int y, int x) {
    const uchar m = mask.at<uchar>(y, x);
    // Zero and negative values stay as they are here, whereas the whole-plane branch multiplies
    // them too.
    if (v <= 0 || m == 0) return v;
    // The mask scales the amount, not the result: m = 128 with amount 1 gives t = 0.502, so 1000
    // becomes 1502.
    const double t = (double)((float)m * amount) / 255.0;
    const float f = (float)(amount > 0 ? 1.0 + t : 1.0 / (1.0 - t));
    return cv::saturate_cast<short>((float)v * f);
  });
}

void adjustHLSMasked(cv::Mat& plane, const cv::Mat& weight, float amount, bool wholePlane) {
  if (inDeadBand(amount)) return;
  // The weight is a 16-bit plane here, not the 8-bit mask of scalePlaneMasked. At full weight an
  // amount of 1 doubles the smooth layer and -1 halves it.
  scaleSmoothLayer(plane, weight, 3.0, wholePlane, [amount](double b, float w) {
    const double t = (double)(w * amount) / 32767.0;
    return (float)(amount > 0 ? b * (t + 1.0) : b / (1.0 - t));
  });
}

void adjustPlaneByMask(cv::Mat& plane, const cv::Mat&, const cv::Mat& weight, float amount, bool wholePlane,
                       int decimation) {
  // Unlike the functions above, negative amounts do nothing here; the direction comes from the
  // sign of the weight.
  if (!((double)amount > 0.01)) return;
  // Integer division: sigma is 5 at decimation 1 and 3 at any higher one. A decimation below 1
  // counts as 1.
  const int sigma = std::max(5 / std::max(1, decimation), 3);
  scaleSmoothLayer(plane, weight, sigma, wholePlane, [amount](double b, float w) {
    const double t = (double)(w * amount) / 32767.0;
    // With amount 0.5, a weight of 32767 multiplies the smooth layer by 1.5 and one of -32767
    // divides it by 1.5, because t is negative there.
    return (float)(w > 0 ? b * (t + 1.0) : b / (1.0 - t));
  });
}

// ---- bordered filters -------------------------------------------------------------------

void medianFilterPlane(const cv::Mat& src, cv::Mat& dst, int k) {
  rankFilterPlane(src, dst, k, ippiFilterMedian_16s_C1R, "medianFilterPlane - src not CV_16SC1 or size below 1");
}

void maxFilterPlane(const cv::Mat& src, cv::Mat& dst, int k) {
  rankFilterPlane(src, dst, k, ippiFilterMax_16s_C1R, "maxFilterPlane - src not CV_16SC1 or size below 1");
}

void minFilterPlane(const cv::Mat& src, cv::Mat& dst, int k) {
  rankFilterPlane(src, dst, k, ippiFilterMin_16s_C1R, "minFilterPlane - src not CV_16SC1 or size below 1");
}

int medianColorFilter5x5(const cv::Mat& src, cv::Mat& dst) {
  if (src.type() != CV_32FC3) throw "medianColorFilter5x5 - src.type() != CV_32FC3";
  cv::Mat grown;
  // A 5x5 window reaches 2 pixels past the edge.
  const cv::Mat inner = bordered(src, 2, cv::BORDER_REPLICATE, grown);
  cv::Mat out(src.size(), CV_32FC3);
  ippiFilterMedianColor_32f_C3R(inner.ptr<Ipp32f>(), (int)inner.step, out.ptr<Ipp32f>(), (int)out.step,
                                IppiSize{src.cols, src.rows}, ippMskSize5x5);
  out.copyTo(dst);
  return 0;
}

// The side is odd and at least 3: size 4 gives 5 and size 1 gives 3. With size 0 it follows the
// sigma: 3.0 gives 4.5, rounded to the even 4, so 9.
int bilateralKernelSide(int size, float spatialSigma) {
  const int r = size >= 1 ? size / 2 : (int)std::nearbyint(1.5 * spatialSigma);
  return 2 * std::max(r, 1) + 1;
}

void bilateralFilterIpp(const cv::Mat& src, cv::Mat& dst, int size, float rangeSigma, float spatialSigma,
                        int borderType) {
  if (src.type() != CV_8UC1) throw "bilateralFilterIpp - src.type() != CV_8UC1";
  const int d = bilateralKernelSide(size, spatialSigma), r = d / 2;
  cv::Mat grown;
  const cv::Mat inner = bordered(src, r, borderType, grown);  // also when dst is src
  dst.create(src.size(), CV_8UC1);
  const IppiSize roi{src.cols, src.rows}, kernel{d, d};
  int bytes = 0;
  // One buffer serves as both the filter's prepared state and its work memory, so the order is
  // fixed: ask for its size, allocate, initialise, filter, free.
  ippiFilterBilateralGetBufSize_8u_C1R(ippiFilterBilateralGauss, roi, kernel, &bytes);
  Ipp8u* buffer = ippsMalloc_8u(bytes);
  if (!buffer) return;  // the destination keeps its contents
  // The filter takes squared sigmas, so both are multiplied out here.
  ippiFilterBilateralInit_8u_C1R(ippiFilterBilateralGauss, kernel, rangeSigma * rangeSigma,
                                 spatialSigma * spatialSigma, 1, buffer);
  ippiFilterBilateral_8u_C1R(inner.ptr<Ipp8u>(), (int)inner.step, dst.ptr<Ipp8u>(), (int)dst.step, roi, kernel,
                             buffer);
  ippsFree(buffer);
}
