// Creative effects: custom mask loading, and what the entries share.

#include "src/effecta.h"

#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "kvimlib.h"
#include "kvutils/ImageFileRead.h"

namespace effecta {

void kvCheckNamedBWStep(const KVPImage* in, const KVPImage* out) {
  if (!in || !out) throw "in_p->type != out_p->type";
  if (in->type != IMTYPE_16S) throw "in_p->type != 16S";
  if (in->numPlane != 3) throw "in_p->numPlane != 3";
}

void kvCloneNamedBWStep(KVPImage* in, KVPImage* out, std::vector<cv::Mat>& inPlanes,
                        std::vector<cv::Mat>& outPlanes) {
  KVPImClone(in, out, 0);
  wrapPlanesAsMats(in, inPlanes);
  wrapPlanesAsMats(out, outPlanes);
}

cv::Mat kvInputPlaneKept(const KVPImage* in, const KVPImage* out, int k) {
  std::vector<cv::Mat> planes;
  wrapPlanesAsMats(in, planes);
  return in == out ? planes[k].clone() : planes[k];
}

int kvCustomMaskLoad(KVProgress*, const KVPImage* maskIn, KVPImage* loadMask, const char* path, int mode) {
  static constexpr KvCreativeSpec spec{"kvCustomMaskLoad", KvHandlerSet::Record, true, KvCancelExit::Short, false};
  return kvRunCreative(spec, nullptr, [&](KvCreativeRun&) -> int {
    if (!maskIn || !loadMask) throw "kvCustomMaskLoad: !maskIn_p || !loadMask_p";
    const bool grey = mode == 0 || mode == 2;
    if (mode == 0 || mode == 1) {
      KVPImClone(maskIn, loadMask, 1);
    } else {
      const KVROI full = maskIn->origImInfo;
      if (kvKVPImageReAlloc(loadMask, maskIn->type, full.width, full.height, maskIn->numPlane) <= 0)
        throw "kvCustomMaskLoad - 0 >= kvKVPImageReAlloc(out_p, in_p->type,in_p->width,in_p->height,in_p->numPlane)";
      loadMask->origImInfo = full;
    }
    if (!grey && mode != 1) return 1;

    // The planes must take what the mode writes: an 8-bit plane 0 for the
    // grey modes, three 16-bit planes for the colour mode. The record is
    // sized by now and stays so, as after a file that cannot be read.
    if (grey && maskIn->type != IMTYPE_8U) throw "kvCustomMaskLoad - maskIn_p->type != IMTYPE_8U";
    if (mode == 1 && (maskIn->type != IMTYPE_16S || maskIn->numPlane != 3))
      throw "kvCustomMaskLoad - maskIn_p->type != IMTYPE_16S || maskIn_p->numPlane != 3";
    if (!path) throw "kvCustomMaskLoad - !fileName";
    std::vector<cv::Mat> planes;
    wrapPlanesAsMats(loadMask, planes);

    if (grey) {
      // An unreadable file gives an empty image, which the resize refuses
      // (code -215).
      const cv::Mat file = kvReadImageFile(path, true);
      cv::resize(file, planes[0], planes[0].size(), 0, 0, cv::INTER_LINEAR);
      return 1;
    }
    const cv::Mat file = kvReadImageFile(path, false);
    if (file.empty()) throw "kvCustomMaskLoad - srcImg.empty()";
    std::vector<cv::Mat> channels;
    cv::split(file, channels);
    // The reader's order: plane 0 receives blue, plane 2 red; 255 becomes 32640.
    for (int i = 0; i < 3; ++i) {
      cv::Mat wide;
      channels[i].convertTo(wide, CV_16S, 128.0, 0.0);
      cv::resize(wide, planes[i], planes[i].size(), 0, 0, cv::INTER_LINEAR);
    }
    return 1;
  });
}

}  // namespace effecta
