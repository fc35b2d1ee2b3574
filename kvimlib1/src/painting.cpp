// Brush dots: one soft, edge-aware dot per call, raising the alpha map
// toward a ceiling fixed at the start of the stroke or lowering it to erase.

#include "src/painting.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <opencv2/core.hpp>

#include "src/veltocom.h"

namespace {
// Blends one brush dot into the alpha map, weighting each pixel by its place in the brush and by
// how close its colour is to the colour under the centre. kvPaintADotTransp catches failures
// around paintDot, which keeps a PaintDotState in the caller's slot between calls. Phase 0 fixes
// the stroke's ceiling in the state's cap map, and phases 1 and 2 go on using it, so overlapping
// dots of a stroke cannot build up past it. A value of 0 erases instead. The brush mask is kept
// until a radius changes, and kvPaintADotTransp_Free ends the state.
constexpr int kTableSize = 801;
// Keeps the lookup inside the table: just under 7.8 the rounded index is at most 780, below
// kTableSize.
constexpr float kCutOff = 7.8f;

inline float sigmoid(double v) { return (float)(1.0 / (1.0 + std::exp(-4.0 * (v - 0.5)))); }

// Colour weight of a pixel against the reference for brush weight w.
inline float colourWeight(const unsigned char* c, const int* ref, float w, float sharpness, const float* table) {
  const int d0 = c[0] - ref[0], d1 = c[1] - ref[1], d2 = c[2] - ref[2];
  const float dist = (float)(d0 * d0 + d1 * d1 + d2 * d2) / (2.0f * 255.0f * 255.0f);
  // The tolerance shrinks toward the brush's rim, so colours are matched more strictly there. The
  // 0.2 keeps it above zero where w is 0, which the division below relies on.
  const float tol = (w + 0.2f) * sharpness;
  const float q = dist / (tol * tol);
  // Written as a negation so that a NaN also ends here, before the conversion to an index.
  if (!(q < kCutOff)) return 0.0f;
  // With w = 1, sharpness 0.5 and one channel off by 51, dist is 0.02, tol² 0.36 and q about
  // 0.056, so entry 6 is read, about 0.94.
  return table[(int)(100.0f * q + 0.5f)];
}

template <bool Erase>
void dotPass(const cv::Mat& image, cv::Mat& cap, cv::Mat& alpha, const cv::Mat& weight, float sharpness,
             const int* ref) {
  const float* table = brushColourWeightTable();
  const int rows = alpha.rows, cols = alpha.cols;
#pragma omp parallel for schedule(static)
  for (int y = 0; y < rows; ++y) {
    const unsigned char* px = image.ptr<unsigned char>(y);
    const float* wr = weight.ptr<float>(y);
    const unsigned char* cr = cap.ptr<unsigned char>(y);
    unsigned char* ar = alpha.ptr<unsigned char>(y);
    for (int x = 0; x < cols; ++x) {
      const float w = wr[x];
      const float a = w * colourWeight(px + 4 * x, ref, w, sharpness, table);
      const float c = (float)cr[x];
      // Moves the alpha a fraction a of the way to the cap, and the store drops the decimals:
      // alpha 100, cap 150 and a = 0.25 give 112.5, stored as 112. When erasing, the cap is 0 and
      // the same formula fades the alpha.
      const float n = a * c + (1.0f - a) * (float)ar[x];
      if (Erase)
        ar[x] = (unsigned char)n;
      else
        ar[x] = n > c ? cr[x] : (unsigned char)n;
    }
  }
}

// Phase 0: cap = alpha + add, saturated, over the whole image.
void startStroke(cv::Mat& cap, const cv::Mat& alpha, int add) {
  const int rows = alpha.rows, cols = alpha.cols;
#pragma omp parallel for schedule(static)
  for (int y = 0; y < rows; ++y) {
    const unsigned char* a = alpha.ptr<unsigned char>(y);
    unsigned char* c = cap.ptr<unsigned char>(y);
    for (int x = 0; x < cols; ++x) {
      // An alpha of 200 with add 100 is held at 255 instead of wrapping to 44.
      const int v = a[x] + add;
      c[x] = (unsigned char)(v > 255 ? 255 : v);
    }
  }
}

// Float weights of the brush: mask × 1/255.
void brushWeights(const cv::Mat& mask, cv::Mat& weight) {
  weight.create(mask.size(), CV_32F);
  for (int y = 0; y < mask.rows; ++y) {
    const unsigned char* m = mask.ptr<unsigned char>(y);
    float* w = weight.ptr<float>(y);
    for (int x = 0; x < mask.cols; ++x) w[x] = (float)m[x] * (1.0f / 255.0f);
  }
}

PaintDotState* newState(int width, int height, int radius) {
  auto* st = new PaintDotState;
  try {
    st->cap = cv::Mat::zeros(height, width, CV_8UC1);
    const int n = 2 * std::max(radius, 0) + 1;
    st->brushMask = cv::Mat::zeros(n, n, CV_8UC1);
  } catch (...) {
    // The slot is assigned only after this function returns, so a failed allocation must release
    // the state here.
    delete st;
    throw;
  }
  return st;
}

// Returns 1 when a dot was blended and 0 when there was nothing to do. Bad arguments are thrown as
// text, which kvPaintADotTransp logs and turns into -6.
int paintDot(PaintDotState** slot, int width, int height, unsigned char* alphaPx, int alphaStep,
             const unsigned char* imagePx, int imageStep, int x, int y, int radius, int inner, unsigned char value,
             float edgeAwareness, float opacity, int phase) {
  if (!slot) throw "kvPaintADotTransp - null state slot\n";
  if (!alphaPx || !imagePx) throw "kvPaintADotTransp - null alpha map or image\n";
  if (width < 1 || height < 1) return 0;
  if (radius < 0) throw "kvPaintADotTransp - negative radius\n";

  // The cap map covers the image of the slot's first call; another size
  // starts the state afresh.
  if (*slot && ((*slot)->cap.rows != height || (*slot)->cap.cols != width)) kvPaintADotTransp_Free(slot);
  if (!*slot) *slot = newState(width, height, radius);
  PaintDotState& st = **slot;

  cv::Mat alpha(height, width, CV_8UC1, alphaPx, (size_t)alphaStep);
  const cv::Mat image(height, width, CV_8UC4, const_cast<unsigned char*>(imagePx), (size_t)imageStep);

  // A painting stroke has to open with phase 0: a new state's cap is all 0, and painting stores
  // nothing above the cap.
  if (phase == 0) {
    const int add = (int)((float)value * opacity);
    startStroke(st.cap, alpha, std::clamp(add, 0, 255));
  } else if (phase != 1 && phase != 2) {
    return 0;
  }

  // An edge awareness of 0.3 gives 0.7, and from 0.9 up it stays at 0.1. At 0 or below the jump to
  // 10 makes the tolerance so wide that colour hardly counts.
  float sharpness = std::max(0.1f, 1.0f - edgeAwareness);
  if (sharpness >= 1.0f) sharpness = 10.0f;

  if (!st.maskBuilt || radius != st.lastRadius || inner != st.lastInnerRadius) {
    makeBrushMask(st.brushMask, radius, inner);
    brushWeights(st.brushMask, st.brushWeight);
    st.lastRadius = radius;
    st.lastInnerRadius = inner;
    st.maskBuilt = true;
  }

  // Stands after startStroke, so a stroke that begins outside the image still gets its ceiling.
  // The centre decides: a brush that only overlaps the edge paints nothing.
  if (x < 0 || y < 0 || x >= width || y >= height) return 0;

  const int x0 = std::max(0, x - radius), y0 = std::max(0, y - radius);
  const int x1 = std::min(width - 1, x + radius), y1 = std::min(height - 1, y + radius);
  const cv::Rect rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
  // Picks the part of the brush that is left after clipping. With x = 3 and radius 10, x0 is 0 and
  // the width 14, so mask columns 7 to 20 are used.
  const cv::Rect maskRect(x0 - (x - radius), y0 - (y - radius), rect.width, rect.height);

  int ref[3];
  brushReferenceColour(image, x, y, radius, ref);

  // These are views, not copies, so the blend writes straight into the caller's alpha map and the
  // state's cap.
  cv::Mat capDot = st.cap(rect), alphaDot = alpha(rect);
  const cv::Mat imageDot = image(rect), weightDot = st.brushWeight(maskRect);
  if (value == 0)
    callEraseFunction(imageDot, capDot, alphaDot, weightDot, sharpness, ref);
  else
    callPaintFunction(imageDot, capDot, alphaDot, weightDot, sharpness, ref);
  return 1;
}
}  // namespace

