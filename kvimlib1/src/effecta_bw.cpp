// Creative effects: the black-and-white pipeline steps.

#include <algorithm>
#include <vector>

#include <opencv2/core.hpp>

#include "kvbwlib/bw.h"
#include "src/effecta.h"

namespace effecta {

namespace {

// The steps index three 16-bit planes of the working image.
void checkWorkingImage(const KVPImage* in, const char* text) {
  if (in->type != IMTYPE_16S || in->numPlane != 3) throw text;
}

// The shape-only clone and one colour-space conversion of the three planes.
int convertStep(KVPImage* in, KVPImage* out, int code) {
  KVPImClone(in, out, 1);
  std::vector<cv::Mat> src, dst;
  wrapPlanesAsMats(in, src);
  wrapPlanesAsMats(out, dst);
  convertColorSpace(src, dst, in == out, code);
  return 1;
}

// A value on 0..1 as a 16-bit level: x 32767, truncated, kept in 0..32767.
short toLevel(float v) { return (short)(int)std::min(std::max(v * 32767.0f, 0.0f), 32767.0f); }

}  // namespace

int kvBWPrepare(KVProgress* progress, KVPImage* in, KVPImage* out) {
  static constexpr KvCreativeSpec spec{"kvBWPrepare", KvHandlerSet::Record, false};
  return kvRunCreative(spec, progress, [&](KvCreativeRun&) -> int {
    if (!in || !out) throw "kvBWPrepare - in_p->type != out_p->type";
    checkWorkingImage(in, "kvBWPrepare - in_p->type != IMTYPE_16S || in_p->numPlane != 3");
    return convertStep(in, out, KV_CC_RGB2HSV);
  });
}

int kvBWFinish(KVProgress* progress, KVPImage* in, KVPImage* out) {
  static constexpr KvCreativeSpec spec{"kvBWFinish", KvHandlerSet::Record, false};
  return kvRunCreative(spec, progress, [&](KvCreativeRun&) -> int {
    if (!in || !out) throw "kvBWFinish - in_p->type != out_p->type";
    checkWorkingImage(in, "kvBWFinish - in_p->type != IMTYPE_16S || in_p->numPlane != 3");
    return convertStep(in, out, KV_CC_HSV2RGB);
  });
}

int kvBWConversion(KVProgress* progress, KVPImage* in, KVPImage* out, KVPImage* colourRef, int,
                   int brightnessType) {
  static constexpr KvCreativeSpec spec{"kvBWConversion", KvHandlerSet::Record, false};
  return kvRunCreative(spec, progress, [&](KvCreativeRun&) -> int {
    if (!in || !out) throw "kvBWConversion - in_p->type != out_p->type";
    checkWorkingImage(in, "kvBWConversion - in_p->type != IMTYPE_16S || in_p->numPlane != 3");
    if (!colourRef) throw "kvBWConversion - !colorRef_p";
    // Planes that are not the library's would be filled and then released as
    // if they were: such a record is refused.
    const bool built = colourRef->memFlags != 0;
    if (!built && (colourRef->plane[0] || colourRef->plane[1] || colourRef->plane[2] || colourRef->plane[3]))
      throw "kvBWConversion - colorRef_p holds planes of its own";
    KVPImClone(in, out, 1);
    std::vector<cv::Mat> src, dst;
    wrapPlanesAsMats(in, src);
    wrapPlanesAsMats(out, dst);
    convertColorSpaceMats(src, dst, {}, brightnessType);
    if (!built) {
      KVPImClone(in, colourRef, 0);
      std::vector<cv::Mat> ref;
      wrapPlanesAsMats(colourRef, ref);
      colorMedianFilterHSV(dst, ref);
      colourRef->memFlags = KV_MEM_IPP;
    }
    dst[1].setTo(0);
    return 1;
  });
}

int kvBWCurving(void*, KVPImage* in, KVPImage* out, const float* levels, const float* values, int n) {
  static constexpr KvCreativeSpec spec{"kvBWCurving", KvHandlerSet::Record, false, KvCancelExit::Short, false};
  return kvRunCreative(spec, nullptr, [&](KvCreativeRun&) -> int {
    if (!in || !out) throw "kvBwCurving - in_p->type != out_p->type";
    checkWorkingImage(in, "kvBwCurving - in_p->type != IMTYPE_16S || in_p->numPlane != 3");
    if (n < 1 || !levels || !values) throw "kvBwCurving - n < 1 || !levels || !values";
    // The curve maps the input's value plane into the output's: mapped in
    // place, a value taken to the last level would take the last value as
    // well (black would stay black under an inverted curve).
    const cv::Mat source = kvInputPlaneKept(in, out, 2);
    KVPImClone(in, out, 0);
    std::vector<cv::Mat> planes;
    wrapPlanesAsMats(out, planes);
    std::vector<short> lv((size_t)n), vv((size_t)n);
#pragma omp parallel for schedule(static)
    for (int i = 0; i < n; ++i) lv[i] = toLevel(levels[i]);
#pragma omp parallel for schedule(static)
    for (int i = 0; i < n; ++i) vv[i] = toLevel(values[i]);
    cv::Mat& value = planes[2];
    if (n == 1) {
      // One point is no curve: only the top of the range, from the level up,
      // takes its value.
      cv::Mat top;
      cv::compare(source, cv::Scalar(lv[0]), top, cv::CMP_GE);
      value.setTo(cv::Scalar(vv[0]), top);
    } else {
      applyCurveMapping(source, value, lv, vv, KV_MAP_CUBIC);
    }
    return 1;
  });
}

}  // namespace effecta
