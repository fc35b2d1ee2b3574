// The edge-burn-and-vignette effect: a vignette drawn once on a small mask
// (a fifth of the full-size image) and scaled to each call's region, and
// the four edge burns computed at the plane's size.

#include "src/effectb_vignette.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "effecta/aperture.h"
#include "effecta/bokeh.h"
#include "kvbasecv/kvenhcvResize.h"
#include "kvbwlib/bw.h"
#include "src/KVPImageRecord.h"
#include "src/effectb.h"

namespace {

void releaseMask(EffectState* state) {
  VignetteMaskData* data = static_cast<VignetteMaskData*>(state->data((int)sizeof(VignetteParams)));
  delete data->mask;
  data->mask = nullptr;
  delete data->steps;
  data->steps = nullptr;
}

bool active(float strength) { return (double)strength > 0.01 || (double)strength < -0.01; }

// The kept mask, made again for another full-size image and drawn again
// for another record.
const cv::Mat& vignetteMask(VignetteMaskData& data, const VignetteParams& p, int fullWidth, int fullHeight) {
  const cv::Size size = vignetteMaskSize(fullWidth, fullHeight);
  if (!data.mask || data.fullWidth != fullWidth || data.fullHeight != fullHeight) {
    delete data.mask;
    data.mask = nullptr;
    delete data.steps;
    data.steps = nullptr;
    data.drawn = 0;
    data.mask = new cv::Mat(size, CV_16SC1);
    data.fullWidth = fullWidth;
    data.fullHeight = fullHeight;
  }
  if (!data.drawn || std::memcmp(&data.drawnWith, &p, sizeof p) != 0) {
    data.drawn = 0;
    // The shape's step is the slow part (an angle and powers per element);
    // a strength of its own only scales it.
    const float shape[5] = {p.vignettePosX, p.vignettePosY, p.vignetteSize, p.vignetteRoundness,
                            p.vignetteFreeParam1};
    if (!data.steps || std::memcmp(data.stepsWith, shape, sizeof shape) != 0) {
      if (!data.steps) data.steps = new cv::Mat(size, CV_32FC1);
      superEllipseSteps(*data.steps, (float)size.width * shape[0], (float)size.height * shape[1], 0, 0, size.width,
                        size.height, 1, shape[2], 8.0f * shape[3] + 1.0f, shape[4]);
      std::memcpy(data.stepsWith, shape, sizeof shape);
    }
    superEllipseMaskFromSteps(*data.steps, p.vignetteStrength, *data.mask);
    data.drawnWith = p;
    data.drawn = 1;
  }
  return *data.mask;
}

}  // namespace

cv::Size vignetteMaskSize(int fullWidth, int fullHeight) {
  return cv::Size(std::max(4, (int)(0.2 * fullWidth + 2.0)), std::max(4, (int)(0.2 * fullHeight + 2.0)));
}

KV_EXPORT int kvbBurnEdgeAndVignette(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out,
                                     const VignetteParams* params) {
  static constexpr KvEffectSpec spec{"kvbBurnEdgeAndVignette", "!in_p || !out_p ", (int)sizeof(VignetteParams), 3,
                                     sizeof(VignetteMaskData), &releaseMask};
  return kvRunEffect(
      spec, slot, progress, in, out, params,
      [](const KVPImage* i, const KVPImage*) {
        if (i->type != IMTYPE_16S) throw "in_p->type != 16S";
        // The vignette's scale and the burn's positions divide by it.
        if (i->origImInfo.dec < 1) throw "kvbBurnEdgeAndVignette - in_p->origImInfo.dec < 1";
      },
      [&](KvEffectRun& run) -> int {
        const VignetteParams& p = *params;
        const KVROI& r = in->origImInfo;
        VignetteMaskData& data = *static_cast<VignetteMaskData*>(run.state->data(spec.recordSize));
        const cv::Mat& mask = vignetteMask(data, p, r.width, r.height);
        KVPImClone(in, out, 0);
        std::vector<cv::Mat> ip, op;
        wrapPlanesAsMats(in, ip);
        wrapPlanesAsMats(out, op);
        const int planes = in->numPlane;

        const bool vignette = active(p.vignetteStrength);
        if (vignette) {
          // Mask element (i, j) stands for the full-size position (i / 0.2,
          // j / 0.2); V takes the part that covers this region. Pixels the
          // scaled mask does not reach add nothing.
          cv::Mat v(in->height, in->width, CV_16SC1, cv::Scalar(0));
          const double s = 1.0 / r.dec / 0.2;
          resizeMatIPP(mask, v, s, s, -r.x * 0.2 * s, -r.y * 0.2 * s, 4);
          run.progress.set(1.0f, planes);
          for (int k = 0; k < planes; ++k) {
            doVignetteBetter(ip[(size_t)k], v, op[(size_t)k]);
            if (run.progress.progress() == 0) return 0;
          }
        }

        const float strength[4] = {p.strengthLeft, p.strengthTop, p.strengthRight, p.strengthBottom};
        const float size[4] = {p.sizeLeft, p.sizeTop, p.sizeRight, p.sizeBottom};
        const float transition[4] = {p.transitionLeft, p.transitionTop, p.transitionRight, p.transitionBottom};
        bool edges = false;
        for (int k = 0; k < 4; ++k) edges = edges || ((double)size[k] > 0.01 && active(strength[k]));
        if (edges) {
          cv::Mat g(in->height, in->width, CV_16SC1);
          burnEdgeGradient(g, strength, size, transition, r.dec, r.x, r.y, r.height, r.width);
          run.progress.set(1.0f, planes);
          for (int k = 0; k < planes; ++k) burnEdge(op[(size_t)k], op[(size_t)k], g);
          if (run.progress.progress() == 0) return 0;
        }
        // The stages saturate to 16 bits; a pixel darkened past black is
        // black.
        if (vignette || edges)
          for (cv::Mat& plane : op) kvFloorPlaneAtZero(plane);
        return 1;
      });
}
