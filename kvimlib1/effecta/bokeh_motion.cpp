// Motion blur of 16-bit planes: straight line kernels on the plane itself,
// and rotation and radial streaks as straight kernels on its log-polar
// image. The line convolution visits only the line's pixels.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include <omp.h>
#include <opencv2/imgproc.hpp>

#include "effecta/bokeh.h"
#include "platform/ipp_copy.h"
#include "platform/ipp_signal.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

// One non-zero kernel cell as an offset into the source: out(i, j) gains
// w · I(i + dy, j + dx), I read with replicated edges.
struct Tap {
  int dy, dx, w;
};

// The kernel's taps, rotated by 180 degrees about the anchor (kr − 1 − kr/2,
// kc − 1 − kc/2) as the valid convolution of the padded plane reads them.
std::vector<Tap> tapsOf(const cv::Mat& kernel) {
  std::vector<Tap> taps;
  const int kr = kernel.rows, kc = kernel.cols;
  for (int u = 0; u < kr; ++u) {
    const short* k = kernel.ptr<short>(u);
    for (int v = 0; v < kc; ++v)
      if (k[v] != 0) taps.push_back({kr - 1 - kr / 2 - u, kc - 1 - kc / 2 - v, k[v]});
  }
  return taps;
}

// The taps of a line of 1s drawn on a k x k kernel (8-connected, clipped to
// the kernel: the pixels cv::line sets), its rows reversed when `flipRows`.
std::vector<Tap> lineTaps(int k, cv::Point from, cv::Point to, bool flipRows) {
  std::vector<Tap> taps;
  if (k <= 0) return taps;
  cv::LineIterator it(cv::Size(k, k), from, to, 8, true);
  taps.reserve((size_t)it.count);
  for (int n = 0; n < it.count; ++n, ++it) {
    const cv::Point p = it.pos();
    const int u = flipRows ? k - 1 - p.y : p.y;
    taps.push_back({k - 1 - k / 2 - u, k - 1 - k / 2 - p.x, 1});
  }
  return taps;
}

// q = round-half-even(a / d), d > 0.
template <typename T>
inline T roundedQuotient(T a, T d) {
  T q = a / d, r = a - q * d;
  if (r < 0) {
    r += d;
    --q;
  }
  if (2 * r > d || (2 * r == d && (q & 1))) ++q;
  return q;
}

// One thread for small planes.
int rowThreads(const cv::Mat& out) { return (int64_t)out.rows * out.cols < (1 << 16) ? 1 : omp_get_max_threads(); }

template <typename Acc>
void convolveTaps(const cv::Mat& padded, int top, int left, const std::vector<Tap>& taps, int divisor, cv::Mat& out) {
  const int rows = out.rows, cols = out.cols;
  const Acc sign = divisor < 0 ? -1 : 1, div = sign * (Acc)divisor;
  const int threads = rowThreads(out);
  std::vector<Acc> scratch((size_t)threads * cols);
#pragma omp parallel for schedule(static) num_threads(threads)
  for (int i = 0; i < rows; ++i) {
    Acc* acc = &scratch[(size_t)omp_get_thread_num() * cols];
    std::fill(acc, acc + cols, Acc(0));
    for (const Tap& t : taps) {
      const short* s = padded.ptr<short>(i + top + t.dy) + left + t.dx;
      if (t.w == 1) {
        for (int j = 0; j < cols; ++j) acc[j] += s[j];
      } else {
        const Acc w = t.w;
        for (int j = 0; j < cols; ++j) acc[j] += w * s[j];
      }
    }
    short* d = out.ptr<short>(i);
    for (int j = 0; j < cols; ++j) d[j] = cv::saturate_cast<short>(roundedQuotient<Acc>(sign * acc[j], div));
  }
}

// Taps of one kernel row as runs of consecutive columns of one weight.
struct Run {
  int dx0, dx1, w;
};
struct RowRuns {
  int dy;
  std::vector<Run> runs;
};

std::vector<RowRuns> rowRunsOf(std::vector<Tap> taps) {
  std::sort(taps.begin(), taps.end(), [](const Tap& a, const Tap& b) { return a.dy != b.dy ? a.dy < b.dy : a.dx < b.dx; });
  std::vector<RowRuns> rows;
  for (const Tap& t : taps) {
    if (rows.empty() || rows.back().dy != t.dy) rows.push_back({t.dy, {}});
    std::vector<Run>& runs = rows.back().runs;
    if (!runs.empty() && runs.back().dx1 + 1 == t.dx && runs.back().w == t.w)
      runs.back().dx1 = t.dx;
    else
      runs.push_back({t.dx, t.dx, t.w});
  }
  return rows;
}

