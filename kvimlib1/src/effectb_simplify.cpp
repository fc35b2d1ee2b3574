// The simplify effect: the simplify core on one tile of three float planes,
// and the export that walks an image's tiles through it.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "KVEffectParams.h"
#include "kvenhlib/HlsLightSatFilter.h"
#include "kvenhlib/SimplifyFilter.h"
#include "kvutils/KvOwned.h"
#include "kvutils/kvbaseColor.h"
#include "src/BlockProcKVP.h"
#include "src/KVPImageRecord.h"
#include "src/effectb.h"

namespace {

// A float truncated toward zero into an int, large values held at the ends
// of the range (a radius or an area from an unchecked record).
int truncClamped(float v) {
  // Only NaN differs from itself. Without this line it would fall through the min and max below
  // and come out as −2000000000.
  if (!(v == v)) return 0;
  return (int)std::max(-2.0e9f, std::min(v, 2.0e9f));
}

void setPlanes(GIMG<float>* planes[3], float v) {
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < planes[c]->height; ++y) std::fill(planes[c]->row(y), planes[c]->row(y) + planes[c]->width, v);
}

}  // namespace

// Changes the three planes in place. The edge and luma copies are taken first, so both later
// stages work from the untouched input; then come simplification and tone, the second pass, and
// last the edge lines, which are thus not smoothed away. The result may leave 0..1, and the caller
// clamps it.
int simplifyRGBMain(GIMG<float>* planes[3], int colourSpace, float simplifyStrength, float radius, float contrast,
                    float brightness, float saturation, float saturationExponent, float secondPassStrength,
                    float secondPassFactor, float secondPassUpper, float secondPassLower, float secondPassLimit,
                    int edgeMode, float edgeArea, float edgeStrength, float edgeFactor, float edgeLength,
                    float edgeWidth) {
  // The mode packs three choices: 1000 and up adds the lines instead of darkening with them, 4 and
  // up in the rest uses one line strength for all channels, and what remains is the kernel. So
  // 1005 means adding, common, kernel 1.
  const bool adding = edgeMode >= 1000;
  const int m = adding ? edgeMode - 1000 : edgeMode;
  const bool common = m >= 4;
  const int kernel = common ? m - 4 : m;
  const int w = planes[0]->width, h = planes[0]->height;

  // The edge lines are found on the planes as they came in.
  KvOwned<GIMG<float>> edges[3];
  // At or below this strength the copies stay null, and that null is what skips the edge stage
  // later.
  if (edgeStrength > 0.01f)
    for (int c = 0; c < 3; ++c) {
      edges[c].reset(new GIMG<float>(w, h));
      for (int y = 0; y < h; ++y) std::copy(planes[c]->row(y), planes[c]->row(y) + w, edges[c]->row(y));
    }
  KvOwned<GIMG<float>> luma;
  if (secondPassStrength > 0.01f) {
    luma.reset(new GIMG<float>(w, h));
    kvP3RGBToLuma32f(planes, luma.get());
  }

  // Near either end of the brightness range the planes become plain white or black, so
  // simplification and tone are skipped. The second pass and the edge lines are still applied on
  // top.
  if (brightness > 0.99f) {
    setPlanes(planes, 1.0f);
  } else if (brightness < -0.99f) {
    setPlanes(planes, 0.0f);
  } else {
    if (radius >= 1.0f || simplifyStrength > 0.01f) {
      // Only the simplification runs in YCbCr; the planes are converted back at once because the
      // tone filter and the later stages work on RGB.
      const bool ycc = colourSpace == 1;
      if (ycc) kvP3RGBToYCbCr32f(planes, false);
      SimplifyFilter().Simplify(planes, simplifyStrength, truncClamped(radius));
      if (ycc) kvP3YCbCrToRGB32f(planes, false);
    }
    HlsLightSatFilter().apply(planes, contrast, brightness, saturation, saturationExponent);
  }

  if (luma) {
    // The second pass rewrites luma in place into a correction. Adding the same value to all three
    // channels leaves the differences between them unchanged.
    SimplifyFilter().secondPass(luma.get(), truncClamped(secondPassLower), secondPassLimit,
                                truncClamped(secondPassUpper), secondPassStrength, secondPassFactor);
    for (int c = 0; c < 3; ++c)
#pragma omp parallel for schedule(static)
      for (int y = 0; y < h; ++y) {
        float* p = planes[c]->row(y);
        const float* l = luma->row(y);
        for (int x = 0; x < w; ++x) p[x] += l[x];
      }
  }

  if (edges[0]) {
    GIMG<float>* e[3] = {edges[0].get(), edges[1].get(), edges[2].get()};
    SimplifyFilter().Edge(e, kernel, edgeArea, edgeStrength, truncClamped(edgeFactor), edgeLength, edgeWidth);
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y) {
      const float* e0 = e[0]->row(y);
      const float* e1 = e[1]->row(y);
      const float* e2 = e[2]->row(y);
      for (int c = 0; c < 3; ++c) {
        float* p = planes[c]->row(y);
        const float* own = c == 0 ? e0 : c == 1 ? e1 : e2;
        for (int x = 0; x < w; ++x) {
          // With a common strength the strongest line of the three channels is used for each: 0.2,
          // 0.5 and 0.1 give 0.5 everywhere, so the line does not tint the picture.
          const float f = common ? std::max(e0[x], std::max(e1[x], e2[x])) : own[x];
          // With p = 0.8 and f = 0.25, adding gives 1.05 and darkening gives 0.6.
          p[x] = adding ? p[x] + f : p[x] * (1.0f - f);
        }
      }
    }
  }
  return 1;
}

