// CDeconvHL: set-up, the half-quadratic iterations and the re-blur.
#include "kvdeblurcv/DeConvFast.h"

#include "kvdeblurcv/DeConvFastTables.h"
#include "platform/ipp_arith.h"
#include "platform/ipp_copy.h"
#include "platform/ipp_signal.h"

#include <algorithm>
#include <cmath>

// The rate is 2^1.5 and the limit 2^8, so β takes the values 1, 2.83, 8, 22.6, 64 and 181 before
// 512 ends the loop: six iterations.
CDeconvHL::CDeconvHL() : m_betaRate(2.8284271247461903), m_betaMax(256.0), m_newtonIterations(4) {}

void CDeconvHL::setup(const cv::Mat& kernel, const cv::Point& anchor, const cv::Size& size, float lambda,
                      float alpha, bool fixedTables) {
  (void)anchor;
  m_fixedTables = fixedTables;
  m_kernel = kernel;
  m_w = size.width;
  m_h = size.height;
  if (m_w != m_h) throw "CDeconvHL::setup - m_w != m_h";
  m_order = kvFFTOrderOfWidth(m_w);
  if (m_order == 0) throw "CDeconvHL::setup - size not 64/128/256/512/1024/2048";
  // The kernel is placed with one wrap into an N × N float image.
  if (!m_kernel.empty() && m_kernel.type() != CV_32FC1) throw "CDeconvHL::setup - kernel.type() != CV_32FC1";
  if (!kvKernelFits(m_kernel, m_w)) throw "CDeconvHL::setup - kernel larger than N";

  m_lambda = lambda;
  m_alpha = std::min(1.0, std::max(0.0, (double)alpha));  // NaN gives 0
  // Must follow the clamp, which keeps the decile within 0 to 10; the decile truncates, so α =
  // 0.55 uses column 5.
  m_fixedCount = kvShrinkTableCounts[alphaDecile()];
  m_beta = 1.0;
  m_fftSpec.create(m_order, ippAlgHintAccurate);
  const int n = m_w;
  m_divSpectrum.alloc(n, n);
  m_denomComplex.alloc(n, n);
  m_solution.alloc(n, n);
  m_packedB.alloc(n, n);
  m_scratch.alloc(n, n);
  m_packedA.alloc(n, n);
  m_gradPower.alloc(n, n);
  m_kernelPower.alloc(n, n);
  m_kernelSpectrum.alloc(n, n);
  m_numerator.alloc(n, n);
  for (cv::Mat* m : {&m_divergence, &m_shrunkX, &m_shrunkY, &m_gradX, &m_gradY, &m_kernelPlaced, &m_divPartX,
                     &m_divPartY})
    *m = cv::Mat::zeros(n, n, CV_32FC1);
  // log 256 / log 2.83 = 8 / 1.5 = 5.33, cut to 5, so levels 0 to 5 match the six values of β.
  m_levels = (int)(std::log(m_betaMax) / std::log(m_betaRate));
  if (!m_fixedTables) {
    m_tableInputs.assign((size_t)m_tableSize + 1, 0.f);
    // Samples are numbered from 1 and entry 0 stays 0: entry 1 is -10, entry 100001 is about 0 and
    // entry 200001 is about 10, in steps of 0.0001.
    for (int i = 1; i <= m_tableSize; ++i) m_tableInputs[i] = (float)(-10.0 + (i - 1) * 0.0001);
    m_tables.assign((size_t)m_levels + 1, std::vector<float>((size_t)m_tableSize + 1, 0.f));
  }
  // The kernel must be placed before computeDenominator transforms it, and buildTables needs the
  // clamped α, the level count and the sample inputs set above.
  placeKernel();
  if (!m_fixedTables) buildTables();
  computeDenominator();
}

void CDeconvHL::placeKernel() { kvPlaceKernel(m_kernel, m_kernelPlaced); }

