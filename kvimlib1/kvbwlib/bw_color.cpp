// Conversions of three 16-bit planes between RGB and HLS, HSV, LUV, Lab,
// grey and YUV through the interleaved colour primitives, in one piece or
// in strips of 16 rows (the strips of a large set on all threads).

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "kvbwlib/bw.h"
#include "kvutils/OmpRelay.h"
#include "platform/ipp_color.h"

namespace {

constexpr int kStripRows = 16;
constexpr int kWholeSide = 1024;

void checkSet(const std::vector<cv::Mat>& planes, const char* text) {
  if (planes.size() < 3) throw text;
  for (int k = 0; k < 3; ++k)
    if (planes[k].type() != CV_16SC1 || planes[k].size() != planes[0].size()) throw text;
}

// Three planes of the input's size and type in `out` (kept when they have
// them already).
void prepareOut(const std::vector<cv::Mat>& in, std::vector<cv::Mat>& out) {
  if (out.size() < 3) out.resize(3);
  for (int k = 0; k < 3; ++k) out[k].create(in[0].size(), CV_16SC1);
}

// 16-bit samples × 2 into 16-bit unsigned (negative ones to 0), and 16-bit
// unsigned samples halved back (halves to even, saturated to 32767): the
// results of OpenCV's saturating conversions by 2 and 0.5, in integers.
inline Ipp16u twice(short v) { return (Ipp16u)(v > 0 ? 2 * v : 0); }
inline short halved(Ipp16u u) { return (short)std::min((u + ((u >> 1) & 1)) >> 1, 32767); }

// Temporaries of one strip height, made once and reused for every strip
// (views of their first rows serve a shorter last strip): the planes
// converted for the primitive (made when first needed), interleaved, the
// primitive's interleaved result and its channels.
class StripBuffers {
 public:
  StripBuffers(int rows, int cols, int inDepth, int outDepth, int outChannels)
      : rows_(rows), cols_(cols), inDepth_(inDepth), outDepth_(outDepth) {
    inMixed_.create(rows, cols, CV_MAKETYPE(inDepth, 3));
    outMixed_.create(rows, cols, CV_MAKETYPE(outDepth, outChannels));
  }
  // Rows r of the planes, taken in `order` and × scale, interleaved.
  cv::Mat interleave(const std::vector<cv::Mat>& planes, cv::Range r, const int order[3], double scale) {
    std::vector<cv::Mat> t(3);
    for (int k = 0; k < 3; ++k) {
      if (in_[k].empty()) in_[k].create(rows_, cols_, inDepth_);
      t[k] = in_[k].rowRange(0, r.size());
      planes[order[k]].rowRange(r).convertTo(t[k], t[k].type(), scale);
    }
    cv::Mat m = inMixed_.rowRange(0, r.size());
    cv::merge(t, m);
    return m;
  }
  // interleave(planes, r, order, 2) into 16-bit unsigned samples: merged
  // as they are, then doubled in one flat pass.
  cv::Mat interleaveTwice(const std::vector<cv::Mat>& planes, cv::Range r, const int order[3]) {
    cv::Mat m = inMixed_.rowRange(0, r.size());
    cv::Mat asShort(m.rows, m.cols, CV_16SC3, m.data, m.step);
    const cv::Mat t[3] = {planes[order[0]].rowRange(r), planes[order[1]].rowRange(r), planes[order[2]].rowRange(r)};
    cv::merge(t, 3, asShort);
    const int n = 3 * cols_;
    for (int y = 0; y < m.rows; ++y) {
      const short* s = asShort.ptr<short>(y);
      Ipp16u* d = m.ptr<Ipp16u>(y);
      for (int i = 0; i < n; ++i) d[i] = twice(s[i]);
    }
    return m;
  }
  // The result buffer for a strip of `rows` rows.
  cv::Mat result(int rows) { return outMixed_.rowRange(0, rows); }
  // Channel k of the result × scale into rows r of plane k.
  void deinterleave(const cv::Mat& result, std::vector<cv::Mat>& planes, cv::Range r, double scale) {
    std::vector<cv::Mat> t(3);
    for (int k = 0; k < 3; ++k) {
      if (out_[k].empty()) out_[k].create(rows_, cols_, outDepth_);
      t[k] = out_[k].rowRange(0, r.size());
    }
    cv::split(result, t);
    for (int k = 0; k < 3; ++k) {
      cv::Mat rows = planes[k].rowRange(r);
      t[k].convertTo(rows, CV_16SC1, scale);
    }
  }
  // deinterleave(result, planes, r, 0.5) from 16-bit unsigned samples:
  // halved in place in one flat pass, then split. The result is consumed.
  void deinterleaveHalf(cv::Mat& result, std::vector<cv::Mat>& planes, cv::Range r) {
    cv::Mat asShort(result.rows, result.cols, CV_16SC3, result.data, result.step);
    const int n = 3 * cols_;
    for (int y = 0; y < result.rows; ++y) {
      const Ipp16u* s = result.ptr<Ipp16u>(y);
      short* d = asShort.ptr<short>(y);
      for (int i = 0; i < n; ++i) d[i] = halved(s[i]);
    }
    cv::Mat t[3] = {planes[0].rowRange(r), planes[1].rowRange(r), planes[2].rowRange(r)};
    cv::split(asShort, t);
  }

