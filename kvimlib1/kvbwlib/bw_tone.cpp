// Tone operations through curves built on the fly: posterize, the gradient
// maps into RGB and into HSV, and the channel mixer through curves.

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "kvbwlib/bw.h"

namespace {

// Maps 16-bit planes through curves that are built anew for each call, with 0..1 in the parameters
// scaled to 0..32767 in the planes. Posterizing uses a step curve, optionally after a blur. The
// two gradient maps sort their colour stops, fill up the ends and draw three output planes from a
// single source plane, so the order in which outputs are written matters when they share storage
// with it. The mixer instead maps three planes through a curve each and sums them.
inline short curveValue(float f) { return cv::saturate_cast<short>(f * 32767.0f); }

// A colour stop: position and three components.
struct Stop {
  // Position and components are fractions of 1; curveValue scales them and limits what lies
  // outside the range of short.
  float pos, c[3];
};

// The stops sorted by position (equal positions keep their order), with
// `first` put at 0 and `last` at 1 where the stops do not reach.
std::vector<Stop> sortedStops(const float* a, const float* b, const float* c, const float* pos, int n,
                              const float first[3], const float* last) {
  // n must be at least 1, as front() is read below; the callers check it.
  std::vector<Stop> in(n);
  for (int i = 0; i < n; ++i) in[i] = Stop{pos[i], {a[i], b[i], c[i]}};
  std::stable_sort(in.begin(), in.end(), [](const Stop& x, const Stop& y) { return x.pos < y.pos; });
  std::vector<Stop> out;
  if (in.front().pos > 0) out.push_back(Stop{0, {first[0], first[1], first[2]}});
  out.insert(out.end(), in.begin(), in.end());
  if (out.back().pos < 1.0f) {
    const Stop end = out.back();
    // Without `last` the final stop is repeated, so the curve stays flat up to 1: stops at 0.2 and
    // 0.6 become four, at 0, 0.2, 0.6 and 1.
    out.push_back(last ? Stop{1.0f, {last[0], last[1], last[2]}} : Stop{1.0f, {end.c[0], end.c[1], end.c[2]}});
  }
  return out;
}

void curveOf(const std::vector<Stop>& stops, int component, std::vector<short>& levels, std::vector<short>& values) {
  // Cleared first, so callers can reuse the same two vectors for each component.
  levels.clear();
  values.clear();
  for (const Stop& s : stops) {
    levels.push_back(curveValue(s.pos));
    values.push_back(curveValue(s.c[component]));
  }
}

void ensurePlanes(const cv::Mat& like, std::vector<cv::Mat>& dst) {
  if (dst.size() < 3) dst.resize(3);
  // create keeps a plane that already has this size and type, so an output sharing data with the
  // source goes on sharing it.
  for (int k = 0; k < 3; ++k) dst[k].create(like.size(), CV_16SC1);
}

}  // namespace

int posterizePlane(const cv::Mat& src, cv::Mat& dst, int levels, float smoothness, int decimation,
                   bool whiteInTopBand) {
  // Above 32767 bands the integer levels below would start to repeat.
  if (levels < 1 || levels > 32767) throw "posterizePlane - levels < 1 || levels > 32767";
  if (decimation < 1) throw "posterizePlane - decimation < 1";
  std::vector<short> lv(levels + 1), vv(levels + 1);
  for (int k = 0; k < levels; ++k) {
    // For 4 bands the levels are 0, 8191, 16383, 24575 and the values 6553, 13106, 19660, 26213,
    // so the lowest band is not black.
    lv[k] = (short)((int64_t)k * 32767 / levels);
    vv[k] = (short)((int64_t)(k + 1) * 32767 / (levels + 1));
  }
  lv[levels] = 32767;
  // The extra level 32767 concerns full white alone: it stays white, or with whiteInTopBand takes
  // the value of the band below, 26213 for 4 bands.
  vv[levels] = whiteInTopBand ? vv[levels - 1] : 32767;
  dst.create(src.size(), CV_16SC1);
  // Divided by the decimation so that the blur covers the same part of a reduced picture:
  // smoothness 1 gives 15 at full size and 3.75 at decimation 4.
  const float sigma = 15.0f * smoothness / (float)decimation;
  if (sigma > 0.1f) {
    cv::GaussianBlur(src, dst, cv::Size(0, 0), sigma, sigma, cv::BORDER_CONSTANT);
    applyCurveMapping(dst, dst, lv, vv, KV_MAP_STEP);
  } else {
    applyCurveMapping(src, dst, lv, vv, KV_MAP_STEP);
  }
  return 0;
}

int quadToneMap(const std::vector<cv::Mat>& src, std::vector<cv::Mat>& dst, const float* red, const float* green,
                const float* blue, const float* position, int n) {
  if (n < 1) throw "quadToneMap - n < 1";
  if (src.empty()) throw "quadToneMap - src.empty()";
  static const float black[3] = {0, 0, 0};
  // Only src[0] is read. Tones below the first stop fade from black; those above the last keep its
  // colour.
  const std::vector<Stop> stops = sortedStops(red, green, blue, position, n, black, nullptr);
  ensurePlanes(src[0], dst);
  std::vector<short> levels, values;
  // Green and blue first: dst[0] may be the source plane.
  for (int component : {1, 2, 0}) {
    curveOf(stops, component, levels, values);
    applyCurveMapping(src[0], dst[component], levels, values, KV_MAP_LINEAR);
  }
  return 0;
}

