#include "kvdeblurcv/SimpleKernel.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

const int kMaxSide = 4095;

// The table's sum in single precision: per-thread partial sums over
// contiguous blocks of rows, added under a named lock.
float tableSum(const std::vector<float>& t, int rows, int cols) {
  float sum = 0.f;
#pragma omp parallel
  {
    float part = 0.f;
#pragma omp for schedule(static)
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < cols; ++j) part += t[(size_t)i * cols + j];
#pragma omp critical(kvSimpleKernelSum)
    sum += part;
  }
  return sum;
}

void clearTable(std::vector<float>& t, int rows, int cols) {
  t.resize((size_t)rows * cols);
#pragma omp parallel for schedule(static)
  for (int i = 0; i < rows; ++i) std::fill(t.begin() + (ptrdiff_t)i * cols, t.begin() + (ptrdiff_t)(i + 1) * cols, 0.f);
}

// The area inside the circle r2 = r² of the unit cell centred at (M, m)
// (M >= m >= 0 from the centre), by the closed form of the integral of the
// circle's chord between the heights m1 and m2 where its rim meets the
// cell's sides.
float diskCell(int M, int m, float r, float r2) {
  const double A = (M + 0.5) * (M + 0.5), B = (m - 0.5) * (m - 0.5), C = (m + 0.5) * (m + 0.5),
               D = (M - 0.5) * (M - 0.5);
  const float E = (float)(A + C);
  const float m1 = (float)(A + B) > r2 ? (float)(m - 0.5) : std::sqrt((float)(r2 - A));
  const float m2 = r2 > (float)(C + D) ? (float)(m + 0.5) : std::sqrt((float)(r2 - D));
  float v = 0.f;
  const bool rim = (r2 < E && r2 > (float)(D + B)) || (m == 0 && M - 0.5 < r && r < M + 0.5);
  if (rim) {
    const float a1 = std::asin(m1 / r), a2 = std::asin(m2 / r);
    const double bracket =
        0.5 * ((double)a2 - (double)a1) + 0.25 * ((double)std::sin(2.f * a2) - (double)std::sin(2.f * a1));
    const float arc = r2 * (float)bracket;
    v = (float)(((double)m1 - m + 0.5) - (M - 0.5) * ((double)m2 - (double)m1) + (double)arc);
  }
  if (E < r2) v += 1.f;
  return v;
}

}  // namespace

cv::Mat& createDisk(cv::Mat& kernel, float radius) {
  if (!(radius > 0.f) || !std::isfinite(radius)) throw "createDisk - radius <= 0 or not finite";
  const float r = radius, r2 = r * r;
  const double half = std::trunc((double)(r + 1.f) - 0.5);
  if (half > (kMaxSide - 1) / 2) throw "createDisk - kernel larger than 4095 x 4095";
  const int R = (int)half, n = 2 * R + 1;
  std::vector<float> t;
  clearTable(t, n, n);
#pragma omp parallel for schedule(static)
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const int a = std::abs(j - R), b = std::abs(i - R);
      t[(size_t)i * n + j] = diskCell(std::max(a, b), std::min(a, b), r, r2);
    }
  float& centre = t[(size_t)R * n + R];
  centre = (float)std::min(3.141592 * r * r, 1.570796);
  // The cells at the ends of the central row and column: the cap of the
  // circle beyond R − 0.5, taken from their inner neighbours.
  const double edge = R - 0.5;
  if (R > 0 && r > edge && (double)r2 < edge * edge + 0.25) {
    const float p = std::sqrt((float)(r2 - edge * edge)), th = std::asin(p / r);
    const float s0 = (float)(2.0 * ((double)r2 * (0.5 * th + 0.25 * (double)std::sin(2.f * th)) - (double)p * edge));
    const int ends[4][2] = {{0, R}, {R, 0}, {2 * R, R}, {R, 2 * R}}, inner[4][2] = {{1, R}, {R, 1}, {2 * R - 1, R}, {R, 2 * R - 1}};
    for (int e = 0; e < 4; ++e) t[(size_t)ends[e][0] * n + ends[e][1]] = s0;
    for (int e = 0; e < 4; ++e) t[(size_t)inner[e][0] * n + inner[e][1]] -= s0;
  }
  centre = std::min(centre, 1.f);
  const float sum = tableSum(t, n, n);
  kernel = cv::Mat::zeros(n, n, CV_32FC1);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) kernel.at<float>(i, j) = t[(size_t)i * n + j] / sum;
  return kernel;
}

