// The curve effects: each selected plane mapped through its own curve,
// linearly between the points.

#include <vector>

#include "KVEffectParams.h"
#include "kvbwlib/bw.h"
#include "src/KVPImageRecord.h"
#include "src/effectb.h"

namespace {

// Both effects test their counts against this limit before curvePlane copies that many points out
// of the record's arrays.
constexpr int kMaxCurvePoints = 256;

// Completes n points (1 <= n <= 256) to cover 0..32767, keeps the plane
// inside 1..32766 and maps it in place.
void curvePlane(cv::Mat& plane, const int16_t* levels, const int16_t* values, int n) {
  // The points are copied because they are corrected and extended below, while the caller's record
  // stays as it was.
  std::vector<short> x(levels, levels + n), y(values, values + n);
  // A level equal to its (corrected) predecessor moves up by one.
  for (int i = 0; i + 1 < n; ++i)
    if (x[i + 1] == x[i]) x[i + 1] = (short)(x[i + 1] + 1);
  // The end is completed before the start, because x[n - 1] is the last given point only while
  // nothing has been inserted in front. The curve runs flat beyond its points: 1000 to 2000 and
  // 30000 to 31000 gain the points 0 to 2000 and 32767 to 31000.
  if (x[n - 1] != 32767) {
    x.push_back(32767);
    y.push_back(y[n - 1]);
  }
  if (x[0] != 0) {
    x.insert(x.begin(), 0);
    y.insert(y.begin(), y[0]);
  }
  // After this and the next line each pixel lies strictly between the curve's first and last
  // level, so 0 is mapped as 1 and 32767 as 32766.
  cv::max(plane, cv::Scalar(1), plane);
  cv::min(plane, cv::Scalar(32766), plane);
  applyCurveMapping(plane, plane, x, y, KV_MAP_LINEAR);
}

// With oneOrThree false a single plane is required; two planes are refused either way.
void checkCurveInput(const KVPImage* in, bool oneOrThree) {
  if (in->type != IMTYPE_16S || !(in->numPlane == 1 || (oneOrThree && in->numPlane == 3)))
    throw "in_p->type != IMTYPE_16S || in_p->numPlane != 1";
}

}  // namespace

KV_EXPORT int kvbCurving(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out, const CurveParams* params,
                         int /*extra*/) {
  static constexpr KvEffectSpec spec{"kvbCurving", "!in_p || !out_p", (int)sizeof(CurveParams), 3, 0, nullptr};
  return kvRunEffect(
      spec, slot, progress, in, out, params,
      [&](const KVPImage* i, const KVPImage*) {
        checkCurveInput(i, true);
        // The record holds 256 points per channel; no point is read past it.
        for (int c = 0; c < 3; ++c)
          if (params->counts[c] < 0 || params->counts[c] > kMaxCurvePoints)
            throw "kvbCurving - params_p->counts[c] < 0 || params_p->counts[c] > 256";
      },
      [&](KvEffectRun&) -> int {
        // When both records are one, the planes are mapped where they are and there is nothing to
        // copy.
        if (in != out) KVPImClone(in, out, 0);
        std::vector<cv::Mat> planes;
        wrapPlanesAsMats(out, planes);
        // Stops at the planes present, so a one-plane image uses the first curve and ignores the
        // other two.
        for (int c = 0; c < 3 && c < (int)planes.size(); ++c) {
          const int n = params->counts[c];
          // Bit c of the mask selects plane c: a mask of 5 maps planes 0 and 2. A curve without
          // points must be skipped, because curvePlane reads its first and last point.
          if (!(params->channelMask & (1 << c)) || n == 0) continue;
          curvePlane(planes[c], params->levels[c], params->values[c], n);
        }
        return 1;
      });
}

KV_EXPORT int kvgCurving(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out,
                         const GrayCurveParams* params) {
  static constexpr KvEffectSpec spec{"kvgCurving", "!in_p || !out_p", (int)sizeof(GrayCurveParams), 1, 0, nullptr};
  return kvRunEffect(
      spec, slot, progress, in, out, params,
      [&](const KVPImage* i, const KVPImage*) {
        checkCurveInput(i, false);
        if (params->count < 0 || params->count > kMaxCurvePoints)
          throw "kvgCurving - params_p->count < 0 || params_p->count > 256";
      },
      [&](KvEffectRun&) -> int {
        if (in != out) KVPImClone(in, out, 0);
        std::vector<cv::Mat> planes;
        wrapPlanesAsMats(out, planes);
        // With no points the output stays a plain copy, without even the limiting to 1..32766.
        if (params->count > 0) curvePlane(planes[0], params->levels, params->values, params->count);
        return 1;
      });
}
