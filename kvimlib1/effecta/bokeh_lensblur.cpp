// Lens blur by layers of a blur map: the level list, the background and
// foreground passes, their layer blurs and the FFT layer convolution.

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <omp.h>

#include "effecta/bokeh.h"
#include "kvbasecv/BlockProcP1.h"
#include "kvbasecv/kvenhcvResize.h"
#include "kvbasecv/kvenhcvutilsBorder.h"
#include "kvdeblurcv/FDConv.h"
#include "kvutils/OmpRelay.h"
#include "platform/ipp_arith.h"
#include "platform/ipp_core.h"
#include "platform/ipp_filter.h"
#include "platform/ipp_resize.h"

namespace {

const int kMaxLevels = 64;

// Resamples the whole of src into the whole of dst (already made) with the
// square-pixel resize of the type; a work buffer that cannot be had throws
// noBuffer.
void resample(const cv::Mat& src, cv::Mat& dst, double fx, double fy, int interpolation, const char* noBuffer) {
  // Both rectangles span whole matrices, so dst must already have its final size; fx and fy only
  // set the sampling scale. A type other than CV_8UC1 is handled as 16-bit, which the callers must
  // ensure.
  const IppiRect srcRect{0, 0, src.cols, src.rows}, dstRect{0, 0, dst.cols, dst.rows};
  int size = 0;
  ippiResizeGetBufSize(srcRect, dstRect, 1, interpolation, &size);
  std::unique_ptr<Ipp8u, void (*)(void*)> buf(ippsMalloc_8u(size), ippsFree);
  if (!buf) throw noBuffer;
  const IppiSize srcSize{src.cols, src.rows};
  if (src.type() == CV_8UC1)
    ippiResizeSqrPixel_8u_C1R(src.ptr<Ipp8u>(), srcSize, (int)src.step, srcRect, dst.ptr<Ipp8u>(), (int)dst.step,
                              dstRect, fx, fy, 0.0, 0.0, interpolation, buf.get());
  else
    ippiResizeSqrPixel_16s_C1R(src.ptr<Ipp16s>(), srcSize, (int)src.step, srcRect, dst.ptr<Ipp16s>(),
                               (int)dst.step, dstRect, fx, fy, 0.0, 0.0, interpolation, buf.get());
}

// The layer's radius in pixels.
float layerRadius(const cv::Mat& aperture, unsigned char level, float scale) {
  // The half-size is an integer division, so apertures of 64 and 65 rows both count 32. At level
  // 255 and scale 0.5 either one gives a radius of 32 pixels.
  return (2.0f * (float)level * scale * (float)(aperture.rows / 2)) / 255.0f;
}

// What a layer blur works on: the layer itself at full resolution, or a
// copy reduced by f = targetRadius / D (at most 0.8) by super-sampling, the
// map at the same scale, and the aperture scaled to the working radius.
struct LayerWork {
  bool reduced = false;
  float f = 1.0f;
  // When reduced is false, image and map are headers on the caller's matrices, and writing to them
  // changes the layer and map directly. When it is true they are separate small copies that must
  // be enlarged back.
  cv::Mat image, map, kernel;
};
// False, with nothing made, when the layer's radius D is below 1 pixel at
// full resolution.
bool prepareLayer(cv::Mat& layer, const cv::Mat& map, const cv::Mat& aperture, unsigned char level, float scale,
                  int targetRadius, const char* noBuffer, LayerWork& w) {
  const float D = layerRadius(aperture, level, scale);
  // With a target of 10, D = 40 gives f = 0.25 and a quarter-size copy, while D = 12.5 gives 0.8
  // and is the smallest radius that is still reduced. A level of 0 makes f infinite, which falls
  // to the full-size branch and its radius test.
  float f = (float)targetRadius / D;
  w.reduced = f <= 0.8f;
  if (w.reduced) {
    // Truncation could leave a narrow plane with no pixels, hence the minimum of 1.
    const int cols = std::max(1, (int)((float)layer.cols * f)), rows = std::max(1, (int)((float)layer.rows * f));
    w.image.create(rows, cols, CV_16SC1);
    w.map.create(rows, cols, CV_8UC1);
    resample(layer, w.image, f, f, IPPI_INTER_SUPER | IPPI_SMOOTH_EDGE, noBuffer);
    resample(map(cv::Rect(0, 0, layer.cols, layer.rows)), w.map, f, f, IPPI_INTER_SUPER | IPPI_SMOOTH_EDGE,
             noBuffer);
  } else {
    f = 1.0f;
    if (D < 1.0f) return false;
    w.image = layer;
    w.map = map(cv::Rect(0, 0, layer.cols, layer.rows));
  }
  w.f = f;
  // The factor brings the aperture's half-size to the working radius: for 64 rows, D = 40 and f =
  // 0.25 it is 10 / 32 = 0.3125. Blurring by 10 pixels at quarter size then stands for 40 at full
  // size.
  resizeFilterKernel(aperture, w.kernel, D * f / (float)(aperture.rows / 2));
  return true;
}

void checkPass(const std::vector<cv::Mat>& planes, const std::vector<cv::Mat>& apertures, const cv::Mat& map,
               const char* text) {
  // Both passes rely on these checks when they crop the map to plane 0's size and walk plane,
  // layer and map rows together. The map may be larger than the planes, but not smaller.
  if (planes.size() != 3 || apertures.size() < 3 || map.type() != CV_8UC1) throw text;
  for (int p = 0; p < 3; ++p) {
    if (planes[p].type() != CV_16SC1 || planes[p].size() != planes[0].size()) throw text;
    const cv::Mat& a = apertures[p];
    // The kernel scale divides by S / 2.
    if (a.type() != CV_16SC1 || a.rows != a.cols || a.rows < 2) throw text;
  }
  if (map.rows < planes[0].rows || map.cols < planes[0].cols) throw text;
}

}  // namespace