 private:
  int rows_, cols_, inDepth_, outDepth_;
  cv::Mat in_[3], out_[3], inMixed_, outMixed_;
};

// Sets of at least this many pixels convert their pieces in parallel.
constexpr int64_t kParallelPixels = 1 << 16;

// f(buffers, rows) over the image in pieces of `rows` rows (the remainder
// last), with strip buffers of the given depths. Large sets run the pieces on
// all threads, each thread with buffers of its own; the pieces are disjoint
// row ranges, so the result does not depend on the thread count. The first
// exception is rethrown.
template <typename F>
void byPieces(const cv::Mat& plane, int rows, int inDepth, int outDepth, int outChannels, F f) {
  const int pieces = (plane.rows + rows - 1) / rows;
  const bool parallel = pieces > 1 && (int64_t)plane.rows * plane.cols >= kParallelPixels;
  KvOmpRelay relay;
#pragma omp parallel if (parallel)
  {
    std::unique_ptr<StripBuffers> buf;
    // Handed out two at a time: on a busy machine some threads run slower.
#pragma omp for schedule(dynamic, 2)
    for (int i = 0; i < pieces; ++i)
      relay.run([&] {
        if (!buf) buf.reset(new StripBuffers(rows, plane.cols, inDepth, outDepth, outChannels));
        f(*buf, cv::Range(i * rows, std::min(plane.rows, (i + 1) * rows)));
      });
  }
  relay.rethrow();
}

// Rows per piece: the whole image, or strips of 16.
int pieceRows(const cv::Mat& plane, bool always) {
  return (!always && std::max(plane.rows, plane.cols) <= kWholeSide) ? std::max(plane.rows, 1) : kStripRows;
}

const int kRGB[3] = {0, 1, 2}, kBGR[3] = {2, 1, 0};
constexpr double kFrom16u = 0.5, kTo8u = 1.0 / 128, kFrom8u = 128.0;

}  // namespace

void convertColorSpaceIpp(std::vector<cv::Mat>& in, std::vector<cv::Mat>& out, bool inPlace,
                          KvColorPrimitive primitive) {
  checkSet(in, "convertColorSpaceIpp - three planes of one size and type are needed");
  std::vector<cv::Mat>& dst = inPlace ? in : out;
  if (!inPlace) prepareOut(in, out);
  const int rows = pieceRows(in[0], false);
  byPieces(in[0], rows, CV_16U, CV_16U, 3, [&](StripBuffers& buf, cv::Range r) {
    const cv::Mat src = buf.interleaveTwice(in, r, kRGB);
    cv::Mat converted = buf.result(r.size());
    src.copyTo(converted);  // a refusing primitive leaves the input's values
    primitive(src.ptr<Ipp16u>(), (int)src.step, converted.ptr<Ipp16u>(), (int)converted.step,
              IppiSize{src.cols, src.rows});
    buf.deinterleaveHalf(converted, dst, r);
  });
}

int convertColorSpace(std::vector<cv::Mat>& in, std::vector<cv::Mat>& out, bool inPlace, int code) {
  KvColorPrimitive primitive = nullptr;
  switch (code) {
    case KV_CC_RGB2HLS: primitive = ippiRGBToHLS_16u_C3R; break;
    case KV_CC_RGB2HSV: primitive = ippiRGBToHSV_16u_C3R; break;
    case KV_CC_RGB2LUV:
    case KV_CC_RGB2LUV_ALT: primitive = ippiRGBToLUV_16u_C3R; break;
    case KV_CC_HLS2RGB: primitive = ippiHLSToRGB_16u_C3R; break;
    case KV_CC_HSV2RGB: primitive = ippiHSVToRGB_16u_C3R; break;
    case KV_CC_LUV2RGB:
    case KV_CC_LUV2RGB_ALT: primitive = ippiLUVToRGB_16u_C3R; break;
    default: throw "wrong cc type";
  }
  convertColorSpaceIpp(in, out, inPlace, primitive);
  return 0;
}

void convertPlanesRGBToLab(std::vector<cv::Mat>& planes) {
  checkSet(planes, "convertPlanesRGBToLab - three planes of one size and type are needed");
  byPieces(planes[0], kStripRows, CV_8U, CV_16U, 3, [&](StripBuffers& buf, cv::Range r) {
    const cv::Mat bgr = buf.interleave(planes, r, kBGR, kTo8u);
    cv::Mat lab = buf.result(r.size());
    lab.setTo(0);
    ippiBGRToLab_8u16u_C3R(bgr.ptr<Ipp8u>(), (int)bgr.step, lab.ptr<Ipp16u>(), (int)lab.step,
                           IppiSize{bgr.cols, bgr.rows});
    buf.deinterleaveHalf(lab, planes, r);
  });
}