const float* brushColourWeightTable() {
  // Built once, on the first call, and constant afterwards, so the parallel rows of dotPass can
  // share it. Entry i holds exp(-i/100), rounded to six decimals.
  static const struct Table {
    float v[kTableSize];
    Table() {
      for (int i = 0; i < kTableSize; ++i) v[i] = (float)(std::round(std::exp(-i / 100.0) * 1e6) / 1e6);
    }
  } table;
  return table.v;
}

// The mask is 255 up to the inner radius and falls along an S-curve to 0 at the outer one. With
// radius 10 and inner radius 6, a distance of 8 gives t = 0.5 and about half of 255.
void makeBrushMask(cv::Mat& mask, int radius, int innerRadius) {
  const int n = 2 * radius + 1;
  cv::Mat row(1, n, CV_32F);
  for (int i = 0; i < n; ++i) row.at<float>(i) = (float)std::abs(i - radius);
  cv::Mat dx = cv::repeat(row, n, 1), dy = dx.t(), dist;
  cv::magnitude(dx, dy, dist);

  cv::Mat t(n, n, CV_32F);
  const float r = (float)radius, in = (float)innerRadius;
  for (int y = 0; y < n; ++y) {
    const float* d = dist.ptr<float>(y);
    float* o = t.ptr<float>(y);
    for (int x = 0; x < n; ++x) {
      // Equal radii would divide by zero, so an inner radius that is not smaller gives a
      // hard-edged disc.
      if (innerRadius < radius)
        o[x] = (r - std::clamp(d[x], in, r)) / (r - in);
      else
        o[x] = d[x] <= r ? 1.0f : 0.0f;
    }
  }

  // The curve runs only from about 0.12 to 0.88. Stretching it between these ends brings the rim
  // to 0; otherwise it would keep a weight of about 30.
  const double s0 = sigmoid(0.0), s1 = sigmoid(1.0);
  mask.create(n, n, CV_8UC1);
  for (int y = 0; y < n; ++y) {
    const float* v = t.ptr<float>(y);
    unsigned char* m = mask.ptr<unsigned char>(y);
    for (int x = 0; x < n; ++x) m[x] = cv::saturate_cast<unsigned char>((sigmoid(v[x]) - s0) / (s1 - s0) * 255.0);
  }
}

