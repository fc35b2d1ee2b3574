// Creative effects: the alpha blends and the layer blend.

#include <algorithm>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "kvimlib.h"
#include "src/effecta.h"

namespace effecta {

namespace {

// The alpha blends weigh the first source by m / 255 in single precision and
// truncate without saturating (the weights add up to 255, so the result stays
// in range; m 255 gives the first source exactly, 0 the second).
constexpr float kInv255 = 1.0f / 255.0f;

// The second source is rows of `secondStep` bytes from `second` (step 0: one
// row of constants for every row).
template <typename T>
void alphaBlendPlane(const cv::Mat& first, const T* second, size_t secondStep, const cv::Mat& mask, cv::Mat& out) {
  const int rows = first.rows, cols = first.cols;
#pragma omp parallel for schedule(static)
  for (int y = 0; y < rows; ++y) {
    const T* f = first.ptr<T>(y);
    const T* s = reinterpret_cast<const T*>(reinterpret_cast<const uchar*>(second) + secondStep * (size_t)y);
    const uchar* m = mask.ptr<uchar>(y);
    T* o = out.ptr<T>(y);
    for (int x = 0; x < cols; ++x) {
      const float w = (float)m[x];
      o[x] = (T)(int)(((float)f[x] * w + (float)s[x] * (255.0f - w)) * kInv255);
    }
  }
}

// w = m x opacity / 255 in double precision, kept as a float; the blend in
// floats, rounded (halves to even) and saturated.
template <typename T>
void layerBlendPlane(const cv::Mat& first, const cv::Mat& second, const cv::Mat& mask, double opacity,
                     cv::Mat& out) {
  const int rows = first.rows, cols = first.cols;
  const double k = opacity / 255.0;
#pragma omp parallel for schedule(static)
  for (int y = 0; y < rows; ++y) {
    const T* f = first.ptr<T>(y);
    const T* s = second.ptr<T>(y);
    const uchar* m = mask.ptr<uchar>(y);
    T* o = out.ptr<T>(y);
    for (int x = 0; x < cols; ++x) {
      const float w = (float)(m[x] * k);
      o[x] = cv::saturate_cast<T>((float)f[x] * w + (float)s[x] * (1.0f - w));
    }
  }
}

bool covers(const KVPImage* big, const KVPImage* small) {
  return big->width >= small->width && big->height >= small->height;
}

void checkMask(const KVPImage* mask, const KVPImage* in, const char* text) {
  if (mask->type != IMTYPE_8U || mask->numPlane < 1 || !covers(mask, in)) throw text;
}

}  // namespace

int kvAlphaBlend(KVProgress* progress, KVPImage* a, KVPImage* b, KVPImage* mask, KVPImage* out) {
  static constexpr KvCreativeSpec spec{" kvAlphaBlend", KvHandlerSet::Record};
  return kvRunCreative(spec, progress, [&](KvCreativeRun&) -> int {
    if (!a || !out) throw "KVPImClone - !in_p || !out_p";
    if (!b || !mask) throw "kvAlphaBlend - !in2_p || !mask_p";
    if (b->type != a->type || b->numPlane < a->numPlane || !covers(b, a))
      throw "kvAlphaBlend - in2_p->type != in_p->type || in2_p smaller than in_p";
    checkMask(mask, a, "kvAlphaBlend - mask_p->type != IMTYPE_8U || mask_p smaller than in_p");
    // An output that is also the second image may be re-shaped by the
    // clone: the blend reads a copy of it.
    KvTempImage second;
    const KVPImage* src2 = b;
    if (b == out) {
      KVPImClone(b, second.get(), 0);
      src2 = second.get();
    }
    KVPImClone(a, out, 1);
    std::vector<cv::Mat> first, other, m, o;
    wrapPlanesAsMats(a, first);
    wrapPlanesAsMats(src2, other);
    wrapPlanesAsMats(mask, m);
    wrapPlanesAsMats(out, o);
    for (size_t p = 0; p < first.size(); ++p) {
      if (a->type == IMTYPE_16S)
        alphaBlendPlane<short>(first[p], other[p].ptr<short>(), other[p].step, m[0], o[p]);
      else
        alphaBlendPlane<uchar>(first[p], other[p].ptr<uchar>(), other[p].step, m[0], o[p]);
    }
    return 1;
  });
}

int kvAlphaBlendC(KVProgress* progress, KVPImage* in, const int16_t* values, KVPImage* mask, KVPImage* out) {
  static constexpr KvCreativeSpec spec{"kvAlphaBlendC", KvHandlerSet::Record};
  return kvRunCreative(spec, progress, [&](KvCreativeRun&) -> int {
    if (!in || !out) throw "KVPImClone - !in_p || !out_p";
    if (!values || !mask) throw "kvAlphaBlendC - !values_p || !mask_p";
    checkMask(mask, in, "kvAlphaBlendC - mask_p->type != IMTYPE_8U || mask_p smaller than in_p");
    KVPImClone(in, out, 1);
    if (in->type != IMTYPE_16S) throw "kvAlphaBlend - in_p->type";
    std::vector<cv::Mat> first, m, o;
    wrapPlanesAsMats(in, first);
    wrapPlanesAsMats(mask, m);
    wrapPlanesAsMats(out, o);
    std::vector<short> row((size_t)in->width);
    for (size_t p = 0; p < first.size(); ++p) {
      std::fill(row.begin(), row.end(), values[p]);
      alphaBlendPlane<short>(first[p], row.data(), 0, m[0], o[p]);
    }
    return 1;
  });
}

int kvLayerBlend(KVProgress* progress, KVPImage* in, KVPImage* out, KVPImage* inPre, KVPImage* mask, int,
                 float opacity, bool invert) {
  // Nothing to blend: the effect's result stands as it is.
  if (!mask && opacity > 0.99f) return 1;
  static constexpr KvCreativeSpec spec{" kvLayerBlend", KvHandlerSet::Record};
  return kvRunCreative(spec, progress, [&](KvCreativeRun&) -> int {
    if (!in || !out) throw "KVPImClone - !in_p || !out_p";
    if (!inPre) throw "kvLayerBlend - !inPre_p";
    if (in->type != inPre->type || in->numPlane != inPre->numPlane || in->width != inPre->width ||
        in->height != inPre->height)
      throw "kvLayerBlend - in_p != inPre_p";
    // Below full opacity the mask is needed: a missing one is refused.
    if (!mask) throw "kvLayerBlend - !mask_p";
    if (mask->type != IMTYPE_8U) throw "kvLayerBlend - mask_p->type != IMTYPE_8U";
    KVPImClone(in, out, 1);

    // The mask's part under the input, reduced to the input's size.
    KvTempImage cut;
    if (!kvCutUnder(mask, in, cut.get())) throw "kvLayerBlend - 1 != kvKVPImageROIcopy(mask_p, &roi, &maskROI)";

    const KVPImage* first = invert ? in : inPre;
    const KVPImage* second = invert ? inPre : in;
    std::vector<cv::Mat> f, s, m, o;
    wrapPlanesAsMats(first, f);
    wrapPlanesAsMats(second, s);
    wrapPlanesAsMats(cut.get(), m);
    wrapPlanesAsMats(out, o);
    for (size_t p = 0; p < f.size(); ++p) {
      if (in->type == IMTYPE_16S)
        layerBlendPlane<short>(f[p], s[p], m[0], opacity, o[p]);
      else
        layerBlendPlane<uchar>(f[p], s[p], m[0], opacity, o[p]);
    }
    return 1;
  });
}

}  // namespace effecta
