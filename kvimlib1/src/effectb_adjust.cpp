// Brightness and contrast of a colour image or of plane 0, and separate
// gains above and below mid-grey on plane 0. The output starts as a copy of
// the input.

#include <cmath>
#include <vector>

#include "KVEffectParams.h"
#include "kvbwlib/bw.h"
#include "src/KVPImageRecord.h"
#include "src/effectb.h"

namespace {

// The checks the three share: a 16-bit input with enough planes.
auto inputChecks(const char* typeText, int minPlanes, const char* planesText) {
  // Capturing by value keeps the message pointers and the plane count usable after this function
  // has returned, since kvRunEffect calls the lambda later. The type is tested before the planes,
  // so a wrong type is reported first; the output record is not looked at.
  return [=](const KVPImage* in, const KVPImage*) {
    if (in->type != IMTYPE_16S) throw typeText;
    if (in->numPlane < minPlanes) throw planesText;
  };
}

}  // namespace

// Gives planes 0 to 2 the same brightness and contrast, each mapped onto itself in the output. A
// fourth plane would keep what the copy put there.
KV_EXPORT int kvcAdjustment(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out,
                            const BrightContrastParams* params) {
  // The 3 is the number of output planes the cache expects; the closing 0 and nullptr mean that no
  // data is kept between calls and nothing needs releasing.
  static constexpr KvEffectSpec spec{"kvcAdjustment", "!in_p || !out_p ", (int)sizeof(BrightContrastParams), 3, 0,
                                     nullptr};
  return kvRunEffect(spec, slot, progress, in, out, params,
                     inputChecks("kvcAdjustment - in_p->type != 16S", 3, "kvcAdjustment - in_p->numPlane < 3"),
                     [&](KvEffectRun&) -> int {
                       // Copying before the threshold test means the output holds the input even
                       // when the adjustment below is skipped.
                       KVPImClone(in, out, 0);
                       const float b = params->brightness, c = params->contrast;
                       // One setting beyond the threshold is enough, so brightness 0 with contrast
                       // 0.02 still runs. The comparison is in double: 0.01f widens to slightly
                       // less than 0.01 and therefore counts as no change.
                       if (std::fabs((double)b) > 0.01 || std::fabs((double)c) > 0.01) {
                         std::vector<cv::Mat> planes;
                         wrapPlanesAsMats(out, planes);
                         for (int k = 0; k < 3; ++k) adjustBRCR(planes[k], planes[k], b, c);
                       }
                       return 1;
                     });
}

// Treats plane 0 alone and, unlike the colour version, has no threshold, so adjustBRCR runs even
// for zero settings.
KV_EXPORT int kvgAdjustment(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out,
                            const GrayBrightContrastParams* params) {
  static constexpr KvEffectSpec spec{"kvgAdjustment", "!in_p || !out_p ", (int)sizeof(GrayBrightContrastParams), 1,
                                     0, nullptr};
  return kvRunEffect(spec, slot, progress, in, out, params,
                     inputChecks("kvgAdjustment - in_p->type != 16S", 1, "kvgAdjustment - in_p->numPlane < 1"),
                     [&](KvEffectRun&) -> int {
                       KVPImClone(in, out, 0);
                       std::vector<cv::Mat> planes;
                       wrapPlanesAsMats(out, planes);
                       adjustBRCR(planes[0], planes[0], params->brightness, params->contrast);
                       return 1;
                     });
}

KV_EXPORT int kvgAWAB(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out, const AwabParams* params) {
  static constexpr KvEffectSpec spec{"kvgAWAB", "!in_p || !out_p ", (int)sizeof(AwabParams), 1, 0, nullptr};
  return kvRunEffect(spec, slot, progress, in, out, params,
                     inputChecks("kvgAWAB - in_p->type != 16S", 1, "kvgAWAB - in_p->numPlane < 1"),
                     [&](KvEffectRun&) -> int {
                       KVPImClone(in, out, 0);
                       std::vector<cv::Mat> inPlanes, outPlanes;
                       wrapPlanesAsMats(in, inPlanes);
                       wrapPlanesAsMats(out, outPlanes);
                       // Reads the input's plane and writes the output's, where the two effects
                       // above adjust the copy in place. The upper gain is passed before the lower
                       // one.
                       adjustAWAB(inPlanes[0], outPlanes[0], params->upperGain, params->lowerGain);
                       return 1;
                     });
}
