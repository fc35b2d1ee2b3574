// Creative effects that move or smear pixels: the geometric distortions,
// the motion blur, the fish-eye distortion and the split prism.

#include <cmath>
#include <functional>
#include <stdexcept>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "effecta/bokeh.h"
#include "effecta/splitPrism.h"
#include "src/effecta.h"

namespace effecta {

namespace {

using PlaneRoutine = std::function<void(const cv::Mat& in, cv::Mat& out)>;

// The warps' driver: planes 0..2 through the routine, one progress step
// each (a stop takes the short exit); a fourth plane is copied.
int warpPlanes(const KvCreativeSpec& spec, KVProgress* progress, KVPImage* in, KVPImage* out,
               const char* missingText, const char* planesText, const std::function<void()>& check,
               const PlaneRoutine& routine) {
  return kvRunCreative(spec, progress, [&](KvCreativeRun& run) -> int {
    if (!in || !out) throw missingText;
    if (in->numPlane < 3) throw planesText;
    check();
    KVPImClone(in, out, 1);
    std::vector<cv::Mat> dst;
    wrapPlanesAsMats(out, dst);
    for (int k = 3; k < in->numPlane; ++k) kvInputPlaneKept(in, out, k).copyTo(dst[(size_t)k]);
    run.progress.set(1.0f, 3);
    for (int k = 0; k < 3; ++k) {
      routine(kvInputPlaneKept(in, out, k), dst[(size_t)k]);
      if (run.progress.progress() == 0) return 0;
    }
    return 1;
  });
}

}  // namespace

int kvGeomDistortion(KVProgress* progress, KVPImage* in, KVPImage* out, int model, int x, int y, float a, float b,
                     float horizontalMagnification, float verticalMagnification) {
  static constexpr KvCreativeSpec spec{"kvGeomDistortion", KvHandlerSet::Record};
  const cv::Point2d centre(x, y);
  return warpPlanes(
      spec, progress, in, out, "kvGeomDistortion - in_p->type != out_p->type",
      "kvGeomDistortion - in_p->numPlane < 3",
      [&] {
        // The routines take the reciprocals.
        if (horizontalMagnification == 0 || verticalMagnification == 0)
          throw "kvGeomDistortion - a magnification of 0";
      },
      [&](const cv::Mat& src, cv::Mat& dst) {
        const float c = 1.0f / horizontalMagnification, d = 1.0f / verticalMagnification;
        if (model == 0 || model == 1)
          geomDistortionMap(src, dst, centre, a, b, c, d);
        else
          geomDistortionMapDecentering(src, dst, centre, a, b, c, d);
      });
}

int kvMotionBlur(KVProgress* progress, KVPImage* in, KVPImage* out, int type, int amount, int x, int y,
                 int angle) {
  static constexpr KvCreativeSpec spec{"kvMotionBlur", KvHandlerSet::Record};
  const cv::Point2d centre(x, y);
  return warpPlanes(
      spec, progress, in, out, "kvMotionBlur - in_p->type != out_p->type", "kvMotionBlur - in_p->numPlane < 3",
      [&] {
        // The routine leaves the output unwritten for another type.
        if (type < 0 || type > 4) throw "kvMotionBlur - type < 0 || type > 4";
      },
      [&](const cv::Mat& src, cv::Mat& dst) {
        applyMotionBlur(src, dst, type, amount, &centre, angle, in->origImInfo.dec);
      });
}

int kvFishEyeDistortion(KVProgress* progress, KVPImage* in, KVPImage* out, int type, float strength, int x, int y) {
  static constexpr KvCreativeSpec spec{"kvFishEyeDistortion", KvHandlerSet::Record};
  const cv::Point2d centre(x, y);
  return warpPlanes(spec, progress, in, out, "kvFishEyeDistortion - in_p->type != out_p->type",
                    "kvFishEyeDistortion - in_p->numPlane < 3", [] {},
                    [&](const cv::Mat& src, cv::Mat& dst) {
                      // Type 0 leaves the destination as it finds it: the input.
                      src.copyTo(dst);
                      fishEyeRemap(src, dst, type, centre, strength, 2, false, in->origImInfo.dec);
                    });
}

int kvSplitPrism(KVProgress* progress, KVPImage* in, KVPImage* out, KVPImage* maskWork, int y, int x,
                 float spacing, int count, float angle, float feather, int layout) {
  static constexpr KvCreativeSpec spec{"kvSplitPrism", KvHandlerSet::Record};
  return kvRunCreative(spec, progress, [&](KvCreativeRun& run) -> int {
    if (!in || !out) throw "kvSplitPrism - in_p->type != out_p->type";
    if (in->numPlane < 3) throw "kvSplitPrism - in_p->numPlane < 3";
    // The facet masks are enlarged into the work record's plane 0 and read
    // at the output's pixels.
    if (!maskWork || maskWork->numPlane < 1 || maskWork->type != IMTYPE_8U || maskWork->width != in->width ||
        maskWork->height != in->height)
      throw "kvSplitPrism - mask_p not an 8-bit plane of in_p's size";
    // Labels are bytes: more facets would share them.
    if (count > 256) throw "kvSplitPrism - count > 256";
    // Facet lists of a negative size cannot be made.
    if (count < 0) throw std::length_error("kvSplitPrism - count < 0");
    KVPImClone(in, out, 1);
    std::vector<cv::Mat> dst, masks;
    wrapPlanesAsMats(out, dst);
    wrapPlanesAsMats(maskWork, masks);
    for (int k = 3; k < in->numPlane; ++k) kvInputPlaneKept(in, out, k).copyTo(dst[(size_t)k]);
    const cv::Point2d centre(x, y);
    const PrismLayout g = splitPrismLayout(in->width, in->height, centre, spacing, feather, count, angle, layout);
    run.progress.set(1.0f, 3 * count);
    cv::Mat shifted;
    for (int p = 0; p < 3; ++p) {
      const cv::Mat src = kvInputPlaneKept(in, out, p);
      dst[(size_t)p].setTo(0);
      for (int i = 0; i < count; ++i) {
        splitPrismAddFacet(src, dst[(size_t)p], g, i, centre, shifted, masks[0]);
        if (run.progress.progress() == 0) return 0;
      }
    }
    return 1;
  });
}

}  // namespace effecta
