#pragma once
// Pieces of the split-prism and diffusion effects: per-pixel blends of
// 16-bit planes (CV_16SC1, 0..32767) under 8-bit masks, a power curve, a
// shifted copy, facet centres on a ring or a line, the nearest-facet label
// map, and a midpoint-displacement splitter. The blends take their extent
// from the first plane and refuse smaller or other-typed matrices with a
// text; results are rounded to nearest (halves to even) and saturated.

#include <array>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

// b = (a·m + b·255) / 255: the split prism's accumulator gains a·m/255.
// Returns 0.
int splitAlphaBlend16s(const cv::Mat& a, cv::Mat& b, const cv::Mat& mask);
// b = (a·m + b·(255 − m)) / 255: mask 255 takes a, 0 keeps b. Returns 0.
int diffusionAlphaBlend16s(const cv::Mat& a, cv::Mat& b, const cv::Mat& mask);
// out = (in / 32767)^exponent · 32767 (single precision); out may be in.
// Negative samples give 0. Returns 0.
int diffusionCorrection16s(const cv::Mat& in, cv::Mat& out, float exponent);

// Copies src into dst (allocated by the caller; its size is the output's)
// moved so that src's point p lands on q: bicubic, 0 outside. Returns 0.
int shiftImageRemap(const cv::Mat& src, cv::Mat& dst, cv::Point2d p, cv::Point2d q);

// Facet centres into ys and xs (sized to at least count by the caller, else
// a text is thrown): layout 0 a ring of `spacing` radius, facet i at angle
// 2πi/count + angle + π/2, (cx − r·cos, cy + r·sin); another layout a line
// through the centre rising by sin(angle) per unit, symmetric about the
// middle index count/2, spaced `spacing` apart (odd counts, the middle one
// at the centre) or trunc(spacing/2)·k from it (even counts). A count of 0
// or less writes nothing. Returns 0.
int prismCentresAlongLine(std::vector<double>& ys, std::vector<double>& xs, cv::Point2d centre, int spacing, int count,
                          int angle, int layout);

// Labels each of rows x cols pixels of the CV_8UC1 map with its nearest
// facet (squared distance of the truncated offsets; among equally near
// facets the highest index), modulo 256; 0 without facets. The fourth
// argument is not read. Returns 0.
int voronoiLabelMap(int rows, int cols, cv::Mat& labels, int unused, int count, const std::vector<double>& ys,
                    const std::vector<double>& xs);

// The facets of a split prism, laid out on a work grid whose shorter side is
// about 100 pixels (the image's own grid below 100): its scale to full size,
// the facet centres on it, the nearest-facet labels and the work feather
// (truncated). For a width x height image, the main centre at full size, the
// spacing as a fraction of the shorter side (at least a pixel), the feather
// in tenths of the spacing, count facets (none for 0 or less) at angle
// degrees (truncated) on a ring (layout 0) or along a line.
struct PrismLayout {
  float scale = 1.0f;
  cv::Mat labels;
  std::vector<double> ys, xs;
  int softness = 0;
};
PrismLayout splitPrismLayout(int width, int height, cv::Point2d centre, float spacing, float feather, int count,
                             float angle, int layout);

// Adds facet i's share of a plane into dst: src moved so that the main
// centre lands on the facet's centre (into `shifted`, dst's size), weighted
// by the facet's label mask blurred by sigma 2·softness + 1 (reflect-101)
// and enlarged bilinearly into `mask` (made at dst's size).
void splitPrismAddFacet(const cv::Mat& src, cv::Mat& dst, const PrismLayout& layout, int i, cv::Point2d centre,
                        cv::Mat& shifted, cv::Mat& mask);

// Midpoint displacement: segments (x0, y0, x1, y1) of a jittered line.
struct MidpointSplitter {
  std::vector<std::array<int32_t, 4>> segments;
  double divisor;   // 2^(2·roughness): the amplitude's fall per level
  uint32_t seed;    // the uniform generator's state
  int32_t extra;    // stored, not read
  MidpointSplitter(double roughness, int seed, int extra);
};
// Splits start–end at its middle along x (orientation true) or y, jittering
// the other coordinate by u·jitter, u uniform in [0, amplitude) from the
// record's generator, and recurses on both halves with amplitude / divisor
// while the minimum length (at least 1) is below the extent; otherwise
// appends the segment.
void midpointSubdivide(MidpointSplitter& splitter, cv::Point start, cv::Point end, float amplitude, float jitter,
                       bool alongX, int minLength);
