// The detail effects: local detail boosted or smoothed with the tiled
// bilateral detail enhancement, on plane 0 or on the three colour planes.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "KVEffectParams.h"
#include "kvbwlib/bw.h"
#include "src/KVPImageRecord.h"
#include "src/effectb.h"

namespace {

// trunc(√(width × height)) of the full-resolution region, the product in 64
// bits and the root in single precision.
int regionSize(const KVPImage* in) {
  // A negative product is raised to 0, so the root below never gets a negative argument.
  const int64_t area = std::max<int64_t>((int64_t)in->origImInfo.width * in->origImInfo.height, 0);
  // A region of 6000 x 4000 gives 4898. The cap is needed for the largest sides: in single
  // precision their root rounds up to 2147483648, one more than an int holds.
  return (int)std::min<double>(std::sqrt((float)area), INT32_MAX);
}

// The common frame of both detail effects. The callers supply the least plane count, the error
// texts and the enhancement, which must return KV_DETAIL_STOPPED when it was stopped.
template <typename Enhance>
int runDetails(const KvEffectSpec& spec, void** slot, KVProgress* progress, KVPImage* in, KVPImage* out,
               const DetailParams* params, int minPlanes, const char* typeText, const char* planesText,
               const char* decimationText, Enhance&& enhance) {
  return kvRunEffect(
      spec, slot, progress, in, out, params,
      [&](const KVPImage* i, const KVPImage*) {
        // Checked in the order type, planes, decimation; the first one that fails decides which
        // text is thrown.
        if (i->type != IMTYPE_16S) throw typeText;
        if (i->numPlane < minPlanes) throw planesText;
        if (i->origImInfo.dec < 1) throw decimationText;  // it divides 5
      },
      [&](KvEffectRun&) -> int {
        KVPImClone(in, out, 0);  // the enhancement works on the copy in place
        std::vector<cv::Mat> inPlanes, outPlanes;
        wrapPlanesAsMats(in, inPlanes);
        wrapPlanesAsMats(out, outPlanes);
        // The size passed comes from the region in origImInfo and not from the plane's own width
        // and height, which is why the decimation goes along with it.
        const int rc = enhance(inPlanes, outPlanes, params->detailL1, params->detailL2, in->origImInfo.dec,
                               regionSize(in), progress);
        // Just the stop code becomes 0; whatever else the enhancement returns is reported as 1.
        return rc == KV_DETAIL_STOPPED ? 0 : 1;
      });
}

}  // namespace

// Enhances plane 0 alone; further planes of the input are merely copied by runDetails. Indexing
// i[0] and o[0] relies on the minimum of one plane passed here.
KV_EXPORT int kvgDetails(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out, const DetailParams* params) {
  static constexpr KvEffectSpec spec{"kvgDetails", "!in_p || !out_p ", (int)sizeof(DetailParams), 1, 0, nullptr};
  return runDetails(spec, slot, progress, in, out, params, 1, "kvgDetails - in_p->type != 16S",
                    "kvgDetails - in_p->numPlane < 1", "kvgDetails - in_p->origImInfo.dec < 1",
                    [](std::vector<cv::Mat>& i, std::vector<cv::Mat>& o, float l1, float l2, int dec, int size,
                       KVProgress* p) { return detailEnhanceGray(i[0], o[0], l1, l2, dec, size, p); });
}

// Hands over the whole plane vectors, so the enhancement sees the three colours together. The
// minimum of 3 ensures that planes 0 to 2 exist before it runs.
KV_EXPORT int kvcDetails(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out, const DetailParams* params) {
  static constexpr KvEffectSpec spec{"kvcDetails", "!in_p || !out_p ", (int)sizeof(DetailParams), 3, 0, nullptr};
  return runDetails(spec, slot, progress, in, out, params, 3, "kvcDetails - in_p->type != 16S",
                    "kvcDetails - in_p->numPlane < 3", "kvcDetails - in_p->origImInfo.dec < 1",
                    [](std::vector<cv::Mat>& i, std::vector<cv::Mat>& o, float l1, float l2, int dec, int size,
                       KVProgress* p) { return detailEnhanceColor(i, o, l1, l2, dec, size, p); });
}
