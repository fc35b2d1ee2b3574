#pragma once
// A photograph of OpenCV's sample data scaled into a new 16-bit record (R,
// G, B planes on 15 bits), or smoothed noise when the photograph is not
// installed. The caller destroys the record.

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <vector>

#include "kvimlib.h"

// A BGR photograph of 8 bits into a new 16-bit record of its size (R, G, B
// planes on 15 bits). The caller destroys the record.
inline KVPImage* benchRecordFromBGR(const cv::Mat& bgr) {
  std::vector<cv::Mat> ch;
  cv::split(bgr, ch);
  KVPImage* img = kvKVPImageCreate(IMTYPE_16S, bgr.cols, bgr.rows, 3);
  for (int k = 0; k < 3; ++k) {
    cv::Mat plane(bgr.rows, bgr.cols, CV_16SC1, img->plane[k], (size_t)img->pitch);
    ch[2 - k].convertTo(plane, CV_16S, 128.0);
  }
  return img;
}

inline KVPImage* benchPhotoRecord(int width, int height) {
  cv::Mat bgr = cv::imread("/usr/share/doc/opencv-doc/examples/data/fruits.jpg", cv::IMREAD_COLOR);
  if (bgr.empty()) {
    bgr.create(600, 400, CV_8UC3);
    cv::randu(bgr, 0, 255);
    cv::GaussianBlur(bgr, bgr, cv::Size(0, 0), 3.0);
  }
  cv::resize(bgr, bgr, cv::Size(width, height), 0, 0, cv::INTER_CUBIC);
  return benchRecordFromBGR(bgr);
}