std::vector<unsigned char> bokehLevels(const cv::Mat& map, int S, double scale, bool foreground) {
  std::vector<unsigned char> levels;
  const double reach = foreground ? (double)((float)S * (float)scale) : (double)S * scale;
  // Written as a negated comparison so that a NaN scale also yields no levels.
  if (!(reach >= 0.8)) return levels;
  double lo = 0, hi = 0;
  cv::minMaxLoc(map, &lo, &hi);
  const int mn = (int)lo, mx = (int)hi;
  if (mx == 0) return levels;
  const float f = (float)mx * (1.0f / std::sqrt(1.414f));
  if (mx == mn) {
    // A uniform map needs one level. The next case, a map whose values all lie within 0.841 of the
    // maximum, takes just its two ends: 230 to 255 gives 255, 230 and the repeated 230.
    levels = {(unsigned char)mx};
  } else if ((float)mn > f) {
    levels = {(unsigned char)mx, (unsigned char)mn};
  } else {
    const float unit = (float)S * (float)scale / 255.0f;
    const float stop = foreground ? 2.0f : 1.0f;
    int v = (int)(f + 0.49f);
    if (v <= mn || v <= 0) {
      // The first step already lies at or below the map's minimum, so the minimum is the only
      // level. It is at least 1 here, because mx >= 1 makes v at least 1.
      levels = {(unsigned char)mn};
    } else {
      levels.push_back((unsigned char)v);
      // c carries the unrounded value so that rounding errors do not add up. From a maximum of 255
      // the walk gives 214, 152, 107, 76 and so on.
      float c = f;
      while ((int)levels.size() < kMaxLevels) {
        c = c / 1.414f;
        // unit * c is the layer's radius in pixels for an even S, so the walk ends where a further
        // layer would hardly blur.
        if (unit * c <= stop) break;
        v = (int)(c + 0.49f);
        if (v <= mn || v <= 0) break;
        // Small values can round to the same level twice. The list must stay strictly decreasing,
        // because runBokeh divides by a difference of neighbouring levels.
        if (v < levels.back()) levels.push_back((unsigned char)v);
      }
    }
  }
  // Taken before the reversal, so this is the smallest level in both passes. In the background
  // pass the repeat makes L == Ln at the last layer, which ends the loop; the foreground pass does
  // not read it.
  const unsigned char last = levels.back();
  if (foreground) std::reverse(levels.begin(), levels.end());
  levels.push_back(last);
  return levels;
}