// Reads per pixel when each run is summed from a running sum of its row:
// two per run and one pass per kernel row to make the sums.
size_t runCost(const std::vector<RowRuns>& rows) {
  size_t n = rows.size();
  for (const RowRuns& r : rows) n += 2 * r.runs.size();
  return n;
}

// The same sums as convolveTaps, each run as the difference of two running
// sums along its padded row.
void convolveRuns(const cv::Mat& padded, int top, int left, const std::vector<RowRuns>& rows, int divisor,
                  cv::Mat& out) {
  const int cols = out.cols, paddedCols = padded.cols;
  const int64_t sign = divisor < 0 ? -1 : 1, div = sign * (int64_t)divisor;
  const int threads = rowThreads(out);
  const size_t per = (size_t)cols + paddedCols + 1;
  std::vector<int64_t> scratch((size_t)threads * per);
#pragma omp parallel for schedule(static) num_threads(threads)
  for (int i = 0; i < out.rows; ++i) {
    int64_t* acc = &scratch[(size_t)omp_get_thread_num() * per];
    int64_t* sum = acc + cols;
    std::fill(acc, acc + cols, int64_t(0));
    for (const RowRuns& g : rows) {
      const short* p = padded.ptr<short>(i + top + g.dy);
      sum[0] = 0;
      for (int t = 0; t < paddedCols; ++t) sum[t + 1] = sum[t] + p[t];
      for (const Run& r : g.runs) {
        const int64_t* hi = sum + left + r.dx1 + 1;
        const int64_t* lo = sum + left + r.dx0;
        const int64_t w = r.w;
        for (int j = 0; j < cols; ++j) acc[j] += w * (hi[j] - lo[j]);
      }
    }
    short* d = out.ptr<short>(i);
    for (int j = 0; j < cols; ++j) d[j] = cv::saturate_cast<short>(roundedQuotient<int64_t>(sign * acc[j], div));
  }
}

// Pads `plane` as far as the taps reach and convolves it in place, by runs
// when `runs` is given, else tap by tap.
void convolvePadded(cv::Mat& plane, const std::vector<Tap>& taps, const std::vector<RowRuns>* runs, int divisor) {
  int minDy = 0, maxDy = 0, minDx = 0, maxDx = 0;
  int64_t weight = 0;
  for (const Tap& t : taps) {
    minDy = std::min(minDy, t.dy);
    maxDy = std::max(maxDy, t.dy);
    minDx = std::min(minDx, t.dx);
    maxDx = std::max(maxDx, t.dx);
    weight += std::abs(t.w);
  }
  const int top = -minDy, left = -minDx;
  cv::Mat padded(plane.rows + top + maxDy, plane.cols + left + maxDx, CV_16SC1);
  ippiCopyReplicateBorder_16s_C1R(plane.ptr<Ipp16s>(), (int)plane.step, IppiSize{plane.cols, plane.rows},
                                  padded.ptr<Ipp16s>(), (int)padded.step, IppiSize{padded.cols, padded.rows}, top,
                                  left);
  if (runs)
    convolveRuns(padded, top, left, *runs, divisor, plane);
  else if (weight <= std::numeric_limits<int32_t>::max() / 32768)  // 32-bit sums while none can overflow
    convolveTaps<int32_t>(padded, top, left, taps, divisor, plane);
  else
    convolveTaps<int64_t>(padded, top, left, taps, divisor, plane);
}

// The line convolution of `plane` in place by the given taps: tap by tap,
// or, for lines near an axis, by runs along rows or (on the transposed
// plane) along columns, whichever reads the fewest values per pixel.
void convolveLine(cv::Mat& plane, const std::vector<Tap>& taps, int divisor) {
  if (plane.empty() || divisor == 0) return;
  if (taps.empty()) {
    plane.setTo(0);
    return;
  }
  std::vector<Tap> swapped(taps);
  for (Tap& t : swapped) std::swap(t.dy, t.dx);
  const std::vector<RowRuns> alongRows = rowRunsOf(taps), alongCols = rowRunsOf(swapped);
  const size_t tapCost = taps.size(), rowCost = runCost(alongRows), colCost = runCost(alongCols) + 2;
  if (colCost < rowCost && colCost < tapCost) {
    cv::Mat t;
    cv::transpose(plane, t);
    convolvePadded(t, swapped, &alongCols, divisor);
    cv::transpose(t, plane);
    return;
  }
  convolvePadded(plane, taps, rowCost < tapCost ? &alongRows : nullptr, divisor);
}