// Prepares the kernel spectrum, |K|² and |Dx|² + |Dy|² separately. They cannot be merged into one
// denominator here because the weight between them changes with β, so solveImage combines them in
// each iteration.
void CDeconvHL::computeDenominator() {
  const int n = m_w;
  const IppiSize roi = {n, n};
  // These are views that borrow the result buffers for the two filters. Both filters must be
  // transformed before the magnitudes below overwrite them.
  cv::Mat dx = m_gradPower.mat(), dy = m_scratch.mat();
  dx.setTo(0);
  dy.setTo(0);
  dx.at<float>(0, 0) = -1.f, dx.at<float>(0, n - 1) = 1.f;  // horizontal forward difference, circular
  dy.at<float>(0, 0) = -1.f, dy.at<float>(n - 1, 0) = 1.f;  // vertical
  kvFFTForward(m_fftSpec, m_kernelPlaced, m_kernelSpectrum.get(), m_kernelSpectrum.step());
  kvFFTForward(m_fftSpec, dx, m_packedA.get(), m_packedA.step());
  kvFFTForward(m_fftSpec, dy, m_packedB.get(), m_packedB.step());
  ippiMagnitudePack_32f_C1R(m_packedB.get(), m_packedB.step(), m_scratch.get(), m_scratch.step(), roi);
  ippiMagnitudePack_32f_C1R(m_packedA.get(), m_packedA.step(), m_gradPower.get(), m_gradPower.step(), roi);
  ippiSqr_32f_C1IR(m_scratch.get(), m_scratch.step(), roi);
  ippiSqr_32f_C1IR(m_gradPower.get(), m_gradPower.step(), roi);
  ippiAdd_32f_C1IR(m_scratch.get(), m_scratch.step(), m_gradPower.get(), m_gradPower.step(), roi);
  ippiMagnitudePack_32f_C1R(m_kernelSpectrum.get(), m_kernelSpectrum.step(), m_kernelPower.get(),
                            m_kernelPower.step(), roi);
  ippiSqr_32f_C1IR(m_kernelPower.get(), m_kernelPower.step(), roi);
}

// The caller passes the texts, so that a refusal names the public method that was called. The test
// of the FFT spec also refuses an object that has not been set up.
void CDeconvHL::checkInput(const cv::Mat& in, const char* typeText, const char* sizeText) const {
  if (in.type() != CV_32FC1) throw typeText;
  if (!kvFitsBlock(in, m_w) || !m_fftSpec) throw sizeText;
}

void CDeconvHL::checkBlock(const cv::Mat& in) const {
  checkInput(in, "CDeconvHL::deconvolve - in.type() != CV_32FC1",
             "CDeconvHL::deconvolve - in does not fit the set-up block");
}

int CDeconvHL::deconvolve(const cv::Mat& in, cv::Mat& out) {
  checkBlock(in);
  m_in = &in;
  m_out = &out;
  if (!kvIsPicture(in, m_w)) {
    // This gives out its size and type before the solver writes into it; when out is in, the
    // pixels stay as they are.
    in.copyTo(out);
    deconvolveBlock(in, out);
    return 0;
  }
  kvPadPictureToBlock(in, m_pictureIn, m_w);
  m_pictureIn.copyTo(m_pictureOut);
  deconvolveBlock(m_pictureIn, m_pictureOut);
  m_pictureOut(cv::Rect(0, 0, in.cols, in.rows)).copyTo(out);
  return 0;
}

// Alternates two simple problems while β grows: shrink the gradients of the current estimate, then
// solve for the image whose gradients come close to the shrunk ones and whose blur comes close to
// the input. The input is read only before the loop, which is why out may be the same matrix.
void CDeconvHL::deconvolveBlock(const cv::Mat& in, cv::Mat& out) {
  m_beta = 1.0;
  computeNumerator(in);
  computeGradients(in);
  m_iterations = 0;
  while (m_betaMax > m_beta) {
    // The built-in tables clamp the gradients in place; this does not carry over, since they are
    // recomputed from the new estimate at the end of each pass.
    shrink(m_shrunkX, m_gradX);
    shrink(m_shrunkY, m_gradY);
    computeDivergence();
    solveImage(out);
    computeGradients(out);
    m_beta *= m_betaRate;
    ++m_iterations;
  }
}

