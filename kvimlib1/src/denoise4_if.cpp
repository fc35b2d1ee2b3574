// Noise-level estimate of the full denoiser: the band estimator, the
// brightness curve of the green plane and the six levels of an image.

#include "src/denoise4_if.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "platform/ipp_arith.h"
#include "platform/ipp_copy.h"
#include "platform/ipp_core.h"
#include "platform/ipp_filter.h"
#include "platform/ipp_stats.h"
#include "src/denoise4_tables.h"
#include "src/portutil.h"
#include "kvutils/KvOwned.h"

namespace {

// The histogram call uses 257 level bounds for 256 bins of width 1; both arrays are large enough
// for the longer of the two lists.
const int kHistSize = 258;
const float kFullScale = 1.0f / 32767.0f;

// A primitive that refuses or runs out of memory leaves its output
// unwritten; the measurement must not go on from it.
void check(IppStatus st) {
  // IPP reports errors as negative codes and warnings as positive ones, so a warning passes.
  if (st < 0) throw 102;
}

template <typename T>
T* at(GIMG<T>* img, int x, int y) {
  // The pitch counts bytes, so the row offset is applied to a char pointer before x steps in
  // elements.
  return reinterpret_cast<T*>(reinterpret_cast<char*>(img->data) + (intptr_t)y * img->pitch) + x;
}

// A 16-bit plane as floats in fractions of full scale, into an owned image.
void toFullScale(const cv::Mat& plane, GIMG<float>& dst) {
  // The view wraps dst's own memory. The plane must have dst's size: convertTo would otherwise
  // allocate a new buffer for the view and leave dst unfilled.
  cv::Mat view(dst.roiHeight, dst.roiWidth, CV_32FC1, dst.data, dst.pitch);
  plane.convertTo(view, CV_32F, kFullScale);
}

// Quarter-size copy (bilinear, factors 0.25); a side that would vanish keeps
// one pixel.
cv::Mat quarter(const cv::Mat& plane) {
  cv::Mat out;
  // cvRound takes halves to the even number, so a side of 2 gives cvRound(0.5) = 0 and needs the
  // other branch, while a side of 3 gives 1.
  if (cvRound(plane.cols * 0.25) >= 1 && cvRound(plane.rows * 0.25) >= 1)
    cv::resize(plane, out, cv::Size(), 0.25, 0.25, cv::INTER_LINEAR);
  else
    cv::resize(plane, out, cv::Size(std::max(1, cvRound(plane.cols * 0.25)), std::max(1, cvRound(plane.rows * 0.25))),
               0, 0, cv::INTER_LINEAR);
  return out;
}

}  // namespace

// ---- NoiseBandEstimator ------------------------------------------------------------

NoiseBandEstimator::NoiseBandEstimator(float flat, float low, float high)
    : flatFraction(flat), bandLow(low), bandHigh(high), mask{1, -2, 1, -2, 4, -2, 1, -2, 1}, histogram(nullptr),
      levels(nullptr), meanSqrt((std::sqrt(low) + std::sqrt(high)) / 2), sampleCount(0) {
  histogram = new int[kHistSize]();
  try {
    levels = new int[kHistSize]();
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the first array has
    // to be released here.
    delete[] histogram;
    throw;
  }
}

NoiseBandEstimator::~NoiseBandEstimator() {
  delete[] histogram;
  delete[] levels;
}

float NoiseBandEstimator::estimatePlane(GIMG<float>* plane) {
  float out = 0;
  measure(&plane, 1, &out);
  return out;
}

void NoiseBandEstimator::estimatePlanes(GIMG<float>* planes[3], float out[3]) { measure(planes, 3, out); }

