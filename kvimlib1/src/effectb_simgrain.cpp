// The simulated grain effect: Perlin noise per colour plane, coloured or
// greyed through HSV, made zero-mean, shaped by the image's tones and added
// to a copy of the image, in strips of 256 rows for large images.
//
// A preview at decimation d shows the grain as the full-size picture shows
// it seen at the preview's size, where d x d full-size samples of the noise
// are averaged into each pixel: the preview's octaves are weighted by what
// that averaging leaves of each (perlinReductionGains), and each plane's
// grain is then scaled to the standard deviation the averaging gives, as
// measured on a patch of the same field made both ways (the HSV round trip
// is not linear, so the octaves' weights alone do not settle it).

#include "src/effectb_simgrain.h"

#include <algorithm>
#include <array>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "KVEffectParams.h"
#include "kvbwlib/bw.h"
#include "src/KVPImageRecord.h"
#include "src/effectb.h"

namespace {
constexpr int kStripRows = 256;
constexpr int kWholeSide = 2048;
constexpr int kOctaves = 8;
// The side of the full-size patch a preview's grain is measured against.
constexpr int kPatchSide = 384;

// The field a run samples: frequency per pixel of the run, the octaves'
// weights (none: the plain field of the full-size picture) and the total
// size that sets the jitter.
struct GrainField {
  double frequency;
  std::vector<double> weights;
  int totalRows, totalCols;
};

// The seed of plane k's noise.
int planeSeed(int k) { return 100 * k; }

// The field of plane k at the integer positions of a rows x cols plane.
cv::Mat planeHeights(const GrainField& field, int k, int rows, int cols) {
  const PerlinField perlin = field.weights.empty()
                                 ? PerlinField(1.0, field.frequency, 0.5, kOctaves, planeSeed(k))
                                 : PerlinField(field.weights, field.frequency, 0.5, planeSeed(k));
  return perlinHeights(perlin, rows, cols);
}

// Three noise planes of rows x cols from row y0 on, coloured by density
// (0 grey, 1 the noise's own colour) through HSV; not yet zero-mean. The
// planes are sampled from heights[k] (made for at least rows rows) when
// given, else from the field made for them.
void grainNoise(std::vector<cv::Mat>& noise, int rows, int cols, int y0, const GrainField& field, float density,
                const std::vector<cv::Mat>* heights = nullptr) {
  noise.resize(3);
  for (int k = 0; k < 3; ++k)
    genPerlinNoiseFrom(heights ? (*heights)[(size_t)k] : planeHeights(field, k, rows, cols), noise[(size_t)k], rows,
                       cols, planeSeed(k), 0, y0, field.totalRows, field.totalCols);
  convertColorSpace(noise, noise, true, KV_CC_RGB2HSV);
  noise[1].convertTo(noise[1], CV_16S, density);
  convertColorSpace(noise, noise, true, KV_CC_HSV2RGB);
}

// Standard deviation of a plane less its mean, area-reduced by dec first.
double grainDeviation(const cv::Mat& plane, int dec) {
  cv::Mat f;
  plane.convertTo(f, CV_32F);
  if (dec > 1) cv::resize(f, f, cv::Size(f.cols / dec, f.rows / dec), 0, 0, cv::INTER_AREA);
  cv::Scalar mean, deviation;
  cv::meanStdDev(f, mean, deviation);
  return deviation[0];
}

// Per plane, what the preview's zero-mean grain is multiplied by: the full-
// size grain of a patch reduced by dec, over the preview's grain of the
// same patch of the field.
std::array<double, 3> previewGrainFactors(const GrainField& full, const GrainField& preview, int dec, float density) {
  const int side = std::max(1, kPatchSide / dec);
  std::vector<cv::Mat> fine, coarse;
  grainNoise(fine, side * dec, side * dec, 0, full, density);
  grainNoise(coarse, side, side, 0, preview, density);
  std::array<double, 3> factors{1.0, 1.0, 1.0};
  for (size_t k = 0; k < 3; ++k) {
    const double made = grainDeviation(coarse[k], 1);
    if (made > 0.0) factors[k] = grainDeviation(fine[k], dec) / made;
  }
  return factors;
}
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
        const KVROI& at = in->origImInfo;
        const int dec = std::max(1, at.dec);
        const double fullFrequency = (double)(1.0f - p.size) + 0.01;
        GrainField field{at.dec * fullFrequency, {}, rows, cols};
        std::array<double, 3> factors{1.0, 1.0, 1.0};
        if (dec > 1) {
          field.weights = perlinReductionGains(kOctaves, fullFrequency, dec, at.width, at.height);
          const GrainField full{fullFrequency, {}, at.height, at.width};
          factors = previewGrainFactors(full, field, dec, p.density);
        }
        const std::vector<int> strips = simGrainStrips(rows, cols);
        run.progress.set(1.0f, (int)strips.size());
        // Every strip samples the same field at positions that wrap at its
        // own rows (the first strip has the most): made once, not for each.
        std::vector<cv::Mat> heights;
        if (strips.size() > 1)
          for (int k = 0; k < 3; ++k) heights.push_back(planeHeights(field, k, strips.front(), cols));
        std::vector<cv::Mat> noise;
        int y0 = 0;
        for (const int n : strips) {
          const cv::Range band(y0, y0 + n);
          grainNoise(noise, n, cols, y0, field, p.density, heights.empty() ? nullptr : &heights);
          for (int k = 0; k < 3; ++k) {
            cv::Mat& g = noise[(size_t)k];
            const double factor = factors[(size_t)k];
            g.convertTo(g, CV_16S, factor, -cv::mean(g)[0] * factor);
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
