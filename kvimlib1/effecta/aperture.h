#pragma once
// Convolution helpers of float and 16-bit planes over the imaging
// primitives: same-size convolution, circular convolution by FFT (with its
// own buffers or the caller's), valid 16-bit convolution with replicated
// edges, and a printer of the primitives' status codes. Failures are thrown
// as texts.

#include <opencv2/core.hpp>

#include "platform/ipp_fft.h"
#include "platform/ipp_types.h"

// ---- convolution helpers ---------------------------------------------------------

// Prints "<status> : <text>\n" for a primitives status code to standard
// output.
void printIppStatus(int status);

// Same-size convolution of a CV_32FC1 (or CV_32FC3, channel by channel)
// image with a CV_32FC1 kernel whose centre is (cols/2, rows/2): the full
// convolution cropped at (kernel cols/2, kernel rows/2). Other types throw.
void convolveSame32f(const cv::Mat& image, const cv::Mat& kernel, cv::Mat& output);

// Circular convolution of an N x N CV_32FC1 image with a square CV_32FC1
// kernel of at most N x N (centre (cols/2, rows/2)) by FFT, into output (N x
// N): output(y, x) = sum of k(i, j) * image(y - i + rows/2, x - j + cols/2),
// indices wrapping. N is a power of two from 64 to 2048 (the transform
// order is taken from it); another N, image or kernel throws.
void fftConvolve32f(const cv::Mat& image, const cv::Mat& kernel, cv::Mat& output, int N);

// The transforms, product and quadrant-swapped copy of fftConvolve32f with
// the caller's spec (order log2 N, inverse scaled) and N x N buffers of one
// row step: the kernel placed with its centre at (N/2, N/2), the image's
// and the kernel's spectra, their product and the result. The copy writes
// output(y, x) = result((y + quadH) mod N, (x + quadW) mod N) for the
// regionW x regionH region (output is made when empty). Throws for an N the
// transforms do not take.
void fftConvolvePrepared32f(const cv::Mat& image, cv::Mat& output, int N, const IppiFFTSpec_R_32f* spec,
                            const Ipp32f* kernelBuf, Ipp32f* imageSpectrum, Ipp32f* kernelSpectrum,
                            Ipp32f* product, Ipp32f* result, int regionW, int regionH, int quadW, int quadH,
                            int bufferStep);

// In place on a CV_16SC1 plane: its edges replicated by kernel rows/2 and
// cols/2 (top, left; the rest at the bottom and right), the valid
// convolution with the CV_16SC1 kernel, each sum divided by the divisor,
// rounded and saturated. An empty kernel, another type or divisor 0 throws.
void convolveValid16s(cv::Mat& plane, const cv::Mat& kernel, int divisor);
