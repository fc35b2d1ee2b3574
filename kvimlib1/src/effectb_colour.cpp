// The colour temperature effect, the grey conversion through a colour
// filter and its way back to three planes, and the channel medians of an
// 8-bit colour matrix.

#include "src/effectb_colour.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "KVEffectParams.h"
#include "kvimlib.h"
#include "kvbwlib/bw.h"
#include "platform/ipp_stats.h"
#include "src/KVPImageRecord.h"
#include "src/effectb.h"

namespace {

// Drops the fraction instead of rounding, so 1234.9 gives 1234, -5 gives 0 and 40000 gives 32767.
// The clamp has to come before the casts, because converting a float that the integer type can't
// hold is undefined.
inline short clampTrunc(float v) { return (short)(int)std::min(std::max(v, 0.0f), 32767.0f); }

// The grey effects read one record and write another: one record as both
// would have its planes replaced before they are read.
void refuseInPlace(const KVPImage* in, const KVPImage* out) {
  if (in == out) throw "in_p == out_p";
}

// Re-allocates the output to planes of the input's size and gives it the
// input's origin.
void shapeOutput(const KVPImage* in, KVPImage* out, int planes, const char* failure) {
  // A result of zero or below counts as failure and throws the caller's text, so the origin fields
  // below are set just for an output that has its planes.
  if (kvKVPImageReAlloc(out, IMTYPE_16S, in->width, in->height, planes) <= 0) throw failure;
  // The pointer alone is copied, so both records refer to one origin image, which must live as
  // long as either uses it. kvGray2RGB reads its colour through this field of the output.
  out->origImage = in->origImage;
  out->origImInfo = in->origImInfo;
}

// The origin image a grey input was cut from must be a 16-bit colour image
// holding every position the colour is read from.
void checkColourSource(const KVPImage* in, const KVPImage* o) {
  const KVROI& r = in->origImInfo;
  // The last position read must lie inside the origin: with x 10, decimation 4 and width 100 it is
  // 10 + 99 * 4 = 406, so the origin needs at least 407 columns. The 64-bit products can't
  // overflow, and testing o first keeps a null origin from being read.
  const bool covered = o && o->type == IMTYPE_16S && o->numPlane >= 3 && r.dec >= 1 && r.x >= 0 && r.y >= 0 &&
                       (int64_t)r.x + (int64_t)(in->width - 1) * r.dec < o->width &&
                       (int64_t)r.y + (int64_t)(in->height - 1) * r.dec < o->height;
  if (!covered) throw "kvGray2RGB - the origin image is not a 16-bit colour image covering the input";
}

const short* sampleRow(const KVPImage* img, int k, int64_t y) {
  // The row step counts bytes, so the offset is added to a byte pointer before the cast to short.
  return reinterpret_cast<const short*>(static_cast<const unsigned char*>(img->plane[k]) + y * kvRowStep(img));
}

}  // namespace

// ---- kvcTemperature ------------------------------------------------------------------

KV_EXPORT int kvcTemperature(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out,
                             const TemperatureParams* params) {
  static constexpr KvEffectSpec spec{"kvcTemperature", "!in_p || !out_p ", (int)sizeof(TemperatureParams), 3, 0,
                                     nullptr};
  return kvRunEffect(
      spec, slot, progress, in, out, params,
      [](const KVPImage* i, const KVPImage*) {
        if (i->type != IMTYPE_16S) throw "kvcTemperature - in_p->type != 16S";
        if (i->numPlane < 3) throw "kvcTemperature - in_p->numPlane < 3";
      },
      [&](KvEffectRun&) -> int {
        // The correction reads its own copy when the input is also the output.
        std::vector<cv::Mat> inPlanes, outPlanes;
        wrapPlanesAsMats(in, inPlanes);
        if (in == out)
          for (cv::Mat& p : inPlanes) p = p.clone();
        // This may overwrite the input's pixels when both records are one, so it has to follow the
        // cloning above. The output's planes are wrapped after it, so that they describe the
        // record as the copy leaves it.
        KVPImClone(in, out, 0);
        wrapPlanesAsMats(out, outPlanes);
        // The correction's return value becomes the effect's result unchanged.
        return color_temperature_correction(inPlanes, outPlanes, 6500.0f, params->saturation, progress);
      });
}