// Needs a plane of at least 5 x 5 so that core is not empty; measure and estimateBands test this
// first. Only the core of the edge image is written, and readers must keep to it.
unsigned char NoiseBandEstimator::edgeMap(GIMG<float>* p0, GIMG<unsigned char>& edge) {
  const int w = p0->roiWidth, h = p0->roiHeight;
  // The residual and the median are defined one pixel in, the Sobel
  // derivatives of the median (and so the edge map) two pixels in. Work
  // images share the plane's coordinates.
  const IppiSize inner{w - 2, h - 2}, core{w - 4, h - 4};
  {
    // The inner scope frees the three float work images before the histogram is taken.
    GIMG<float> median(w, h), dy(w, h), dx(w, h);
    check(ippiFilterMedian_32f_C1R(at(p0, 1, 1), p0->pitch, at(&median, 1, 1), median.pitch, inner, IppiSize{3, 3},
                                   IppiPoint{1, 1}));
    check(ippiFilterSobelHoriz_32f_C1R(at(&median, 2, 2), median.pitch, at(&dy, 2, 2), dy.pitch, core));
    check(ippiFilterSobelVert_32f_C1R(at(&median, 2, 2), median.pitch, at(&dx, 2, 2), dx.pitch, core));
    check(ippiAbs_32f_C1IR(at(&dy, 2, 2), dy.pitch, core));
    check(ippiAbs_32f_C1IR(at(&dx, 2, 2), dx.pitch, core));
    check(ippiAdd_32f_C1IR(at(&dx, 2, 2), dx.pitch, at(&dy, 2, 2), dy.pitch, core));
    // The median has served its purpose once both derivatives exist, so its buffer takes the
    // scaled sum.
    check(ippiMulC_32f_C1R(at(&dy, 2, 2), dy.pitch, 76.5f, at(&median, 2, 2), median.pitch, core));
    // Truncation puts weak edges into bin 0: a sum of 0.01 gives 0.765 and becomes 0. Sums above
    // about 3.33 saturate at 255.
    check(ippiConvert_32f8u_C1R(at(&median, 2, 2), median.pitch, at(&edge, 2, 2), edge.pitch, core, ippRndZero));
  }
  // Threshold: the first edge value, searching 1..255, whose cumulative
  // count reaches the flat share.
  check(ippiHistogramEven_8u_C1R(at(&edge, 2, 2), edge.pitch, core, histogram, levels, 257, 0, 256));
  // The counts become cumulative in place, so histogram[1] already includes bin 0 and
  // histogram[255] is the number of core pixels.
  for (int b = 1; b < 256; ++b) histogram[b] += histogram[b - 1];
  const int total = histogram[255];
  // With 10000 core pixels and a flat share of 0.15, T is 1500; if bins 0 and 1 together hold that
  // many, k stays at 1.
  const int T = (int)((double)total * flatFraction);
  int k = 255;
  for (int b = 1; b < 256; ++b)
    if (histogram[b] >= T) {
      k = b;
      break;
    }
  return (unsigned char)k;
}

// Without samples the fields keep their old values, so callers zero them beforehand. The count
// goes back as a double through n because the stored sampleCount is a float.
bool NoiseBandEstimator::sampleBand(GIMG<float>* p0, GIMG<unsigned char>& edge, unsigned char limit, double& n) {
  const int w = p0->roiWidth, h = p0->roiHeight;
  double count = 0, sqrtSum = 0;
#pragma omp parallel for schedule(static) reduction(+ : count, sqrtSum)
  for (int y = 2; y < h - 2; ++y)
    for (int x = 2; x < w - 2; ++x) {
      const float v = *at(p0, x, y);
      if (isSample(v, *at(&edge, x, y), limit)) {
        count += 1;
        // Only samples reach the root, and they are at least bandLow, so with a positive band no
        // negative value gets here.
        sqrtSum += std::sqrt((double)v);
      }
    }
  n = count;
  if (count == 0) return false;
  sampleCount = (float)count;
  meanSqrt = (float)(sqrtSum / (count + 1e-6));
  return true;
}

// The result depends on the plane and the mask alone, not on the band, which is what lets
// estimateBands use one residual for several estimators.
void NoiseBandEstimator::residualOf(GIMG<float>* src, GIMG<float>& residual) const {
  const IppiSize inner{src->roiWidth - 2, src->roiHeight - 2};
  check(ippiFilter_32f_C1R(at(src, 1, 1), src->pitch, at(&residual, 1, 1), residual.pitch, inner, mask,
                           IppiSize{3, 3}, IppiPoint{1, 1}));
  check(ippiAbs_32f_C1IR(at(&residual, 1, 1), residual.pitch, inner));
}