void blurLayerByFFT(cv::Mat& image, const cv::Mat& kernel, float threshold, float boost) {
  if (image.type() != CV_16SC1 || kernel.type() != CV_16SC1 || kernel.empty())
    throw "blurLayerByFFT - image or kernel not CV_16SC1";
  cv::Mat kf;
  const double s = cv::sum(kernel)[0];
  if (s >= 1.0) {
    kernel.convertTo(kf, CV_32F, 1.0 / s);
  } else {
    kf = cv::Mat::zeros(kernel.size(), CV_32FC1);
    kf.at<float>(kernel.rows / 2, kernel.cols / 2) = 1.0f;
  }
  double kmax = 0;
  cv::minMaxLoc(kf, nullptr, &kmax);
  // The gain grows as the kernel spreads its weight. A kernel maximum of 0.01 with boost 0.5 gives
  // 1 + 10 * 0.25 = 3.5, while a maximum of 0.2 falls to the 0.1 floor and gives 1.025.
  const float g = 1.0f + std::max(0.1f, (float)((double)0.11f / kmax) - 1.0f) * boost * boost;
  const bool boosting = threshold < 1.0f && boost > 0.000001f;
  const int N = kernel.rows < 60 ? 128 : 256;
  // The tiles are independent: a row's worth at a time is read, convolved
  // side by side (a convolver per thread) and written back in walk order by
  // a second walker over the same layout.
  const int threads = std::max(1, omp_get_max_threads());
  std::vector<std::unique_ptr<CFDConv>> convs(threads);
  for (auto& c : convs) {
    c = std::make_unique<CFDConv>();
    c->setup(kf, cv::Point(-1, -1), cv::Size(N, N));
  }
  // Results gather in a separate matrix, so tiles read later still take unblurred pixels from the
  // areas they share with earlier ones.
  cv::Mat out = image.clone(), none;
  // Neighbouring tiles share enough pixels for the kernel's reach on both sides: 21 rows give an
  // overlap of 23 and a border of 10.
  const int overlap = 2 * (kernel.rows / 2) + 3, border = kernel.rows / 2;
  CBlockProcP1 reader, writer;
  reader.init(image, none, N, N, false, overlap, border, 1);
  writer.init(image, out, N, N, false, overlap, border, 1);
  std::vector<cv::Mat> tiles(std::max(1, reader.m_tilesX));
  for (;;) {
    int n = 0;
    for (; n < (int)tiles.size(); ++n) {
      cv::Mat* t = reader.getABlock();
      if (!t) break;
      t->copyTo(tiles[n]);
      reader.doneABlock();
    }
    if (n == 0) break;
    // An exception must not leave an OpenMP loop body, so each tile runs through the relay and
    // rethrow follows once the loop has ended.
    KvOmpRelay relay;
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads)
    for (int i = 0; i < n; ++i)
      relay.run([&] {
        cv::Mat& t = tiles[i];
        if (boosting)
          for (int y = 0; y < t.rows; ++y) {
            float* v = t.ptr<float>(y);
            for (int x = 0; x < t.cols; ++x)
              if (v[x] > threshold) v[x] *= g;
          }
        // The thread number stays below the size of convs because the loop is limited to the same
        // thread count.
        convs[omp_get_thread_num()]->convolve(t);
      });
    relay.rethrow();
    // Reader and writer were set up with the same layout, so taking the tiles in index order puts
    // each one back where it was read.
    for (int i = 0; i < n; ++i) {
      cv::Mat* t = writer.getABlock();
      tiles[i].copyTo(*t);
      writer.doneABlock();
    }
  }
  // Size and type match, so this fills the existing buffer. That matters when image is a header on
  // the caller's layer.
  out.copyTo(image);
}

