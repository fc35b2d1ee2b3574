// GrabCut refinement of a mask region, the keep-band trimap, the border fill
// and the colour-pair alpha.

#include "src/mask_grabcut.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>
#include <opencv2/imgproc.hpp>

#include "kvmasklib/MaskPyr.h"
#include "kvutils/kvlibutils.h"
#include "platform/ipp_copy.h"
#include "platform/ipp_morph.h"
#include "src/maskv2_if.h"

// Refines a rectangle of a mask record with OpenCV's GrabCut and prepares or finishes the mask
// codes around it. grabCutRegion splits the alpha codes into levels and a fixed map,
// grabCutThroughPyramid runs refineAlphaGrabCut on one pyramid level and carries the alpha back
// up, and the result goes into alpha and stroke. Labels and colour models persist in the record's
// cache between calls until finishGrabCut frees it. GrabCut is run through this pointer, so it can
// be replaced.
void (*grabCutRunner)(cv::InputArray, cv::InputOutputArray, cv::Rect, cv::InputOutputArray, cv::InputOutputArray,
                      int, int) = cv::grabCut;

namespace {

constexpr int kGrabCutIterations = 3;
constexpr int kRectInset = 5;
constexpr int kLevelSide = 400;

inline unsigned char* at(unsigned char* base, int pitch, int x, int y) { return base + (intptr_t)y * pitch + x; }

// The level of a stroke code: bit 0 replaced by bit 1 (1 → 0, 255 → 255,
// 126 → 127).
inline unsigned char levelOf(unsigned v) { return (unsigned char)((v & 0xFE) + ((v >> 1) & 1)); }

}  // namespace

GrabCutCache* GrabCutCache::createGrabCutCache(int width, int height) { return ::createGrabCutCache(width, height); }

GrabCutCache::~GrabCutCache() {
  backgroundModel.release();
  foregroundModel.release();
  labels.release();
}

GrabCutCache* createGrabCutCache(int width, int height) {
  GrabCutCache* cache = new GrabCutCache;
  cache->width = width;
  cache->height = height;
  try {
    cache->labels.create(std::max(height, 0), std::max(width, 0), CV_8UC1);
  } catch (...) {
    delete cache;
    throw;
  }
  return cache;
}

void releaseGrabCutCache(GrabCutCache* cache) { delete cache; }

// Uses the sum of the map's bytes as its signature, not the stroke positions. A changed sum is
// stored at once, in the same field that refineAlphaGrabCut compares to choose its mode.
int grabCutStrokesChanged(GrabCutCache* cache, const unsigned char* map, int bytesPerRow) {
  if (!cache || !map) return 0;
  const double sum = cv::sum(cv::Mat(cache->height, cache->width, CV_8UC1, const_cast<unsigned char*>(map),
                                     (size_t)bytesPerRow))[0];
  if (std::llround(sum) == (long long)cache->lastConstraintSum) return 0;
  cache->lastConstraintSum = sum;
  return 1;
}

// The cache must have been made for W x H, since the labels and the fixed map are addressed with
// both sizes.
int refineAlphaGrabCut(const unsigned char* image, int imageBytesPerRow, int W, int H, unsigned char* alpha,
                       int alphaBytesPerRow, const unsigned char* fixedMap, int fixedBytesPerRow,
                       GrabCutCache* cache) {
  const cv::Mat img(H, W, CV_8UC3, const_cast<unsigned char*>(image),
                    imageBytesPerRow ? (size_t)imageBytesPerRow : (size_t)W * 3);
  const cv::Rect rect(kRectInset, kRectInset, W - 2 * kRectInset, H - 2 * kRectInset);
  cv::Mat& labels = cache->labels;
  if (!cache->initialised) {
    labels.setTo(cv::GC_BGD);
    labels(rect).setTo(cv::GC_PR_FGD);
    cache->initialised = true;
  }
  for (int y = 0; y < H; ++y) {
    const unsigned char* a = alpha + (intptr_t)y * alphaBytesPerRow;
    const unsigned char* f = fixedMap + (intptr_t)y * fixedBytesPerRow;
    unsigned char* l = labels.ptr<unsigned char>(y);
    for (int x = 0; x < W; ++x) {
      // Only clear alphas set a label, sure where the fixed map is set and probable elsewhere.
      // Values 10..245, such as 127, keep the label they have, from the first seeding or from the
      // last run.
      if (a[x] < 10)
        l[x] = f[x] ? cv::GC_BGD : cv::GC_PR_BGD;
      else if (a[x] > 245)
        l[x] = f[x] ? cv::GC_FGD : cv::GC_PR_FGD;
    }
  }
  const double sum =
      cv::sum(cv::Mat(cache->height, cache->width, CV_8UC1, const_cast<unsigned char*>(fixedMap),
                      (size_t)fixedBytesPerRow))[0];
  // An unchanged sum continues with the stored colour models; a changed one learns them anew from
  // the labels. OpenCV reads the rectangle only for GC_INIT_WITH_RECT, so it plays no part here.
  if (std::llround(sum) == (long long)cache->lastConstraintSum) {
    grabCutRunner(img, labels, rect, cache->backgroundModel, cache->foregroundModel, kGrabCutIterations,
                  cv::GC_EVAL);
  } else {
    cache->lastConstraintSum = sum;
    grabCutRunner(img, labels, rect, cache->backgroundModel, cache->foregroundModel, kGrabCutIterations,
                  cv::GC_INIT_WITH_MASK);
  }
  for (int y = 0; y < H; ++y) {
    unsigned char* a = alpha + (intptr_t)y * alphaBytesPerRow;
    const unsigned char* l = labels.ptr<unsigned char>(y);
    // OpenCV numbers the labels 0 background, 1 foreground, 2 probable background and 3 probable
    // foreground, so bit 0 alone tells foreground.
    for (int x = 0; x < W; ++x) a[x] = (l[x] & 1) ? 255 : 0;
  }
  return 0;
}

