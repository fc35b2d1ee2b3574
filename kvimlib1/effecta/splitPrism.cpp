// Split-prism and diffusion pieces: blends, power curve, shift, facet
// centres, label map and the midpoint splitter.

#include "effecta/splitPrism.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "platform/ipp_random.h"

namespace {

constexpr float kInv255 = 0.003921569f;  // 1/255 in single precision

void checkBlend(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask, const char* text) {
  // b and mask may be larger than a; only their top-left part of a's size takes part.
  if (a.type() != CV_16SC1 || b.type() != CV_16SC1 || mask.type() != CV_8UC1 || b.rows < a.rows || b.cols < a.cols ||
      mask.rows < a.rows || mask.cols < a.cols)
    throw text;
}

// b = f(a, b, m) over a's rows in parallel.
template <typename F>
void blendRows(const cv::Mat& a, cv::Mat& b, const cv::Mat& mask, F f) {
#pragma omp parallel for schedule(static)
  for (int y = 0; y < a.rows; ++y) {
    const short* pa = a.ptr<short>(y);
    short* pb = b.ptr<short>(y);
    const uchar* pm = mask.ptr<uchar>(y);
    // b is both input and output, so its old sample is read before being overwritten.
    for (int x = 0; x < a.cols; ++x) pb[x] = cv::saturate_cast<short>(f((float)pa[x], (float)pb[x], (float)pm[x]));
  }
}

// (v / 32767)^e · 32767, rounded and saturated; 0 for a negative sample.
short powerSample(short v, float e) {
  // A negative base with a fractional exponent would make std::pow return NaN.
  if (v < 0) return 0;
  return cv::saturate_cast<short>(std::pow((float)v / 32767.0f, e) * 32767.0f);
}

// A jittered coordinate, kept inside the int range (NaN gives `fallback`).
int jittered(float v, int fallback) {
  if (!(v == v)) return fallback;
  // Converting a float beyond the int range is undefined, hence the clamp before the cast.
  return (int)std::trunc(std::max(-1e9f, std::min(1e9f, v)));
}

// Planes of at least this many pixels are mapped through a table of every
// sample value.
constexpr int64_t kTablePixels = 1 << 16;

}  // namespace

int splitAlphaBlend16s(const cv::Mat& a, cv::Mat& b, const cv::Mat& mask) {
  checkBlend(a, b, mask, "splitAlphaBlend16s - planes or mask smaller than a or of another type");
  // b keeps its full weight and a is added on top, scaled by the mask, so several calls accumulate
  // in b. With a = b = 20000 and a mask of 255 the sum 40000 saturates to 32767.
  blendRows(a, b, mask, [](float pa, float pb, float m) { return (pa * m + pb * 255.0f) * kInv255; });
  return 0;
}

int diffusionAlphaBlend16s(const cv::Mat& a, cv::Mat& b, const cv::Mat& mask) {
  checkBlend(a, b, mask, "diffusionAlphaBlend16s - planes or mask smaller than a or of another type");
  // Here the weights sum to 255, so the result lies between the two: a = 1000, b = 2000 and a mask
  // of 51 give 1800.
  blendRows(a, b, mask, [](float pa, float pb, float m) { return (pa * m + pb * (255.0f - m)) * kInv255; });
  return 0;
}

int diffusionCorrection16s(const cv::Mat& in, cv::Mat& out, float exponent) {
  if (in.type() != CV_16SC1 || out.type() != CV_16SC1 || out.rows < in.rows || out.cols < in.cols)
    throw "diffusionCorrection16s - out smaller than in or not CV_16SC1";
  std::vector<short> table;
  // Filling the table takes 32768 power calls, which pays off from 65536 pixels, such as 256 x
  // 256. Both paths go through powerSample, so plane size does not alter the result.
  const bool tabled = (int64_t)in.rows * in.cols >= kTablePixels;
  if (tabled) {
    table.resize(32768);
    for (int v = 0; v < 32768; ++v) table[(size_t)v] = powerSample((short)v, exponent);
  }
#pragma omp parallel for schedule(static)
  for (int y = 0; y < in.rows; ++y) {
    const short* s = in.ptr<short>(y);
    short* d = out.ptr<short>(y);
    // The sign test must precede the lookup, since a negative sample would become a huge index.
    for (int x = 0; x < in.cols; ++x) d[x] = tabled ? (s[x] < 0 ? 0 : table[(size_t)s[x]]) : powerSample(s[x], exponent);
  }
  return 0;
}