void convertPlanesRGBToGray(std::vector<cv::Mat>& planes) {
  checkSet(planes, "convertPlanesRGBToGray - three planes of one size and type are needed");
  byPieces(planes[0], kStripRows, CV_16U, CV_16U, 1, [&](StripBuffers& buf, cv::Range r) {
    const cv::Mat rgb = buf.interleaveTwice(planes, r, kRGB);
    cv::Mat grey = buf.result(r.size());
    grey.setTo(0);
    ippiRGBToGray_16u_C3C1R(rgb.ptr<Ipp16u>(), (int)rgb.step, grey.ptr<Ipp16u>(), (int)grey.step,
                            IppiSize{rgb.cols, rgb.rows});
    for (int k = 0; k < 3; ++k) {
      cv::Mat rows = planes[k].rowRange(r);
      grey.convertTo(rows, CV_16SC1, kFrom16u);
    }
  });
}

namespace {
void yuvStrips(std::vector<cv::Mat>& planes, IppStatus (*primitive)(const Ipp8u*, int, Ipp8u*, int, IppiSize)) {
  checkSet(planes, "convertPlanesYUV - three planes of one size and type are needed");
  byPieces(planes[0], kStripRows, CV_8U, CV_8U, 3, [&](StripBuffers& buf, cv::Range r) {
    cv::Mat m = buf.interleave(planes, r, kRGB, kTo8u);
    primitive(m.ptr<Ipp8u>(), (int)m.step, m.ptr<Ipp8u>(), (int)m.step, IppiSize{m.cols, m.rows});
    buf.deinterleave(m, planes, r, kFrom8u);
  });
}
}  // namespace

void convertPlanesRGBToYUV(std::vector<cv::Mat>& planes) { yuvStrips(planes, ippiRGBToYUV_8u_C3R); }
void convertPlanesYUVToRGB(std::vector<cv::Mat>& planes) { yuvStrips(planes, ippiYUVToRGB_8u_C3R); }

int colorTwistPlanes(std::vector<cv::Mat>& planes, const float twist[3][4]) {
  if (planes.size() < 3) throw "colorTwistPlanes - planes.size() < 3";
  for (int k = 0; k < 3; ++k)
    if (planes[k].type() != CV_32FC1 || planes[k].size() != planes[0].size() || planes[k].step != planes[0].step)
      throw "colorTwistPlanes - planes of another type, size or row step";
  Ipp32f* const p[3] = {planes[0].ptr<Ipp32f>(), planes[1].ptr<Ipp32f>(), planes[2].ptr<Ipp32f>()};
  ippiColorTwist_32f_IP3R(p, (int)planes[0].step, IppiSize{planes[0].cols, planes[0].rows}, twist);
  return 1;
}

int convertColorSpaceMats(std::vector<cv::Mat>& hsv, std::vector<cv::Mat>& out, const std::vector<float>&,
                          int mode) {
  if (mode < 0 || mode > 4) throw "wrong cc type";
  checkSet(hsv, "convertColorSpaceMats - three planes of one size and type are needed");
  prepareOut(hsv, out);
  switch (mode) {
    case 0:  // H, S, grey
      convertColorSpaceIpp(hsv, out, false, ippiHSVToRGB_16u_C3R);
      convertPlanesRGBToGray(out);
      hsv[0].copyTo(out[0]);
      hsv[1].copyTo(out[1]);
      break;
    case 1:  // H, S and L of HLS; the input is left holding H, L, S
      convertColorSpaceIpp(hsv, out, false, ippiHSVToRGB_16u_C3R);
      convertColorSpaceIpp(out, hsv, false, ippiRGBToHLS_16u_C3R);
      hsv[0].copyTo(out[0]);
      hsv[2].copyTo(out[1]);
      hsv[1].copyTo(out[2]);
      break;
    case 2:  // H, S, V
      for (int k = 0; k < 3; ++k) hsv[k].copyTo(out[k]);
      break;
    case 3:  // H, S, L of Lab
      convertColorSpace(hsv, out, false, KV_CC_HSV2RGB);
      convertPlanesRGBToLab(out);
      out[0].copyTo(out[2]);
      hsv[0].copyTo(out[0]);
      hsv[1].copyTo(out[1]);
      break;
    default:  // 4: H, S, L of LUV
      convertColorSpace(hsv, out, false, KV_CC_HSV2RGB);
      convertColorSpace(out, out, true, KV_CC_RGB2LUV);
      out[0].copyTo(out[2]);
      hsv[0].copyTo(out[0]);
      hsv[1].copyTo(out[1]);
      break;
  }
  cv::min(out[2], cv::Scalar(32766), out[2]);
  return 0;
}
