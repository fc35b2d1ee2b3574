// The grey adaptive exposure and detail effect: the local-contrast pass
// over a one-plane image in large overlapping tiles.

#include <algorithm>
#include <cmath>

#include "KVEffectParams.h"
#include "kvbasecv/BlockProcP1.h"
#include "kvbasecv/kvenhcvFilterRuns.h"
#include "src/KVPImageRecord.h"
#include "src/effectb.h"

// Both strengths are 0 at amount 0 and are held to 0..1. An amount of 0.5 gives A = 1 − exp(−5),
// about 0.993, but B only 0.2·(0.5 + 0.25) = 0.15; B reaches 1 at amount 1. A depends on the
// square of the amount, so a negative amount gives the same A as its positive.
void exposureStrengths(float amount, float* strengthA, float* strengthB) {
  const float a = amount;
  *strengthA = std::min(std::max(1.0f - std::exp(-a * a / 0.05f), 0.0f), 1.0f);
  *strengthB = std::min(std::max(0.2f * (a + 4.0f * a * a * a * a), 0.0f), 1.0f);
}

// Takes the mean side of the full-size picture, scales it to the decimated image and divides it by
// divisor. For 6000 x 4000 at decimation 2 with divisor 10 that is 5001·0.5/10 = 250.05, so 250.
int exposureRegionSize(int width, int height, int decimation, float divisor) {
  const float inv = 1.0f / (float)decimation;
  const int meanSide = (int)(((int64_t)width + height) / 2);
  // The quotient is held below 1e9 before truncation (a divisor of 0 gives
  // infinity); a negative or NaN one gives the minimum.
  const float q = (float)(meanSide + 1) * inv / divisor;
  return q >= 4.0f ? (int)std::min(q, 1.0e9f) : 4;
}

// Puts full-size lengths into the pixels of the decimated image. An lcSize of 30 becomes 7 at
// decimation 4 (7.5 truncated), and the minimum of 4 at decimation 10. The decimation must be at
// least 1, which the export checks before it calls this.
KvGrayExposureSettings grayExposureSettings(const GrayExposureParams& p, int width, int height, int decimation) {
  KvGrayExposureSettings s;
  exposureStrengths(p.exposureAmount, &s.strengthA, &s.strengthB);
  s.regionCount = exposureRegionSize(width, height, decimation, p.regionSize);
  const float size = p.lcSize * (1.0f / (float)decimation);
  s.size = size >= 4.0f ? (int)std::min(size, 1.0e9f) : 4;
  return s;
}

KV_EXPORT int kvGrayAdaptiveExposureDetail(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out,
                                           const GrayExposureParams* params) {
  static constexpr KvEffectSpec spec{
      "kvGrayAdaptiveExposureDetail", "!in_p || !out_p", (int)sizeof(GrayExposureParams), 1, 0, nullptr};
  return kvRunEffect(
      spec, slot, progress, in, out, params,
      [](const KVPImage* i, const KVPImage*) {
        if (i->type != IMTYPE_16S || i->numPlane != 1) throw "in_p->type != IMTYPE_16S || in_p->numPlane != 1";
        if (i->origImInfo.dec < 1) throw "kvGrayAdaptiveExposureDetail - in_p->origImInfo.dec < 1";
      },
      [&](KvEffectRun& run) -> int {
        // The planes are wrapped only after this clone, so the mats refer to the buffers the
        // output ends up with.
        if (out != in) KVPImClone(in, out, 1);
        const GrayExposureParams& p = *params;
        const KvGrayExposureSettings s =
            grayExposureSettings(p, in->origImInfo.width, in->origImInfo.height, in->origImInfo.dec);
        std::vector<cv::Mat> inPlanes, outPlanes;
        wrapPlanesAsMats(in, inPlanes);
        wrapPlanesAsMats(out, outPlanes);
        CBlockProcP1 bp;
        bp.init(inPlanes[0], outPlanes[0], 2048, 2048, true, 682, 32, 1);
        run.progress.set(1.0f, bp.m_tilesX * bp.m_tilesY);
        while (cv::Mat* tile = bp.getABlock()) {
          kvLocalContrast32f(*tile, p.lcSwitch != 0, s.strengthA, s.strengthB, s.regionCount, p.lcValue1,
                             p.lcValue2, p.lcValue3, p.lcValue4, p.lcValue5, s.size, p.lcValue6, p.lcValue7);
          // The local contrast can leave values outside 0..1, so the tile is clamped before
          // doneABlock takes it over.
          kvClampTile01(*tile);
          bp.doneABlock();
          // A progress of 0 is a stop request: the remaining tiles are skipped and 0 is returned
          // instead of 1.
          if (run.progress.progress() == 0) return 0;
        }
        return 1;
      });
}