float NoiseBandEstimator::bandNoise(GIMG<float>* p0, GIMG<unsigned char>& edge, unsigned char limit,
                                    GIMG<float>& residual, double count) const {
  const int w = p0->roiWidth, h = p0->roiHeight;
  double sum = 0;
#pragma omp parallel for schedule(static) reduction(+ : sum)
  // The loop must select exactly the pixels sampleBand counted, so it uses the same frame, plane 0
  // and limit; otherwise the division by count would not give a mean.
  for (int y = 2; y < h - 2; ++y)
    for (int x = 2; x < w - 2; ++x)
      if (isSample(*at(p0, x, y), *at(&edge, x, y), limit)) sum += *at(&residual, x, y);
  // A sum of 47.6 over 1000 samples gives 0.0476 / 4.76 = 0.01. The small term only guards the
  // division.
  return (float)(sum / (count + 1e-6) / 4.76);
}

void NoiseBandEstimator::measure(GIMG<float>* const* planes, int n, float* out) {
  // Outputs and fields are cleared before any early return, so a plane that is too small or has no
  // samples reports zero noise and zero samples.
  for (int k = 0; k < n; ++k) out[k] = 0;
  meanSqrt = 0;
  sampleCount = 0;
  GIMG<float>* p0 = planes[0];
  const int w = p0->roiWidth, h = p0->roiHeight;
  if (w < 5 || h < 5) return;
  GIMG<unsigned char> edge(w, h);
  const unsigned char limit = edgeMap(p0, edge);
  // Samples: the count and the brightness term from plane 0, then each
  // plane's residual summed over them.
  double count = 0;
  if (!sampleBand(p0, edge, limit, count)) return;
  GIMG<float> residual(w, h);
  for (int p = 0; p < n; ++p) {
    // The buffer is overwritten for each plane, but the sample positions stay those of plane 0, so
    // the other planes are measured where plane 0 is flat and within the band.
    residualOf(planes[p], residual);
    out[p] = bandNoise(p0, edge, limit, residual, count);
  }
}

void NoiseBandEstimator::estimateBands(GIMG<float>* plane, NoiseBandEstimator* const* e, int n, float* out) {
  // The bands may differ: neither the edge map nor the residual depends on them. n must be at
  // least 1, as e[0] is used for the shared work.
  bool shared = true;
  for (int i = 1; i < n; ++i)
    shared = shared && e[i]->flatFraction == e[0]->flatFraction &&
             std::equal(e[i]->mask, e[i]->mask + 9, e[0]->mask);
  const int w = plane->roiWidth, h = plane->roiHeight;
  if (!shared || w < 5 || h < 5) {
    for (int i = 0; i < n; ++i) out[i] = e[i]->estimatePlane(plane);
    return;
  }
  GIMG<unsigned char> edge(w, h);
  const unsigned char limit = e[0]->edgeMap(plane, edge);
  KvOwned<GIMG<float>> residual;
  for (int i = 0; i < n; ++i) {
    NoiseBandEstimator& est = *e[i];
    out[i] = 0;
    est.meanSqrt = 0;
    est.sampleCount = 0;
    double count = 0;
    if (!est.sampleBand(plane, edge, limit, count)) continue;
    // Made for the first band that has samples, so no residual is allocated when every band is
    // empty.
    if (!residual) {
      residual.reset(new GIMG<float>(w, h));
      est.residualOf(plane, *residual);
    }
    out[i] = est.bandNoise(plane, edge, limit, *residual, count);
  }
}

// ---- the brightness curve ----------------------------------------------------------

