// Masks and mask application on 16-bit planes.

#include "effecta/bokeh.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "kvbasecv/BlockProcP1.h"
#include "platform/ipp_random.h"

namespace {

// Builds masks from lines, ellipses and gradients, and combines masks or random noise with signed
// 16-bit planes. The functions that apply a mask check types and sizes first; planes may be larger
// than the input, whose area alone is written. Their results saturate instead of wrapping. The
// generators work through byRows, which reports progress after each row and can stop early,
// leaving the later rows as they were.
bool covers(const cv::Mat& m, const cv::Mat& bounds, int type) {
  return m.type() == type && m.rows >= bounds.rows && m.cols >= bounds.cols;
}

inline short round16(float v) { return cv::saturate_cast<short>(v); }  // nearest, halves to even

// The line through `centre` at `angle` degrees (y = k·x + b) and the largest
// of its vertical offsets at the four corners.
struct Line {
  float k, b, m;
  Line(cv::Point2d centre, float angle, float w, float h) {
    const float theta = (float)(angle / 180.0 * CV_PI);
    // Close to 90 degrees the slope is huge but finite, and the later division by m brings the
    // offsets back to scale.
    k = std::tan(theta);
    b = (float)(centre.y - k * centre.x);
    // The offset is linear in x and y, so its extremes lie at the corners and |at(x, y)| / m stays
    // within about 1 over the mask.
    m = std::max({std::fabs(b), std::fabs(w * k + b), std::fabs(b - h), std::fabs(w * k + b - h)});
  }
  // Positive above the line, where y is smaller, and negative below it.
  float at(int x, int y) const { return (float)x * k + (b - (float)y); }
};

// Per-row generation with the span's stop between rows.
template <typename F>
void byRows(CProgMsg& pm, cv::Mat& mask, F row) {
  pm.set(1.0f, mask.rows);
  for (int y = 0; y < mask.rows; ++y) {
    row(y);
    // A zero from progress is taken as a request to stop.
    if (pm.progress() == 0) {
      pm.done();
      return;
    }
  }
}

uchar soft8(float g, float inner, float f) {
  // Full 255 up to inner, then a Gaussian fall: at inner + f the value is 255 / e, about 94. f
  // must not be zero.
  const float h = g < inner ? 0.0f : (g - inner) / f;
  return cv::saturate_cast<uchar>(255.0f * std::exp(-h * h));
}

constexpr int kGrainTile = 256;

}  // namespace

void doVignetteBetter(const cv::Mat& in, const cv::Mat& mask, cv::Mat& out) {
  const bool bytes = mask.type() == CV_8UC1;
  if (!bytes && mask.type() != CV_16SC1) throw "doVignetteBetter - wrong mask type";
  if (in.type() != CV_16SC1 || !covers(out, in, CV_16SC1) || mask.rows < in.rows || mask.cols < in.cols)
    throw "doVignetteBetter - planes or mask smaller than the input or not 16-bit";
  const cv::Rect r(0, 0, in.cols, in.rows);
  if (!bytes) {
    // A view of the caller's plane; its size and type already fit, so cv::add writes there instead
    // of allocating.
    cv::Mat o = out(r);
    cv::add(in, mask(r), o);  // integers, saturated
    return;
  }
#pragma omp parallel for schedule(static)
  for (int y = 0; y < in.rows; ++y) {
    const short* p = in.ptr<short>(y);
    const uchar* m = mask.ptr<uchar>(y);
    short* o = out.ptr<short>(y);
    // Mask value 128 leaves the sample alone, 255 adds 127 * 255 = 32385 and 0 subtracts 32640.
    for (int x = 0; x < in.cols; ++x) o[x] = round16((float)p[x] + (float)(m[x] - 128) * 255.0f);
  }
}

