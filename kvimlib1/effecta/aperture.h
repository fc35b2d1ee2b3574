#pragma once
// Vignette and aperture shapes drawn into one-channel matrices that the
// caller owns: super-ellipse vignette masks (a smooth step, or a falloff
// table), the superformula and rose contours, a filled and blurred vignette
// mask, and lens-aperture images with a soft edge. Drawing is OpenCV's (value
// 255, thickness 1, 8-connected lines, coordinates truncated toward zero);
// flood fills paint 255 from a seed, 4-connected, with zero tolerances.
// Failures are thrown as constant texts.
//
// Convolution helpers of float and 16-bit planes over the imaging
// primitives: same-size convolution, circular convolution by FFT (with its
// own buffers or the caller's), valid 16-bit convolution with replicated
// edges, and a printer of the primitives' status codes. Failures are thrown
// as texts.

#include <opencv2/core.hpp>

#include "platform/ipp_fft.h"
#include "platform/ipp_types.h"

// Vignette mask of a super-ellipse on a CV_16SC1 mask: 0 inside, rising by a
// smooth step over a band of feather·(rows + cols) coordinate units plus a
// tenth of the local radius to trunc(32767·min(1, strength)) outside
// (saturated to 16 bits). Element (i, j) sits at (x0 + i·step, y0 + j·step);
// the semi-axes are width·scale/2 and height·scale/2 about (cx, cy), the
// exponent 2·halfExponent. `reserved` is not read. Another type throws
// "drawSuperEllipse - image type wrong".
void drawSuperEllipse2(cv::Mat& mask, float cx, float cy, int x0, int y0, int width, int height, int step, float scale,
                       float halfExponent, float reserved, float feather, float strength);
// The same in two parts, for a mask drawn again at another strength: the
// smooth step itself (0 to 1) on a CV_32FC1 matrix, then the mask of a
// strength from it, element by element as drawSuperEllipse2 gives it.
// Another type or size throws.
void superEllipseSteps(cv::Mat& steps, float cx, float cy, int x0, int y0, int width, int height, int step,
                       float scale, float halfExponent, float feather);
void superEllipseMaskFromSteps(const cv::Mat& steps, float strength, cv::Mat& mask);
// The same shape with a Gaussian falloff table indexed by the distance
// beyond a boundary shrunk by feather/2: CV_8UC1 (128 inside) or CV_16SC1
// (0 inside); a distance beyond the table takes its last entry.
void drawSuperEllipse(cv::Mat& mask, float cx, float cy, int x0, int y0, int width, int height, int step, float scale,
                      float halfExponent, float reserved, float feather, float strength);

// Closed superformula contour of 360 segments: r(φ) = (|cos(mφ/4)/a|^e2 +
// |sin(mφ/4)/b|^e3)^(−1/e1), at (cx − r·sin φ, cy + r·cos φ).
void drawSuperShape(cv::Mat& mat, int cx, int cy, int m, int a, int b, float e1, float e2, float e3);
// Closed rose contour r = sin(kφ)·amplitude, placed as drawSuperShape's.
void drawRose(cv::Mat& mat, int cx, int cy, int amplitude, int k);

// On a cleared one-channel mask: a super-ellipse of exponent
// (1 − roundness)·4 + 2 (a rectangle at roundness 0.05 or less) with
// semi-axes scale·cols/2 and scale·rows/2 about the centre, filled, then
// blurred with sigmas 0.3·blur·cols and 0.3·blur·rows when both exceed 0.8.
// Throws "drawVignetteMask: maskMat.empty()" for a mask without elements.
void drawVignetteMask(cv::Mat& mask, float scale, float blur, float roundness);

// Overwrites a square CV_8UC1 matrix with a lens opening centred at
// c = (rows − 1)/2, radius c·scale: a disc for 0 blades, otherwise a polygon
// (vertex i at angle 2πi/blades + rotation + π/2) with straight blades
// (trunc(100·curvature) = 0), a disc (100), or blades bulging out (positive)
// or in (negative) along arcs; filled, thinned by a 3 x 3 erosion (not the
// disc), then given the soft edge. An arc radius shorter than half its chord
// is raised to half the chord.
void drawLensAperture(cv::Mat& aperture, int blades, float curvature, float rotation, float edge, float scale);

// A CV_16SC1 custom opening (0..32767) into a soft-edged, normalised
// (0..32640) aperture rotated by `rotation` degrees about (cols/2, rows/2),
// in place; elements no source pixel reaches keep their values.
void drawModifierAperture(cv::Mat& aperture, float rotation, float edge);

// The brightness profile of a filled 8-bit shape from its normalised
// Euclidean distance to the rim D: edge >= 0 gives 255·D + (1 − √edge)·255,
// edge < 0 gives −255·D + (1 − 0.7225·edge²)·255 (rounded, saturated);
// outside the shape stays 0.
void apertureSoftEdge(cv::Mat& shape, float edge);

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
