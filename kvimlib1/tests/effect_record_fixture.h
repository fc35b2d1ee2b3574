#pragma once
// Image records for the effect tests: an owning handle, plane views, filling
// and comparing planes, and counting lines of the error ring.

#include <functional>
#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "kvimlib.h"
#include "src/effectb.h"

struct RecordDeleter {
  void operator()(KVPImage* p) const { kvKVPImageDestroy(p); }
};
using Rec = std::unique_ptr<KVPImage, RecordDeleter>;

// Plane k of a 16-bit record as a matrix over its memory.
inline cv::Mat planeOf(const KVPImage* img, int k) {
  return cv::Mat(img->height, img->width, CV_16SC1, img->plane[k], (size_t)img->pitch);
}

// A 16-bit record whose sample (x, y) of plane k is f(x, y, k).
inline Rec makeRecord(int width, int height, int planes, const std::function<int(int, int, int)>& f) {
  Rec img(kvKVPImageCreate(IMTYPE_16S, width, height, planes));
  for (int k = 0; k < planes; ++k) {
    cv::Mat p = planeOf(img.get(), k);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) p.at<short>(y, x) = (short)f(x, y, k);
  }
  return img;
}

// An empty output record (no planes yet).
inline Rec emptyRecord(int planes = 3) { return Rec(kvKVPImageCreate(IMTYPE_16S, 0, 0, planes)); }

inline bool samePlane(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::countNonZero(a != b) == 0;
}

// Occurrences of `needle` in the error ring.
inline int ringCount(const std::string& needle) {
  const std::string ring = getErrMsg();
  int n = 0;
  for (size_t at = ring.find(needle); at != std::string::npos; at = ring.find(needle, at + needle.size())) ++n;
  return n;
}

// Frees the state an effect left in a slot when the test ends.
struct SlotGuard {
  void* slot = nullptr;
  ~SlotGuard() { effectStateFree(static_cast<EffectState*>(slot)); }
  void** ptr() { return &slot; }
};
