// Colour temperature correction, the tiled HSV colour median and the
// sideways rotation of a plane's rows.

#include <algorithm>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "kvbasecv/BlockProcP1.h"
#include "kvbwlib/bw.h"
#include "kvutils/kvlibutils.h"
#include "platform/ipp_color.h"
#include "platform/ipp_filter.h"

// ---- colour temperature ---------------------------------------------------------

namespace {

// Numerator and denominator coefficients of r(T), g(T), b(T), highest power
// first.
const float kTemperatureModel[3][2][6] = {
    {{0.6938992f, 2771.9387f, 20999316.0f, -4.8889436e+09f, -11899786.0f, -47418.426f},
     {1.0f, 3543.4395f, -561593.56f, 2.7369466e+08f, 1.6295814e+08f, 439750.72f}},
    {{0.9541743f, 2204.1042f, -3014233.2f, -3511.1987f, -5.703097f, 0.6181093f},
     {1.0f, 1372.861f, 1309918.5f, -2175.7405f, -2.3892455f, 0.8107901f}},
    {{-7.1151624e+10f, 3.3728185e+16f, -7.939618e+19f, 2.9699116e+22f, -9.75204e+22f, -2.9250107e+20f},
     {1.0f, 1.3888667e+16f, 2.3899765e+19f, 1.4583607e+23f, 1.9766017e+22f, 2.939507e+18f}},
};

// Evaluates c[0]·t^5 + ... + c[5] without computing powers; c must hold six coefficients. Up to t
// = 12000 even the large blue terms stay below about 1e33, inside the range of float.
float horner(const float* c, float t) {
  float v = c[0];
  for (int i = 1; i < 6; ++i) v = v * t + c[i];
  return v;
}

float limitTemperature(float kelvin) { return std::min(std::max(kelvin, 1000.0f), 12000.0f); }

constexpr int kTemperatureTile = 128;

}  // namespace

// Each component is the quotient of two polynomials of the fifth degree. The temperature is not
// limited here, so callers do that first.
void colorTemperatureModel(float kelvin, float rgb[3]) {
  for (int c = 0; c < 3; ++c) rgb[c] = horner(kTemperatureModel[c][0], kelvin) / horner(kTemperatureModel[c][1], kelvin);
}

// The gain per channel is the model colour of the first temperature divided by that of the second,
// so equal temperatures within the range give gains of 1.
void colorTemperatureGains(float first, float second, float gains[3]) {
  float from[3] = {1.0f, 1.0f, 1.0f}, to[3];
  // A first temperature of 0 means a neutral light; outside the model's
  // range it is limited to the range (1000..15000 keeps the upper limit of
  // 12000).
  if (first != 0.0f) colorTemperatureModel(limitTemperature(first), from);
  // Zero has no special meaning for the second temperature; it is limited to 1000.
  colorTemperatureModel(limitTemperature(second), to);
  for (int c = 0; c < 3; ++c) gains[c] = from[c] / to[c];
}

// Returns 1 when all tiles are done and 0 when the progress object stops the work.
int color_temperature_correction(const std::vector<cv::Mat>& in, std::vector<cv::Mat>& out, float firstTemperature,
                                 float secondTemperature, KVProgress* progress) {
  if (in.size() < 3 || out.size() < 3) throw "color_temperature_correction - in.size() < 3 || out.size() < 3";
  int32_t spanEnd = 0;
  if (progress) {
    // The end of this step's span is worked out before the loop, so that the final position does
    // not depend on how the tiles reported.
    spanEnd = progress->current + progress->range;
    if (progress->max < spanEnd) progress->max = spanEnd;
  }
  float g[3];
  colorTemperatureGains(firstTemperature, secondTemperature, g);
  // Gains on the diagonal and zeros elsewhere: no channel mixes into another and the offsets in
  // the fourth column are nil.
  const float twist[3][4] = {{g[0], 0, 0, 0}, {0, g[1], 0, 0}, {0, 0, g[2], 0}};

  CBlockProcP1 bp[3];
  for (int k = 0; k < 3; ++k)
    bp[k].init(in[k], out[k], kTemperatureTile, kTemperatureTile, true, 0, 0, 0);
  CProgMsg pm(progress);
  pm.set(1.0f, 3 * bp[0].m_tilesX * bp[0].m_tilesY);
  std::vector<cv::Mat> tiles(3);
  // The three walkers advance in step and only the first is tested for the end, so the planes must
  // have the same size; otherwise a null block would be dereferenced below.
  while (cv::Mat* first = bp[0].getABlock()) {
    tiles[0] = *first;
    tiles[1] = *bp[1].getABlock();
    tiles[2] = *bp[2].getABlock();
    colorTwistPlanes(tiles, twist);
    for (CBlockProcP1& b : bp) b.doneABlock();
    // On a stop, the tiles already finished remain in `out` and progress->current is not moved to
    // the end of the span.
    if (pm.progress() == 0) {
      pm.done();
      return 0;
    }
  }
  if (progress) progress->current = spanEnd;
  return 1;
}

// ---- colour median ----------------------------------------------------------------

