/*
 * Fills or copies the edge bands of a matrix through row and column views of its pixels.
 */
#include "kvbasecv/kvenhcvutilsBorder.h"

void kvMatReplicateBorder(cv::Mat m, int top, int bottom, int left, int right) {
  const int rows = m.rows, cols = m.cols;
  if (rows < 1 || cols < 1) return;
  if (top > 0 && top < rows)
    for (int r = 0; r < top; ++r) m.row(top).copyTo(m.row(r));
  // Runs after the top band, so it can read a row just replaced: with 4 rows, top 2 and bottom 3,
  // row 0 already holds row 2 and is copied to rows 1 to 3.
  if (bottom > 0 && bottom < rows)
    for (int r = rows - bottom; r < rows; ++r) m.row(rows - bottom - 1).copyTo(m.row(r));
  if (left > 0 && left < cols)
    for (int c = 0; c < left; ++c) m.col(left).copyTo(m.col(c));
  if (right > 0 && right < cols)
    for (int c = cols - right; c < cols; ++c) m.col(cols - right - 1).copyTo(m.col(c));
}

void kvMatCopyBorder(const cv::Mat& src, cv::Mat dst, int top, int bottom, int left, int right) {
  const cv::Range all = cv::Range::all();
  // A band of width 0 copies nothing; a negative one is refused by the views.
  auto band = [&](int width, const cv::Range& rs, const cv::Range& cs, const cv::Range& rd, const cv::Range& cd) {
    // Both views must match in size and type; otherwise copyTo would allocate new storage for the
    // temporary view and leave dst unchanged.
    if (width != 0) src(rs, cs).copyTo(dst(rd, cd));
  };
  band(top, cv::Range(0, top), all, cv::Range(0, top), all);
  band(bottom, cv::Range(src.rows - bottom, src.rows), all, cv::Range(dst.rows - bottom, dst.rows), all);
  band(left, all, cv::Range(0, left), all, cv::Range(0, left));
  band(right, all, cv::Range(src.cols - right, src.cols), all, cv::Range(dst.cols - right, dst.cols));
}
