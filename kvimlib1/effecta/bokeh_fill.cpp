// Hole filling through an image pyramid, and depth maps turned into blur
// maps.

#include <algorithm>
#include <cstdint>
#include <memory>

#include "effecta/bokeh.h"
#include "platform/ipp_arith.h"
#include "platform/ipp_core.h"
#include "platform/ipp_lut.h"
#include "platform/ipp_resize.h"

namespace {

// Mean of the non-empty values among n, truncated toward zero; empty when
// there are none.
inline short meanOfFilled(const short* v, int n) {
  // Truncation means -3 / 2 gives -1, and {10, empty, 15, 20} gives 45 / 3 = 15. A mean of
  // non-empty values is at least -32767, so the marker comes back only when count is 0.
  int sum = 0, count = 0;
  for (int i = 0; i < n; ++i)
    if (v[i] != kBokehEmpty) {
      sum += v[i];
      ++count;
    }
  return count ? (short)(sum / count) : kBokehEmpty;
}

void checkPlane16s(const cv::Mat& m, const char* text) {
  if (m.type() != CV_16SC1) throw text;
}

}  // namespace

int countEmptyPixels(const cv::Mat& image) {
  checkPlane16s(image, "countEmptyPixels - image.type() != CV_16SC1");
  int total = 0;
#pragma omp parallel for schedule(static) reduction(+ : total)
  for (int y = 0; y < image.rows; ++y) {
    const short* r = image.ptr<short>(y);
    int n = 0;
    for (int x = 0; x < image.cols; ++x) n += r[x] == kBokehEmpty;
    total += n;
  }
  return total;
}

// The output is written in four parts that do not overlap: the full 2 x 2 blocks, the odd last
// row, the odd last column and the corner where these two meet.
void pyramidFillDown(const cv::Mat& F, cv::Mat& D) {
  checkPlane16s(F, "pyramidFillDown - finer.type() != CV_16SC1");
  const int R = F.rows, C = F.cols;
  const int Rd = (R + 1) / 2, Cd = (C + 1) / 2;
  const int oddR = R & 1, oddC = C & 1;
  if (D.rows != Rd || D.cols != Cd || D.type() != CV_16SC1 || !D.data) D.create(Rd, Cd, CV_16SC1);
  // Counts only the blocks that have both source rows or columns. For R = 5, Rd is 3 and fullRows
  // 2, so output row 2 is made from source row 4 alone; for R = 1 fullRows is 0 and the main loop
  // does nothing.
  const int fullRows = Rd - oddR, fullCols = Cd - oddC;
#pragma omp parallel for schedule(static)
  for (int y = 0; y < fullRows; ++y) {
    const short* a = F.ptr<short>(2 * y);
    const short* b = F.ptr<short>(2 * y + 1);
    short* d = D.ptr<short>(y);
    for (int x = 0; x < fullCols; ++x) {
      const short v[4] = {a[2 * x], a[2 * x + 1], b[2 * x], b[2 * x + 1]};
      d[x] = meanOfFilled(v, 4);
    }
  }
  if (oddR) {
    const short* a = F.ptr<short>(R - 1);
    short* d = D.ptr<short>(Rd - 1);
    for (int x = 0; x < fullCols; ++x) {
      const short v[2] = {a[2 * x], a[2 * x + 1]};
      d[x] = meanOfFilled(v, 2);
    }
  }
  if (oddC)
    for (int y = 0; y < fullRows; ++y) {
      const short v[2] = {F.ptr<short>(2 * y)[C - 1], F.ptr<short>(2 * y + 1)[C - 1]};
      D.ptr<short>(y)[Cd - 1] = meanOfFilled(v, 2);
    }
  if (oddR && oddC) {
    short& corner = D.ptr<short>(Rd - 1)[Cd - 1];
    if (Rd > 1 && Cd > 1) {
      // These are reduced elements, so this step must come after the three loops above have
      // written them.
      const short v[3] = {D.ptr<short>(Rd - 2)[Cd - 1], D.ptr<short>(Rd - 1)[Cd - 2], D.ptr<short>(Rd - 2)[Cd - 2]};
      corner = meanOfFilled(v, 3);
    } else {
      // One row or one column: nothing lies above or to the left.
      corner = F.ptr<short>(R - 1)[C - 1];
    }
  }
}

void pyramidFillUp(const cv::Mat& D, cv::Mat& F) {
  checkPlane16s(D, "pyramidFillUp - coarser.type() != CV_16SC1");
  checkPlane16s(F, "pyramidFillUp - finer.type() != CV_16SC1");
  // The resize overwrites all of F, and this copy is what lets the last loop put the non-empty
  // pixels back.
  const cv::Mat kept = F.clone();
  // An odd side of F is one short of twice D's side (5 against 3), and dstRect holds the
  // enlargement to F's own size.
  const IppiRect srcRect{0, 0, D.cols, D.rows}, dstRect{0, 0, F.cols, F.rows};
  int size = 0;
  ippiResizeGetBufSize(srcRect, dstRect, 1, IPPI_INTER_LINEAR, &size);
  std::unique_ptr<Ipp8u, void (*)(void*)> buf(ippsMalloc_8u(size), ippsFree);
  if (!buf) throw "pyramidFillUp - NULL == buf_p";
  ippiResizeSqrPixel_16s_C1R(D.ptr<Ipp16s>(), IppiSize{D.cols, D.rows}, (int)D.step, srcRect, F.ptr<Ipp16s>(),
                             (int)F.step, dstRect, 2.0, 2.0, -0.25, -0.25, IPPI_INTER_LINEAR, buf.get());
#pragma omp parallel for schedule(static)
  for (int y = 0; y < F.rows; ++y) {
    const short* k = kept.ptr<short>(y);
    short* f = F.ptr<short>(y);
    for (int x = 0; x < F.cols; ++x)
      if (k[x] != kBokehEmpty) f[x] = k[x];
  }
}

