// The motion-blur and split-prism effects: every plane blurred along a
// motion path, or rebuilt as a mosaic of shifted copies with soft joins.

#include <algorithm>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "KVEffectParams.h"
#include "effecta/bokeh.h"
#include "effecta/splitPrism.h"
#include "src/KVPImageRecord.h"
#include "src/effectb.h"

namespace {

// The label map stores facet indices in one byte.
constexpr int kMaxFacets = 256;

// A stop: the output is not a complete result.
int stopped(KVPImage* out) {
  out->memFlags &= ~KV_MEM_CHANGED;
  return 0;
}

}  // namespace

KV_EXPORT int kvbMotionBlur(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out,
                            const MotionBlurParams* params) {
  static constexpr KvEffectSpec spec{"kvbMotionBlur", "!in_p || !out_p ", (int)sizeof(MotionBlurParams), 1, 0,
                                     nullptr};
  return kvRunEffect(
      spec, slot, progress, in, out, params,
      [](const KVPImage* i, const KVPImage*) {
        if (i->type != IMTYPE_16S) throw "kvbMotionBlur - in_p->type != 16S";
      },
      [&](KvEffectRun& run) -> int {
        KVPImClone(in, out, 0);
        std::vector<cv::Mat> ip, op;
        wrapPlanesAsMats(in, ip);
        wrapPlanesAsMats(out, op);
        const MotionBlurParams& p = *params;
        const cv::Point2d centre(p.centreX, p.centreY);
        run.progress.set(1.0f, std::max(1, in->numPlane));
        for (size_t k = 0; k < ip.size(); ++k) {
          applyMotionBlur(ip[k], op[k], p.mode, p.amount, &centre, p.angle, in->origImInfo.dec);
          // The bicubic log-polar remaps overshoot below 0 at sharp edges.
          kvFloorPlaneAtZero(op[k]);
          if (run.progress.progress() == 0) return stopped(out);
        }
        return 1;
      });
}

KV_EXPORT int kvbSplitPrism(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out,
                            const SplitPrismParams* params) {
  static constexpr KvEffectSpec spec{"kvbSplitPrism", "!in_p || !out_p ", (int)sizeof(SplitPrismParams), 1, 0,
                                     nullptr};
  return kvRunEffect(
      spec, slot, progress, in, out, params,
      [&](const KVPImage* i, const KVPImage*) {
        if (i->type != IMTYPE_16S) throw "kvbSplitPrism - in_p->type != 16S";
        if (params->facetCount > kMaxFacets) throw "kvbSplitPrism - facetCount > 256";
      },
      [&](KvEffectRun& run) -> int {
        // The output planes are cleared before they are built, so an input
        // that is also the output is read from a copy.
        std::vector<cv::Mat> ip, op;
        wrapPlanesAsMats(in, ip);
        if (in == out)
          for (cv::Mat& m : ip) m = m.clone();
        KVPImClone(in, out, 0);
        wrapPlanesAsMats(out, op);
        const SplitPrismParams& p = *params;
        const cv::Point2d from(p.centreX, p.centreY);
        const PrismLayout g = splitPrismLayout(in->width, in->height, from, p.facetSpacing, p.softness,
                                               p.facetCount, p.angle, p.layout);
        run.progress.set(1.0f, std::max(1, 3 * p.facetCount));
        cv::Mat work, mask;
        for (size_t k = 0; k < ip.size(); ++k) {
          op[k].setTo(0);
          for (int i = 0; i < p.facetCount; ++i) {
            splitPrismAddFacet(ip[k], op[k], g, i, from, work, mask);
            if (run.progress.progress() == 0) return stopped(out);
          }
          // The bicubic shifts overshoot below 0 at sharp edges.
          kvFloorPlaneAtZero(op[k]);
        }
        return 1;
      });
}