void applyVignetteMask16s(const std::vector<cv::Mat>& in, const cv::Mat& mask, std::vector<cv::Mat>& out,
                          float strength) {
  if (in.size() < 3 || out.size() < 3) throw "applyVignetteMask16s - fewer than three planes";
  const cv::Mat& bounds = in[0];
  bool ok = bounds.type() == CV_16SC1 && covers(mask, bounds, CV_8UC1);
  for (int k = 0; k < 3; ++k) ok = ok && covers(in[k], bounds, CV_16SC1) && covers(out[k], bounds, CV_16SC1);
  if (!ok) throw "applyVignetteMask16s - planes or mask smaller than plane 0 or of another type";
#pragma omp parallel for schedule(static)
  for (int y = 0; y < bounds.rows; ++y) {
    const uchar* m = mask.ptr<uchar>(y);
    for (int k = 0; k < 3; ++k) {
      const short* p = in[k].ptr<short>(y);
      short* o = out[k].ptr<short>(y);
      for (int x = 0; x < bounds.cols; ++x) {
        // Mask 255 at strength 1 subtracts 65535, which takes even 32767 down to -32768.
        const float d = (((float)m[x] * strength) / 255.0f) * 65535.0f;
        o[x] = round16((float)p[x] - d);
      }
    }
  }
}

int colorFilterBlend16s(const cv::Mat& in, cv::Mat& out, const cv::Mat& mask, float gain, float level) {
  if (in.type() != CV_16SC1 || !covers(out, in, CV_16SC1) || !covers(mask, in, CV_8UC1))
    throw "colorFilterBlend16s - planes or mask smaller than the input or of another type";
  // Mask 0 keeps the sample and mask 255 gives p * gain + 32767 * level. With gain 0.5 and level
  // 0.1, 10000 becomes 5000 + 3276.7, rounded to 8277.
  const float keep = 1.0f - gain, add = 32767.0f * level;
#pragma omp parallel for schedule(static)
  for (int y = 0; y < in.rows; ++y) {
    const short* p = in.ptr<short>(y);
    const uchar* mk = mask.ptr<uchar>(y);
    short* o = out.ptr<short>(y);
    for (int x = 0; x < in.cols; ++x) {
      const float m = (float)mk[x] / 255.0f;
      o[x] = round16((float)p[x] * (1.0f - keep * m) + m * add);
    }
  }
  return 0;
}

void genLinearGradientMask(CProgMsg& pm, cv::Mat& mask, int, cv::Point2d a, cv::Point2d b, int) {
  if (mask.type() != CV_8UC1) throw "genLinearGradientMask - mask.type() != CV_8UC1";
  const float w = (float)mask.cols, h = (float)mask.rows;
  // The small term keeps the slope's divisor from being zero when both points have the same y.
  const double rise = (1e-7 + b.y) - a.y;
  // The slope of the line through a at right angles to the direction from a to b.
  const float k = (float)(-(b.x - a.x) / rise);
  const float b0 = (float)(a.y - k * a.x);
  const float b1 = w * k + b0;
  // Picks the sign that makes offsets positive on b's side of the line.
  const float sigma = rise < 0 ? 1.0f : -1.0f;
  // The farthest corner on b's side maps to 255, so b sets only the direction, not the length. For
  // a 100-row mask with a at y 20 and b at y 80 in the same column, range is 80 and row 60 gets 40
  // / 80 * 255, rounded to 128; rows above 20 saturate to 0.
  const float range = std::max({sigma * b0, sigma * b1, sigma * (b0 - h), sigma * (b1 - h)});
  byRows(pm, mask, [&](int y) {
    uchar* m = mask.ptr<uchar>(y);
    for (int x = 0; x < mask.cols; ++x)
      m[x] = cv::saturate_cast<uchar>(((float)x * k + (b0 - (float)y)) * sigma / range * 255.0f);
  });
}

