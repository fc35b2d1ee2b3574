// The simulated grain effect: Perlin noise per colour plane, coloured or
// greyed through HSV, made zero-mean, shaped by the image's tones and added
// to a copy of the image, in strips of 256 rows for large images.

#include "src/effectb_simgrain.h"

#include <algorithm>
#include <vector>

#include "KVEffectParams.h"
#include "kvbwlib/bw.h"
#include "src/KVPImageRecord.h"
#include "src/effectb.h"

namespace {
constexpr int kStripRows = 256;
constexpr int kWholeSide = 2048;
}  // namespace

std::vector<int> simGrainStrips(int rows, int cols) {
  if (std::max(rows, cols) <= kWholeSide) return {rows};
  std::vector<int> strips;
  for (int y = 0; y < rows; y += kStripRows) strips.push_back(std::min(kStripRows, rows - y));
  return strips;
}

KV_EXPORT int kvcAddSimGrain(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out,
                             const SimGrainParams* params) {
  static constexpr KvEffectSpec spec{"kvcAddSimGrain", "!in_p || !out_p ", (int)sizeof(SimGrainParams), 3, 0,
                                     nullptr};
  return kvRunEffect(
      spec, slot, progress, in, out, params,
      [](const KVPImage* i, const KVPImage*) {
        if (i->type != IMTYPE_16S) throw "kvcAddSimGrain - in_p->type != 16S";
        // Planes 0, 1 and 2 are read.
        if (i->numPlane < 3) throw "kvcAddSimGrain - in_p->numPlane < 3";
      },
      [&](KvEffectRun& run) -> int {
        const SimGrainParams& p = *params;
        KVPImClone(in, out, 0);
        std::vector<cv::Mat> ip, op;
        wrapPlanesAsMats(in, ip);
        wrapPlanesAsMats(out, op);
        const int rows = in->height, cols = in->width;
        const double frequency = in->origImInfo.dec * ((double)(1.0f - p.size) + 0.01);
        const std::vector<int> strips = simGrainStrips(rows, cols);
        run.progress.set(1.0f, (int)strips.size());
        std::vector<cv::Mat> noise(3);
        int y0 = 0;
        for (const int n : strips) {
          const cv::Range band(y0, y0 + n);
          for (int k = 0; k < 3; ++k) {
            noise[(size_t)k].create(n, cols, CV_16SC1);
            genPerlinNoise(noise[(size_t)k], noise[(size_t)k], 1.0, frequency, 0.5, 8, 100 * k, 0, y0, rows, cols);
          }
          convertColorSpace(noise, noise, true, KV_CC_RGB2HSV);
          noise[1].convertTo(noise[1], CV_16S, p.density);
          convertColorSpace(noise, noise, true, KV_CC_HSV2RGB);
          for (int k = 0; k < 3; ++k) {
            cv::Mat& g = noise[(size_t)k];
            g.convertTo(g, CV_16S, 1.0, -cv::mean(g)[0]);
            genGrainMask(ip[(size_t)k].rowRange(band), g, g, p.contrast);
            cv::Mat o = op[(size_t)k].rowRange(band);
            cv::add(o, g, o);  // saturated
          }
          if (run.progress.progress() == 0) return 0;
          y0 += n;
        }
        return 1;
      });
}
