/*
 * Gives a matrix's two overlapping halves as views that share its pixels, and joins two such
 * pieces into a preallocated matrix through a linear fade.
 */
#include "kvbasecv/kvenhcvHalves.h"

int splitMatHalves(const cv::Mat& src, cv::Mat& top, cv::Mat& bottom, int overlap) {
  const int n = src.rows / 2 + overlap;
  cv::Mat t(src, cv::Range(0, n), cv::Range::all());
  cv::Mat b(src, cv::Range(src.rows - n, src.rows), cv::Range::all());
  top = t;
  bottom = b;
  return n;
}

void TBMerge(const cv::Mat& top, const cv::Mat& bottom, cv::Mat& out) {
  const int s = out.rows - bottom.rows;
  const int ov = top.rows - s;
  // With out at 100 rows and both pieces at 60, s is 40, ov 20 and t 6, so rows 46 to 53 fade,
  // bottom's weight rising from 1/8 to 1.
  const int t = ov / 3;
  const int end = top.rows - t;
  const int begin = s + t;
  if (t <= 0 || begin + 2 >= end) throw "TBMerge: not enough overlap";
  cv::Mat lower = out.rowRange(s, out.rows);
  bottom.copyTo(lower);
  cv::Mat upper = out.rowRange(0, begin + 1);
  top.rowRange(0, begin + 1).copyTo(upper);
  const int n = end - begin;
  const float step = 1.0f / (float)n;
  float w = step;
  for (int r = begin; r < end; ++r) {
    cv::Mat a = top.row(r) * (double)(1.0f - w);
    cv::Mat b = bottom.row(r - s) * (double)w;
    cv::Mat dst = out.row(r);
    cv::add(a, b, dst);
    w += step;
  }
}