// The data term conj(K)·Y does not depend on β, so it is computed once per deconvolution and
// reused by each solveImage call.
void CDeconvHL::computeNumerator(const cv::Mat& in) {
  const IppiSize roi = {m_w, m_h};
  kvFFTForward(m_fftSpec, in, m_packedB.get(), m_packedB.step());  // Y
  ippiMulPackConj_32f_C1R(m_packedB.get(), m_packedB.step(), m_kernelSpectrum.get(), m_kernelSpectrum.step(),
                          m_packedA.get(), m_packedA.step(), roi);  // conj(K)·Y
  ippiPackToCplxExtend_32f32fc_C1R(m_packedA.get(), roi, m_packedA.step(), m_numerator.get(), m_numerator.step());
}

void CDeconvHL::computeGradients(const cv::Mat& image) {
  // The forward differences x(r, c + 1) − x(r, c) and x(r + 1, c) − x(r, c),
  // zero in the last column and the last row.
  const int n = m_w;
#pragma omp parallel for schedule(static)
  for (int r = 0; r < n; ++r) {
    const float* x = image.ptr<float>(r);
    // The row index is clamped only to keep the pointer inside the image; the last row's
    // differences are set to 0 without reading it. Horizontally, a row ending in 1, 4, 6 ends in
    // the differences 3, 2, 0.
    const float* below = image.ptr<float>(std::min(r + 1, n - 1));
    float* gx = m_gradX.ptr<float>(r);
    float* gy = m_gradY.ptr<float>(r);
    for (int c = 0; c < n - 1; ++c) gx[c] = x[c + 1] - x[c];
    gx[n - 1] = 0.f;
    for (int c = 0; c < n; ++c) gy[c] = r < n - 1 ? below[c] - x[c] : 0.f;
  }
}

void CDeconvHL::computeDivergence() {
  // Backward differences of the shrunk gradients, zero in the first column
  // (horizontal part) and the first row (vertical part), and their sum.
  const int n = m_w;
#pragma omp parallel for schedule(static)
  for (int r = 0; r < n; ++r) {
    const float* wx = m_shrunkX.ptr<float>(r);
    const float* wy = m_shrunkY.ptr<float>(r);
    const float* above = m_shrunkY.ptr<float>(std::max(r - 1, 0));
    float* t1 = m_divPartX.ptr<float>(r);
    float* t2 = m_divPartY.ptr<float>(r);
    float* div = m_divergence.ptr<float>(r);
    t1[0] = 0.f;
    // Previous minus current is the transpose of the forward difference, as the least-squares
    // solve needs. Shrunk gradients 3, 2, 0 at the start of a row give 0, 1, 2.
    for (int c = 1; c < n; ++c) t1[c] = wx[c - 1] - wx[c];
    for (int c = 0; c < n; ++c) t2[c] = r > 0 ? above[c] - wy[c] : 0.f;
    for (int c = 0; c < n; ++c) div[c] = t2[c] + t1[c];
  }
}