int channelMedians8u(const cv::Mat& image, float medians[3]) {
  if (image.type() != CV_8UC3) throw "channelMedians8u - type() != CV_8UC3";
  // A histogram of 256 bins is described by 257 boundaries, hence the longer second array.
  Ipp32s hist[3][256], levels[3][257];
  Ipp32s* h[3] = {hist[0], hist[1], hist[2]};
  Ipp32s* l[3] = {levels[0], levels[1], levels[2]};
  int nLevels[3] = {257, 257, 257};
  // Spreading 257 levels evenly over 0 to 256 makes each bin one value wide, so bin i counts
  // exactly the pixels of value i. The top boundary is exclusive and must be 256 for value 255 to
  // be counted.
  Ipp32s lower[3] = {0, 0, 0}, upper[3] = {256, 256, 256};
  if (ippiHistogramEven_8u_C3R(image.ptr<Ipp8u>(), (int)image.step, IppiSize{image.cols, image.rows}, h, l, nLevels,
                               lower, upper) != ippStsNoErr)
    return 1;  // an empty matrix: nothing counted
  // With 4 pixels half is 2, and the first running count above 2 is reached at the third smallest
  // value, the upper middle one. With 5 pixels half is also 2 and the third value is the true
  // middle.
  const int64_t half = (int64_t)image.rows * image.cols / 2;
  for (int c = 0; c < 3; ++c) {
    int64_t sum = 0;
    for (int i = 0; i < 256; ++i) {
      sum += hist[c][i];
      if (sum > half) {
        medians[c] = (float)i;
        break;
      }
    }
  }
  return 1;
}

// ---- kvRGB2Gray -------------------------------------------------------------------------

void rgb2grayWeights(float hue, float strength, float weights[3]) {
  const float centres[3] = {0.0f, 120.0f, 240.0f}, luma[3] = {0.299f, 0.587f, 0.114f};
  float w[3], sum = 0.0f;
  for (int k = 0; k < 3; ++k) {
    const float c = centres[k];
    // Takes the shortest way round the circle for hues from 0 to 360. Hue 350 against red gives
    // 350, 710 and 10, so the distance is 10 and not 350.
    const float d = std::min({std::fabs(hue - c), std::fabs(360.0f - c + hue), std::fabs(360.0f + c - hue)});
    // 4050 is 2 * 45 * 45, so a hue 45 degrees from a centre weighs exp(-0.5), about 0.61.
    w[k] = std::exp(-d * d / 4050.0f);
    sum += w[k];
  }
  const float s = std::min(std::max(strength, 0.0f), 1.0f);
  float total = 0.0f;
  for (int k = 0; k < 3; ++k) {
    // Strength 0 leaves the luma weights. Strength 1 at hue 0 has Gaussians of 1, 0.029 and 0.029,
    // which become about 0.946, 0.027 and 0.027.
    weights[k] = luma[k] * (1.0f - s) + s * w[k] / sum;
    total += weights[k];
  }
  // Both sets already sum to about 1, so this division just takes out rounding and keeps a neutral
  // grey at its level.
  for (int k = 0; k < 3; ++k) weights[k] /= total;
}

KV_EXPORT int kvRGB2Gray(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out,
                         const Rgb2GrayParams* params) {
  static constexpr KvEffectSpec spec{"kvRGB2Gray", "!in_p || !out_p ", (int)sizeof(Rgb2GrayParams), 1, 0, nullptr};
  return kvRunEffect(
      spec, slot, progress, in, out, params,
      [](const KVPImage* i, const KVPImage* o) {
        refuseInPlace(i, o);
        if (i->type != IMTYPE_16S || i->numPlane != 3) throw "in_p->type != IMTYPE_16S || in_p->numPlane != 3";
      },
      [&](KvEffectRun&) -> int {
        // Reshaping has to come before the planes are wrapped, as it may replace the output's
        // memory.
        shapeOutput(in, out, 1, "0 >= kvKVPImageReAlloc(out_p, IMTYPE_16S, in_p->width, in_p->height, 1)");
        float w[3];
        rgb2grayWeights(params->filterHue, params->filterStrength, w);
        const float gain = params->gain;
        std::vector<cv::Mat> ip, op;
        wrapPlanesAsMats(in, ip);
        wrapPlanesAsMats(out, op);
#pragma omp parallel for schedule(static)
        // Rows can run in parallel because each writes its own output row and the weights and gain
        // are only read.
        for (int y = 0; y < in->height; ++y) {
          const short* r = ip[0].ptr<short>(y);
          const short* g = ip[1].ptr<short>(y);
          const short* b = ip[2].ptr<short>(y);
          short* o = op[0].ptr<short>(y);
          for (int x = 0; x < in->width; ++x)
            o[x] = clampTrunc(((float)r[x] * w[0] + (float)g[x] * w[1] + (float)b[x] * w[2]) * gain);
        }
        return 1;
      });
}

