// The layer blend effect: the layer over the base through the mask, in
// full or only in the rectangle where the mask changed.

#include "src/selective_if.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <opencv2/core.hpp>

#include "KVEffectParams.h"
#include "kvimlib.h"
#include "src/KVPImageRecord.h"
#include "src/effectb.h"

void blendLayerFunc(const KVPImage* layer, const KVPImage* base, KVPImage* out, const KVPImage* mask, int layerMode,
                    float opacity, bool invertMask) {
  // Leaves out untouched; kvbLayerBlend handles this mode by cloning the base before any blending.
  if (layerMode == LAYERMODE_SONLY) return;
  if (layerMode != LAYERMODE_NORMAL) throw " ";
  if (mask->type != IMTYPE_8U) throw "blendLayerFunc - mask_p->type != IMTYPE_8U";
  // The mask over the base's area, at the base's decimation.
  KvTempImage cut;
  if (!kvCutUnder(mask, base, cut.get()))
    throw "blendLayerFunc - KVRC_OK != kvKVPImageROIcopy(mask_p, &maskRoi, &maskCut)";

  // Inversion swaps the two images instead of complementing the mask. At opacity 1 the two are
  // equivalent; below 1 the opacity scales the base's share, and a mask value of 0 still gives the
  // full layer.
  const KVPImage* first = invertMask ? base : layer;
  const KVPImage* second = invertMask ? layer : base;
  std::vector<cv::Mat> fp, sp, op, mp;
  wrapPlanesAsMats(first, fp);
  wrapPlanesAsMats(second, sp);
  wrapPlanesAsMats(out, op);
  wrapPlanesAsMats(cut.get(), mp);
  // Folds opacity and the mask's 0..255 range into one factor, so mask 255 at opacity 1 weighs
  // about 1.
  const float k = opacity / 255.0f;
  for (int p = 0; p < base->numPlane; ++p) {
    // Plane 0 of the mask serves all colour planes. The other images need at least as many planes
    // as the base.
    const cv::Mat &f = fp[p], &s = sp[p], &m = mp[0];
    cv::Mat& d = op[p];
#pragma omp parallel for schedule(static)
    for (int y = 0; y < d.rows; ++y) {
      const short* fr = f.ptr<short>(y);
      const short* sr = s.ptr<short>(y);
      const uchar* mr = m.ptr<uchar>(y);
      short* dr = d.ptr<short>(y);
      for (int x = 0; x < d.cols; ++x) {
        const float a = (float)mr[x] * k;
        // With mask 128 and opacity 0.5 the weight is about 0.251, so 1000 over 200 gives 401. The
        // cast rounds and limits the result to the short range.
        dr[x] = cv::saturate_cast<short>((float)fr[x] * a + (float)sr[x] * (1.0f - a));
      }
    }
  }
}

namespace {

// The settings the region rule compares with the previous computing call.
struct LayerBlendMemo {
  int32_t layerMode;
  uint8_t invertMask;
  float opacity;
};

bool usableMask(const KVPImage* mask) {
  // A mask counts when it carries at least one of the two memory flags and has a nonzero size;
  // otherwise the effect passes the base through.
  return mask && (mask->memFlags & (KV_MEM_IPP | KV_MEM_MALLOC)) && mask->width != 0 && mask->height != 0;
}

// maskROI in the base's pixel grid, clamped to the base.
KVROI baseRegion(const KVROI& roi, const KVPImage* base) {
  const int d = base->origImInfo.dec, W = base->width, H = base->height;
  // Moves the position to the base's origin first, then scales by its decimation: x 100 with
  // origin 20 and decimation 2 becomes 40. The subtraction is done in 64 bits so that distant
  // coordinates cannot overflow.
  int64_t x0 = ((int64_t)roi.x - base->origImInfo.x) / d, y0 = ((int64_t)roi.y - base->origImInfo.y) / d;
  if (x0 <= 0) x0 = 0;
  if (y0 <= 0) y0 = 0;
  // Keeps the start on an existing pixel, after which the size is cut at the right and bottom
  // edges.
  if (x0 >= W) x0 = W - 1;
  if (y0 >= H) y0 = H - 1;
  int64_t w = roi.width / d, h = roi.height / d;
  if (x0 + w > W) w = W - x0;
  if (y0 + h > H) h = H - y0;
  // The leading 1 is the decimation: the rectangle is already in the base's own pixels and must
  // not be scaled again.
  return KVROI{1, (int32_t)x0, (int32_t)y0, (int32_t)w, (int32_t)h};
}

}  // namespace