// One level more than the doublings of 400 in the long side, limited to 0..3: 1000 gives log2(2.5)
// = 1.32, cut to 1, so 2 levels. The cut goes towards zero, so 300 still gives 1, while 200 gives
// 0.
int grabCutLevelCount(int width, int height) {
  const int longSide = std::max(width, height);
  if (longSide < 1) return 0;
  const int L = std::min((int)(std::log((double)longSide / kLevelSide) / std::log(2.0)) + 1, 5);
  return std::min(std::max(L, 0), 3);
}

int grabCutThroughPyramid(GIMG<unsigned char>* const planes[3], GIMG<unsigned char>* fixedMask,
                          GIMG<unsigned char>* alpha, GrabCutCache** cache, int, bool) {
  numCompPixels(*fixedMask);
  const int L = grabCutLevelCount(planes[0]->roiWidth, planes[0]->roiHeight);
  progressSetTotal(10000, 0);
  MaskPyrHold hold;
  MaskPyr& pyr = hold.pyr;
  if (build(&pyr, planes, fixedMask, alpha, L) != 0) throw "grabCutThroughPyramid - pyramid refused";
  GIMG<unsigned char>* levelAlpha = pyr.alpha[L];
  GIMG<unsigned char>* levelFixed = pyr.knownMask[L];
  const int w = levelAlpha->roiWidth, h = levelAlpha->roiHeight;
  if (*cache && ((*cache)->width != w || (*cache)->height != h)) {
    releaseGrabCutCache(*cache);  // made for another working size
    *cache = nullptr;
  }
  if (!*cache) *cache = createGrabCutCache(w, h);
  cv::Mat interleaved(h, w, CV_8UC3);
  for (int y = 0; y < h; ++y) {
    const unsigned char* p[3] = {pyr.colourPlanes[0][L]->roiRow(y), pyr.colourPlanes[1][L]->roiRow(y),
                                 pyr.colourPlanes[2][L]->roiRow(y)};
    unsigned char* o = interleaved.ptr<unsigned char>(y);
    for (int x = 0; x < w; ++x) {
      o[3 * x] = p[0][x];
      o[3 * x + 1] = p[1][x];
      o[3 * x + 2] = p[2][x];
    }
  }
  refineAlphaGrabCut(interleaved.data, (int)interleaved.step, w, h, levelAlpha->data, levelAlpha->pitch,
                     levelFixed->data, levelFixed->pitch, *cache);
  progressKick();
  // Brings the result from the working level back to level 0, one level at a time; with L = 0
  // there is nothing to do.
  for (int l = L; l >= 1; --l) upsampleMaskPyrLevel(&pyr, l);
  return 1;
}