void CDeconvHL::solveImage(cv::Mat& out) {
  const IppiSize roi = {m_w, m_h};
  // The data term's weight λ is divided out of the whole equation, leaving γ on the gradient term
  // alone. With λ = 2000 and β = 8, γ is 0.004; it grows with β and so ties the image more closely
  // to the shrunk gradients.
  const float gamma = (float)(m_beta / m_lambda);
  // Denominator |K|² + γ(|Dx|² + |Dy|²), as complex numbers.
  ippiSet_32f_C1R(0.f, m_scratch.get(), m_scratch.step(), roi);
  // The product goes to a work image because the unscaled gradient power is needed again for the
  // next β and for later deconvolutions.
  ippiMulC_32f_C1R(m_gradPower.get(), m_gradPower.step(), gamma, m_packedA.get(), m_packedA.step(), roi);
  ippiAdd_32f_C1R(m_packedA.get(), m_packedA.step(), m_kernelPower.get(), m_kernelPower.step(), m_packedB.get(),
                  m_packedB.step(), roi);
  for (int r = 0; r < m_h; ++r)
    ippsRealToCplx_32f(m_packedB.mat().ptr<float>(r), m_scratch.mat().ptr<float>(r),
                       m_denomComplex.mat().ptr<Ipp32fc>(r), m_w);
  // Numerator conj(K)·Y + γ·F(div), then the quotient back to the image.
  kvFFTForward(m_fftSpec, m_divergence, m_packedB.get(), m_packedB.step());
  ippiPackToCplxExtend_32f32fc_C1R(m_packedB.get(), roi, m_packedB.step(), m_divSpectrum.get(),
                                   m_divSpectrum.step());
  ippiMulC_32fc_C1IR(Ipp32fc{gamma, 0.f}, m_divSpectrum.get(), m_divSpectrum.step(), roi);
  // The sum is collected in the divergence spectrum, so m_numerator stays intact for the next
  // iteration.
  ippiAdd_32fc_C1IR(m_numerator.get(), m_numerator.step(), m_divSpectrum.get(), m_divSpectrum.step(), roi);
  // The divisor is the first operand here, as in CDeconvFast.
  ippiDiv_32fc_C1R(m_denomComplex.get(), m_denomComplex.step(), m_divSpectrum.get(), m_divSpectrum.step(),
                   m_solution.get(), m_solution.step(), roi);
  ippiCplxExtendToPack_32fc32f_C1R(m_solution.get(), m_solution.step(), roi, m_packedA.get(), m_packedA.step());
  kvFFTInverse(m_fftSpec, m_packedA.get(), m_packedA.step(), out);
}

// Multiplies by the kernel spectrum itself, not its conjugate, so this blurs where
// computeNumerator correlates. It needs only the spectrum from setup, and it overwrites the packed
// work images but not m_numerator.
int CDeconvHL::convolve(const cv::Mat& in, cv::Mat& out) {
  checkInput(in, "CDeconvHL::convolve - in.type() != CV_32FC1",
             "CDeconvHL::convolve - in does not fit the set-up block");
  if (out.empty()) out.create(in.size(), CV_32FC1);
  // The output is written where it lies; one of another shape is refused
  // rather than re-allocated away from the caller's buffer.
  if (out.type() != CV_32FC1 || out.size() != in.size()) throw "CDeconvHL::convolve - out is not in's size or CV_32FC1";
  const bool picture = kvIsPicture(in, m_w);
  if (picture) kvPadPictureToBlock(in, m_pictureIn, m_w);
  const cv::Mat& src = picture ? m_pictureIn : in;
  if (picture) m_pictureOut.create(m_h, m_w, CV_32FC1);
  cv::Mat& dst = picture ? m_pictureOut : out;
  const IppiSize roi = {m_w, m_h};
  kvFFTForward(m_fftSpec, src, m_packedB.get(), m_packedB.step());
  ippiMulPack_32f_C1R(m_packedB.get(), m_packedB.step(), m_kernelSpectrum.get(), m_kernelSpectrum.step(),
                      m_packedA.get(), m_packedA.step(), roi);
  const int status = kvFFTInverse(m_fftSpec, m_packedA.get(), m_packedA.step(), dst);
  // The size and type of out were checked above, so this copy fills the caller's existing buffer
  // without allocating a new one.
  if (picture) m_pictureOut(cv::Rect(0, 0, in.cols, in.rows)).copyTo(out);
  return status;
}
