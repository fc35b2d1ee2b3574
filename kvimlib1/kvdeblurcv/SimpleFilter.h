#pragma once
// Small in-place clean-up filters for float planes (CV_32FC1) between the
// stages of a deconvolution:
//   extremeFilter  pushes every pixel toward the nearer of its local minimum
//                  and maximum, which steepens transitions;
//   medianFilter   a square median on an 8-bit quantisation of the plane;
//   medianFilter   (five arguments) a Gaussian bilateral filter on an 8-bit
//                  quantisation.
// The operations keep nothing between calls.

#include <opencv2/core.hpp>

class CSimpleFilter {
 public:
  // Radius below 1 or strength not above 0.01 (NaN included): untouched.
  // Otherwise each pixel x moves by strength toward lo when hi − x > x − lo,
  // else toward hi (ties toward hi), hi and lo the maximum and minimum over
  // the (2·radius + 1) square clipped to the plane; the one-pixel frame is
  // kept. A plane that is not CV_32FC1 throws
  // "CSimpleFilter::extremeFilter - input image is not 32FC1".
  static void extremeFilter(cv::Mat& image, int radius, float strength);

  // Square median of radius `radius` over 8-bit codes of the span [lo, hi]:
  // codes x·s + 128 (s = 255/(hi − lo), zero at code 128), back
  // code/s − 128/s. With lo >= hi the span is the plane's minimum to maximum
  // and the codes run from it: (x − lo)·s, back code/s + lo; a constant
  // plane is left as it is. Throws "CSimpleFilter::medianFilter - input
  // image is not 32FC1", then "CSimpleFilter::medianFilter - radius < 1".
  static void medianFilter(cv::Mat& image, int radius, float lo, float hi);

  // Gaussian bilateral filter over codes (x − lo)·s of the span [lo, hi] (or
  // the plane's own span when lo >= hi; a constant plane is left as it is):
  // a k × k window, k = 2·trunc(1.5·spatialSigma + 0.75) + 1, intensity
  // variance (max(1, colourSigma·s))², spatial variance
  // max(0.25, spatialSigma²); the strips of k/2 pixels at the edges keep
  // their codes. Throws the type text above, and "CSimpleFilter::medianFilter
  // - image smaller than the kernel" for a plane narrower or lower than k.
  static void medianFilter(cv::Mat& image, float colourSigma, float spatialSigma, float lo, float hi);

  // The side k of the bilateral window for a spatial sigma.
  static int bilateralKernelSize(float spatialSigma);

  // maxImg and minImg: the maximum and minimum of image over the
  // (2·radius + 1) square clipped to the plane, for every interior pixel;
  // the one-pixel frame keeps the image's values (a plane of fewer than three
  // rows or columns is all frame). `repeated` builds them by radius passes of
  // the 3 × 3 in-place dilation and erosion, otherwise by one direct window;
  // the values are the same. The two are built side by side.
  static void localExtremes(const cv::Mat& image, int radius, cv::Mat& maxImg, cv::Mat& minImg, bool repeated);

  // `passes` in-place 3 × 3 maxima (or minima) of the interior of a CV_8UC1
  // or CV_32FC1 plane, each pass from the result of the one before; the
  // one-pixel frame keeps its values (a plane under 3 × 3 is all frame).
  static void repeatedExtreme3x3(cv::Mat& plane, int passes, bool maximum);

  // Toggle mapping of a CV_8UC1 or CV_32FC1 plane: hi and lo become copies
  // of it taking `passes` 3 × 3 maxima and minima on the interior (side by
  // side), then every pixel v (frame included) becomes lo when hi − v >
  // v − lo, else hi: the nearer extreme, a tie going to the maximum. With
  // passes <= 0 the plane is left as it is.
  static void toggleMapping(cv::Mat& image, int passes, cv::Mat& hi, cv::Mat& lo);
};
