/*
 * Deconvolves a square float block in a single Fourier-domain division by a regularised kernel
 * power. Setup places the kernel, then derives its spectrum and the denominator, which stay fixed
 * until the next setup. Each deconvolution transforms the input, multiplies by the conjugate
 * kernel spectrum, divides and transforms back, with smaller pictures going through a padded
 * block. The scratch buffers are members used by both phases, so one object can serve only one
 * call at a time.
 */
#include "kvdeblurcv/DeConvFast.h"

#include "platform/ipp_arith.h"
#include "platform/ipp_copy.h"
#include "platform/ipp_signal.h"

// For example, 640 x 480 gives 1024, 2048 x 100 gives 2048, and 2049 x 100 gives the 512 tile
// size.
cv::Size chooseFFTSize(const cv::Size& size) {
  const int m = std::max(size.width, size.height);
  if (m > 2048) return cv::Size(512, 512);
  int n = 64;
  while (n < m) n *= 2;
  return cv::Size(n, n);
}

void CDeconvFast::setup(const cv::Mat& kernel, const cv::Point& anchor, const cv::Size& size, float lambda) {
  (void)anchor;
  m_kernel = kernel;
  m_w = size.width;
  m_h = size.height;
  m_rowStep = 4 * m_w;
  m_order = kvFFTOrderOfWidth(m_w);
  if (m_order == 0) throw "CDeconvFast::setup - size not 64/128/256/512/1024/2048";
  // Every image is N × N and the kernel is placed with one wrap: anything
  // else would be read or written past the blocks.
  if (m_h != m_w) throw "CDeconvFast::setup - m_w != m_h";
  if (!m_kernel.empty() && m_kernel.type() != CV_32FC1) throw "CDeconvFast::setup - kernel.type() != CV_32FC1";
  if (!kvKernelFits(m_kernel, m_w)) throw "CDeconvFast::setup - kernel larger than N";

  m_fftSpec.create(m_order, ippAlgHintAccurate);
  m_lambda = lambda;
  const size_t n2 = (size_t)m_w * m_w;
  m_denominator.assign(n2, Ipp32fc{0.f, 0.f});
  m_complexWork.assign(n2, Ipp32fc{0.f, 0.f});
  for (std::vector<float>* a : {&m_kernelImage, &m_kernelSpectrum, &m_scratchA, &m_scratchB, &m_scratchC})
    a->assign(n2, 0.f);
  // The order matters: the denominator is computed from the kernel image that this call fills.
  readresizekernel();
  computeDenominator();
}

void CDeconvFast::readresizekernel() {
  cv::Mat placed(m_w, m_w, CV_32FC1, m_kernelImage.data());
  kvPlaceKernel(m_kernel, placed);
}

void CDeconvFast::computeDenominator() {
  const IppiSize roi = {m_w, m_w};
  const int s = m_rowStep, n = m_w;
  float *A = m_scratchA.data(), *B = m_scratchB.data(), *C = m_scratchC.data();
  const auto fwd = [&](const float* src, float* dst) {
    ippiFFTFwd_RToPack_32f_C1R(src, s, dst, s, m_fftSpec.get(), nullptr);
  };
  // The forward differences as circular filters: horizontal in A, vertical in B.
  ippiSet_32f_C1R(0.f, A, s, roi);
  ippiSet_32f_C1R(0.f, B, s, roi);
  // Circular convolution with -1 at index 0 and 1 at index n - 1 yields x[c + 1] - x[c], because
  // index n - 1 acts as -1.
  A[0] = -1.f, A[n - 1] = 1.f;
  B[0] = -1.f, B[(size_t)(n - 1) * n] = 1.f;
  fwd(m_kernelImage.data(), m_kernelSpectrum.data());
  fwd(A, C);
  // The filter in A is already transformed into C, so A can now take the magnitudes.
  ippiMagnitudePack_32f_C1R(C, s, A, s, roi);
  ippiMul_32f_C1IR(A, s, A, s, roi);
  fwd(B, C);
  ippiMagnitudePack_32f_C1R(C, s, B, s, roi);
  ippiMul_32f_C1IR(B, s, B, s, roi);
  ippiAdd_32f_C1IR(B, s, A, s, roi);  // |Dx|² + |Dy|²
  ippiMagnitudePack_32f_C1R(m_kernelSpectrum.data(), s, C, s, roi);
  ippiMul_32f_C1IR(C, s, C, s, roi);  // |K|²
  ippiMulC_32f_C1IR(m_lambda, A, s, roi);
  ippiAdd_32f_C1IR(A, s, C, s, roi);
  ippiSet_32f_C1R(0.f, B, s, roi);
  // The rows have no gaps (the step is 4n bytes), so the whole block converts as one vector, with
  // the zeroed B as imaginary part.
  ippsRealToCplx_32f(C, B, m_denominator.data(), n * n);
}

int CDeconvFast::deconvolve(const cv::Mat& in, cv::Mat& out) {
  if (in.type() != CV_32FC1) throw "CDeconvFast::deconvolve - in.type() != CV_32FC1";
  if (!kvFitsBlock(in, m_w) || !m_fftSpec) throw "CDeconvFast::deconvolve - in does not fit the set-up block";
  in.copyTo(out);
  m_out = &out;
  m_in = &in;
  return transform();
}

// The stored pointers refer to the caller's matrices, so current pixels are read; if input and
// output were the same matrix, the previous result is deconvolved again.
int CDeconvFast::deconvolveStored() {
  if (!m_in || !m_out) throw "CDeconvFast::deconvolveStored - no deconvolution to repeat";
  transform();
  return 0;
}

int CDeconvFast::transform() {
  const IppiSize roi = {m_w, m_w};
  const int s = m_rowStep, cs = 2 * m_rowStep;
  float *A = m_scratchA.data(), *C = m_scratchC.data();
  Ipp32fc* work = m_complexWork.data();
  // A picture is deconvolved in its padded block, and cropped from it.
  const bool picture = kvIsPicture(*m_in, m_w);
  if (picture) kvPadPictureToBlock(*m_in, m_block, m_w);
  const cv::Mat& src = picture ? m_block : *m_in;
  // One block can be both source and destination because the forward transform has read it
  // completely before the inverse writes.
  cv::Mat& dst = picture ? m_block : *m_out;
  ippiFFTFwd_RToPack_32f_C1R(src.ptr<float>(), (int)src.step, A, s, m_fftSpec.get(), nullptr);
  ippiMulPackConj_32f_C1R(A, s, m_kernelSpectrum.data(), s, C, s, roi);  // conj(K)·Y
  ippiPackToCplxExtend_32f32fc_C1R(C, roi, s, work, cs);
  // The first operand is the divisor, so this computes work / denominator.
  ippiDiv_32fc_C1R(m_denominator.data(), cs, work, cs, work, cs, roi);
  ippiCplxExtendToPack_32fc32f_C1R(work, cs, roi, C, s);
  const int status = ippiFFTInv_PackToR_32f_C1R(C, s, dst.ptr<float>(), (int)dst.step, m_fftSpec.get(), nullptr);
  if (picture) m_block(cv::Rect(0, 0, m_out->cols, m_out->rows)).copyTo(*m_out);
  return status;
}
