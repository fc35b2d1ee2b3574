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

// The facets laid out on a grid whose shorter side is at most 100 pixels.
struct PrismGrid {
  float scale;
  cv::Mat labels;
  std::vector<double> ys, xs;
  int softness;
};

PrismGrid prismGrid(const KVPImage* in, const SplitPrismParams& p) {
  const int W = in->width, H = in->height;
  const float s = (float)std::min(W, H);
  const float r1 = std::max(1.0f, p.facetSpacing * s);
  const float r2 = (float)((double)(p.softness * r1) * 0.1);
  PrismGrid g;
  cv::Point2d centre(p.centreX, p.centreY);
  float spacing = r1, softness = r2;
  int gw = W, gh = H;
  g.scale = 1.0f;
  if (s >= 100.0f) {
    g.scale = s / 100.0f;
    gw = (int)((float)W / g.scale);
    gh = (int)((float)H / g.scale);
    centre = cv::Point2d((float)p.centreX / g.scale, (float)p.centreY / g.scale);
    spacing = std::max(1.0f, r1 / g.scale);
    softness = std::max(1.0f, r2 / g.scale);
  }
  g.labels = cv::Mat::zeros(gh, gw, CV_8UC1);
  const size_t n = (size_t)std::max(0, p.facetCount);
  g.ys.assign(n, 0.0);
  g.xs.assign(n, 0.0);
  prismCentresAlongLine(g.ys, g.xs, centre, (int)spacing, p.facetCount, (int)p.angle, p.layout);
  voronoiLabelMap(gh, gw, g.labels, 0, p.facetCount, g.ys, g.xs);
  g.softness = (int)softness;
  return g;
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
        const PrismGrid g = prismGrid(in, p);
        const cv::Point2d from(p.centreX, p.centreY);
        const double sigma = 2.0 * g.softness + 1.0;
        run.progress.set(1.0f, std::max(1, 3 * p.facetCount));
        cv::Mat work(in->height, in->width, CV_16SC1), facet, mask;
        for (size_t k = 0; k < ip.size(); ++k) {
          op[k].setTo(0);
          for (int i = 0; i < p.facetCount; ++i) {
            work.setTo(0);
            const cv::Point2d to(g.xs[(size_t)i] * g.scale, g.ys[(size_t)i] * g.scale);
            shiftImageRemap(ip[k], work, from, to);
            cv::compare(g.labels, cv::Scalar(i), facet, cv::CMP_EQ);
            cv::GaussianBlur(facet, facet, cv::Size(0, 0), sigma, sigma, cv::BORDER_REFLECT_101);
            cv::resize(facet, mask, op[k].size(), 0, 0, cv::INTER_LINEAR);
            splitAlphaBlend16s(work, op[k], mask);
            if (run.progress.progress() == 0) return stopped(out);
          }
        }
        return 1;
      });
}
