// Creative effects: the mask generators and the mask adjustment.

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "effecta/aperture.h"
#include "effecta/bokeh.h"
#include "src/effecta.h"

namespace effecta {

namespace {

// Makes 8-bit one-plane masks from shapes and adjusts existing ones. The three generators pass a
// drawing function to generateMask, which draws the shape for the full image in a working matrix,
// cuts out the record's region and resizes it into the output, so a region at any decimation shows
// its part of the whole shape. kvMaskAdjust starts from pixels instead: spread, per-pixel maximum
// with the input, tone, then feather, with steps skipped when their settings call for no change.
// Its large blurs run on reduced images.
bool neutralTone(float gain, int offset, int clipLow, int clipHigh) {
  return gain >= 0.99999f && gain <= 1.00001f && offset == 0 && clipLow == 0 && clipHigh == 255;
}

// The spread of a large radius: passes of blur and stretch on the reduced
// image, enlarged back into out.
void spreadReduced(const cv::Mat& in, cv::Mat& out, float R, float vStrength) {
  double maxV = 0;
  // Taken before the reduction, which averages small bright spots down.
  cv::minMaxLoc(in, nullptr, &maxV);
  const KvMaskSpreadPlan plan = kvMaskSpreadPlanFor(R, in.cols, in.rows);
  cv::Mat reduced;
  cv::resize(in, reduced, cv::Size(plan.width, plan.height), 0, 0, cv::INTER_AREA);
  const double top = maxV * vStrength;
  for (int pass = 0; pass < plan.passes; ++pass) {
    // Sigma in reduced pixels: 4 with one pass. R = 100 has two passes of 70.7 at scale 0.1, so
    // 7.07 each.
    const double sigma = plan.passRadius * plan.scale;
    cv::GaussianBlur(reduced, reduced, cv::Size(0, 0), sigma, sigma, cv::BORDER_REPLICATE);
    if (maxV < 0.5) throw "kvMaskAdjust - maxV<0.5";
    double lo = 0, hi = 0;
    cv::minMaxLoc(reduced, &lo, &hi);
    if (hi > lo) {
      // Maps lo to 0 and hi to top: with 20, 120 and a top of 200, k is 2 and a value of 70
      // becomes 100.
      const double k = top / (hi - lo);
      reduced.convertTo(reduced, CV_8U, k, -lo * k);
    } else {
      // Without contrast the stretch has no scale: the image is its top.
      reduced.setTo(cv::Scalar(cv::saturate_cast<uchar>(top)));
    }
  }
  cv::resize(reduced, out, out.size(), 0, 0, cv::INTER_LINEAR);
}

void keepLarger(const cv::Mat& in, cv::Mat& out) {
#pragma omp parallel for schedule(static)
  for (int y = 0; y < out.rows; ++y) {
    const uchar* a = in.ptr<uchar>(y);
    uchar* b = out.ptr<uchar>(y);
    for (int x = 0; x < out.cols; ++x) b[x] = std::max(a[x], b[x]);
  }
}

void tone(cv::Mat& out, float gain, int offset, int clipLow, int clipHigh) {
  const float lo = (float)clipLow, hi = (float)clipHigh;
#pragma omp parallel for schedule(static)
  for (int y = 0; y < out.rows; ++y) {
    uchar* p = out.ptr<uchar>(y);
    for (int x = 0; x < out.cols; ++x) {
      // The gain turns about 128 and the offset follows: 178 with gain 2 and offset 10 gives 238.
      // The clip limits cut rather than stretch, and must lie in 0..255 for the cast to a byte to
      // hold.
      const float v = ((float)p[x] - 128.0f) * gain + 128.0f + (float)offset;
      p[x] = (uchar)(int)std::min(std::max(v, lo), hi);
    }
  }
}

void featherMask(cv::Mat& out, float F) {
  if (F <= 4.0f) {
    cv::Mat blurred;
    cv::GaussianBlur(out, blurred, cv::Size(0, 0), F, F, cv::BORDER_REFLECT_101);
    blurred.copyTo(out);
    return;
  }
  // A large feather blurs an image reduced by 4 / F, with the sigma reduced
  // alike (4), so the blur stays F record pixels and a preview feathers as
  // the full-size mask does.
  cv::Mat reduced;
  const float f = 4.0f / F;
  // A feather of 20 reduces 1000 x 600 to 200 x 120. A side of 2 would round to 0, hence the
  // minimum of 1.
  cv::resize(out, reduced, cv::Size(std::max(1, cvRound(out.cols * f)), std::max(1, cvRound(out.rows * f))), 0, 0,
             cv::INTER_AREA);
  const double sigma = F * f;
  cv::GaussianBlur(reduced, reduced, cv::Size(0, 0), sigma, sigma, cv::BORDER_REPLICATE);
  cv::resize(reduced, out, out.size(), 0, 0, cv::INTER_CUBIC);
}

// ---- generators ----------------------------------------------------------------

// The check texts of one generator.
struct MaskGenTexts {
  const char* nullRecord;
  const char* maskType;
  const char* geometry;
};

// The frame's steps the three generators share: checks, the shape-only
// clone cleared to 0, the working matrix of the full image (type workType),
// draw(work, scale), the cut of the record's region and its resize into
// plane 0. 0 when the drawing was stopped through the progress callback.
template <typename Draw>
int generateMask(KvCreativeRun& run, const KVPImage* maskIn, KVPImage* maskOut, const MaskGenTexts& texts,
                 int threshold, int workType, int interpolation, Draw&& draw) {
  if (!maskIn || !maskOut) throw texts.nullRecord;
  if (maskIn->type != IMTYPE_8U || maskIn->numPlane != 1) throw texts.maskType;
  const KVROI& info = maskIn->origImInfo;
  if (info.dec < 1 || info.width < 1 || info.height < 1) throw texts.geometry;
  KVPImClone(maskIn, maskOut, 1);
  std::vector<cv::Mat> outPlanes;
  wrapPlanesAsMats(maskOut, outPlanes);
  cv::Mat& out = outPlanes[0];
  out.setTo(0);

  const KvMaskWorkSize size = kvMaskWorkSizeFor(info, threshold);
  cv::Mat work(size.rows, size.cols, workType, cv::Scalar(0));
  // `draw` may replace `work`, as the vignette does with its bytes, but must leave a CV_8UC1
  // matrix of the same size: the cut is computed from that size, and resize would give `out` new
  // memory for another type, leaving the mask cleared.
  draw(work, size.scale);
  // A stop leaves the mask cleared: a partly drawn one is never handed back.
  if (run.progress.stopped()) return 0;
  const cv::Rect cut = kvMaskWorkCut(info, maskIn->width, maskIn->height, size);
  if (cut.empty()) throw texts.geometry;
  cv::resize(work(cut), out, out.size(), 0, 0, interpolation);
  return 1;
}

void invertMask(cv::Mat& work) { cv::subtract(cv::Scalar(255), work, work); }

// The blurred float vignette as bytes: the corner's value to 0, the
// centre's to 255. Without a difference between them the mask is uniform.
cv::Mat vignetteBytes(const cv::Mat& work) {
  const float c0 = work.at<float>(0, 0), cc = work.at<float>(work.rows / 2, work.cols / 2);
  if (cc == c0) return cv::Mat(work.size(), CV_8UC1, cv::Scalar(cc > 0 ? 255 : 0));
  cv::Mat bytes(work.size(), CV_8UC1);
  // The range may be negative: a brighter corner still goes to 0 and the centre to 255. With
  // corner 0.2 and centre 0.7, a value of 0.3 becomes 51; values past either end saturate.
  const float range = cc - c0;
#pragma omp parallel for schedule(static)
  for (int y = 0; y < work.rows; ++y) {
    const float* v = work.ptr<float>(y);
    uchar* b = bytes.ptr<uchar>(y);
    for (int x = 0; x < work.cols; ++x) b[x] = cv::saturate_cast<uchar>((v[x] - c0) * 255.0f / range);
  }
  return bytes;
}

}  // namespace

KvMaskWorkSize kvMaskWorkSizeFor(const KVROI& full, int threshold) {
  const int m = std::min(full.width, full.height);
  if (m < threshold) return KvMaskWorkSize{1.0f, full.height, full.width};
  // The short side is brought down to about the threshold, never enlarged: 6000 x 4000 with 400
  // gives scale 10 and 600 x 400. The result lists rows before columns.
  const float s = (float)m / (float)threshold;
  return KvMaskWorkSize{s, (int)((float)full.height / s), (int)((float)full.width / s)};
}

cv::Rect kvMaskWorkCut(const KVROI& info, int w, int h, const KvMaskWorkSize& work) {
  const float s = work.scale;
  const int d = info.dec;
  const int top = (int)((float)info.y / s), left = (int)((float)info.x / s);
  // The far edges are measured back from the image's end, so a record reaching it ends at
  // work.rows whatever the rounding. With 4000 rows at scale 10, y = 1000, h = 500 and d = 2 the
  // offset is (1000 - 3000) / 10 = -200, giving rows 100 to 200. The casts cut toward zero, so top
  // rounds down and a negative offset rounds up. The 64-bit product keeps h * d from overflowing.
  const int bottom = work.rows + (int)((float)((int64_t)h * d - (info.height - info.y)) / s);
  const int right = work.cols + (int)((float)((int64_t)w * d - (info.width - info.x)) / s);
  // A decimated side rounded up can reach past the full image, so the ends are held inside the
  // matrix.
  const int r0 = std::max(top, 0), r1 = std::min(bottom, work.rows);
  const int c0 = std::max(left, 0), c1 = std::min(right, work.cols);
  if (r1 <= r0 || c1 <= c0) return cv::Rect();
  return cv::Rect(c0, r0, c1 - c0, r1 - r0);
}

int kvGradientMaskGen(KVProgress* progress, KVPImage* maskIn, KVPImage* maskOut, int unused1, int y1, int x1, int y2,
                      int x2, int unused2, bool invert) {
  static constexpr KvCreativeSpec spec{"kvGradientMaskGen", KvHandlerSet::Record};
  static constexpr MaskGenTexts texts{"kvGradientMaskGen: !maskIn_p || !maskOut_p",
                                      "kvGradientMaskGen - mask_p->type!=IMTYPE_8U  || mask_p->numPlane!= 1",
                                      "kvGradientMaskGen - origImInfo gives no image under the mask"};
  return kvRunCreative(spec, progress, [&](KvCreativeRun& run) -> int {
    return generateMask(run, maskIn, maskOut, texts, 400, CV_8UC1, cv::INTER_CUBIC, [&](cv::Mat& work, float s) {
      // The points arrive as y, x in full-image pixels; dividing by s moves them into the working
      // matrix: x1 = 3000 at scale 10 is column 300.
      genLinearGradientMask(run.progress, work, unused1, cv::Point2d((double)x1 / s, (double)y1 / s),
                            cv::Point2d((double)x2 / s, (double)y2 / s),
                            unused2);
      if (invert) invertMask(work);
    });
  });
}

int kvNaturalMaskGen(KVProgress* progress, KVPImage* maskIn, KVPImage* maskOut, int mode, int y, int x, float feather,
                     float angle, float size, float divisor, bool invert) {
  static constexpr KvCreativeSpec spec{"kvNaturalMaskGen", KvHandlerSet::Record};
  static constexpr MaskGenTexts texts{"kvNaturalMaskGen: !maskIn_p || !maskOut_p",
                                      "kvNaturalMaskGen - mask_p->type!=IMTYPE_8U  || mask_p->numPlane!= 1",
                                      "kvNaturalMaskGen - origImInfo gives no image under the mask"};
  return kvRunCreative(spec, progress, [&](KvCreativeRun& run) -> int {
    // These modes draw floats, which an 8-bit mask cannot hold.
    if (mode == 2 || mode == 3) throw "kvNaturalMaskGen - mode 2 and 3 are not 8-bit masks";
    return generateMask(run, maskIn, maskOut, texts, 400, CV_8UC1, cv::INTER_CUBIC, [&](cv::Mat& work, float s) {
      // Only the centre is divided by the scale; the other values go through as given.
      genNaturalMask(run.progress, work, mode, cv::Point2d((double)x / s, (double)y / s), feather, angle, size, divisor);
      if (invert) invertMask(work);
    });
  });
}

int kvVignetteMaskGen(KVProgress* progress, KVPImage* maskIn, KVPImage* maskOut, int, float size, float blur,
                      float roundness) {
  static constexpr KvCreativeSpec spec{"kvVignetteMaskGen", KvHandlerSet::Record};
  static constexpr MaskGenTexts texts{"kvVignetteMaskGen: !maskIn_p || !maskOut_p",
                                      "kvVignetteMaskGen - mask_p->type!=IMTYPE_8U  || mask_p->numPlane!= 1",
                                      "kvVignetteMaskGen - origImInfo gives no image under the mask"};
  return kvRunCreative(spec, progress, [&](KvCreativeRun& run) -> int {
    return generateMask(run, maskIn, maskOut, texts, 100, CV_32FC1, cv::INTER_LINEAR, [&](cv::Mat& work, float) {
      drawVignetteMask(work, size, blur, roundness);
      work = vignetteBytes(work);
    });
  });
}

float kvMaskSpreadRadius(const KVROI& info, float vignette) {
  const float d = (float)info.dec;
  // The mean of half the width and half the height, times vignette, in record pixels: 6000 x 4000
  // at decimation 2 with 0.2 gives (300 + 200) / 2 = 250.
  return (((float)info.width * 0.5f * vignette) / d + ((float)info.height * 0.5f * vignette) / d) * 0.5f;
}

KvMaskSpreadPlan kvMaskSpreadPlanFor(float R, int w, int h) {
  // R must be above 0. The scale brings the blur's sigma to 4 reduced pixels: R = 20 gives 0.2 and
  // one pass.
  KvMaskSpreadPlan plan{4.0f / R, R, 1, 0, 0};
  if (plan.scale < 0.1f) {
    // Above R = 40 the scale stays at 0.1 and the blur is split: variances add, so two passes of R
    // / sqrt(2) spread as far as one of R.
    plan.passRadius = R / std::sqrt(2.0f);
    plan.scale = 0.1f;
    plan.passes = 2;
  }
  // At least one pixel per side, so a thin mask still has a reduced image.
  plan.width = std::max(1, (int)(w * plan.scale + 0.49f));
  plan.height = std::max(1, (int)(h * plan.scale + 0.49f));
  return plan;
}

int kvMaskAdjust(KVProgress* progress, KVPImage* maskIn, KVPImage* maskOut, float vignette, float vStrength,
                 float feather, float gain, int offset, int clipLow, int clipHigh) {
  static constexpr KvCreativeSpec spec{"kvMaskAdjust", KvHandlerSet::Record};
  return kvRunCreative(spec, progress, [&](KvCreativeRun& run) -> int {
    if (!maskIn || !maskOut) throw "kvMaskAdjust: !maskIn_p || !maskOut_p";
    if (maskIn->type != IMTYPE_8U || maskIn->numPlane != 1)
      throw "kvMaskAdjust - maskIn_p->type!=IMTYPE_G8BU  || maskIn_p->numPlane!= 1";
    clipLow = std::max(clipLow, 0);
    clipHigh = std::min(clipHigh, 255);
    if (clipLow > clipHigh) throw "kvMaskAdjust - clipLow > clipHigh";
    if (vignette < 0 || vignette > 1) throw "kvMaskAdjust - vignette<0 || vignette>1";
    if (vStrength < 0 || vStrength > 1) throw "kvMaskAdjust - vStrength<0 || vStrength>1";
    if (feather < 0 || feather > 30) throw "kvMaskAdjust - feather<0 || feather>30";
    // The radii are divided by the decimation.
    if (maskIn->origImInfo.dec < 1) throw "kvMaskAdjust - maskIn_p->origImInfo.dec < 1";

    const float R = kvMaskSpreadRadius(maskIn->origImInfo, vignette);
    const float F = feather / (float)maskIn->origImInfo.dec;

    // The spread's maximum reads the input, also in an in-place call.
    const cv::Mat input = kvInputPlaneKept(maskIn, maskOut, 0);
    // Tone and feather work on `out` directly, and the neutral exit returns it as it is, so it has
    // to start as a full copy of the mask.
    KVPImClone(maskIn, maskOut, 0);
    std::vector<cv::Mat> outPlanes;
    wrapPlanesAsMats(maskOut, outPlanes);
    cv::Mat& out = outPlanes[0];

    if (R < 1 && F < 0.7f && neutralTone(gain, offset, clipLow, clipHigh)) {
      run.doneOnExit = false;
      return 1;
    }
    if (R >= 1 && 1 - vStrength < 0.9f) {
      // Below 4 the plan's scale of 4 / R would enlarge the image, so the blur runs at full size
      // and without the stretch.
      if (R < 4)
        cv::GaussianBlur(input, out, cv::Size(0, 0), R, R, cv::BORDER_REFLECT_101);
      else
        spreadReduced(input, out, R, vStrength);
      // The maximum keeps the spread from darkening the mask. From a strength of about 0.99 the
      // spread stands alone.
      if (1 - vStrength > 0.01f) keepLarger(input, out);
    }
    if (!neutralTone(gain, offset, clipLow, clipHigh)) tone(out, gain, offset, clipLow, clipHigh);
    // Last, so that it also softens the steps the clipping leaves.
    if (F >= 0.65f) featherMask(out, F);
    return 1;
  });
}

}  // namespace effecta
