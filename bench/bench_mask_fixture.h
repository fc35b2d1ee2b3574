#pragma once
// What the mask benchmarks share: a photograph of OpenCV's sample data
// scaled to the size asked (noise when the file is missing) and a mask
// record over whole-image maps.

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "MaskBuffers.h"

namespace mask_bench {

inline const char* const kPhoto = "/usr/share/doc/opencv-doc/examples/data/fruits.jpg";

// Blue, green, red, scaled to w × h.
inline cv::Mat photo(int w, int h) {
  cv::Mat p = cv::imread(kPhoto, cv::IMREAD_COLOR);
  if (p.empty()) {
    p.create(h, w, CV_8UC3);
    cv::randu(p, 0, 256);
  }
  cv::Mat scaled;
  cv::resize(p, scaled, cv::Size(w, h), 0, 0, cv::INTER_CUBIC);
  return scaled;
}

// The same with a fourth byte, as the mask functions take images.
inline cv::Mat photoBgra(int w, int h) {
  cv::Mat bgra;
  cv::cvtColor(photo(w, h), bgra, cv::COLOR_BGR2BGRA);
  return bgra;
}

// A record over whole-image maps (null maps stay null), border 4 as the
// editor passes it; region and grab region the whole image.
inline MaskBuffers recordOver(cv::Mat& image, cv::Mat& alpha, cv::Mat& stroke) {
  MaskBuffers rec{};
  rec.image = image.data;
  rec.imageStep = (int32_t)image.step;
  rec.alpha = alpha.data;
  rec.alphaStep = (int32_t)alpha.step;
  rec.stroke = stroke.data;
  rec.strokeStep = (int32_t)stroke.step;
  rec.width = rec.roiWidth = rec.grabWidth = image.cols;
  rec.height = rec.roiHeight = rec.grabHeight = image.rows;
  rec.border = 4;
  return rec;
}

}  // namespace mask_bench
