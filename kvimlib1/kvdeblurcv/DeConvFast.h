#pragma once
// FFT deconvolution of N × N float blocks (N = 64 … 2048) by a known kernel
// whose centre is (cols/2, rows/2). A block of N × N is one period of its
// image (the tile processors hand blocks out so, with margins and tapered
// edges); a smaller picture is padded into the block by reflection with a
// tapered margin (kvPadPictureToBlock), so that its edges do not ring, and
// the result cropped to the picture:
//   CDeconvFast  the regularised inverse filter
//                X = conj(K)·Y / (|K|² + λ(|Dx|² + |Dy|²)), in one step;
//   CDeconvHL    the hyper-Laplacian deconvolution by half-quadratic
//                splitting: six iterations of gradient shrinkage and a
//                closed-form solve in the Fourier domain.
// Everything that depends only on the kernel is computed by setup; a
// deconvolution allocates nothing but an empty output. Set-ups and inputs
// that do not fit the block are refused with a thrown text; a failed setup
// leaves an object that can only be destroyed. A zero denominator gives 0
// (the division rule of the primitives layer), never NaN.

#include <opencv2/core.hpp>

#include <vector>

#include "kvdeblurcv/FFTCommon.h"

// The square FFT size for an image: the smallest of 64 … 2048 that holds
// max(width, height); 512 above 2048 (such images are worked in tiles).
cv::Size chooseFFTSize(const cv::Size& size);

class CDeconvFast {
 public:
  CDeconvFast() = default;
  CDeconvFast(const CDeconvFast&) = delete;
  CDeconvFast& operator=(const CDeconvFast&) = delete;

  // kernel: CV_32FC1 (or empty), at most N × N, kept as a shared reference;
  // size (N, N); lambda the weight of the gradient prior. The anchor is not
  // consulted.
  void setup(const cv::Mat& kernel, const cv::Point& anchor, const cv::Size& size, float lambda);
  // Fills m_kernelImage with the placed kernel of m_kernel.
  void readresizekernel();
  // m_kernelSpectrum and m_denominator from m_kernelImage and m_lambda.
  void computeDenominator();
  // in: CV_32FC1, an N × N block or a picture of at most N × N, any row
  // step. out becomes a copy of in (allocated when it does not fit) and
  // then the deconvolved image; it may be in. Returns the inverse
  // transform's status (0).
  int deconvolve(const cv::Mat& in, cv::Mat& out);
  // Repeats the deconvolution of the last deconvolve's images (they must
  // still be alive), without the copy. Returns 0.
  int deconvolveStored();

 private:
  int transform();  // steps shared by deconvolve and deconvolveStored

  int m_order = 0;
  KvFFTSpec m_fftSpec;
  int m_rowStep = 0;
  std::vector<float> m_scratchA, m_scratchB, m_scratchC;
  std::vector<Ipp32fc> m_complexWork;
  std::vector<float> m_kernelSpectrum;
  std::vector<float> m_kernelImage;
  std::vector<Ipp32fc> m_denominator;
  cv::Mat* m_out = nullptr;
  const cv::Mat* m_in = nullptr;
  cv::Mat m_block;  // the padded block of a picture (made on the first one)
  float m_lambda = 0.f;
  cv::Mat m_kernel;
  int m_w = 0;
  int m_h = 0;
};

class CDeconvHL {
 public:
  CDeconvHL();
  ~CDeconvHL() = default;
  CDeconvHL(const CDeconvHL&) = delete;
  CDeconvHL& operator=(const CDeconvHL&) = delete;

  // kernel: CV_32FC1 (or empty), at most N × N, kept as a shared reference;
  // size (N, N); lambda the data weight; alpha the prior exponent, clamped to
  // [0, 1]; fixedTables: true for the built-in shrinkage tables, false to
  // compute them here (about 5.6 MB, a fraction of a second). The anchor is
  // not consulted.
  void setup(const cv::Mat& kernel, const cv::Point& anchor, const cv::Size& size, float lambda, float alpha,
             bool fixedTables);
  // in: CV_32FC1, an N × N block or a picture of at most N × N, any row
  // step. out becomes a copy of in (allocated when it does not fit) and
  // then the deconvolved image; it may be in. Returns 0.
  int deconvolve(const cv::Mat& in, cv::Mat& out);
  // out = in blurred by the kernel: circularly for a block; for a picture
  // in its padded block, so its edges see their mirror images. out must be
  // CV_32FC1 of in's size (it is written through its own data and row
  // step; an empty out is allocated). Returns the inverse transform's
  // status (0).
  int convolve(const cv::Mat& in, cv::Mat& out);