bool doALayerBlur(cv::Mat& layer, const cv::Mat& map, const cv::Mat& aperture, unsigned char L, unsigned char Ln,
                  float scale, float threshold, float boost, int targetRadius) {
  LayerWork w;
  if (!prepareLayer(layer, map, aperture, L, scale, targetRadius, "doALayerBlur - !buf", w)) return false;
  // In the last layer L equals Ln, there is no sharper layer to keep out, and the fill is skipped.
  // For L = 214 and Ln = 152, pixels with a map value of 152 or less are replaced before the blur.
  // runBokeh takes those places wholly from the next layer, so at full resolution the filled
  // pixels only serve as surroundings for the blur.
  if (L != Ln) {
    // The pixels of sharper layers give way to their surroundings.
    const cv::Mat sharper = w.map <= Ln;
    pyramidFill(w.image, sharper);
  }
  blurLayerByFFT(w.image, w.kernel, threshold, boost);
  // The factors come from the real sizes and not from 1 / f, because prepareLayer truncated them:
  // 1001 columns at 0.25 become 250, which needs 4.004. An unreduced layer was already blurred in
  // place.
  if (w.reduced)
    resample(w.image, layer, (float)layer.cols / (float)w.image.cols, (float)layer.rows / (float)w.image.rows,
             IPPI_INTER_CUBIC, "doALayerBlur - !buf");
  return L != Ln;
}

bool doALayerBlurFront(cv::Mat& layer, cv::Mat& mapCopy, const cv::Mat& aperture, unsigned char L, unsigned char Lp,
                       float scale, float threshold, float boost, int targetRadius) {
  if (layerRadius(aperture, L, scale) < 0.8f) return false;
  LayerWork w;
  if (!prepareLayer(layer, mapCopy, aperture, L, scale, targetRadius, "doALayerBlurFront - !buf", w)) return false;
  blurLayerByFFT(w.image, w.kernel, threshold, boost);
  const cv::Mat& K = w.kernel;
  cv::Mat& workMap = w.map;

  // Alpha: where the map lies above the previous level, feathered by a box
  // of 2r + 1 over a replicated border.
  const int r = std::max(3, (int)(0.5f + (float)K.rows * 1.75f * 0.5f));
  cv::Mat alpha(workMap.rows + 2 * r, workMap.cols + 2 * r, CV_8UC1);
  cv::Mat inner = alpha(cv::Rect(r, r, workMap.cols, workMap.rows));
  const IppiSize size{workMap.cols, workMap.rows};
  ippiCompareC_8u_C1R(workMap.ptr<Ipp8u>(), (int)workMap.step, Lp, inner.ptr<Ipp8u>(), (int)inner.step, size,
                      ippCmpGreater);
  kvMatReplicateBorder(alpha, r, r, r, r);
  // The alpha overwrites the working map, which the comparison has finished reading. Without
  // reduction that map is a view of mapCopy, so the caller has its alpha at once; otherwise the
  // enlargement below delivers it.
  ippiFilterBox_8u_C1R(inner.ptr<Ipp8u>(), (int)inner.step, workMap.ptr<Ipp8u>(), (int)workMap.step, size,
                       IppiSize{2 * r + 1, 2 * r + 1}, IppiPoint{r, r});
  if (w.reduced) {
    const double up = 1.0 / w.f;
    resample(w.image, layer, up, up, IPPI_INTER_CUBIC, "doALayerBlurFront - !buf");
    cv::Mat mapView = mapCopy(cv::Rect(0, 0, layer.cols, layer.rows));
    resample(workMap, mapView, up, up, IPPI_INTER_CUBIC, "doALayerBlurFront - !buf");
  }
  return true;
}

