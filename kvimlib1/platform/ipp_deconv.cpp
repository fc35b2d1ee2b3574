// Richardson–Lucy deconvolution over OpenCV's replicated-border filters.

#include "platform/ipp_deconv.h"

#include <algorithm>
#include <new>

#include <opencv2/imgproc.hpp>

#include "platform/ipp_detail.h"

struct IppiDeconvLR_32f_C1R {
  cv::Mat conv;    // K flipped: filter2D correlates, so this convolves with K
  cv::Mat mirror;  // K itself: convolution with the mirrored kernel
  IppiSize maxRoi;
  float threshold;
  cv::Mat source, estimate, ratio;  // work planes of maxRoi
};

using namespace kvipp;

IppStatus ippiDeconvLRInitAlloc_32f_C1R(IppiDeconvLR_32f_C1R** state, const Ipp32f* kernel, int kernelSize,
                                        IppiSize maxRoi, Ipp32f threshold) {
  if (!state || !kernel) return ippStsNullPtrErr;
  if (kernelSize < 1) return ippStsBadArgErr;
  if (IppStatus st = checkSize(maxRoi)) return st;
  if (kvPlatformTakeInjectedFailure()) return ippStsMemAllocErr;
  IppiDeconvLR_32f_C1R* s = new (std::nothrow) IppiDeconvLR_32f_C1R;
  if (!s) return ippStsMemAllocErr;
  try {
    // The clone owns its pixels, so the state does not depend on the caller's kernel buffer after
    // this call.
    s->mirror = cv::Mat(kernelSize, kernelSize, CV_32FC1, const_cast<Ipp32f*>(kernel)).clone();
    // Flip code -1 reverses both axes, so entry (0, 0) trades places with entry (kernelSize − 1,
    // kernelSize − 1).
    cv::flip(s->mirror, s->conv, -1);
    s->source.create(maxRoi.height, maxRoi.width, CV_32FC1);
    s->estimate.create(maxRoi.height, maxRoi.width, CV_32FC1);
    s->ratio.create(maxRoi.height, maxRoi.width, CV_32FC1);
  } catch (...) {
    delete s;
    return ippStsMemAllocErr;
  }
  s->maxRoi = maxRoi;
  s->threshold = threshold;
  *state = s;
  return ippStsNoErr;
}

IppStatus ippiDeconvLR_32f_C1R(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi,
                               int numIter, IppiDeconvLR_32f_C1R* state) {
  if (IppStatus st = checkPtrs({src, dst, state}, roi)) return st;
  if (IppStatus st = firstError({checkImg(src, srcStep, roi), checkImg(dst, dstStep, roi)})) return st;
  if (roi.width > state->maxRoi.width || roi.height > state->maxRoi.height || numIter < 1)
    return ippStsBadArgErr;
  const cv::Rect r(0, 0, roi.width, roi.height);
  // These are views of the top-left part of the work planes; their size and type already fit, so
  // the copies and filters below write into the state's memory without allocating new planes.
  cv::Mat source = state->source(r), estimate = state->estimate(r), ratio = state->ratio(r);
  try {
    // The source is copied before dst is written, because every iteration divides the original
    // pixels and src may be dst.
    wrap(src, srcStep, roi.width, roi.height).copyTo(source);
    cv::Mat x = wrap(dst, dstStep, roi.width, roi.height);
    source.copyTo(x);
    const float t = state->threshold;
    for (int n = 0; n < numIter; ++n) {
      cv::filter2D(x, estimate, CV_32F, state->conv, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE | cv::BORDER_ISOLATED);
      for (int y = 0; y < roi.height; ++y) {
        const float* s = source.ptr<float>(y);
        const float* e = estimate.ptr<float>(y);
        float* q = ratio.ptr<float>(y);
        // The floor t bounds the quotient: s = 6, e = 0.5 and t = 2 give 3 instead of 12.
        for (int i = 0; i < roi.width; ++i) q[i] = s[i] / std::max(e[i], t);
      }
      // The blurred image has been used up by the ratio, so its plane takes the correction. The
      // ratio is a view of a maxRoi plane; without BORDER_ISOLATED the filter would read leftover
      // pixels beyond the region instead of repeating its edge.
      cv::filter2D(ratio, estimate, CV_32F, state->mirror, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE | cv::BORDER_ISOLATED);
      cv::multiply(x, estimate, x);
    }
  } catch (...) {
    return ippStsMemAllocErr;
  }
  return ippStsNoErr;
}

IppStatus ippiDeconvLRFree_32f_C1R(IppiDeconvLR_32f_C1R* state) {
  delete state;
  return ippStsNoErr;
}