// Takes the median of each channel over a small patch, so a single odd pixel does not set the
// reference. The centre must lie inside the image, which paintDot checks first.
void brushReferenceColour(const cv::Mat& image, int x, int y, int radius, int ref[3]) {
  // Radii under 10 use 3 × 3 pixels, 10 to 14 use 5 × 5, and larger ones 7 × 7.
  const int p = std::clamp(radius / 5, 1, 3);
  cv::Rect patch(x - p, y - p, 2 * p + 1, 2 * p + 1);
  if (patch.x < 0 || patch.y < 0 || patch.x + patch.width > image.cols || patch.y + patch.height > image.rows)
    patch = cv::Rect(x, y, 1, 1);
  int hist[3][256];
  std::memset(hist, 0, sizeof hist);
  for (int yy = patch.y; yy < patch.y + patch.height; ++yy) {
    const unsigned char* r = image.ptr<unsigned char>(yy);
    for (int xx = patch.x; xx < patch.x + patch.width; ++xx)
      for (int c = 0; c < 3; ++c) ++hist[c][r[4 * xx + c]];
  }
  const int half = patch.area() / 2;
  for (int c = 0; c < 3; ++c) {
    int run = 0, level = 0;
    // For 25 pixels half is 12, so the level of the 13th smallest value is taken. If the sum has
    // not passed half by 254, the level ends at 255.
    for (; level < 255; ++level) {
      run += hist[c][level];
      if (run > half) break;
    }
    ref[c] = level;
  }
}

int callPaintFunction(const cv::Mat& image, cv::Mat& cap, cv::Mat& alpha, const cv::Mat& weight, float sharpness,
                      const int* ref) {
  dotPass<false>(image, cap, alpha, weight, sharpness, ref);
  return 1;
}

int callEraseFunction(const cv::Mat& image, cv::Mat& cap, cv::Mat& alpha, const cv::Mat& weight, float sharpness,
                      const int* ref) {
  // Clears the state's own cap under the dot, so the ceiling there stays 0 until the next phase 0.
  cap.setTo(cv::Scalar(0));
  dotPass<true>(image, cap, alpha, weight, sharpness, ref);
  return 1;
}

// No exception leaves this function: each kind is logged and gives -6. The decimation and softness
// arguments have no effect.
KV_EXPORT int kvPaintADotTransp(PaintDotState** slot, int width, int height, unsigned char* alpha,
                                int alphaBytesPerRow, const unsigned char* image, int imageBytesPerRow, int x,
                                int y, int /*decimation*/, int radius, int innerRadius, unsigned char value,
                                float /*softness*/, float edgeAwareness, float opacity, int phase) {
  try {
    return paintDot(slot, width, height, alpha, alphaBytesPerRow, image, imageBytesPerRow, x, y, radius,
                    innerRadius, value, edgeAwareness, opacity, phase);
  } catch (const char* text) {
    kvAppendErrMsg(text);
  } catch (int code) {
    kvAppendErrMsgf("kvPaintADotTransp Error Code-i %d\n", code);
  } catch (...) {
    kvAppendErrMsg("kvPaintADotTransp Error Code-u");
  }
  return -6;
}

// Clearing the slot makes a second call harmless and lets the next dot start with a new state.
KV_EXPORT void kvPaintADotTransp_Free(PaintDotState** slot) {
  if (!slot || !*slot) return;
  delete *slot;
  *slot = nullptr;
}