int runBokeh(std::vector<cv::Mat>& planes, const std::vector<cv::Mat>& apertures, const cv::Mat& map, double scale,
             float boost, float threshold, CProgMsg& progress) {
  checkPass(planes, apertures, map, "runBokeh - planes, apertures or map");
  const cv::Mat m = map(cv::Rect(0, 0, planes[0].cols, planes[0].rows));
  const std::vector<unsigned char> L = bokehLevels(m, apertures[0].rows, scale, false);
  if (L.empty()) return 1;
  // Leaves out the repeated last entry, which is read only as L[j + 1].
  const int n = (int)L.size() - 1;
  progress.set(1.0f, 3 * n);
  for (int p = 0; p < 3; ++p) {
    cv::Mat acc;
    for (int j = 0; j < n; ++j) {
      // Each layer starts from the unblurred plane, which is written only after its last layer.
      // This is why a stop leaves the current plane as it was.
      cv::Mat layer = planes[p].clone();
      const bool more = doALayerBlur(layer, m, apertures[p], L[j], L[j + 1], (float)scale, threshold, boost, 10);
      if (j == 0) {
        acc = layer;
      } else {
        const float lo = (float)L[j];
        // The blend zone runs from this level to a third of a step above the previous one. For
        // levels 214 and 152 it is 152 to 234.7, so a map value of 200 keeps 58% of the
        // accumulated image and takes 42% of the new layer. Below 152 the new layer replaces it
        // fully, and above the zone nothing changes.
        const float hi = std::min(255.0f, (float)L[j - 1] + (float)(L[j - 1] - L[j]) / 3.0f);
        const float inv = 1.0f / (hi - lo);
#pragma omp parallel for schedule(static, 1)
        for (int y = 0; y < acc.rows; ++y) {
          short* a = acc.ptr<short>(y);
          const short* l = layer.ptr<short>(y);
          const uchar* mv = m.ptr<uchar>(y);
          for (int x = 0; x < acc.cols; ++x) {
            const float v = (float)mv[x];
            if (lo > v) {
              a[x] = l[x];
            } else if (hi > v) {
              const float w = std::min(std::max((v - lo) * inv, 0.0f), 1.0f);
              a[x] = (short)((float)a[x] * w + (float)l[x] * (1.0f - w));
            }
          }
        }
      }
      if (progress.progress() == 0) return 0;
      // Reached after the blend, so a layer whose radius was too small still contributes its sharp
      // pixels before the loop ends.
      if (!more) break;
    }
    acc.copyTo(planes[p]);
  }
  return 1;
}

int runBokehForeground(std::vector<cv::Mat>& planes, const std::vector<cv::Mat>& apertures, const cv::Mat& map,
                       float scale, float boost, float threshold, CProgMsg& progress) {
  checkPass(planes, apertures, map, "runBokehForeground - planes, apertures or map");
  const cv::Mat m = map(cv::Rect(0, 0, planes[0].cols, planes[0].rows));
  const std::vector<unsigned char> L = bokehLevels(m, apertures[0].rows, scale, true);
  if (L.empty()) return 1;
  const int n = (int)L.size() - 1;
  progress.set(1.0f, 3 * n);
  for (int p = 0; p < 3; ++p)
    for (int j = 0; j < n; ++j) {
      // The layer blur overwrites both matrices, so each round needs fresh copies. The plane copy
      // already holds the earlier, weaker layers, so the strongest blur is laid over their result.
      cv::Mat layer = planes[p].clone(), mc = m.clone();
      // The first layer covers every map value above 0, and later ones only values above the level
      // before them.
      const unsigned char Lp = j == 0 ? 0 : L[j - 1];
      if (doALayerBlurFront(layer, mc, apertures[p], L[j], Lp, scale, threshold, boost, 10)) {
        cv::Mat& plane = planes[p];
#pragma omp parallel for schedule(static, 1)
        for (int y = 0; y < plane.rows; ++y) {
          short* d = plane.ptr<short>(y);
          const short* l = layer.ptr<short>(y);
          const uchar* a8 = mc.ptr<uchar>(y);
          for (int x = 0; x < plane.cols; ++x) {
            // The factor is just under 1 / 255, so a full alpha stays slightly below 1 and 1 - a
            // cannot turn negative.
            const float a = (float)a8[x] * 0.0039215f;
            d[x] = (short)((float)d[x] * (1.0f - a) + (float)l[x] * a);
          }
        }
      }
      // Called for skipped layers as well, which keeps the step count at the announced 3 * n.
      if (progress.progress() == 0) return 0;
    }
  return 1;
}