// Moves the content so that point p of src lands on point q of dst: with p.x = 10 and q.x = 30,
// column 30 reads column 10. Uncovered pixels become 0.
int shiftImageRemap(const cv::Mat& src, cv::Mat& dst, cv::Point2d p, cv::Point2d q) {
  if (dst.empty() || dst.type() != src.type()) throw "shiftImageRemap - dst empty or of another type";
  cv::Mat mapX(dst.size(), CV_32FC1), mapY(dst.size(), CV_32FC1);
  for (int y = 0; y < dst.rows; ++y) {
    float* mx = mapX.ptr<float>(y);
    float* my = mapY.ptr<float>(y);
    const float dy = (float)((double)y - q.y);
    for (int x = 0; x < dst.cols; ++x) {
      const float dx = (float)((double)x - q.x);
      mx[x] = (float)((double)dx + p.x);
      my[x] = (float)((double)dy + p.y);
    }
  }
  // Remapping into a separate matrix lets src and dst share memory, and the final copy keeps dst's
  // buffer.
  cv::Mat result;
  cv::remap(src, result, mapX, mapY, cv::INTER_CUBIC, cv::BORDER_CONSTANT, cv::Scalar(0));
  result.copyTo(dst);
  return 0;
}

int prismCentresAlongLine(std::vector<double>& ys, std::vector<double>& xs, cv::Point2d centre, int spacing, int count,
                          int angle, int layout) {
  if (count <= 0) return 0;
  if ((int64_t)ys.size() < count || (int64_t)xs.size() < count)
    throw "prismCentresAlongLine - fewer entries than centres";
  const double a = angle * CV_PI / 180.0;
  if (layout == 0) {
    for (int i = 0; i < count; ++i) {
      // With angle 0 the first centre lies straight below the middle, and with four centres the
      // second lies to its right.
      const double t = 2.0 * i * CV_PI / count + a + CV_PI / 2.0;
      ys[(size_t)i] = centre.y + spacing * std::sin(t);
      xs[(size_t)i] = centre.x - spacing * std::cos(t);
    }
    return 0;
  }
  // The sine scales only the vertical offset, so horizontal steps do not shrink as the angle
  // grows.
  const double slope = std::sin(a);
  const int h = count / 2;
  auto place = [&](int index, double d) {
    xs[(size_t)index] = centre.x + d;
    ys[(size_t)index] = centre.y + slope * d;
  };
  if (count % 2 == 1) {
    for (int j = 0; j <= h; ++j) {
      const double d = (double)j * spacing;
      // Five centres give h = 2 and offsets of −2 to 2 spacings at indices 0 to 4; j = 0 writes
      // the middle one twice with the same value.
      place(h + j, d);
      place(h - j, -d);
    }
  } else {
    for (int k = 1; k <= h; ++k) {
      // No centre sits in the middle here: count 4 and spacing 10 give −10, −5, 5 and 10. The
      // halving is an integer division, so spacing 5 steps by 2.
      const double d = (double)k * (spacing / 2);
      place(h - 1 + k, d);
      place(h - k, -d);
    }
  }
  return 0;
}

PrismLayout splitPrismLayout(int width, int height, cv::Point2d centre, float spacing, float feather, int count,
                             float angle, int layout) {
  const float m = (float)std::min(width, height);
  const float fullSpacing = std::max(1.0f, spacing * m);
  const float fullFeather = (float)((double)(feather * fullSpacing) * 0.1);
  PrismLayout g;
  float workSpacing = fullSpacing, workFeather = fullFeather;
  int gw = width, gh = height;
  if (m >= 100.0f) {
    g.scale = m / 100.0f;
    gw = (int)((float)width / g.scale);
    gh = (int)((float)height / g.scale);
    centre = cv::Point2d((float)centre.x / g.scale, (float)centre.y / g.scale);
    workSpacing = std::max(1.0f, fullSpacing / g.scale);
    workFeather = std::max(1.0f, fullFeather / g.scale);
  }
  g.labels = cv::Mat::zeros(gh, gw, CV_8UC1);
  // A count of zero or less gives no centres, and the whole label map is then 0.
  const size_t n = (size_t)std::max(0, count);
  g.ys.assign(n, 0.0);
  g.xs.assign(n, 0.0);
  prismCentresAlongLine(g.ys, g.xs, centre, (int)workSpacing, count, (int)angle, layout);
  voronoiLabelMap(gh, gw, g.labels, 0, count, g.ys, g.xs);
  g.softness = (int)workFeather;
  return g;
}