  // Throws deconvolve's texts unless in is a CV_32FC1 block or picture for a
  // set-up object, so callers can refuse one before they write anything.
  void checkBlock(const cv::Mat& in) const;

  // The steps setup and deconvolve are made of.
  void placeKernel();
  void computeDenominator();
  void computeNumerator(const cv::Mat& in);
  void computeGradients(const cv::Mat& image);
  void computeDivergence();
  void solveImage(cv::Mat& out);
  // w = the shrinkage of v at the current β (v is clamped in place with the
  // built-in tables). Returns 0.
  int shrink(cv::Mat& w, cv::Mat& v);
  // Fills the computed tables for every β level.
  void buildTables();

  // State a caller or test may read.
  double beta() const { return m_beta; }
  double alpha() const { return m_alpha; }
  int fixedCount() const { return m_fixedCount; }
  int iterations() const { return m_iterations; }
  const cv::Mat& gradX() const { return m_gradX; }
  const cv::Mat& gradY() const { return m_gradY; }
  const cv::Mat& divergencePartX() const { return m_divPartX; }
  const cv::Mat& divergencePartY() const { return m_divPartY; }
  const cv::Mat& divergence() const { return m_divergence; }
  const cv::Mat& kernelPlaced() const { return m_kernelPlaced; }
  // Computed tables (only with fixedTables false): the sample inputs and the
  // table of β level l, m_tableSize + 1 entries each.
  const std::vector<float>& tableInputs() const { return m_tableInputs; }
  const std::vector<float>& table(int level) const { return m_tables[level]; }

  // β level and α decile of the current state (the tables' indices).
  int betaLevel() const;
  int alphaDecile() const;

 private:
  void checkInput(const cv::Mat& in, const char* typeText, const char* sizeText) const;
  void shrinkFixed(cv::Mat& w, cv::Mat& v) const;
  void shrinkComputed(cv::Mat& w, const cv::Mat& v) const;
  // The iterations of deconvolve on an N × N block into an N × N out.
  void deconvolveBlock(const cv::Mat& in, cv::Mat& out);

  KvFFTSpec m_fftSpec;
  KvIppImage<Ipp32fc> m_divSpectrum;
  KvIppImage<Ipp32fc> m_denomComplex;
  KvIppImage<Ipp32fc> m_solution;
  KvIppImage<Ipp32f> m_packedA;
  KvIppImage<Ipp32f> m_packedB;
  KvIppImage<Ipp32f> m_scratch;
  KvIppImage<Ipp32f> m_gradPower;
  KvIppImage<Ipp32f> m_kernelPower;
  KvIppImage<Ipp32f> m_kernelSpectrum;
  KvIppImage<Ipp32fc> m_numerator;
  int m_tableSize = 200001;
  std::vector<float> m_tableInputs;
  std::vector<std::vector<float>> m_tables;
  cv::Mat m_gradX;
  cv::Mat m_divergence;
  cv::Mat m_gradY;
  cv::Mat m_shrunkX;
  cv::Mat m_shrunkY;
  cv::Mat m_divPartX;  // the two halves of the divergence, kept so no
  cv::Mat m_divPartY;  // deconvolution allocates them
  cv::Mat* m_out = nullptr;
  const cv::Mat* m_in = nullptr;
  cv::Mat m_pictureIn, m_pictureOut;  // a picture's padded block and its result
  cv::Mat m_kernelPlaced;
  double m_beta = 1.0;
  double m_alpha = 0.0;
  double m_lambda = 0.0;
  double m_betaRate;
  double m_betaMax;
  int m_newtonIterations;
  cv::Mat m_kernel;
  int m_w = 0;
  int m_h = 0;
  int m_order = 0;
  int m_levels = 0;
  int m_fixedCount = 0;
  bool m_fixedTables = true;
  int m_iterations = 0;  // iterations of the last deconvolution
};