// ---- kvGray2RGB -------------------------------------------------------------------------

KV_EXPORT int kvGray2RGB(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out,
                         const Gray2RgbParams* params) {
  static constexpr KvEffectSpec spec{"kvGray2RGB", "!in_p || !out_p", (int)sizeof(Gray2RgbParams), 3, 0, nullptr};
  return kvRunEffect(
      spec, slot, progress, in, out, params,
      [](const KVPImage* i, const KVPImage* o) {
        refuseInPlace(i, o);
        if (i->type != IMTYPE_16S || i->numPlane != 1) throw "in_p->type != IMTYPE_16S || in_p->numPlane != 1";
      },
      [&](KvEffectRun&) -> int {
        shapeOutput(in, out, 3, "0 >= kvKVPImageReAlloc(out_p, IMTYPE_16S, in_p->width, in_p->height, 3)");
        std::vector<cv::Mat> ip, op;
        wrapPlanesAsMats(in, ip);
        wrapPlanesAsMats(out, op);
        const float p = params->colorFromOrigImage;
        // At 0.01 or below the grey is repeated in the three planes. This returns before the
        // origin check, so such a call works without an origin image.
        if ((double)p <= 0.01) {
          for (int k = 0; k < 3; ++k) ip[0].copyTo(op[k]);
          return 1;
        }
        // shapeOutput has just given the output the input's origin, so this is the image the input
        // was cut from, and the check against the input's region holds for the reads below.
        const KVPImage* o = out->origImage;
        checkColourSource(in, o);
        const int d = out->origImInfo.dec, x0 = out->origImInfo.x, y0 = out->origImInfo.y;
        const float uMax = 14286.412f, vMax = 20151.705f;
#pragma omp parallel for schedule(static)
        for (int i = 0; i < in->height; ++i) {
          // Maps an output row to its row in the origin: with y0 20 and decimation 2, row 5 reads
          // row 30. Columns are mapped the same way.
          const int64_t sy = (int64_t)y0 + (int64_t)i * d;
          const short* R = sampleRow(o, 0, sy);
          const short* G = sampleRow(o, 1, sy);
          const short* B = sampleRow(o, 2, sy);
          const short* grey = ip[0].ptr<short>(i);
          short* p0 = op[0].ptr<short>(i);
          short* p1 = op[1].ptr<short>(i);
          short* p2 = op[2].ptr<short>(i);
          for (int j = 0; j < in->width; ++j) {
            const int64_t sx = (int64_t)x0 + (int64_t)j * d;
            const float v = grey[j], r0 = R[sx], g0 = G[sx], b0 = B[sx];
            const float y = 0.299f * r0 + 0.587f * g0 + 0.114f * b0;
            // Scales the origin's colour to the brightness of the grey pixel; k is 1 where the
            // grey equals the origin's luma. Adding 327 to both sides keeps the divisor from
            // reaching zero at black and tames the gain there: v 327 over y 0 gives 654 / 327 = 2.
            const float k = (327.0f + v) / (327.0f + y);
            // The blue and red differences are scaled by the setting p, so 0.5 gives half the
            // colour, and are limited symmetrically before they are added back.
            const float u = std::min(std::max(0.492f * p * (b0 - y) * k, -uMax), uMax);
            const float w = std::min(std::max(0.877f * p * (r0 - y) * k, -vMax), vMax);
            // For an origin of 20000, 10000, 10000 the luma y is 12990. With v also 12990 and p 1,
            // u is about -1471 and w about 6148, which gives 19998, 9997 and 10000: the origin's
            // colour again, bar rounding.
            p0[j] = clampTrunc(v + 1.14f * w);
            p1[j] = clampTrunc(v - 0.394f * u - 0.581f * w);
            p2[j] = clampTrunc(v + 2.032f * u);
          }
        }
        return 1;
      });
}