void checkPlanes(const cv::Mat& src, const cv::Mat& dst) {
  if (src.type() != CV_16SC1 || src.empty()) throw "applyMotionBlur - source not a CV_16SC1 plane";
  if (dst.size() != src.size() || dst.type() != src.type())
    throw "applyMotionBlur - destination not of the source's size and type";
}

// Copies src into dst's existing buffer.
void copyInto(const cv::Mat& src, cv::Mat& dst) {
  if (src.data != dst.data) src.copyTo(dst);
}

// Kernel lengths far beyond any plane are refused before they overflow.
int checkedLength(double length) {
  if (!(length < (double)(1 << 28))) throw "applyMotionBlur - amount too large for the plane";
  return (int)length;
}

// trunc(sqrt(rows · cols) · (amount / divisor)): the root in single
// precision, the product in double.
int relativeLength(const cv::Mat& plane, int amount, double divisor) {
  const float root = std::sqrt((float)((double)plane.rows * plane.cols));
  return checkedLength((double)root * (amount / divisor));
}

// The log-polar modes (0 rotation, 1 radial, 2 both).
void blurLogPolar(const cv::Mat& src, cv::Mat& dst, int mode, int amount, cv::Point2d centre, int angle) {
  const int R = src.rows, C = src.cols;
  float L;
  if (mode == 0) {
    L = (float)(amount / 360.0 * R);
    angle = 90;
  } else if (mode == 1) {
    L = (float)amount;
    angle = 0;
  } else {
    L = std::max((float)amount, (float)(amount / 360.0 * R));
  }
  // The farthest extent from the centre gives the log-polar width.
  const double ex = centre.x <= C / 2 ? C - centre.x : centre.x;
  const double ey = centre.y <= R / 2 ? R - centre.y : centre.y;
  const double dx = std::trunc(ex), dy = std::trunc(ey);
  const float w = 50.0f * std::log((float)(dx * dx + dy * dy)) + 1.0f;
  const int W = w >= 1.0f ? (int)std::min(w, 1e6f) : 1;  // a centre on a one-pixel plane has no extent
  const int k = checkedLength(1.0f + L + L);
  const double t = angle * kPi / 180.0;
  const cv::Point from((int)L, (int)L);
  const cv::Point to((int)(L + amount * std::cos(t)), (int)(L - L * std::sin(t)));
  const int D = (int)lineTaps(k, from, to, false).size();

  // Columns from trunc(cx) on come from the mirrored pass, the others from the direct one.
  const int split = centre.x >= C ? C : std::max(0, (int)centre.x);
  cv::Mat polar = cv::Mat::zeros(R, W, src.type());
  if (split > 0) {
    logPolarRemap(src, polar, &centre, 100.0, cv::INTER_CUBIC, false);
    convolveLine(polar, lineTaps(k, from, to, false), D);
    if (split == C) {
      logPolarRemap(polar, dst, &centre, 100.0, cv::INTER_CUBIC, true);
      return;
    }
    cv::Mat direct(R, C, src.type());
    logPolarRemap(polar, direct, &centre, 100.0, cv::INTER_CUBIC, true);
    direct.colRange(0, split).copyTo(dst.colRange(0, split));
  }
  const cv::Point2d mirroredCentre(C - 1 - centre.x, centre.y);
  cv::Mat mirrored;
  cv::flip(src, mirrored, 1);
  logPolarRemap(mirrored, polar, &mirroredCentre, 100.0, cv::INTER_CUBIC, false);
  convolveLine(polar, lineTaps(k, from, to, true), D);
  logPolarRemap(polar, mirrored, &mirroredCentre, 100.0, cv::INTER_CUBIC, true);
  cv::Mat back;
  cv::flip(mirrored, back, 1);
  back.colRange(split, C).copyTo(dst.colRange(split, C));
}

}  // namespace

void lineConvolve16s(cv::Mat& plane, const cv::Mat& kernel, int divisor) {
  if (plane.type() != CV_16SC1 || (!kernel.empty() && kernel.type() != CV_16SC1))
    throw "lineConvolve16s - plane or kernel not CV_16SC1";
  if (kernel.empty()) return;
  convolveLine(plane, tapsOf(kernel), divisor);
}