int grabCutRegion(MaskBuffers* record, int option) {
  if (!record || !record->image || !record->alpha || !record->stroke) return -1000;
  const int W = record->grabWidth, H = record->grabHeight, left = record->grabX, top = record->grabY;
  if (W < 1 || H < 1 || left < 0 || top < 0 || (int64_t)left + W > record->width ||
      (int64_t)top + H > record->height)
    return -1000;
  unsigned char* region = at(record->alpha, record->alphaStep, left, top);
  const int step = record->alphaStep;
  cv::Mat saved;  // the input codes, restored on a failure
  try {
    progressInit(record->progressCallback, record->progressUserData, 10000, 10);
    const unsigned char* image = record->image + (intptr_t)top * record->imageStep + (intptr_t)left * 4;
    GIMG<unsigned char> R(W, H), G(W, H), B(W, H), fixed(W, H);
    // The channel copy takes the byte its pointer starts on, so offsets 2, 1 and 0 pick red, green
    // and blue from 4-byte pixels stored blue first.
    ippiCopy_8u_C4C1R(image + 2, record->imageStep, R.data, R.pitch, {W, H});
    ippiCopy_8u_C4C1R(image + 1, record->imageStep, G.data, G.pitch, {W, H});
    ippiCopy_8u_C4C1R(image, record->imageStep, B.data, B.pitch, {W, H});
    // Wraps the record's own alpha, so the steps below write straight into it; hence the copy in
    // saved before the first change.
    GIMG<unsigned char> A(W, H, region, step);
    cv::Mat(H, W, CV_8UC1, region, (size_t)step).copyTo(saved);
    for (int y = 0; y < H; ++y) {
      unsigned char* a = A.roiRow(y);
      unsigned char* f = fixed.row(y);
      for (int x = 0; x < W; ++x) {
        // Bit 0 marks a fixed pixel: 255 gives fixed 255 and level 255, 1 gives fixed 255 and
        // level 0, 126 gives fixed 0 and level 127, which GrabCut is free to decide.
        f[x] = (a[x] & 1) ? 255 : 0;
        a[x] = levelOf(a[x]);
      }
    }
    GIMG<unsigned char>* const planes[3] = {&R, &G, &B};
    grabCutThroughPyramid(planes, &fixed, &A, &record->grabCache, option, true);
    unsigned char* stroke = at(record->stroke, record->strokeStep, left, top);
    for (int y = 0; y < H; ++y) {
      unsigned char* a = A.roiRow(y);
      const unsigned char* f = fixed.row(y);
      const unsigned char* s = saved.ptr<unsigned char>(y);
      // Fixed pixels get their input code back. The others end on an even code, 254 for 255, so
      // the next call still sees them as free.
      for (int x = 0; x < W; ++x) a[x] = f[x] ? s[x] : (unsigned char)(a[x] & 0xFE);
      std::memcpy(stroke + (intptr_t)y * record->strokeStep, a, (size_t)W);
    }
    return 1;
  } catch (...) {
    // An empty saved means the failure came before alpha was touched. Otherwise the matching size
    // and type make copyTo write into the record's memory instead of allocating.
    if (!saved.empty()) saved.copyTo(cv::Mat(H, W, CV_8UC1, region, (size_t)step));
    // Throws the exception again to sort it by type: an integer 102 becomes -898, lack of memory
    // -1, and anything else, thrown texts included, -1000.
    try {
      throw;
    } catch (int e) {
      return e - 1000;
    } catch (const std::bad_alloc&) {
      return -1;
    } catch (const cv::Exception& e) {
      return e.code == cv::Error::StsNoMem ? -1 : -1000;
    } catch (...) {
      return -1000;
    }
  }
}

void finishGrabCut(MaskBuffers* record) {
  if (!record) return;
  releaseGrabCutCache(record->grabCache);
  record->grabCache = nullptr;
  const int W = record->grabWidth, H = record->grabHeight;
  if (!record->alpha || !record->stroke || W < 1 || H < 1) return;
  for (int y = 0; y < H; ++y) {
    unsigned char* a = at(record->alpha, record->alphaStep, record->grabX, record->grabY + y);
    unsigned char* s = at(record->stroke, record->strokeStep, record->grabX, record->grabY + y);
    for (int x = 0; x < W; ++x) {
      const unsigned v = a[x];
      // Makes the decided pixels fixed by setting bit 0: 0 and 1 become 1, 254 and 255 become 255.
      // Codes between are made even and so stay free, 127 becoming 126.
      const unsigned char out = (v > 1 && v < 254) ? (unsigned char)(v & 0xFE) : (unsigned char)((v & 0xFE) + 1);
      a[x] = s[x] = out;
    }
  }
}

