/*
 * Mixes two matrices by weight, either along the edges or evenly over the whole area, writing into
 * the caller's existing pixels.
 */
#include "kvbasecv/kvenhcvMergeBlend.h"

#include <algorithm>

// With an overlap of 2 or more, block and background must both have out's size, since their edge
// lines are picked by out's row and column counts.
void kvMatMergeBlock(const cv::Mat& block, const cv::Mat& background, cv::Mat& out, int overlap) {
  cv::Mat target = out(cv::Rect(0, 0, block.cols, block.rows));
  block.copyTo(target);
  if (overlap < 2) return;
  const int rows = out.rows, cols = out.cols;
  auto feather = [](cv::Mat dst, const cv::Mat& fg, const cv::Mat& bg, double w, double w1) {
    dst = fg * w;
    dst += bg * w1;
  };
  for (int i = 0; i < overlap; ++i) {
    const float wf = (float)i / (float)overlap, w1f = 1.0f - wf;
    feather(out.row(i), block.row(i), background.row(i), wf, w1f);
    feather(out.row(rows - 1 - i), block.row(rows - 1 - i), background.row(rows - 1 - i), wf, w1f);
  }
  // The column pass starts from the row-feathered pixels, so the weights multiply in the corners:
  // with overlap 4, pixel (1, 2) keeps 1/4 · 2/4 = 1/8 of block. The copy keeps that input intact
  // where the left and right bands overlap.
  const cv::Mat t = out.clone();
  for (int j = 0; j < overlap; ++j) {
    const float wf = (float)j / (float)overlap, w1f = 1.0f - wf;
    feather(out.col(j), t.col(j), background.col(j), wf, w1f);
    feather(out.col(cols - 1 - j), t.col(cols - 1 - j), background.col(cols - 1 - j), wf, w1f);
  }
}

void alphaBlend(const cv::Mat& src, cv::Mat& dst, float alpha) {
  const float a = std::min(std::max(alpha, 0.0f), 1.0f);
  const float b = 1.0f - a;
  const int type = src.type();
  if (type != CV_8UC1 && type != CV_32FC1) throw "alphaBlend - image type not supported";
  const int rows = src.rows, cols = src.cols;
  if (type == CV_32FC1) {
#pragma omp parallel for schedule(static)
    for (int y = 0; y < rows; ++y) {
      const float* s = src.ptr<float>(y);
      float* d = dst.ptr<float>(y);
#pragma omp simd
      for (int x = 0; x < cols; ++x) d[x] = s[x] * a + d[x] * b;
    }
  } else {
#pragma omp parallel for schedule(static)
    for (int y = 0; y < rows; ++y) {
      const uint8_t* s = src.ptr<uint8_t>(y);
      uint8_t* d = dst.ptr<uint8_t>(y);
#pragma omp simd
      // The cast drops the fraction: 11 over 10 at alpha 0.5 gives 10.5, stored as 10.
      for (int x = 0; x < cols; ++x) d[x] = (uint8_t)(int)((float)s[x] * a + (float)d[x] * b);
    }
  }
}
