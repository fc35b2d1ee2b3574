#pragma once
// Plane operations of the black-and-white and grain library. They work on
// one-channel OpenCV matrices wrapped around image planes (16-bit signed
// samples 0..32767 unless stated), never keep a matrix beyond the call and
// throw a constant text naming the function and the failed condition.

#include <vector>

#include <opencv2/core.hpp>

#include "KVPImage.h"

// ---- curve mapping ----------------------------------------------------------

// Mapping types between two neighbouring points of a curve.
enum KvMappingType {
  KV_MAP_STEP = 0,    // levels[k] <= s < levels[k + 1] takes values[k]
  KV_MAP_LINEAR = 1,  // linear between the points (16-bit: rounded)
  KV_MAP_CUBIC = 2,   // cubic through the neighbouring points; linear with 2 or 3
};

// Maps a CV_16SC1 plane through the curve (levels ascending, one value per
// level) into dst, which has src's size and type and may be src itself
// (the same data pointer maps in place). Pixels below the first level keep
// their values. Pixels of the first argument at or above the last level take
// the last value; in place that first argument holds the mapped values, so
// a pixel mapped to the last level or above takes the last value too.
// Fewer than two points write nothing. Returns 0. Throws "wrong mapping
// type" for a type other than 0, 1, 2 and "applyCurveMapping - values.size()
// < levels.size()" for short values, before dst is written.
int applyCurveMapping(const cv::Mat& src, cv::Mat& dst, const std::vector<short>& levels,
                      const std::vector<short>& values, int mappingType);

// The CV_32FC1 twin: pixels below the first level and at or above the last
// level keep their source values. Returns 0; the same texts.
int applyCurveMapping32f(const cv::Mat& src, cv::Mat& dst, const std::vector<float>& levels,
                         const std::vector<float>& values, int mappingType);

// ---- detail enhancement -------------------------------------------------------

// Results of detailEnhanceGray and detailEnhanceColor.
enum KvDetailResult {
  KV_DETAIL_DONE = 0,
  KV_DETAIL_STOPPED = 1,  // the progress callback asked to stop
};

// Spatial step of the bilateral grid: trunc(max(3, 5 / decimation) ×
// max(1, size / 1000)), integer divisions. Throws "detailEnhance -
// decimation < 1".
int detailSpatialStep(int decimation, int size);

// Boosts (level1 > 0) or smooths (level1 <= 0) the detail of `out`, which the
// caller has filled with a copy of the input (`in` is not read), in 512 × 512
// tiles: a bilateral-smoothed base b of each tile t gives t + (1 + level1) ×
// (t − b) (kept inside 0..32767), or b itself. level2 is not used. decimation and size (the
// integer square root of the full-resolution region's area) set the spatial
// step. Reports once per tile over the caller's progress record (may be
// null); when the callback answers 0 the span is completed and
// KV_DETAIL_STOPPED is returned at once, leaving the tiles not written back
// as they were. The busy flag and the error ring are left to the caller.
int detailEnhanceGray(const cv::Mat& in, cv::Mat& out, float level1, float level2, int decimation, int size,
                      KVProgress* progress);
// The same on planes 0, 1 and 2 in turn; throws "detailEnhanceColor -
// out.size() < 3" for fewer planes.
int detailEnhanceColor(const std::vector<cv::Mat>& in, std::vector<cv::Mat>& out, float level1, float level2,
                       int decimation, int size, KVProgress* progress);

// ---- blends and adjustments ---------------------------------------------------
// One parallel pass over the rows of the plane that sets the bounds; the
// other planes must be at least as large (else a text is thrown). All
// arithmetic in single precision. The blends round to nearest (halves to
// even) and saturate to 16 bits; the adjustments clamp to 0..32767 and
// truncate. A source may be its own destination.

// base = round((top·m + base·(255 − m)) / 255) over top's size; mask CV_8UC1.
int maskBlend(const cv::Mat& top, cv::Mat& base, const cv::Mat& mask);
// out = first·opacity + second·(1 − opacity) over out's size.
int constantBlend(const cv::Mat& first, const cv::Mat& second, cv::Mat& out, float opacity);
// dst = (v − 16384)·(1 + gain) + 16384 over src's size, the upper gain above
// mid-grey, the lower one at or below it.
int adjustAWAB(const cv::Mat& src, cv::Mat& dst, float upperGain, float lowerGain);
// dst = (v − 16384)·(1 + contrast) + 16384 + 32767·brightness over src's size.
int adjustBRCR(const cv::Mat& src, cv::Mat& dst, float brightness, float contrast);
// Planes 1 and 2 of a colour-difference image shifted by the vector of
// length 8192·amount at angle·π (double precision): plane 1 − round(8192 ·
// amount · cos), plane 2 + round(8192 · amount · sin), saturated. Throws
// "tintChromaPlanes - planes.size() < 3".
int tintChromaPlanes(std::vector<cv::Mat>& planes, float amount, float angle);
