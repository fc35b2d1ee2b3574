#pragma once
// Border replication and strip copies on matrices of any element type, by
// sub-matrix views: rows are whole rows of all channels. Rows first, then
// columns, so a replicated corner takes the nearest interior corner. The
// written matrix is taken by value: it is a header, and the writes reach the
// caller's pixels (views such as m(rect) can be passed directly).

#include <opencv2/core.hpp>

// In place: rows [0, top) take row top, rows [rows − bottom, rows) take row
// rows − bottom − 1, then columns likewise. A side whose source row or column
// lies outside the matrix is skipped.
void kvMatReplicateBorder(cv::Mat m, int top, int bottom, int left, int right);

// Copies the bands rows [0, top), rows [rows − bottom, rows) (all columns),
// then columns [0, left) and [cols − right, cols) (all rows) from src into the
// same bands of dst, each band taken with its own matrix's size. src and dst
// have the same size and type; negative widths are rejected by the matrix
// library (cv::Exception).
void kvMatCopyBorder(const cv::Mat& src, cv::Mat dst, int top, int bottom, int left, int right);
