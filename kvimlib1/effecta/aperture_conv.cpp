// Convolution helpers over the imaging primitives: same-size, FFT and valid
// 16-bit convolution, and the status printer.

#include <cstdio>
#include <vector>

#include "effecta/aperture.h"
#include "kvdeblurcv/FFTCommon.h"
#include "platform/ipp_copy.h"
#include "platform/ipp_fft.h"
#include "platform/ipp_filter.h"

// Convolves planes in three ways: directly, with the full result cropped to the image size;
// circularly, through a product of spectra; and as a valid 16-bit convolution over replicated
// edges. fftConvolve32f allocates the buffers, places the kernel and passes them to
// fftConvolvePrepared32f, which a caller holding its own spec and buffers can use directly. The
// convolutions check types and sizes before calling the primitives and throw string literals on
// failure. A small printer turns status codes into text.
void printIppStatus(int status) { std::printf("%d : %s\n", status, ippGetStatusString(status)); }

namespace {

void convolveSamePlane(const cv::Mat& image, const cv::Mat& kernel, cv::Mat& output) {
  // One row and column more than the full convolution needs.
  cv::Mat full = cv::Mat::zeros(image.rows + kernel.rows, image.cols + kernel.cols, CV_32FC1);
  ippiConvFull_32f_C1R(image.ptr<Ipp32f>(), (int)image.step, IppiSize{image.cols, image.rows}, kernel.ptr<Ipp32f>(),
                       (int)kernel.step, IppiSize{kernel.cols, kernel.rows}, full.ptr<Ipp32f>(), (int)full.step);
  // Cropping at half the kernel lines its centre up with each pixel: a 5 x 5 kernel with a single
  // 1 at (2, 2) returns the image unchanged. The sum lives in its own buffer, so output may be the
  // image itself.
  full(cv::Rect(kernel.cols / 2, kernel.rows / 2, image.cols, image.rows)).copyTo(output);
}

// The transform order of N (64 ... 2048, a power of two), else the text.
int orderOf(int N, const char* text) {
  const int order = kvFFTOrderOfWidth(N);
  // Order 0 is treated as a width the transforms do not take.
  if (order == 0) throw text;
  return order;
}

}  // namespace

void convolveSame32f(const cv::Mat& image, const cv::Mat& kernel, cv::Mat& output) {
  if (kernel.type() != CV_32FC1 || kernel.empty() || image.empty() ||
      (image.type() != CV_32FC1 && image.type() != CV_32FC3))
    throw "convolveSame32f - image not CV_32FC1 or CV_32FC3, or kernel not CV_32FC1";
  if (image.channels() == 1) {
    convolveSamePlane(image, kernel, output);
    return;
  }
  std::vector<cv::Mat> channels;
  cv::split(image, channels);
  for (cv::Mat& c : channels) {
    cv::Mat out;
    convolveSamePlane(c, kernel, out);
    // Replaces the plane in the vector, so the merge below picks up the result rather than the
    // split input.
    c = out;
  }
  cv::merge(channels, output);
}

void fftConvolvePrepared32f(const cv::Mat& image, cv::Mat& output, int N, const IppiFFTSpec_R_32f* spec,
                            const Ipp32f* kernelBuf, Ipp32f* imageSpectrum, Ipp32f* kernelSpectrum, Ipp32f* product,
                            Ipp32f* result, int regionW, int regionH, int quadW, int quadH, int step) {
  orderOf(N, "fftConvolvePrepared32f - N not 64/128/256/512/1024/2048");
  if (image.type() != CV_32FC1 || image.rows != N || image.cols != N)
    throw "fftConvolvePrepared32f - image not N x N CV_32FC1";
  if (regionW < 1 || regionH < 1 || regionW > N || regionH > N)
    throw "fftConvolvePrepared32f - region outside the N x N result";
  // A larger output is kept as it is, and elements beyond the region are not touched.
  if (output.empty()) output.create(regionH, regionW, CV_32FC1);
  if (output.type() != CV_32FC1 || output.rows < regionH || output.cols < regionW)
    throw "fftConvolvePrepared32f - output smaller than the region";
  const IppiSize size{N, N};
  ippiFFTFwd_RToPack_32f_C1R(image.ptr<Ipp32f>(), (int)image.step, imageSpectrum, step, spec, nullptr);
  ippiFFTFwd_RToPack_32f_C1R(kernelBuf, step, kernelSpectrum, step, spec, nullptr);
  // The spectra are in packed form, with complex values spread over neighbouring elements, so an
  // ordinary element-wise multiply would give a wrong product.
  ippiMulPack_32f_C1R(imageSpectrum, step, kernelSpectrum, step, product, step, size);
  ippiFFTInv_PackToR_32f_C1R(product, step, result, step, spec, nullptr);
  // The swap of the quadrants undoes the kernel's placement at the centre.
  const cv::Mat res(N, N, CV_32FC1, result, (size_t)step);
  for (int y = 0; y < regionH; ++y) {
    // The second modulo keeps a negative offset in range: with N = 256, -1 % 256 is -1, which
    // becomes 255. With quadH 128, output row 0 reads row 128, cancelling the shift caused by a
    // kernel centred there.
    const float* src = res.ptr<float>(((y + quadH) % N + N) % N);
    float* dst = output.ptr<float>(y);
    for (int x = 0; x < regionW; ++x) dst[x] = src[((x + quadW) % N + N) % N];
  }
}