void logPolarRemap(const cv::Mat& src, cv::Mat& dst, const cv::Point2d* centre, double M, int interpolation,
                   bool inverse) {
  if (!centre || src.empty() || dst.empty() || dst.type() != src.type() || !(M > 0.0))
    throw "logPolarRemap - no centre, an empty plane, another type or M <= 0";
  const int Wd = dst.cols, Hd = dst.rows;
  const double cx = centre->x, cy = centre->y;
  cv::Mat mapX(Hd, Wd, CV_32FC1), mapY(Hd, Wd, CV_32FC1);
  if (!inverse) {
    std::vector<double> radius((size_t)Wd);
    for (int rho = 0; rho < Wd; ++rho) radius[(size_t)rho] = std::exp(rho / M);
#pragma omp parallel for schedule(static)
    for (int phi = 0; phi < Hd; ++phi) {
      const double a = 2.0 * phi * kPi / Hd, c = std::cos(a), s = std::sin(a);
      float* mx = mapX.ptr<float>(phi);
      float* my = mapY.ptr<float>(phi);
      for (int rho = 0; rho < Wd; ++rho) {
        mx[rho] = (float)(radius[(size_t)rho] * c + cx);
        my[rho] = (float)(radius[(size_t)rho] * s + cy);
      }
    }
  } else {
    const double ascale = src.rows / kTwoPi;
    std::vector<float> fx((size_t)Wd);
    for (int x = 0; x < Wd; ++x) fx[(size_t)x] = (float)((double)(float)x - cx);
#pragma omp parallel
    {
      std::vector<float> fy((size_t)Wd), mag((size_t)Wd), phase((size_t)Wd);
#pragma omp for schedule(static)
      for (int y = 0; y < Hd; ++y) {
        std::fill(fy.begin(), fy.end(), (float)((double)(float)y - cy));
        ippsCartToPolar_32f(fx.data(), fy.data(), mag.data(), phase.data(), Wd);
        float* mx = mapX.ptr<float>(y);
        float* my = mapY.ptr<float>(y);
        for (int x = 0; x < Wd; ++x) {
          mx[x] = (float)(std::log(mag[(size_t)x] + 1.0f) * M);
          const float a = phase[(size_t)x];
          my[x] = (float)(a < 0.0f ? (a + kTwoPi) * ascale : a * ascale);
        }
      }
    }
  }
  uchar* const before = dst.data;
  const cv::Mat source = src.data == dst.data ? src.clone() : src;
  cv::remap(source, dst, mapX, mapY, interpolation, cv::BORDER_REPLICATE, cv::Scalar(0));
  CV_Assert(dst.data == before);
}

void applyMotionBlur(const cv::Mat& src, cv::Mat& dst, int mode, int amount, const cv::Point2d* centre, int angle,
                     int) {
  checkPlanes(src, dst);
  if (amount == 0) {
    copyInto(src, dst);
    return;
  }
  if (mode < 0 || mode > 4) return;
  if (amount < 0) CV_Error(cv::Error::StsOutOfRange, "applyMotionBlur - amount < 0");
  const double t = angle * kPi / 180.0;
  if (mode == 4) {
    copyInto(src, dst);
    const int n = relativeLength(src, amount, 400.0);
    const cv::Point from(n, n), to((int)(n + n * std::cos(t)), (int)(n - n * std::sin(t)));
    const std::vector<Tap> taps = lineTaps(2 * n + 1, from, to, false);
    convolveLine(dst, taps, (int)taps.size());
    return;
  }
  if (mode == 3) {
    copyInto(src, dst);
    const int m = relativeLength(src, amount, 200.0);
    const int h = m / 2;
    const int x1 = (int)(h + h * std::cos(t)), y1 = (int)(h - h * std::sin(t));
    const std::vector<Tap> taps = lineTaps(m, cv::Point(x1, y1), cv::Point(m - 1 - x1, m - 1 - y1), false);
    convolveLine(dst, taps, (int)taps.size());  // m = 0: no kernel, the copy stays
    return;
  }
  if (!centre) throw "applyMotionBlur - no centre";
  if (src.data == dst.data) {
    const cv::Mat source = src.clone();
    blurLogPolar(source, dst, mode, amount, *centre, angle);
  } else {
    blurLogPolar(src, dst, mode, amount, *centre, angle);
  }
}