// Adds facet i to dst, so the caller prepares dst and calls this for the facets in turn. shifted
// and mask are scratch buffers that can be reused between calls.
void splitPrismAddFacet(const cv::Mat& src, cv::Mat& dst, const PrismLayout& g, int i, cv::Point2d centre,
                        cv::Mat& shifted, cv::Mat& mask) {
  shifted.create(dst.size(), CV_16SC1);
  shifted.setTo(0);
  // The layout's centres are in grid units and are brought back to image pixels here.
  const cv::Point2d to(g.xs[(size_t)i] * g.scale, g.ys[(size_t)i] * g.scale);
  shiftImageRemap(src, shifted, centre, to);
  cv::Mat facet;
  cv::compare(g.labels, cv::Scalar(i), facet, cv::CMP_EQ);
  // Blurring the 0 or 255 facet makes neighbours overlap, while the masks of all labels still sum
  // to about 255, which suits the additive blend. Sigma is in grid cells: softness 2 gives 5
  // cells, or 50 image pixels at scale 10.
  const double sigma = 2.0 * g.softness + 1.0;
  cv::GaussianBlur(facet, facet, cv::Size(0, 0), sigma, sigma, cv::BORDER_REFLECT_101);
  cv::resize(facet, mask, dst.size(), 0, 0, cv::INTER_LINEAR);
  splitAlphaBlend16s(shifted, dst, mask);
}

int voronoiLabelMap(int rows, int cols, cv::Mat& labels, int, int count, const std::vector<double>& ys,
                    const std::vector<double>& xs) {
  if (labels.type() != CV_8UC1 || labels.rows < rows || labels.cols < cols)
    throw "voronoiLabelMap - labels smaller than rows x cols or not CV_8UC1";
  const int n = std::max(0, count);
  if ((int64_t)ys.size() < n || (int64_t)xs.size() < n) throw "voronoiLabelMap - fewer entries than centres";
#pragma omp parallel for schedule(static)
  for (int r = 0; r < rows; ++r) {
    uchar* out = labels.ptr<uchar>(r);
    for (int c = 0; c < cols; ++c) {
      // Centres whose squared distance exceeds this are ignored, and label 0 remains if none is
      // nearer.
      float best = 1e10f;
      int label = 0;
      for (int i = 0; i < n; ++i) {
        const int64_t dy = (int64_t)std::trunc(r - ys[(size_t)i]), dx = (int64_t)std::trunc(c - xs[(size_t)i]);
        const float d = (float)(dx * dx + dy * dy);
        // On equal distance the later index wins: with centres at columns 2 and 6 of one row,
        // column 4 gets label 1.
        if (d <= best) best = d, label = i;
      }
      // Labels wrap at 256, so index 256 is stored as 0.
      out[c] = (uchar)(label & 0xff);
    }
  }
  return 0;
}

MidpointSplitter::MidpointSplitter(double roughness, int s, int e)
    : divisor(std::exp2(2.0 * roughness)), seed((uint32_t)s), extra(e) {}

// Splits a line recursively and appends its pieces from start to end, each beginning where the
// previous one ended. Only the coordinate across the chosen axis is jittered.
void midpointSubdivide(MidpointSplitter& sp, cv::Point start, cv::Point end, float amplitude, float jitter,
                       bool alongX, int minLength) {
  // A minimum of at least 1 guarantees an end, because an extent of 2 or more always halves into
  // shorter ones.
  const int minimum = std::max(1, minLength);
  const int extent = alongX ? end.x - start.x : end.y - start.y;
  if (minimum >= extent) {
    sp.segments.push_back({start.x, start.y, end.x, end.y});
    return;
  }
  Ipp32f u = 0.0f;
  // The draw advances the shared seed, so the same seed and arguments reproduce the same line.
  ippsRandUniform_Direct_32f(&u, 1, 0.0f, amplitude, &sp.seed);
  cv::Point mid;
  if (alongX) {
    mid.x = (start.x + end.x) / 2;
    mid.y = jittered(u * jitter + (float)((start.y + end.y) / 2), (start.y + end.y) / 2);
  } else {
    mid.y = (start.y + end.y) / 2;
    mid.x = jittered(u * jitter + (float)((start.x + end.x) / 2), (start.x + end.x) / 2);
  }
  // Roughness 0.5 gives divisor 2 and amplitudes 8, 4, 2 by depth; roughness 0 gives 1 and no
  // decay.
  const float next = (float)(amplitude / sp.divisor);
  // The first half must be finished before the second, as this fixes both the segment order and
  // which random draw goes to which midpoint.
  midpointSubdivide(sp, start, mid, next, jitter, alongX, minLength);
  midpointSubdivide(sp, mid, end, next, jitter, alongX, minLength);
}