int toneMapPlanes(std::vector<cv::Mat>& src, std::vector<cv::Mat>& dst, const float* hue, const float* saturation,
                  const float* lightness, const float* position, int n) {
  if (n < 1) throw "toneMapPlanes - n < 1";
  if (src.size() < 3 || src[2].type() != CV_16SC1) throw "toneMapPlanes - src[2] is not a 16-bit plane";
  // The reference stays valid when dst is src: the size was checked above, so ensurePlanes does
  // not resize the vector.
  cv::Mat& tones = src[2];
  // This limits the caller's own plane, not a copy.
  cv::min(tones, cv::Scalar(32766), tones);
  static const float black[3] = {0, 0, 0}, white[3] = {0, 0, 1.0f};
  const std::vector<Stop> stops = sortedStops(hue, saturation, lightness, position, n, black, white);

  // The hue on a circle of 32767 units, the short way round: a jump of
  // more than half a circle is split at the seam.
  std::vector<short> hl, hv;
  hl.push_back(curveValue(stops[0].pos));
  hv.push_back(curveValue(stops[0].c[0]));
  for (size_t k = 1; k < stops.size(); ++k) {
    const Stop &p = stops[k - 1], &s = stops[k];
    // Hues are expected in 0..1, so that the difference fits a short.
    const short d = (short)(int)((s.c[0] - p.c[0]) * 32767.0f);
    if (std::abs((int)d) > 16384) {
      // The length of the way across the seam. It is at least 1, as |d| is at most 32767, so the
      // division below is defined.
      const float w = (float)(32768 - std::abs((int)d));
      // The share of that way lying before the seam. From hue 0.9 at position 0 to 0.1 at position
      // 1, d is -26213, w 6555 and t about 0.5: the hue rises to 32767 near level 16380, then goes
      // on from 0 up to 0.1.
      const float t = (d <= 0 ? (1.0f - p.c[0]) : p.c[0]) * 32767.0f / w;
      const float x = (p.pos + t * (s.pos - p.pos)) * 32767.0f;
      const short before = d <= 0 ? 32767 : 0, after = d <= 0 ? 0 : 32767;
      hl.push_back(cv::saturate_cast<short>(x));
      hv.push_back(before);
      // One level further on, so the jump between the two ends of the circle takes up a single
      // level.
      hl.push_back(cv::saturate_cast<short>(x + 1.0f));
      hv.push_back(after);
    }
    hl.push_back(curveValue(s.pos));
    hv.push_back(curveValue(s.c[0]));
  }
  ensurePlanes(tones, dst);
  applyCurveMapping(tones, dst[0], hl, hv, KV_MAP_LINEAR);
  std::vector<short> levels, values;
  for (int component : {1, 2}) {  // the lightness last: dst[2] may be src[2]
    curveOf(stops, component, levels, values);
    applyCurveMapping(tones, dst[component], levels, values, KV_MAP_LINEAR);
  }
  return 0;
}

int mixPlanesByCurves(const std::vector<cv::Mat>& src, std::vector<cv::Mat>& dst, int n1, const float* in1,
                      const float* out1, int n2, const float* in2, const float* out2, int n3, const float* in3,
                      const float* out3, float gain) {
  const int counts[3] = {n1, n2, n3};
  const float* ins[3] = {in1, in2, in3};
  const float* outs[3] = {out1, out2, out3};
  for (int n : counts)
    if (n < 0) throw "mixPlanesByCurves - n < 0";
  if (src.size() < 3) throw "mixPlanesByCurves - src.size() < 3";
  if (dst.empty()) dst.resize(1);
  dst[0].create(src[0].size(), CV_16SC1);
  // Cleared before any source plane is read, so dst[0] must not share data with one of them.
  dst[0].setTo(0);
  cv::Mat mapped(src[0].size(), CV_16SC1);
  // Cuts toward zero where curveValue rounds: 0.5 becomes 16383 here and 16384 there.
  auto trunc16 = [](float v) { return cv::saturate_cast<short>(std::trunc(v)); };
  for (int j = 0; j < 3; ++j) {
    std::vector<short> levels(counts[j]), values(counts[j]);
    for (int i = 0; i < counts[j]; ++i) {
      levels[i] = trunc16(ins[j][i] * 32767.0f);
      // The gain acts on the curve's output only, and the product is limited to the range of
      // short. The points are used in the order given, without sorting.
      values[i] = trunc16(outs[j][i] * 32767.0f * gain);
    }
    mapped.setTo(0);  // a curve of fewer than two points adds nothing
    applyCurveMapping(src[j], mapped, levels, values, KV_MAP_LINEAR);
    // Each sum saturates, so the order of planes can matter: 30000 + 10000 stops at 32767, and
    // adding -10000 then leaves 22767.
    cv::add(dst[0], mapped, dst[0]);
  }
  return 0;
}
