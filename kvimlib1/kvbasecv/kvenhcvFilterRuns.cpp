/*
 * Runs two float filters in place on a matrix: each function fills in the filter's settings, wraps
 * the pixels in a GIMG view and passes that view on.
 */
#include "kvbasecv/kvenhcvFilterRuns.h"


#include "kvenhlib/BilateralFilter.h"
#include "kvenhlib/LocalContrast.h"
#include "kvutils/KvOwned.h"

namespace {
// A float view of the matrix; a matrix without pixels gets an owned buffer.
GIMG<float>* viewOf(cv::Mat& image) {
  // The pixels are reinterpreted without a type check, so the matrix must hold floats.
  if (image.data) return new GIMG<float>(image.cols, image.rows, reinterpret_cast<float*>(image.data), (int)image.step);
  return new GIMG<float>(image.cols, image.rows);
}
}  // namespace

void kvBilateralGridFilter32f(cv::Mat& image, float rangeStep, float spatialStep, float minValue, float maxValue) {
  BilateralFilter bf;
  // The spatial step loses its fraction, so 8.9 acts as 8.
  bf.setup(image.cols, image.rows, minValue, maxValue, (int)spatialStep, rangeStep, 0);
  KvOwned<GIMG<float>> view(viewOf(image));
  bf.filter(*view, *view, 0.0f);
}

void kvLocalContrast32f(cv::Mat& image, int forceExposure, float s1, float s2, int s3, float s4, float s5, float s6,
                        float s7, float s8, int s9, float s10, float s11) {
  LocalContrastParams p;
  p.medianPrefilter = 0;
  // Any nonzero forceExposure, negative ones included, becomes 1.
  p.baseFirst = forceExposure != 0 ? 1 : 0;
  p.lheAmount = s1;
  p.lheClip = s2;
  p.lheCell = s3;
  p.lheCurve = s4;
  p.gammaControl = s5;
  p.highlight = s6;
  p.shadow = s7;
  p.detailRangeStep = s8;
  p.detailCell = s9;
  p.detailGain = s10;
  p.detailExponent = s11;
  KvOwned<GIMG<float>> view(viewOf(image));
  // A nonzero status leaves as a constant text, so callers catch const char*.
  if (localContrastEnhance(p, *view) != 0) throw "adaptiveExposure-KV_OK != adj.procNow(im)";
}
