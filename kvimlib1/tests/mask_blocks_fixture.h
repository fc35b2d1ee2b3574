#pragma once
// Helpers of the mask building-block tests: filling and reading whole
// single-channel images, and 8-bit planes of a photograph crop.

#include <omp.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <vector>

#include "kvutils/IMG.h"

namespace mask_test {

inline const std::string kPhotoDir = "/usr/share/doc/opencv-doc/examples/data/";

// img(r, q) = f(r, q) over the whole image.
template <typename T, typename F>
void fill(IMG<T, 1>& img, F f) {
  for (int r = 0; r < img.height; ++r)
    for (int q = 0; q < img.width; ++q) img.row(r)[q] = (T)f(r, q);
}

template <typename T>
void fillRandom(IMG<T, 1>& img, unsigned seed, int lo, int hi) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> u(lo, hi);
  fill(img, [&](int, int) { return u(rng); });
}

// Every sample of the whole image, row by row.
template <typename T>
std::vector<T> pixels(const IMG<T, 1>& img) {
  std::vector<T> out;
  for (int r = 0; r < img.height; ++r) out.insert(out.end(), img.row(r), img.row(r) + img.width);
  return out;
}

// The B, G and R planes of a w × h crop at (x, y) of a photograph of
// OpenCV's sample data; empty when the file is missing.
inline std::vector<cv::Mat> photoPlanes(const std::string& name, int x, int y, int w, int h) {
  const cv::Mat photo = cv::imread(kPhotoDir + name, cv::IMREAD_COLOR);
  if (photo.empty() || photo.cols < x + w || photo.rows < y + h) return {};
  std::vector<cv::Mat> planes;
  cv::split(photo(cv::Rect(x, y, w, h)).clone(), planes);
  return planes;
}

// An image with its own buffer holding a copy of an 8-bit plane.
inline void copyPlane(const cv::Mat& plane, GIMG<unsigned char>& img) {
  for (int r = 0; r < plane.rows; ++r)
    std::copy(plane.ptr<unsigned char>(r), plane.ptr<unsigned char>(r) + plane.cols, img.row(r));
}

// The 1-2-1 Gaussian of the 3 × 3 neighbourhood of (r, q), ties to even.
inline int gauss3x3(const GIMG<unsigned char>& img, int r, int q) {
  static const int k[3] = {1, 2, 1};
  int sum = 0;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) sum += k[dy + 1] * k[dx + 1] * img.row(r + dy)[q + dx];
  const int down = sum / 16, rest = sum % 16;
  return rest > 8 || (rest == 8 && down % 2 == 1) ? down + 1 : down;
}

// The integer f throws, 0 for none.
template <typename F>
int thrownInt(F f) {
  try {
    f();
  } catch (int e) {
    return e;
  }
  return 0;
}

// The same with the platform's allocations failing from the (skip + 1)-th
// on, n of them.
template <typename F>
int thrownWithFailedAllocs(int n, int skip, F f) {
  kvPlatformFailNextAllocs(n, skip);
  const int thrown = thrownInt(f);
  kvPlatformFailNextAllocs(0);
  return thrown;
}

// A progress callback's calls and the last total it was given; user data
// is the counter itself.
struct ProgressCalls {
  int n = 0, total = 0;
  static int callback(int, int total, void* user) {
    auto* c = static_cast<ProgressCalls*>(user);
    ++c->n;
    c->total = total;
    return 1;
  }
};

// Runs f with the OpenMP run time limited to n threads.
template <typename F>
void withThreads(int n, F f) {
  const int saved = omp_get_max_threads();
  omp_set_num_threads(n);
  f();
  omp_set_num_threads(saved);
}

}  // namespace mask_test