int dn4EstLumaCurve(GIMG<float>* green, float curve[3]) {
  // The equal flat shares keep these four on the shared path of estimateBands.
  NoiseBandEstimator wide(0.15f, 0.1f, 0.9f), mid(0.15f, 0.3f, 0.7f), dark(0.15f, 0.1f, 0.4f),
      bright(0.15f, 0.6f, 0.9f);

  // One edge map and residual serve the four bands.
  NoiseBandEstimator* bands[4] = {&wide, &mid, &dark, &bright};
  float noise[4];
  NoiseBandEstimator::estimateBands(green, bands, 4, noise);
  const float r = noise[0];
  // The wide band's noise replaces the curve only when the mid band is too sparse; with very few
  // wide samples even that is not used.
  const float fallback = wide.sampleCount < 30 ? 0.005f : r;

  const float sB = noise[1];
  const float mB = mid.meanSqrt;
  const int nB = (int)mid.sampleCount;
  curve[1] = sB;
  if (nB < 100) {
    curve[0] = curve[1] = curve[2] = fallback;
    return 1;
  }
  const float lowest = 0.1f * sB, highest = 8.0f * sB;

  const float sC = noise[2];
  const float mC = dark.meanSqrt;
  const int nC = (int)dark.sampleCount;
  // Both conditions must hold: with nB = 900 the dark band needs at least 301 samples, with nB =
  // 120 at least 51.
  if (nC > 50 && 3 * nC > nB) {
    // The line through the dark and mid bands in sqrt(brightness), at black.
    const float c0 = (sC * mB - sB * mC) / (std::fabs(mB - mC) + 1e-6f);
    // With sB = 0.010 at mB = 0.7 and sC = 0.008 at mC = 0.5, c0 is (0.0056 - 0.005) / 0.2 =
    // 0.003, inside the limits 0.001 and 0.08. The clamp stops a steep line from giving negative
    // or huge noise.
    curve[0] = std::min(std::max(c0, lowest), highest);
  } else {
    curve[0] = sB;
  }

  const float sD = noise[3];
  const float mD = bright.meanSqrt;
  const int nD = (int)bright.sampleCount;
  if (nD > 50 && 3 * nD > nB) {
    // The line through the mid and bright bands, at white (sqrt 1 = 1).
    const float d = std::fabs(mD - mB) + 1e-6f;
    // Intercept plus slope: with sB = 0.010 at mB = 0.7 and sD = 0.013 at mD = 0.85, this is
    // -0.004 + 0.02 = 0.016.
    const float c2 = (mD * sB - mB * sD) / d + (sD - sB) / d;
    curve[2] = std::min(std::max(c2, lowest), highest);
  } else {
    curve[2] = sB;
  }
  return 1;
}

// ---- the six levels ------------------------------------------------------------------

int dn4EstNoise(std::vector<cv::Mat>& planes, float noise[6]) {
  // The defaults are stored before the checks, so the caller's array is filled even when a check
  // throws.
  for (int k = 0; k < 5; ++k) noise[k] = 1e-5f;
  noise[5] = 0.3f;
  if (planes.size() < 3) throw "dn4EstNoise - planes.size() < 3";
  for (int k = 0; k < 3; ++k)
    if (planes[k].type() != CV_16SC1 || planes[k].size() != planes[0].size())
      throw "dn4EstNoise - planes not 16S of one size";
  if (planes[0].empty()) return 1;

  std::vector<cv::Mat> small(3);
  for (int k = 0; k < 3; ++k) small[k] = quarter(planes[k]);
  const int w = small[0].cols, h = small[0].rows;

  float curve[3];
  {
    GIMG<float> green(w, h);
    // Index 1 is green, the planes being in the order R, G, B.
    toFullScale(small[1], green);
    dn4EstLumaCurve(&green, curve);
  }

  NormalizerTables tables;
  const float t = setup(&tables.nn, curve[0], curve[1], curve[2], 0.95f);
  // Factor that takes normalised noise back to the image's scale; the loop below divides by its
  // reciprocal, which amounts to multiplying by s. The small term guards against a mid noise of
  // zero.
  const float s = t / (curve[1] + 1e-9f);

  std::vector<cv::Mat> yuv(3);
  for (auto& m : yuv) m.create(h, w, CV_16SC1);
  // All three channels share one table pair, so one factor s fits all three measurements.
  NoiseNormalizer* nn[3] = {&tables.nn, &tables.nn, &tables.nn};
  rgbToYUVN(small, yuv, nn);

  float out[3];
  {
    GIMG<float> Y(w, h), U(w, h), V(w, h);
    toFullScale(yuv[0], Y);
    toFullScale(yuv[1], U);
    toFullScale(yuv[2], V);
    GIMG<float>* yuvF[3] = {&Y, &U, &V};
    // The band applies to the normalised Y, which is plane 0 here, so U and V are sampled at Y's
    // flat pixels of medium brightness.
    NoiseBandEstimator est(0.1f, 0.15f, 0.85f);
    est.estimatePlanes(yuvF, out);
  }

  // The normalised-domain measurements times the tables' gain at mid-grey.
  for (int k = 0; k < 3; ++k) noise[k] = out[k] / (1.0f / (s + 1e-11f));
  // Needs the final noise[0]. A curve of 0.003, 0.010, 0.016 with noise[0] = 0.02 gives about
  // 0.006 at black and 0.032 at white; a flat fallback curve gives nearly noise[0] for both.
  noise[3] = curve[0] * noise[0] / (curve[1] + 1e-7f);
  noise[4] = curve[2] * noise[0] / (curve[1] + 1e-7f);
  return 1;
}