KV_EXPORT int kvbLayerBlend(void** slot, KVProgress* progress, KVPImage* base, KVPImage* layer, KVPImage* mask,
                            KVPImage* out, const LayerBlendParams* params) {
  static constexpr KvEffectSpec spec{"kvbLayerBlend", "!in_p || !out_p ", (int)sizeof(LayerBlendParams), 3,
                                     sizeof(LayerBlendMemo), nullptr};
  const bool layerChanged = layer && (layer->memFlags & KV_MEM_CHANGED);
  // These values are computed before the checks run, hence the null tests on base, layer and mask.
  // The second one reports a change in the inputs other than the base.
  const KvEffectCall call{base ? base->numPlane : 0, layerChanged || (mask && (mask->memFlags & KV_MEM_CHANGED))};
  return kvRunEffect(
      spec, call, slot, progress, base, out, params,
      [&](const KVPImage* in0, KVPImage*) -> KvChecked {
        if (!layer) throw "!in_p || !out_p ";
        if (in0->type != IMTYPE_16S || in0->type != layer->type)
          throw "in0_p->type != IMTYPE_16S || in0_p->type != in1_p->type";
        if (in0->width != layer->width || in0->height != layer->height)
          throw "in0_p->width != in1_p->width || in0_p->height =! in1_p->height";
        // Origin, size and decimation must all agree, because blending pairs pixels by index
        // without any alignment.
        if (0 != std::memcmp(&in0->origImInfo, &layer->origImInfo, sizeof(KVROI)))
          throw "0 != memcmp(&(in0_p->origImInfo), &(in1_p->origImInfo), sizeof(KVROI) )";
        // baseRegion divides maskROI by the base's decimation, which is right only for
        // full-resolution coordinates.
        if (1 != params->maskROI.dec) throw "1 != param_p->maskROI.dec";
        if (params->layerMode == LAYERMODE_NORMAL && in0->numPlane != layer->numPlane)
          throw "param_p->layerMode == LAYERMODE_NORMAL && (in0_p->numPlane != in1_p->numPlane)";
        if (params->layerMode == LAYERMODE_SONLY && in0->numPlane != 3)
          throw "param_p->layerMode == LAYERMODE_SONLY && in0_p->numPlane!=3";
        // Stops a zero decimation before baseRegion divides by it.
        if (in0->origImInfo.dec < 1) throw "kvbLayerBlend - in0_p->origImInfo.dec < 1";
        // Nothing to blend: the output is the base.
        if (!usableMask(mask) || params->layerMode == LAYERMODE_SONLY) {
          KVPImClone(in0, out, 0);
          // Done bypasses the compute step, so the change flag is raised here. It is the same flag
          // this function reads from its own layer and mask.
          out->memFlags |= KV_MEM_CHANGED;
          return KvChecked::Done;
        }
        return KvChecked::Compute;
      },
      [&](KvEffectRun& run) -> int {
        const KVROI region = baseRegion(params->maskROI, base);
        const bool partial = region.width < base->width || region.height < base->height;
        LayerBlendMemo& memo = *static_cast<LayerBlendMemo*>(run.state->data(spec.recordSize));
        // A rectangle is enough only while the pixels outside it would stay the same. A changed
        // layer, mode, inversion or opacity affects the whole frame: going from opacity 0.5 to 0.6
        // forces a full blend even with a small maskROI. On the first call the memo holds nothing
        // to compare, and the short circuit avoids reading it.
        const bool regionUpdate = partial && (run.firstCall || (!layerChanged && memo.layerMode == params->layerMode &&
                                                                memo.invertMask == params->invertMask &&
                                                                memo.opacity == params->opacity));
        // Must follow the comparison above, which needs the settings of the previous computing
        // call.
        memo = LayerBlendMemo{params->layerMode, params->invertMask, params->opacity};
        // Declared outside the branch because b and l may point into them until the blend has
        // finished.
        KvTempImage baseCut, layerCut;
        const KVPImage* b = base;
        const KVPImage* l = layer;
        if (regionUpdate) {
          if (kvKVPImageROIcopy(base, &region, baseCut.get()) != KVRC_OK)
            throw "KVRC_OK != kvKVPImageROIcopy(in0_p, param_p->maskROI, tin0_p)";
          if (kvKVPImageROIcopy(layer, &region, layerCut.get()) != KVRC_OK)
            throw "KVRC_OK != kvKVPImageROIcopy(in1_p, param_p->maskROI, tin1_p)";
          b = baseCut.get();
          l = layerCut.get();
        }
        // The output takes its shape from b, so after a region update it has the rectangle's size,
        // not the base's.
        KVPImClone(b, out, 1);
        // The mask goes in whole, since blendLayerFunc cuts it to the area of whichever base it
        // receives.
        blendLayerFunc(l, b, out, mask, params->layerMode, params->opacity, params->invertMask != 0);
        return 1;
      });
}
