#pragma once
// Image records for the effect tests: an owning handle, plane views, filling
// and comparing planes, a crop of the sample photograph, counting lines of
// the error ring, the built library opened as the plug-in opens it, and a
// progress callback that asks to stop.

#include <dlfcn.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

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

// Plane k of an 8-bit record (a mask) as a matrix over its memory.
inline cv::Mat planeOf8(const KVPImage* img, int k = 0) {
  return cv::Mat(img->height, img->width, CV_8UC1, img->plane[k], (size_t)img->pitch);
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

// A centre crop of the sample photograph (512 x 480, enlarged when the crop
// is larger): plane k is channel R, G, B (k = 0, 1, 2) scaled to 15 bits.
// Null when the photograph cannot be read.
inline Rec photoRecord(int width, int height, int planes) {
  cv::Mat photo = cv::imread(KV_SHARE_DIR "/samples/sample.jpg", cv::IMREAD_COLOR);
  if (photo.empty()) return nullptr;
  const double grow = std::max(1.0, std::max((double)width / photo.cols, (double)height / photo.rows));
  if (grow > 1.0) cv::resize(photo, photo, cv::Size(), grow, grow, cv::INTER_LINEAR);
  const cv::Mat crop = photo(cv::Rect((photo.cols - width) / 2, (photo.rows - height) / 2, width, height));
  return makeRecord(width, height, planes,
                    [&](int x, int y, int k) { return crop.at<cv::Vec3b>(y, x)[2 - k] * 128; });
}

// The built imaging library, opened by path with its own state (error
// ring, busy flag); null with the reason in `error` when it is not built.
inline void* openBuiltLibrary(std::string& error) {
  const std::string path = std::string(KV_BUILD_DIR) + "/lib/libkviAmbrel50.so";
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) error = dlerror();
  return lib;
}

// A one-plane 8-bit record (a mask or map) whose pixel (x, y) is f(x, y).
inline Rec makeMask(int width, int height, const std::function<int(int, int)>& f) {
  Rec m(kvKVPImageCreate(IMTYPE_8U, width, height, 1));
  cv::Mat p(height, width, CV_8UC1, m->plane[0], (size_t)m->pitch);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) p.at<uchar>(y, x) = (uchar)f(x, y);
  return m;
}

// An empty output record (no planes yet).
inline Rec emptyRecord(int planes = 3) { return Rec(kvKVPImageCreate(IMTYPE_16S, 0, 0, planes)); }

inline bool samePlane(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::countNonZero(a != b) == 0;
}

// Two records of one shape with equal samples in every plane.
inline bool sameImage(const KVPImage* a, const KVPImage* b) {
  if (a->numPlane != b->numPlane || a->width != b->width || a->height != b->height) return false;
  for (int k = 0; k < a->numPlane; ++k)
    if (!samePlane(planeOf(a, k), planeOf(b, k))) return false;
  return true;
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

// A callback that asks to stop at its `stopAt`-th call (0: never) and notes
// whether the busy flag was set while it ran.
struct StopAt {
  int stopAt = 0;
  int calls = 0;
  bool busyWhileRunning = true;
  static int call(int, int, void* user) {
    StopAt* s = static_cast<StopAt*>(user);
    ++s->calls;
    if (kvBusyFlag.load() != 1) s->busyWhileRunning = false;
    return s->calls == s->stopAt ? 0 : 1;
  }
  // A progress record over 1000 positions that reports to this callback.
  KVProgress record() { return KVProgress{1000, 1000, &StopAt::call, this, 0}; }
};