namespace {

constexpr int kMedianTile = 512;
constexpr int kMedianBorder = 12;
// The 5x5 median reads 2 pixels beyond the area it filters.
constexpr int kMedianPad = 2;

// Turns the planes back to HSV when a failure leaves them in RGB.
class RestoreHSV {
 public:
  // Keeps a pointer only, so the planes must outlive this object.
  explicit RestoreHSV(std::vector<cv::Mat>& planes) : planes_(&planes) {}
  void release() { planes_ = nullptr; }
  ~RestoreHSV() {
    if (!planes_) return;
    // An exception leaving a destructor would end the program, above all while another one is
    // unwinding, so a failed conversion is swallowed.
    try {
      convertColorSpaceIpp(*planes_, *planes_, true, ippiRGBToHSV_16u_C3R);
    } catch (...) {
    }
  }

 private:
  std::vector<cv::Mat>* planes_;
};

}  // namespace

// Filters in RGB, where a median over colour distance is not upset by the hue's seam. The input
// planes are converted in place and turned back at the end, so nothing else may read them
// meanwhile. `out` must not share their data, or the shared planes would be turned to HSV twice.
int colorMedianFilterHSV(std::vector<cv::Mat>& hsv, std::vector<cv::Mat>& out) {
  if (hsv.size() < 3) throw "colorMedianFilterHSV - hsv.size() < 3";
  if (out.size() < 3) out.resize(3);
  for (int k = 0; k < 3; ++k) out[k].create(hsv[0].size(), CV_16SC1);

  convertColorSpaceIpp(hsv, hsv, true, ippiHSVToRGB_16u_C3R);
  // Created after the conversion to RGB, so a failure of that conversion does not trigger a
  // conversion back.
  RestoreHSV restore(hsv);
  CBlockProcP1 bp[3];
  for (int k = 0; k < 3; ++k) bp[k].init(hsv[k], out[k], kMedianTile, kMedianTile, false, kMedianBorder, kMedianBorder, 1);
  // Work matrices of the first tile's size, reused by every tile of that size.
  cv::Mat colour, padded, filtered;
  std::vector<cv::Mat> tiles(3);
  while (cv::Mat* first = bp[0].getABlock()) {
    tiles[0] = *first;
    tiles[1] = *bp[1].getABlock();
    tiles[2] = *bp[2].getABlock();
    cv::merge(tiles, colour);
    // The tile gets its own replicated edge, so the filter can cover all of it, border included,
    // without reading outside the buffer.
    cv::copyMakeBorder(colour, padded, kMedianPad, kMedianPad, kMedianPad, kMedianPad, cv::BORDER_REPLICATE);
    const cv::Mat source = padded(cv::Rect(kMedianPad, kMedianPad, colour.cols, colour.rows));
    filtered.create(colour.size(), CV_32FC3);
    ippiFilterMedianColor_32f_C3R(source.ptr<Ipp32f>(), (int)source.step, filtered.ptr<Ipp32f>(), (int)filtered.step,
                                  IppiSize{colour.cols, colour.rows}, ippMskSize5x5);
    // split reuses matrices that already have the right size and type, so the result lands in the
    // walkers' memory. This needs float tiles; with another type it would allocate new ones and
    // the result would be lost.
    cv::split(filtered, tiles);  // into the walkers' tiles
    for (CBlockProcP1& b : bp) b.doneABlock();
  }
  // Released before the regular conversion; otherwise the destructor would convert hsv a second
  // time on return.
  restore.release();
  convertColorSpaceIpp(hsv, hsv, true, ippiRGBToHSV_16u_C3R);
  convertColorSpaceIpp(out, out, true, ippiRGBToHSV_16u_C3R);
  return 0;
}

// ---- sideways rotation ------------------------------------------------------------

namespace {
// Moves the last n elements of each row to its front: with n = 2, a b c d e becomes d e a b c. T
// only has to match the element size, as the values are moved and not interpreted. n must lie in
// 1..cols.
template <typename T>
void rotateRows(cv::Mat& plane, int n) {
  const int c = plane.cols;
#pragma omp parallel for schedule(static)
  for (int y = 0; y < plane.rows; ++y) {
    T* r = reinterpret_cast<T*>(plane.ptr(y));
    std::rotate(r, r + (c - n), r + c);
  }
}
}  // namespace

int circularShiftMat(cv::Mat& plane, float fraction) {
  // Cut down to whole columns: 0.25 of 1002 columns is 250. A shift below one column or above the
  // full width leaves the plane unchanged, and the result is 1 either way.
  const int n = (int)((float)plane.cols * fraction);
  if (n < 1 || n > plane.cols) return 1;
  // elemSize counts all channels, so four 8-bit channels move as one 4-byte unit, while
  // three-channel 8-bit planes end in the throw.
  switch (plane.elemSize()) {
    case 1: rotateRows<uint8_t>(plane, n); break;
    case 2: rotateRows<uint16_t>(plane, n); break;
    case 4: rotateRows<uint32_t>(plane, n); break;
    case 8: rotateRows<uint64_t>(plane, n); break;
    default: throw "circularShiftMat - unsupported element size";
  }
  return 1;
}
