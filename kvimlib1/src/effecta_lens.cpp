// Creative effects of the lens: the aperture images (drawn and reworked),
// the lens blur by a blur map, the depth-of-field blur, the depth map turned
// into a blur map, and the chromatic aberration.

#include <algorithm>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "effecta/aperture.h"
#include "effecta/bokeh.h"
#include "kvbasecv/kvenhcvResize.h"
#include "kvimlib.h"
#include "src/effecta.h"

namespace effecta {

namespace {

// The aperture shapes are smoothed by a normalised 3 x 3 box.
void box3(const cv::Mat& src, cv::Mat& dst) {
  cv::blur(src, dst, cv::Size(3, 3), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
}

// The lens blurs' maps: an 8-bit record at least as large as the image.
void checkMap(const KVPImage* map, const KVPImage* in, const char* text) {
  if (!map || map->type != IMTYPE_8U || map->numPlane < 1 || map->width < in->width || map->height < in->height)
    throw text;
}

// An aperture with a 16-bit square plane of at least 2 rows per image plane.
void checkAperture(const KVPImage* aperture, const KVPImage* in, const char* text) {
  if (!aperture || aperture->type != IMTYPE_16S || aperture->numPlane < in->numPlane || aperture->width < 2 ||
      aperture->width != aperture->height)
    throw text;
}

// The image's share of the map's first plane, as a work copy.
cv::Mat workMap(const KVPImage* map, const KVPImage* in) {
  std::vector<cv::Mat> planes;
  wrapPlanesAsMats(map, planes);
  return planes[0](cv::Rect(0, 0, in->width, in->height)).clone();
}

// The map softening of the lens blurs: sigma 1.5 / d where that stays above
// 0.7 (full size and half-size previews).
void smoothMap(cv::Mat& map, int d) {
  const double sigma = 1.5 / d;
  if (sigma > 0.7) cv::GaussianBlur(map, map, cv::Size(0, 0), sigma, sigma, cv::BORDER_REFLECT_101);
}

}  // namespace

int kvLensAperture(KVProgress* progress, KVPImage* aperture, int size, int blades, float curvature, float rotation,
                   float edge, float fringe) {
  static constexpr KvCreativeSpec spec{"kvLensAperture", KvHandlerSet::Record};
  return kvRunCreative(spec, progress, [&](KvCreativeRun&) -> int {
    if (!aperture) throw "kvLensAperture - !aperture_p";
    if (kvKVPImageReAlloc(aperture, IMTYPE_16S, size, size, 3) <= 0)
      throw "kvLensAperture - 0>=kvKVPImageReAlloc(aperture_p, IMTYPE_16S, size,size,3)";
    std::vector<cv::Mat> planes;
    wrapPlanesAsMats(aperture, planes);
    // Drawn at twice the resolution and reduced, so the rim is antialiased.
    cv::Mat shape(2 * size - 1, 2 * size - 1, CV_8UC1), smooth;
    for (int i = 0; i < aperture->numPlane; ++i) {
      const float scale = (float)(0.8 + (i - 1) * 0.2 * (double)fringe);
      drawLensAperture(shape, blades, curvature, rotation, edge, scale);
      box3(shape, smooth);
      smooth.convertTo(smooth, CV_16S, 128.0);
      resizeFilterKernel(smooth, planes[(size_t)i], 0.5f);
    }
    return 1;
  });
}

int kvModifierAperture(KVProgress* progress, KVPImage* aperture, float angle, float edge, float fringe) {
  static constexpr KvCreativeSpec spec{"kvModifierAperture", KvHandlerSet::Record};
  return kvRunCreative(spec, progress, [&](KvCreativeRun&) -> int {
    if (!aperture) throw "kvModifierAperture - !aperture_p";
    // The planes are worked as the three colours' kernels.
    if (aperture->type != IMTYPE_16S || aperture->numPlane < 3)
      throw "kvModifierAperture - aperture_p->type != 16S || aperture_p->numPlane < 3";
    std::vector<cv::Mat> planes;
    wrapPlanesAsMats(aperture, planes);
    cv::Mat work;
    for (int k = 0; k < 3; ++k) {
      cv::Mat& plane = planes[(size_t)k];
      cv::resize(plane, work, cv::Size(2 * plane.cols, 2 * plane.rows), 0, 0, cv::INTER_LINEAR);
      drawModifierAperture(work, angle, edge);
      box3(work, work);
      cv::resize(work, plane, plane.size(), 0, 0, cv::INTER_LINEAR);
    }
    scalePlanesAboutCentre(planes, planes, fringe);
    return 1;
  });
}

int kvLensBlur(KVProgress* progress, KVPImage* in, KVPImage* out, KVPImage* blurMap, KVPImage* aperture,
               float radius, float boost, float threshold, int invert) {
  static constexpr KvCreativeSpec spec{"kvLensblur \n", KvHandlerSet::LensBlur, true, KvCancelExit::Full};
  return kvRunCreative(spec, progress, [&](KvCreativeRun& run) -> int {
    if (!in || !out) throw "kvLensBlur - in_p->type != out_p->type";
    if (in->type != IMTYPE_16S) throw "kvLensBlur - in_p->type != 16S";
    if (in->numPlane != 3) throw "kvLensBlur - in_p->numPlane != 3";
    if (in->origImInfo.dec < 1) throw "kvLensBlur - in_p->origImInfo.dec < 1";
    checkMap(blurMap, in, "kvLensBlur - blur map not 8-bit or smaller than in_p");
    checkAperture(aperture, in, "kvLensBlur - aperture_p not 16S, square, with a plane per image plane");
    KVPImClone(in, out, 0);
    std::vector<cv::Mat> dst, apertures;
    wrapPlanesAsMats(out, dst);
    wrapPlanesAsMats(aperture, apertures);
    const int d = in->origImInfo.dec;
    const double s = (double)radius / d;
    cv::Mat map = workMap(blurMap, in);
    if (invert) {
#pragma omp parallel for schedule(static)
      for (int y = 0; y < map.rows; ++y) {
        uchar* m = map.ptr<uchar>(y);
        for (int x = 0; x < map.cols; ++x) m[x] = (uchar)(255 - m[x]);
      }
    }
    smoothMap(map, d);
    return runBokeh(dst, apertures, map, s, boost, threshold, run.progress);
  });
}

int kvLensBlurDOF(KVProgress* progress, KVPImage* in, KVPImage* out, KVPImage* depthMap, KVPImage* aperture,
                  int focus, float depthOfField, float foregroundRadius, float backgroundRadius, float boost,
                  float threshold) {
  static constexpr KvCreativeSpec spec{"kvLensBlurDOF", KvHandlerSet::Record, true, KvCancelExit::Full};
  return kvRunCreative(spec, progress, [&](KvCreativeRun& run) -> int {
    if (!in || !out) throw "kvLensBlurDOF - in_p->type != out_p->type";
    if (in->type != IMTYPE_16S) throw "kvLensBlurDOF - in_p->type != 16S";
    if (in->numPlane != 3) throw "kvLensBlurDOF - in_p->numPlane != 3";
    if (in->origImInfo.dec < 1) throw "kvLensBlurDOF - in_p->origImInfo.dec < 1";
    checkMap(depthMap, in, "kvLensBlurDOF - depth map not 8-bit or smaller than in_p");
    checkAperture(aperture, in, "kvLensBlurDOF - aperture_p not 16S, square, with a plane per image plane");
    KVPImClone(in, out, 0);
    std::vector<cv::Mat> dst, apertures;
    wrapPlanesAsMats(out, dst);
    wrapPlanesAsMats(aperture, apertures);
    const int d = in->origImInfo.dec;
    const int f = std::clamp(focus, 0, 255);
    const cv::Mat depth = workMap(depthMap, in);
    cv::Mat map(depth.size(), CV_8UC1);
    int rc = 1;
    if (f < 255) {
      depthMapToBlurMap(depth, map, (float)f, depthOfField, 1);
      smoothMap(map, d);
      rc = runBokeh(dst, apertures, map, (double)backgroundRadius / d, boost, threshold, run.progress);
      // A stop in the far pass ends the call: the near pass would hide it.
      if (rc == 0) return 0;
    }
    if (f > 0) {
      depthMapToBlurMap(depth, map, (float)f, depthOfField, 0);
      smoothMap(map, d);
      rc = runBokehForeground(dst, apertures, map, foregroundRadius / (float)d, boost, threshold, run.progress);
    }
    return rc;
  });
}

int kvDepthMapToBlurMap(KVProgress* progress, KVPImage* maskIn, KVPImage* maskOut, int focus, float depthOfField,
                        float feather) {
  static constexpr KvCreativeSpec spec{"kvDepthMapToBlurMap", KvHandlerSet::Record};
  return kvRunCreative(spec, progress, [&](KvCreativeRun&) -> int {
    if (!maskIn || !maskOut) throw "kvDepthMapToBlurMap: !maskIn_p || !maskOut_p";
    if (maskIn->type != IMTYPE_8U || maskIn->numPlane != 1)
      throw "kvDepthMapToBlurMap - maskIn_p->type!=IMTYPE_G8BU  || maskIn_p->numPlane!= 1";
    if (feather < 0 || feather > 30) throw "kvDepthMapToBlurMap - feather<0 || feather>30";
    if (maskIn->origImInfo.dec < 1) throw "kvDepthMapToBlurMap - maskIn_p->origImInfo.dec < 1";
    KVPImClone(maskIn, maskOut, 1);
    std::vector<cv::Mat> src, dst;
    wrapPlanesAsMats(maskIn, src);
    wrapPlanesAsMats(maskOut, dst);
    // In place the look-up reads the plane it writes, value by value.
    depthMapToBlurMap(src[0], dst[0], (float)focus, depthOfField, 2);
    const float t = feather / (float)maskIn->origImInfo.dec;
    if (t >= 1.0f && t <= 4.0f) {
      cv::Mat soft;
      cv::GaussianBlur(dst[0], soft, cv::Size(0, 0), t, t, cv::BORDER_REFLECT_101);
      soft.copyTo(dst[0]);
    } else if (t > 4.0f) {
      // Softened at a reduced size: 4 / t of the map's sides.
      cv::Mat small, big;
      cv::resize(dst[0], small, cv::Size(), 4.0 / t, 4.0 / t, cv::INTER_AREA);
      cv::GaussianBlur(small, small, cv::Size(0, 0), t, t, cv::BORDER_REPLICATE);
      cv::resize(small, big, dst[0].size(), 0, 0, cv::INTER_CUBIC);
      big.copyTo(dst[0]);
    }
    return 1;
  });
}

int kvChromaticAberration(KVProgress* progress, KVPImage* in, KVPImage* out, float strength) {
  static constexpr KvCreativeSpec spec{"kvChromaticAberration", KvHandlerSet::Record};
  return kvRunCreative(spec, progress, [&](KvCreativeRun&) -> int {
    if (!in || !out) throw "kvChromaticAberration - in_p->type != out_p->type";
    // The planes' scales spread about the middle one's.
    if (in->numPlane < 3) throw "kvChromaticAberration - in_p->numPlane < 3";
    KVPImClone(in, out, 1);
    std::vector<cv::Mat> src, dst;
    wrapPlanesAsMats(in, src);
    wrapPlanesAsMats(out, dst);
    scalePlanesAboutCentre(src, dst, strength);
    return 1;
  });
}

}  // namespace effecta