cv::Mat& createLine(cv::Mat& kernel, float length, float angle) {
  if (!std::isfinite(length) || !std::isfinite(angle)) throw "createLine - length or angle not finite";
  const float L = std::max(length, 1.f), h = (L - 1.f) * 0.5f;
  float theta = angle;
  while (theta < 0.f) theta += 180.f;
  while (theta >= 180.f) theta -= 180.f;
  const float phi = (float)((double)theta / 180.0 * 3.141592);
  float s = 0.f, c = 0.f;
  sincosf(phi, &s, &c);
  const int xs = c >= 0.f ? 1 : -1;
  const double e = 2e-16 * (double)L;
  const double nxd = std::trunc((double)(h * c + (float)xs) - e) * xs, nyd = std::trunc((double)(h * s + 1.f) - e);
  if (nxd > (kMaxSide - 1) / 2 || nyd > (kMaxSide - 1) / 2) throw "createLine - kernel larger than 4095 x 4095";
  const int nx = (int)nxd, ny = (int)nyd, rows = 2 * ny + 1, cols = 2 * nx + 1;
  // Quarter table: 1 − the distance of each cell to the segment (to its end
  // beyond the end, within the segment's width).
  std::vector<float> q((size_t)(ny + 1) * (nx + 1));
  for (int y = 0; y <= ny; ++y)
    for (int k = 0; k <= nx; ++k) {
      const float x = (float)(k * xs), yf = (float)y;
      float d = c * yf - s * x;
      const float rho = std::sqrt(x * x + yf * yf);
      if (rho >= h && std::fabs(d) <= 1.f) {
        const float t = h - std::fabs((x + s * d) / c);
        d = std::sqrt(d * d + t * t);
      }
      q[(size_t)y * (nx + 1) + k] = std::max(0.f, (float)(1.0000000000000002 - std::fabs((double)d)));
    }
  std::vector<float> K, second;
  clearTable(K, rows, cols);
  // First copy, turned by half a turn about the centre.
  float s1 = 0.f;
  for (int y = 0; y <= ny; ++y)
    for (int k = 0; k <= nx; ++k) {
      const float w = q[(size_t)y * (nx + 1) + k];
      K[(size_t)(ny - y) * cols + (nx - k)] = w;
      s1 += w;
    }
  // Second copy: the quarter in place; it meets the first at the centre.
  float s2 = 0.f;
#pragma omp parallel
  {
    float part = 0.f;
#pragma omp for schedule(static)
    for (int y = 0; y <= ny; ++y)
      for (int k = 0; k <= nx; ++k) {
        const float w = q[(size_t)y * (nx + 1) + k];
        K[(size_t)(ny + y) * cols + (nx + k)] = w;
        part += w;
      }
#pragma omp critical(kvSimpleKernelSum)
    s2 += part;
  }
  const double centre = K[(size_t)ny * cols + nx];
  const float total = (float)(((double)L * (2e-16 * (double)L) - centre) + (double)(s1 + s2));
  kernel = cv::Mat::zeros(rows, cols, CV_32FC1);
  for (int r = 0; r < rows; ++r) {
    // Rows reversed for a positive cosine, so the segment rises to the right
    // at angles below 90 degrees with row 0 at the top.
    float* dst = kernel.ptr<float>(c > 0.f ? rows - 1 - r : r);
    for (int j = 0; j < cols; ++j) dst[j] = K[(size_t)r * cols + j] / total;
  }
  return kernel;
}

cv::Mat& createGaussian(cv::Mat& kernel, int size, float sigma) {
  const float q = (sigma + sigma) * sigma;
  // A sigma of 0 (or one whose square vanishes) would divide 0 by 0 at the centre.
  if (size < 1 || !std::isfinite(sigma) || !(q > 0.f)) throw "createGaussian - size < 1, or sigma 0 or not finite";
  if (size > kMaxSide) throw "createGaussian - kernel larger than 4095 x 4095";
  const double m = (size - 1) * 0.5;
  kernel = cv::Mat::zeros(size, size, CV_32FC1);
  float sum = 0.f;
  for (int i = 0; i < size; ++i)
    for (int j = 0; j < size; ++j) {
      const float dy = (float)((float)i - m), dx = (float)((float)j - m);
      const float v = std::exp((0.f - (dx * dx + dy * dy)) / q);
      kernel.at<float>(i, j) = v;
      sum += v;
    }
  kernel /= sum;
  return kernel;
}