void pyramidFill(cv::Mat& image, const cv::Mat& mask) {
  checkPlane16s(image, "pyramidFill - image.type() != CV_16SC1");
  cv::Mat original;  // the masked pixels' own values
  if (mask.data && !mask.empty()) {
    if (mask.type() != CV_8UC1 || mask.size() != image.size())
      throw "pyramidFill - mask not an 8-bit plane of the image's size";
    // Copied before the next two steps change the image, so that a hole nothing reaches gets back
    // its exact value.
    original = image.clone();
    // Must precede the marking, since a genuine -32768 outside the mask would otherwise be taken
    // for a hole.
    ippiThreshold_LT_16s_C1IR(image.ptr<Ipp16s>(), (int)image.step, IppiSize{image.cols, image.rows}, -32767);
    image.setTo(kBokehEmpty, mask);
  }
  if (image.empty() || countEmptyPixels(image) == 0) return;
  // The first level is a header on the caller's pixels, so the last pyramidFillUp fills image
  // itself.
  std::vector<cv::Mat> levels{image};
  // Down while holes remain; a 1 x 1 level is the last (it stays empty only
  // when nothing around could fill it).
  while (levels.back().rows > 1 || levels.back().cols > 1) {
    cv::Mat next;
    pyramidFillDown(levels.back(), next);
    levels.push_back(next);
    if (countEmptyPixels(next) == 0) break;
  }
  // Starting from the coarsest level, each source is filled before it is enlarged, which keeps the
  // marker out of the interpolation when the pyramid ended at a level without holes. A 1 x 1 image
  // has a single level and skips the loop.
  for (size_t k = levels.size() - 1; k >= 1; --k) pyramidFillUp(levels[k], levels[k - 1]);
  // Without a mask there is no copy, and unreached holes stay at the marker.
  if (!original.empty()) {
    // Holes no value reached keep what they held.
#pragma omp parallel for schedule(static)
    for (int y = 0; y < image.rows; ++y) {
      short* v = image.ptr<short>(y);
      const short* o = original.ptr<short>(y);
      for (int x = 0; x < image.cols; ++x)
        if (v[x] == kBokehEmpty) v[x] = o[x];
    }
  }
}

void depthMapToBlurMap(const cv::Mat& depth, cv::Mat& blur, float focus, float width, int mode) {
  if (depth.type() != CV_8UC1 || blur.type() != CV_8UC1 || blur.rows < depth.rows || blur.cols < depth.cols)
    throw "depthMapToBlurMap - maps not 8-bit, or the blur map smaller than the depth map";
  // Held inside the int range before truncation (a NaN gives no ramp).
  auto truncHeld = [](float v) { return v == v ? (int)std::max(-1.0e6f, std::min(v, 1.0e6f)) : 0; };
  // For focus 100 and width 40, lo is 80 and hi 120. Depth 40 then gives 255 - 40 * 3.1875 = 127,
  // depth 200 gives 255 - 55 * 1.889 = 151, and depths 80 to 120 give 0.
  int lo = truncHeld(focus - 0.5f * width), hi = truncHeld(focus + 0.5f * width);
  float s1 = 0.f, s2 = 0.f;
  // With lo at 0 no depth lies below it, so s1 can stay 0 and the division by zero is avoided; hi
  // at 255 works the same way for s2.
  if (lo <= 0)
    lo = 0;
  else
    s1 = 255.0f / (float)lo;
  if (hi >= 255)
    hi = 255;
  else
    s2 = 255.0f / (float)(255 - hi);
  Ipp8u table[256];
#pragma omp parallel for schedule(static)
  for (int i = 0; i < 256; ++i) {
    const int nearRamp = (int)(255.0f - (float)i * s1);
    const int farRamp = (int)(255.0f - (float)(255 - i) * s2);
    int t = 0;
    if (mode == 1)
      t = i > hi ? farRamp : 0;
    else if (mode == 0)
      t = i < lo ? nearRamp : 0;
    else
      t = i < lo ? nearRamp : i > hi ? farRamp : 0;
    table[i] = (Ipp8u)std::min(std::max(t, 0), 255);
  }
  ippiLUTPalette_8u_C1R(depth.ptr<Ipp8u>(), (int)depth.step, blur.ptr<Ipp8u>(), (int)blur.step,
                        IppiSize{depth.cols, depth.rows}, table, 8);
}