void genNaturalMask(CProgMsg& pm, cv::Mat& mask, int mode, cv::Point2d centre, float feather, float angle,
                    float size, float size2) {
  // The small term keeps soft8's divisor above zero at feather 0.
  const float f = (float)(feather + 1e-5);
  const float inner = f < size ? size - f : 0.0f;
  // This comes before the mode and type checks, so a tiny size clears the mask whatever the mode.
  if (size <= 0.001f) {
    mask.setTo(0);
    return;
  }
  // An unknown mode leaves the mask's content as it was.
  if (mode < 0 || mode > 3) {
    pm.set(1.0f, mask.rows);
    return;
  }
  if (mask.type() != (mode < 2 ? CV_8UC1 : CV_32FC1)) throw "genNaturalMask - mask type does not suit the mode";
  const float w = (float)mask.cols, h = (float)mask.rows;
  if (mode == 0) {
    const int ex = (int)std::max(centre.x, (double)w - centre.x), ey = (int)std::max(centre.y, (double)h - centre.y);
    // Distance to the farthest corner, which normalises the mode 0 radius: with size and size2
    // both 1, that corner comes out near 1.
    const float d = std::sqrt((float)ex * (float)ex + (float)ey * (float)ey);
    const float s1 = size * size, s2 = size2 * size2;
    byRows(pm, mask, [&](int y) {
      const double ty = std::trunc(y - centre.y);
      const float qy = std::trunc((float)(ty * ty) / s2);
      uchar* m = mask.ptr<uchar>(y);
      for (int x = 0; x < mask.cols; ++x) {
        const double tx = std::trunc(x - centre.x);
        const float qx = std::trunc((float)(tx * tx) / s1);
        m[x] = soft8(std::sqrt(qx + qy) / d, inner, f);
      }
    });
    return;
  }
  const Line line(centre, angle, w, h);
  switch (mode) {
    case 1:
      byRows(pm, mask, [&](int y) {
        uchar* m = mask.ptr<uchar>(y);
        for (int x = 0; x < mask.cols; ++x) m[x] = soft8(std::fabs(line.at(x, y)) / line.m, inner, f);
      });
      break;
    case 2: {
      const float s = line.m * size;
      byRows(pm, mask, [&](int y) {
        float* m = mask.ptr<float>(y);
        for (int x = 0; x < mask.cols; ++x) {
          const float t = line.at(x, y);
          // The line and the side below it stay at 0.5. Above it the value reaches 1 at offset s
          // and goes on rising beyond, since nothing clamps it.
          m[x] = t > 0 ? 0.5f + 0.5f * std::pow(t / s, feather) : 0.5f;
        }
      });
      break;
    }
    default: {
      const float s = size * line.m / 3.0f;
      byRows(pm, mask, [&](int y) {
        float* m = mask.ptr<float>(y);
        // The peak on the line is line.m, not 1, and it falls to line.m / e at offset s.
        for (int x = 0; x < mask.cols; ++x) m[x] = line.m * std::exp(-std::pow(std::fabs(line.at(x, y)) / s, feather));
      });
      break;
    }
  }
}

void addTiledGrain16s(const std::vector<cv::Mat>& in, std::vector<cv::Mat>& out, int, float amount, float grainSize) {
  if (in.size() < 3 || out.size() < 3) throw "addTiledGrain16s - fewer than three planes";
  // Starts at zero because the generator adds its noise to what is already there.
  cv::Mat noise(kGrainTile, kGrainTile, CV_32FC1, cv::Scalar(0));
  const float sd = std::sqrt(grainSize) + 0.4f;
  // The seed starts at the same value on each call, so the grain pattern does not change between
  // calls with equal settings.
  unsigned seed = 0;
  ippiAddRandGauss_Direct_32f_C1IR(noise.ptr<Ipp32f>(), (int)noise.step, IppiSize{kGrainTile, kGrainTile}, 0.0f, sd,
                                   &seed);
  if (grainSize > 0.6f) cv::GaussianBlur(noise, noise, cv::Size(0, 0), sd, sd, cv::BORDER_REFLECT_101);
  // Four times the grain size, rounded to nearest: 1.5 gives 6.
  const int n = (int)((double)(4.0f * grainSize) + 0.5);
  const float gain = amount * 0.1f;
  // The three planes share one noise tile, so a given position receives the same grain in each.
  for (int k = 0; k < 3; ++k) {
    CBlockProcP1 bp;
    bp.init(in[k], out[k], kGrainTile, kGrainTile, false, 2 * n + 4, n, 0);
    while (cv::Mat* tile = bp.getABlock()) {
      // A plane smaller than a tile gets tiles of its own size.
      const cv::Mat t = noise(cv::Rect(0, 0, std::min(tile->cols, kGrainTile), std::min(tile->rows, kGrainTile)));
      // A view into the tile, so scaleAdd changes the tile itself. scaleAdd also needs matching
      // types, so the tiles have to be CV_32FC1 like the noise.
      cv::Mat part = (*tile)(cv::Rect(0, 0, t.cols, t.rows));
      cv::scaleAdd(t, gain, part, part);
      // Each tile is handed back before the next one is fetched.
      bp.doneABlock();
    }
  }
}