// Turns the stroke codes into keep, drop and an undecided band around the border between them.
// Alpha and stroke must be set, as only the rectangle's size is tested.
void buildKeepBandTrimap(MaskBuffers* record, int size) {
  const int W = record->grabWidth, H = record->grabHeight;
  if (W < 1 || H < 1) return;
  // The disc needs a centre pixel, so k is odd: sizes 4 and 5 both give r = 2 and k = 5. A size
  // below 2 gives r = 0, and no band arises.
  const int r = std::max(size / 2, 0), k = 2 * r + 1;
  cv::Mat element(k, k, CV_8UC1, cv::Scalar(0));
  cv::circle(element, cv::Point(r, r), r, cv::Scalar(255), cv::FILLED, cv::LINE_8);
  unsigned char* alpha = at(record->alpha, record->alphaStep, record->grabX, record->grabY);
  const unsigned char* stroke = at(record->stroke, record->strokeStep, record->grabX, record->grabY);
  const intptr_t ap = record->alphaStep, sp = record->strokeStep;
  cv::Mat keep(H, W, CV_8UC1);
#pragma omp parallel for schedule(static)
  for (int y = 0; y < H; ++y) {
    const unsigned char* s = stroke + y * sp;
    unsigned char* o = keep.ptr<unsigned char>(y);
    for (int x = 0; x < W; ++x) o[x] = s[x] >= 254 ? 255 : 0;
  }
  // Eroded with a 255 margin (outside never shrinks the keep area) and
  // dilated with a 0 margin.
  cv::Mat eroded(H + 2 * r, W + 2 * r, CV_8UC1, cv::Scalar(255)), dilated(H + 2 * r, W + 2 * r, CV_8UC1, cv::Scalar(0));
  keep.copyTo(eroded(cv::Rect(r, r, W, H)));
  keep.copyTo(dilated(cv::Rect(r, r, W, H)));
  if (ippiErode_8u_C1IR(eroded.ptr<unsigned char>(r) + r, (int)eroded.step, {W, H}, element.data, {k, k}, {r, r}) != 0 ||
      ippiDilate_8u_C1IR(dilated.ptr<unsigned char>(r) + r, (int)dilated.step, {W, H}, element.data, {k, k}, {r, r}) !=
          0)
    throw "buildKeepBandTrimap - morphology refused";
#pragma omp parallel for schedule(static)
  for (int y = 0; y < H; ++y) {
    const unsigned char* E = eroded.ptr<unsigned char>(y + r) + r;
    const unsigned char* D = dilated.ptr<unsigned char>(y + r) + r;
    const unsigned char* s = stroke + y * sp;
    unsigned char* a = alpha + y * ap;
    for (int x = 0; x < W; ++x) {
      const int diff = (int)D[x] - (int)E[x];
      // D and E are 0 or 255, so diff is 255 exactly inside the band, which ends as 126. Outside
      // it, 0 stays 0 and 255 ends as 254. Strokes with bit 0 set keep their own code.
      const unsigned char t = diff == 255 ? 127 : (diff < 130 && E[x] == 0) ? 0 : D[x];
      a[x] = (s[x] & 1) ? s[x] : (unsigned char)(t & 0xFE);
    }
  }
}

void fillBorderWith255(GIMG<unsigned char>* image, int left, int right, int top, int bottom) {
  const int W = image->roiWidth, H = image->roiHeight;
  // Widths beyond the image are cut to its size, otherwise row + W - right would start before the
  // row. Negative widths fill nothing.
  left = std::min(left, W);
  right = std::min(right, W);
  top = std::min(top, H);
  bottom = std::min(bottom, H);
  for (int y = 0; y < H; ++y) {
    unsigned char* row = image->roiRow(y);
    if (y < top || y >= H - bottom) {
      if (top > 0 || bottom > 0) std::memset(row, 255, (size_t)W);
      continue;
    }
    if (left > 0) std::memset(row, 255, (size_t)left);
    if (right > 0) std::memset(row + W - right, 255, (size_t)right);
  }
}

// Projects each pixel onto the line between the two colours, giving 255 at first and 0 at second.
// Called without alpha, it only tells whether the pair is usable: 0 if so, -1 if not.
int computeAlphaFromColorPair(const unsigned char* image, int imageBytesPerRow, int W, int H,
                              const unsigned char* mask, int maskBytesPerRow, unsigned char* alpha,
                              int alphaBytesPerRow, const unsigned char* first, const unsigned char* second) {
  if (!image || !first || !second) return -1;
  float a[3], b[3], d[3];
  for (int k = 0; k < 3; ++k) {
    a[k] = first[k] / 255.0f;
    b[k] = second[k] / 255.0f;
    d[k] = a[k] - b[k];
  }
  const float n = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  if (!(n > 0)) return -1;  // two equal colours give no line
  if (!alpha || W < 1 || H < 1) return 0;
#pragma omp parallel for schedule(static)
  for (int y = 0; y < H; ++y) {
    const unsigned char* p = image + (intptr_t)y * imageBytesPerRow;
    const unsigned char* m = mask ? mask + (intptr_t)y * maskBytesPerRow : nullptr;
    unsigned char* o = alpha + (intptr_t)y * alphaBytesPerRow;
    for (int x = 0; x < W; ++x) {
      if (m && !m[x]) continue;
      const float c0 = p[3 * x] / 255.0f, c1 = p[3 * x + 1] / 255.0f, c2 = p[3 * x + 2] / 255.0f;
      // The pixel's third byte is matched with the colours' first. With first (255, 0, 0) and
      // second black, a third byte of 51 gives t = 0.2 and alpha 51.
      float t = ((c2 - b[0]) * d[0] + (c1 - b[1]) * d[1] + (c0 - b[2]) * d[2]) / n;
      t = std::min(std::max(t, 0.0f), 1.0f);
      o[x] = (unsigned char)std::nearbyint(t * 255.0f);
    }
  }
  return 0;
}
