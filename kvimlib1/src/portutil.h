#pragma once
// The denoisers' luma/chroma domain: three 15-bit R, G, B planes pass
// through the forward tables of a noise-normalising transform into Y, U, V
// planes, and back through the inverse tables.
//
// Planes are single-channel 16-bit signed cv::Mat (CV_16SC1), three per
// list, all planes of a list of one size. The caller guarantees that.
//
// Geometry: the conversion area is w = min(source cols, destination cols) by
// h = min(source rows, destination rows). The padded side (the destination
// of rgbToYUVN, the source of yuvnToRGB) holds the area centred, at
// offX = (padded cols − w) / 2, offY = (padded rows − h) / 2 (truncated; an
// odd leftover goes to the right and bottom); the other side holds it from
// its origin. A padded side smaller than the other is thus read or written
// from its origin and the other side cut to its size.
//
// Every table index is clamped to 0..32767, so samples outside the tables'
// range (negative values, a white of 32768 read as −32768) stay inside them.

#include <vector>

#include <opencv2/core.hpp>

#include "kvutils/NoiseNormalize.h"

// Y = 0.299 R′ + 0.587 G′ + 0.114 B′, U = 0.492 (B′ − Y), V = 0.877 (R′ − Y)
// with R′ = F0[R], G′ = F1[G], B′ = F2[B] (Fk = nn[k]'s forward table), in
// single precision, each truncated toward zero. The area goes to yuv at
// (offX, offY); then every yuv plane's margins repeat the area's nearest
// edge samples (rows first, so corners take the area's corner). Returns 1.
int rgbToYUVN(const std::vector<cv::Mat>& rgb, std::vector<cv::Mat>& yuv, NoiseNormalizer* const nn[3]);

// R = Y + 1.14 V, G = Y − 0.581 V − 0.394 U, B = Y + 2.032 U, each clamped
// to 0..32767, truncated and mapped through nn[0], nn[1], nn[2]'s inverse
// tables. Reads the area of yuv at (offX, offY), writes rgb's area from its
// origin. Returns 1.
int yuvnToRGB(const std::vector<cv::Mat>& yuv, std::vector<cv::Mat>& rgb, NoiseNormalizer* const nn[3]);

// Fills the given margins of a 16-bit plane in place from the nearest inner
// row, then the nearest inner column. A side with no inner sample is left.
void replicateBorder16s(cv::Mat& plane, int left, int top, int right, int bottom);