void fftConvolve32f(const cv::Mat& image, const cv::Mat& kernel, cv::Mat& output, int N) {
  const int order = orderOf(N, "fftConvolve32f - N not 64/128/256/512/1024/2048");
  if (image.type() != CV_32FC1 || image.rows != N || image.cols != N) throw "fftConvolve32f - image not N x N CV_32FC1";
  if (kernel.type() != CV_32FC1 || kernel.empty() || kernel.rows != kernel.cols || kernel.rows > N)
    throw "fftConvolve32f - kernel not square CV_32FC1 of at most N x N";
  // Gives output the N x N float layout that fftConvolvePrepared32f checks for; the copied values
  // are all overwritten afterwards.
  image.copyTo(output);
  KvIppImage<Ipp32f> kbuf, spectrum1, spectrum2, product, result;
  for (KvIppImage<Ipp32f>* b : {&kbuf, &spectrum1, &spectrum2, &product, &result}) b->alloc(N, N);
  // One row step serves the five buffers, which relies on their being allocated at the same size.
  const int step = kbuf.step();
  cv::Mat placed = kbuf.mat();
  // The area around the kernel must be zero, or leftover memory would enter the sums.
  placed.setTo(0);
  // For N = 64 and a 5 x 5 kernel the start is 32 - 2 = 30, so the kernel covers 30 to 34 with its
  // centre at 32. The N / 2 offsets passed below must match this placement.
  kernel.copyTo(placed(cv::Rect(N / 2 - kernel.cols / 2, N / 2 - kernel.rows / 2, kernel.cols, kernel.rows)));
  KvFFTSpec spec;
  spec.create(order, ippAlgHintAccurate);
  fftConvolvePrepared32f(image, output, N, spec.get(), kbuf.get(), spectrum1.get(), spectrum2.get(), product.get(),
                         result.get(), N, N, N / 2, N / 2, step);
}

void convolveValid16s(cv::Mat& plane, const cv::Mat& kernel, int divisor) {
  if (plane.type() != CV_16SC1 || plane.empty() || kernel.type() != CV_16SC1 || kernel.empty() || divisor == 0)
    throw "convolveValid16s - plane or kernel not CV_16SC1, or divisor 0";
  const int kr = kernel.rows, kc = kernel.cols;
  // The valid convolution loses kernel size minus 1 in each direction, so 100 rows with a 5-row
  // kernel are padded to 104 and come back as 100.
  cv::Mat padded(plane.rows + kr - 1, plane.cols + kc - 1, CV_16SC1);
  // The padded copy also frees the plane to receive the result. A 4-row kernel puts 2 replicated
  // rows on top and 1 below.
  ippiCopyReplicateBorder_16s_C1R(plane.ptr<Ipp16s>(), (int)plane.step, IppiSize{plane.cols, plane.rows},
                                  padded.ptr<Ipp16s>(), (int)padded.step, IppiSize{padded.cols, padded.rows}, kr / 2,
                                  kc / 2);
  ippiConvValid_16s_C1R(padded.ptr<Ipp16s>(), (int)padded.step, IppiSize{padded.cols, padded.rows},
                        kernel.ptr<Ipp16s>(), (int)kernel.step, IppiSize{kc, kr}, plane.ptr<Ipp16s>(),
                        (int)plane.step, divisor);
}
