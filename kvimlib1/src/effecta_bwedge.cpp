// Creative effects: the black-and-white edge burn and border, placed by the
// record's position in the full-size image so a preview shows its part of
// the full-size result.

#include <vector>

#include <opencv2/core.hpp>

#include "kvbwlib/bw.h"
#include "src/effecta.h"

namespace effecta {

int kvBWEdgeBurn(KVProgress* progress, KVPImage* in, KVPImage* out, const float* strength, const float* size,
                 const float* transition) {
  static constexpr KvCreativeSpec spec{"kvBWEdgeBurn", KvHandlerSet::Effect};
  return kvRunCreative(spec, progress, [&](KvCreativeRun&) -> int {
    kvCheckNamedBWStep(in, out);
    if (!strength || !size || !transition) throw "!strength_p || !size_p || !transition_p";
    std::vector<cv::Mat> src, dst;
    kvCloneNamedBWStep(in, out, src, dst);
    const KVROI& o = in->origImInfo;
    cv::Mat mask(in->height, in->width, CV_16SC1, cv::Scalar(0));
    burnEdgeGradient(mask, strength, size, transition, o.dec, o.x, o.y, o.height, o.width);
    // The result may go below 0 where the burn is stronger than the value.
    burnEdge(src[2], dst[2], mask);
    return 1;
  });
}

int kvBWBorder(KVProgress* progress, KVPImage* in, KVPImage* out, int type, float size, float spread, float clean,
               int seed) {
  static constexpr KvCreativeSpec spec{"kvBWBorder", KvHandlerSet::Effect};
  return kvRunCreative(spec, progress, [&](KvCreativeRun&) -> int {
    kvCheckNamedBWStep(in, out);
    std::vector<cv::Mat> src, dst;
    kvCloneNamedBWStep(in, out, src, dst);
    const KVROI& o = in->origImInfo;
    // An inset that reaches the middle leaves no picture: the whole value
    // plane is border.
    addBorderPlanes(src[2], dst[2], type, size, spread, clean, seed, o.dec, o.x, o.y, o.height, o.width, 0);
    return 1;
  });
}

}  // namespace effecta