// Gives the tile the image's proportions, held between 1:2 and 2:1, with a longer side of 1280. A
// 6000 x 4000 image and a fraction of 0.1 give 1280 x 853 tiles, an overlap of 85 and a border of
// 85/4 + 1 = 22.
KvSimplifyTiles simplifyTilesFor(int width, int height, float overlapFraction) {
  const float r = std::min(std::max((float)height / (float)width, 0.5f), 2.0f);
  KvSimplifyTiles t;
  if (r > 1.0f) {
    t.width = (int)(1280.0f / r);
    t.height = 1280;
  } else {
    t.width = 1280;
    t.height = (int)(1280.0f * r);
  }
  t.overlap = (int)(overlapFraction * (float)std::min(t.width, t.height));
  t.border = t.overlap / 4 + 1;
  return t;
}

// A larger edge area widens the overlap. Up to an area of 90 the fraction stays at 0.1, since (108
// + 20)/1280 = 0.1; it stops growing at 0.4.
KvSimplifyTiles simplifyTiles(int width, int height, float edgeArea) {
  const float fraction = std::min(std::max((1.2f * edgeArea + 20.0f) / 1280.0f, 0.1f), 0.4f);
  return simplifyTilesFor(width, height, fraction);
}

float simplifyRadius(int width, int height, float size) {
  const float s = size;
  const float longer = (float)std::max(width, height);
  return 0.1f * longer * (0.75f * s * s * s * s + 0.25f * s);
}

// On a decimated image an even mode from 0 to 6 moves to the next odd one. That changes the kernel
// but never crosses 4, so the choice between common and own line strengths is kept. Modes from
// 1000 up pass unchanged.
int simplifyEdgeMode(int edgeMode, int decimation) {
  const bool raised = decimation > 1 && (edgeMode == 0 || edgeMode == 2 || edgeMode == 4 || edgeMode == 6);
  return raised ? edgeMode + 1 : edgeMode;
}

KV_EXPORT int kvRGBSimplify(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out,
                            const SimplifyParams* params) {
  static constexpr KvEffectSpec spec{"kvRGBSimplify", "!in_p || !out_p ", (int)sizeof(SimplifyParams), 3, 0, nullptr};
  return kvRunEffect(
      spec, slot, progress, in, out, params,
      [](const KVPImage* i, const KVPImage*) {
        if (i->type != IMTYPE_16S || i->numPlane != 3) throw "in_p->type != IMTYPE_16S || in_p->numPlane != 3";
        // Lengths and areas are divided by it.
        if (i->origImInfo.dec < 1) throw "kvRGBSimplify - in_p->origImInfo.dec < 1";
      },
      [&](KvEffectRun& run) -> int {
        if (out != in) KVPImClone(in, out, 1);
        const SimplifyParams& p = *params;
        const int dec = in->origImInfo.dec;
        const float d = (float)dec;
        // The radius comes from the decimated image's own size, so unlike the lengths and areas
        // below it must not be divided by the decimation.
        const float radius = simplifyRadius(in->width, in->height, p.simplifySize);
        const int edgeMode = simplifyEdgeMode(p.edgeMode, dec);

        const KvSimplifyTiles t = simplifyTiles(in->width, in->height, p.edgeArea);
        CBlockProcKVP bp;
        bp.init(in, nullptr, out, t.width, t.height, true, t.overlap, t.border, 0);
        run.progress.set(1.0f, bp.tileCount());
        while (bp.getABlock()) {
          KvOwned<GIMG<float>> tile[3];
          GIMG<float>* planes[3];
          for (int c = 0; c < 3; ++c) {
            cv::Mat& b = bp.m_block[c];
            // The GIMG is laid over the block's own floats, so simplifyRGBMain changes bp.m_block
            // directly. The wrappers are made anew for each block.
            tile[c].reset(new GIMG<float>(b.cols, b.rows, b.ptr<float>(), (int)b.step));
            planes[c] = tile[c].get();
          }
          // Areas shrink with the square of the decimation and lengths with the decimation itself:
          // at 4, an area of 1600 becomes 100 and a length of 40 becomes 10.
          simplifyRGBMain(planes, p.colourSpace, p.simplifyStrength, radius, p.contrast, p.brightness, p.saturation,
                          p.saturationExponent, p.secondPassStrength, p.secondPassFactor, p.secondPassUpper / d / d,
                          p.secondPassLower / d / d, p.secondPassLimit, edgeMode, p.edgeArea / d / d,
                          p.edgeStrength, p.edgeFactor, p.edgeLength / d, p.edgeWidth / d);
          for (int c = 0; c < 3; ++c) kvClampTile01(bp.m_block[c]);
          bp.doneABlock();
          if (run.progress.progress() == 0) return 0;
        }
        return 1;
      });
}
