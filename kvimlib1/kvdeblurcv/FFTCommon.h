#pragma once
// Pieces the FFT convolution and the FFT deconvolvers share: the transform
// order of a block width, the placed kernel, and owners of the primitives
// layer's FFT spec records and aligned images.

#include <opencv2/core.hpp>

#include "platform/ipp_core.h"
#include "platform/ipp_fft.h"
#include "platform/ipp_types.h"

// log2 n for the block widths 64 … 2048, else 0.
int kvFFTOrderOfWidth(int n);

// Writes kernel (CV_32FC1, at most N × N) into the N × N float image
// `placed`, zero elsewhere: element (i, j) goes to row i − rows/2 and column
// j − cols/2, a negative index wrapping by N. The centre lands on (0, 0);
// nothing is flipped or normalised. An empty kernel leaves all zeros.
void kvPlaceKernel(const cv::Mat& kernel, cv::Mat& placed);

// True when a kernel fits an N × N block (an empty kernel always does).
inline bool kvKernelFits(const cv::Mat& kernel, int n) { return kernel.rows <= n && kernel.cols <= n; }

// An N × N block is one period of the image it holds: the transforms wrap
// it around. A picture is anything else that fits the block (no side
// above N): it does not wrap, so it is padded into the block before the
// transform and cropped from it after.
inline bool kvFitsBlock(const cv::Mat& in, int n) { return !in.empty() && in.rows <= n && in.cols <= n; }
inline bool kvIsPicture(const cv::Mat& in, int n) { return in.rows != n || in.cols != n; }

// Pads a CV_32FC1 picture into the N × N CV_32FC1 block (allocated when it
// is not one) so that the block wraps smoothly: the picture at the top
// left; each of its rows continued across the gap on the right by its
// reflection about its last column, cross-faded (a raised cosine over the
// gap) into the reflection about its first column that the wrap meets;
// then each column of the block continued downwards in the same way. Near
// the picture the padding is its mirror image, as a blur at the picture's
// edge sees it; the cross-fade leaves no step for the transform to ring at.
void kvPadPictureToBlock(const cv::Mat& picture, cv::Mat& block, int n);

// Owner of one FFT spec record (inverse scaled by 1/N², square order).
class KvFFTSpec {
 public:
  KvFFTSpec() = default;
  KvFFTSpec(const KvFFTSpec&) = delete;
  KvFFTSpec& operator=(const KvFFTSpec&) = delete;
  ~KvFFTSpec() { ippiFFTFree_R_32f(spec_); }
  // Creates the record; no memory throws 102.
  void create(int order, IppHintAlgorithm hint);
  const IppiFFTSpec_R_32f* get() const { return spec_; }
  explicit operator bool() const { return spec_ != nullptr; }

 private:
  IppiFFTSpec_R_32f* spec_ = nullptr;
};

// Owner of one aligned image of the primitives layer (Ipp32f or Ipp32fc).
template <typename T>
class KvIppImage {
 public:
  KvIppImage() = default;
  KvIppImage(const KvIppImage&) = delete;
  KvIppImage& operator=(const KvIppImage&) = delete;
  ~KvIppImage() { ippiFree(p_); }
  // Allocates w × h samples; no memory throws 102.
  void alloc(int w, int h);
  T* get() const { return p_; }
  int step() const { return step_; }
  // A header over the image (CV_32FC1, or CV_32FC2 for complex; no copy).
  cv::Mat mat() const { return cv::Mat(h_, w_, CV_32FC((int)(sizeof(T) / sizeof(float))), p_, (size_t)step_); }

 private:
  T* p_ = nullptr;
  int step_ = 0, w_ = 0, h_ = 0;
};

// Owner of a vector from the primitives layer's ippsMalloc (Ipp8u, Ipp32s
// or Ipp32f).
template <typename T>
class KvIppVector {
 public:
  KvIppVector() = default;
  KvIppVector(const KvIppVector&) = delete;
  KvIppVector& operator=(const KvIppVector&) = delete;
  ~KvIppVector() { ippsFree(p_); }
  void alloc(int len);  // no memory throws 102
  T* get() const { return p_; }

 private:
  T* p_ = nullptr;
};
using KvIppBuffer = KvIppVector<Ipp8u>;

// Forward transform of a float image (any row step) into a packed image,
// and the inverse of a packed image into a float image (any row step).
void kvFFTForward(const KvFFTSpec& spec, const cv::Mat& src, Ipp32f* dst, int dstStep, Ipp8u* buf = nullptr);
int kvFFTInverse(const KvFFTSpec& spec, const Ipp32f* src, int srcStep, cv::Mat& dst, Ipp8u* buf = nullptr);
