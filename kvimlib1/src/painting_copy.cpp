// Buffer copies for the editor's views: a whole image resampled into a
// rectangle of another, and a same-size copy between two row layouts.
//
// A rectangle a whole number of times the source's size on both sides (a
// preview placed into the full-size view image) gets each source pixel
// repeated over its block: the view painted back at the inverse zoom then
// shows the preview's own pixels, where a bilinear enlargement sampled
// again at block edges would blur them (grain at 1/2 lost a third of its
// deviation that way).

#include <cstring>

#include <opencv2/imgproc.hpp>

#include "kvimlibMask.h"
#include "src/mask_common.h"

namespace {
cv::Mat wrapBuffer(const unsigned char* p, int bytesPerRow, int width, int height, int channels) {
  const size_t step = bytesPerRow > 0 ? (size_t)bytesPerRow : (size_t)width * channels;
  return cv::Mat(height, width, CV_8UC(channels), const_cast<unsigned char*>(p), step);
}

// Each source pixel over a kx x ky block of the target: a block row's first
// row is made, the others are copies of it.
template <typename Pixel>
void repeatBlocks(const cv::Mat& source, cv::Mat& target, int kx, int ky) {
  const size_t rowBytes = (size_t)target.cols * sizeof(Pixel);
#pragma omp parallel for schedule(static)
  for (int y = 0; y < source.rows; ++y) {
    const Pixel* s = source.ptr<Pixel>(y);
    Pixel* first = target.ptr<Pixel>(y * ky);
    Pixel* d = first;
    for (int x = 0; x < source.cols; ++x)
      for (int i = 0; i < kx; ++i) *d++ = s[x];
    for (int j = 1; j < ky; ++j) std::memcpy(target.ptr(y * ky + j), static_cast<const void*>(first), rowBytes);
  }
}
}  // namespace

KV_EXPORT int copyBgraToBgraRect(const unsigned char* src, int srcBytesPerRow, int srcWidth, int srcHeight,
                                 unsigned char* dst, int dstBytesPerRow, int left, int top, int width, int height,
                                 int channels) {
  return kvRunMaskExport("copyBgraToBgraRect", [&] {
    if (channels != 1 && channels != 4) return 1;
    if (srcWidth < 1 || srcHeight < 1 || width < 1 || height < 1) return 1;
    if (!src || !dst) throw "copyBgraToBgraRect - null buffer\n";
    const size_t dstStep = dstBytesPerRow > 0 ? (size_t)dstBytesPerRow : (size_t)width * channels;
    unsigned char* first = dst + (ptrdiff_t)top * (ptrdiff_t)dstStep + (ptrdiff_t)left * channels;
    cv::Mat target = wrapBuffer(first, (int)dstStep, width, height, channels);
    const cv::Mat source = wrapBuffer(src, srcBytesPerRow, srcWidth, srcHeight, channels);
    if (width % srcWidth == 0 && height % srcHeight == 0) {
      if (channels == 4)
        repeatBlocks<cv::Vec4b>(source, target, width / srcWidth, height / srcHeight);
      else
        repeatBlocks<unsigned char>(source, target, width / srcWidth, height / srcHeight);
    } else {
      cv::resize(source, target, target.size(), 0, 0, cv::INTER_LINEAR);
    }
    if (target.data != first) throw "copyBgraToBgraRect - resize left the destination\n";
    return 1;
  });
}

KV_EXPORT int copyImageToImage(const unsigned char* src, int srcBytesPerRow, unsigned char* dst,
                               int dstBytesPerRow, int width, int height, int channels) {
  return kvRunMaskExport("copyImageToImage", [&] {
    if (channels != 1 && channels != 4) return 1;
    if (width < 1 || height < 1) return 1;
    if (!src || !dst) throw "copyImageToImage - null buffer\n";
    const cv::Mat source = wrapBuffer(src, srcBytesPerRow, width, height, channels);
    cv::Mat target = wrapBuffer(dst, dstBytesPerRow, width, height, channels);
    unsigned char* const first = target.data;
    source.copyTo(target);
    if (target.data != first) throw "copyImageToImage - copy left the destination\n";
    return 1;
  });
}
