// Test double of the custom-mask library: the editor's side of the mask
// loading contract only. Mode 2 on an 8-bit one-plane mask record
// re-allocates the received record (with the imaging library's
// kvKVPImageReAlloc) to the mask's type and plane count and the size of its
// origImInfo, fills plane 0 with the file's grey values (bilinear resize)
// and returns 1. An unreadable file, or anything else, returns -6; the
// received record may then already hold planes, which the caller releases.

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "kvimlib.h"
#include "kvimlibCustomMask.h"

#ifndef KV_DOUBLE_WITHOUT_LOAD

KV_EXPORT int kvCustomMaskLoad(KVProgress*, const KVPImage* maskIn, KVPImage* loadMask, const char* path, int mode) {
  if (!maskIn || !loadMask || !path) return -6;
  if (mode != KV_CUSTOM_MASK_MODE_FULL_SIZE_GREY || maskIn->type != IMTYPE_8U || maskIn->numPlane != 1) return -6;
  const KVROI info = maskIn->origImInfo;
  if (kvKVPImageReAlloc(loadMask, maskIn->type, info.width, info.height, maskIn->numPlane) <= 0) return -6;
  loadMask->origImInfo = info;
  try {
    const cv::Mat file = cv::imread(path, cv::IMREAD_GRAYSCALE);
    if (file.empty()) return -6;
    cv::Mat plane(loadMask->height, loadMask->width, CV_8UC1, loadMask->plane[0], size_t(loadMask->pitch));
    cv::resize(file, plane, plane.size(), 0, 0, cv::INTER_LINEAR);
  } catch (const cv::Exception&) {
    return -6;
  }
  return 1;
}

#else

// Same library name, another export: the editor finds no kvCustomMaskLoad.
KV_EXPORT int kvCustomMaskLoadMissing() { return 0; }

#endif
