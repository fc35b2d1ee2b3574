// Creative effects: the black-and-white steps chosen by the photograph's
// colours: six hue ranges lightened or darkened, a coloured filter, and the
// colour brought back inside a mask.

#include <vector>

#include <opencv2/core.hpp>

#include "kvbwlib/bw.h"
#include "src/effecta.h"

namespace effecta {

namespace {

// A working-image record (hue, saturation, value) that the step reads at
// the input's pixels: present, three 16-bit planes, at least in's size.
void checkHsvRecord(const KVPImage* r, const KVPImage* in, const char* text) {
  if (!r || r->type != IMTYPE_16S || r->numPlane != 3 || r->width < in->width || r->height < in->height) throw text;
}

// r's planes cut to in's size.
std::vector<cv::Mat> planesUnder(const KVPImage* r, const KVPImage* in) {
  std::vector<cv::Mat> planes;
  wrapPlanesAsMats(r, planes);
  for (cv::Mat& p : planes) p = p(cv::Rect(0, 0, in->width, in->height));
  return planes;
}

// Ranges whose amount is this close to 0 are skipped.
bool outsideDeadBand(float amount) { return (double)amount > 0.01 || (double)amount < -0.01; }

}  // namespace

int kvBW6ColorChannelAdjust(KVProgress* progress, KVPImage* in, KVPImage* out, KVPImage* reference, int,
                            const float* amount, const float* centre, const float* width) {
  static constexpr KvCreativeSpec spec{"kvBW6ColorChannelAdjust", KvHandlerSet::Effect};
  return kvRunCreative(spec, progress, [&](KvCreativeRun&) -> int {
    kvCheckNamedBWStep(in, out);
    checkHsvRecord(reference, in, "!ref_p || ref_p->type != 16S || ref_p->numPlane != 3 || ref_p smaller than in_p");
    if (!amount || !centre || !width) throw "!amount_p || !centre_p || !width_p";
    std::vector<cv::Mat> src, dst;
    kvCloneNamedBWStep(in, out, src, dst);
    const std::vector<cv::Mat> ref = planesUnder(reference, in);
    // One mask for all ranges, each selected from the reference, so a range
    // is not chosen by what an earlier one changed.
    cv::Mat mask(out->height, out->width, CV_16SC1);
    for (int i = 0; i < 6; ++i) {
      if (!outsideDeadBand(amount[i])) continue;
      selectMask(ref, mask, centre[i], width[i], true);
      adjustHLSMasked(dst[2], mask, amount[i], false);
    }
    return 1;
  });
}

int kvBWColorFilter(KVProgress* progress, KVPImage* in, KVPImage* out, KVPImage* reference, int hue,
                    float strength) {
  static constexpr KvCreativeSpec spec{"kvBWColorFilter", KvHandlerSet::Effect};
  return kvRunCreative(spec, progress, [&](KvCreativeRun&) -> int {
    kvCheckNamedBWStep(in, out);
    checkHsvRecord(reference, in, "!ref_p || ref_p->type != 16S || ref_p->numPlane != 3 || ref_p smaller than in_p");
    std::vector<cv::Mat> src, dst;
    kvCloneNamedBWStep(in, out, src, dst);
    cv::Mat mask(out->height, out->width, CV_16SC1);
    colorFilterMaskbyHue(planesUnder(reference, in), mask, hue);
    // Nothing changes for a strength of 0.01 or less.
    adjustPlaneByMask(dst[2], dst[1], mask, strength, false, in->origImInfo.dec);
    return 1;
  });
}

int kvBWSCAdjust(KVProgress* progress, KVPImage* in, KVPImage* out, KVPImage* mask, KVPImage* colour, bool invert) {
  static constexpr KvCreativeSpec spec{"kvBWSCAdjust", KvHandlerSet::Effect};
  return kvRunCreative(spec, progress, [&](KvCreativeRun&) -> int {
    kvCheckNamedBWStep(in, out);
    if (!mask || mask->type != IMTYPE_8U || mask->numPlane != 1) throw "!mask_p || mask_p->type != 8U || mask_p->numPlane != 1";
    checkHsvRecord(colour, in, "!color_p || color_p->type != 16S || color_p->numPlane != 3 || color_p smaller than in_p");
    std::vector<cv::Mat> src, dst;
    kvCloneNamedBWStep(in, out, src, dst);

    // The mask's part under the input, reduced to the input's size.
    KvTempImage crop;
    if (!kvCutUnder(mask, in, crop.get())) throw "1 != kvKVPImageROIcopy(mask_p, &roi, &maskROI)";
    std::vector<cv::Mat> cropPlanes;
    wrapPlanesAsMats(crop.get(), cropPlanes);
    cv::Mat& m = cropPlanes[0];
    if (invert) cv::subtract(cv::Scalar(255), m, m);
    const std::vector<cv::Mat> col = planesUnder(colour, in);

    // Saturation: the colour's, scaled by the mask (x 128, so 255 gives
    // 32640 / 32767 of it), where the mask is set.
    cv::Mat scaled, saturation;
    m.convertTo(scaled, CV_16S, 128.0);
    cv::multiply(scaled, col[1], saturation, 1.0 / 32767.0, CV_16S);
    saturation.copyTo(dst[1], m > 0);
    // Value: blended towards the colour's by the mask.
    maskBlend(col[2], dst[2], m);
    return 1;
  });
}

}  // namespace effecta
