#pragma once
// A photograph of OpenCV's sample data enlarged to W × H (BGR, and BGR plus
// a fourth byte) with a painted trimap: keep inside a wavy outline, cut
// outside, a band of `band` pixels along the outline left unpainted. The
// mask benchmarks solve it.

#include <cmath>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

struct BenchTrimap {
  int W, H;
  cv::Mat bgr, bgra;
  cv::Mat strokes;  // 255 keep, 1 cut, 128 free (the stroke codes)
  cv::Mat trimap;   // 255 keep, 0 cut, 128 free

  BenchTrimap(int w, int h) : W(w), H(h) {}
  bool load(double band = 24) {
    const cv::Mat photo = cv::imread("/usr/share/doc/opencv-doc/examples/data/aloeL.jpg", cv::IMREAD_COLOR);
    if (photo.empty()) return false;
    cv::resize(photo, bgr, cv::Size(W, H), 0, 0, cv::INTER_CUBIC);
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    strokes.create(H, W, CV_8UC1);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const double dx = (x - W / 2.0) / (0.32 * W), dy = (y - H / 2.0) / (0.36 * H);
        const double angle = std::atan2(dy, dx);
        const double d =
            (std::sqrt(dx * dx + dy * dy) - (1 + 0.08 * std::sin(7 * angle))) * 0.34 * W;  // roughly pixels
        strokes.at<uchar>(y, x) = std::fabs(d) < band / 2 ? 128 : d < 0 ? 255 : 1;
      }
    trimap = strokes.clone();
    trimap.setTo(0, strokes == 1);
    return true;
  }
};
