// Pixel pipeline of the main adaptive-exposure effect: optional noise
// reduction, clamp, tiled exposure-detail pass, and the blend that puts a
// share of the removed noise back.

#include "src/ambrelCore.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "kvbasecv/BlockProcP1.h"
#include "kvenhlib/BilateralFilter.h"
#include "kvenhlib/ExposureDetailModule.h"
#include "kvutils/kvbaseColor.h"
#include "kvutils/kvlibutils.h"
#include "platform/ipp_color.h"
#include "platform/ipp_copy.h"
#include "platform/ipp_core.h"
#include "src/denoise4_if.h"

namespace ambrel {

// Reads six noise values. The floor of 0.001 comes before the scaling, so a zero entry still gives
// a positive level for a positive suppression; entry 5 is capped at 0.7 and not scaled.
ScaledNoise scaleNoise(const float* noise, float suppression) {
  ScaledNoise n{};
  for (int i : {0, 3, 4}) n.level[i] = std::max(noise[i], 0.001f) * 1.5f * suppression;
  for (int i : {1, 2}) n.level[i] = std::max(noise[i], 0.001f) * 2.5f * suppression;
  n.level[5] = std::min(noise[5], 0.7f);
  n.A = 0.5994f * (n.level[0] + n.level[3] + n.level[4]);
  n.B = 0.9f * (n.level[1] + n.level[2]);
  // Adding 0.5 before the cast rounds to nearest. Suppression 1 with entries 0, 3 and 4 at 0.1
  // gives levels of 0.15, A about 0.27 and rA = 8 + 2 = 10; entries 1 and 2 at 0.04 give B = 0.18
  // and rB = 10 + 2 = 12.
  n.rA = 8 + (int)(8.0 * n.A + 0.5);
  n.rB = 10 + (int)(10.0 * n.B + 0.5);
  return n;
}

// The two branches meet at sharpen = 1. For s = 1 the result is 2.2 at sharpen 0, falls to 0.7 at
// 1 and rises to 1.2 at 2; the added 0.2 keeps it above zero for very small s.
float sharpenSigma(float sharpen, float s) {
  if (sharpen > 1.0f) return 0.5f * sharpen * s + 0.2f;
  return 0.5f * (2.0f - sharpen) * (2.0f - sharpen) * s + 0.2f;
}

// The square makes the sign of adaptExp irrelevant. 0 gives 0, 0.2 gives about 0.55 and 0.5 about
// 0.99.
float equalizeStrength(float adaptExp) {
  return std::min(std::max(1.0f - std::exp(-adaptExp * adaptExp / 0.05f), 0.0f), 1.0f);
}

// The fourth power makes the curve steep near the top: 0.5 gives 0.2 * (0.5 + 0.25) = 0.15, while
// 1 already reaches 1.0. Here the sign matters: -0.5 comes out negative and is clamped to 0.
float equalizeDetail(float adaptExp) {
  const float a2 = adaptExp * adaptExp;
  return std::min(std::max(0.2f * (adaptExp + 4.0f * a2 * a2), 0.0f), 1.0f);
}

// Scales a size in full-size pixels to the reduced image: 50 at s = 0.25 gives 12, while 16 would
// give 4 and is raised to 6.
int regionSize(float size, float s) { return std::max(6, (int)(size * s)); }

// Shared by ambrelCore and ambrelModuleRun, so equal arguments set up equal modules. s is 1 /
// decimation and goes into the sharpening sigma and the three region sizes taken from arguments;
// the other arguments are stored as given.
void setupModule(ExposureDetailModule& m, float s, int mode, float adaptExp, float regions, float contrast,
                 float brightness, float highlight, float shadow, float threshold, float radius, float boost,
                 float strength, float sharpen, float adaptSat, float satRegions, float saturation, float satBoost,
                 float hue) {
  m.baseFirstSource = mode;
  m.sharpenAmount = sharpen;
  m.sharpenSigma = sharpenSigma(sharpen, s);
  m.hueShift = hue;
  LocalContrastParams& lc = m.localContrast;
  lc.lheAmount = equalizeStrength(adaptExp);
  lc.lheClip = equalizeDetail(adaptExp);
  lc.lheCell = regionSize(regions, s);
  lc.lheCurve = contrast;
  lc.gammaControl = brightness;
  lc.highlight = highlight;
  lc.shadow = shadow;
  lc.detailRangeStep = threshold;
  lc.detailCell = regionSize(radius, s);
  // Mind the argument order: strength becomes the gain and boost the exponent, although boost
  // comes first in the parameter list.
  lc.detailGain = strength;
  lc.detailExponent = boost;
  SaturationParams& sp = m.saturation;
  sp.lheAmount = adaptSat;
  sp.lheCell = regionSize(satRegions, s);
  sp.unused0 = 0.02f;
  sp.detailRangeStep = 0;
  sp.detailCell = 10;
  sp.toneMode = 0;
  sp.satGain = saturation;
  sp.toneOffset = 0;
  sp.highCut = 0.1f;
  sp.lowKnee = 0.1f;
  sp.detailGain = 0;
  sp.satExponent = satBoost;
}

// Returns a reference to the one static pointer, so an assignment through it replaces the denoiser
// for later runs. A null pointer is allowed and sends runStage to the tiled bilateral pass.
DenoiseFn& denoiseStage() {
  static DenoiseFn fn = &DenoiseDn4;
  return fn;
}

}  // namespace ambrel

namespace {
int twistPlanes(std::vector<cv::Mat>& planes, bool forward, bool plain) {
  // The conversion runs in place and passes the first plane's step and size for all three, so the
  // float planes must agree in both.
  Ipp32f* p[3] = {planes[0].ptr<float>(), planes[1].ptr<float>(), planes[2].ptr<float>()};
  ippiColorTwist32f_32f_IP3R(p, (int)planes[0].step, IppiSize{planes[0].cols, planes[0].rows},
                             kvYCbCrTwist(forward, plain));
  return 1;
}

// One plane's light bilateral pass over its own value range.
void smoothPlane(GIMG<float>& plane, int spatialStep, float strength) {
  double mn = 0, mx = 0;
  cv::Mat m(plane.roiHeight, plane.roiWidth, CV_32FC1, plane.data, plane.pitch);
  cv::minMaxLoc(m, &mn, &mx);
  BilateralFilter bf;
  // The strength is raised to at least 1/240 of the plane's value range: for values 0 .. 480 it is
  // never below 2. A constant plane has range 0 and falls back on the given strength, which
  // smoothYC has tested to be above 0.001.
  bf.setup(plane.roiWidth, plane.roiHeight, (float)mn, (float)mx, spatialStep,
           std::max((float)(mx - mn) / 240.0f, strength), 0);
  bf.filter(plane, plane, 0);
}

void smoothYC(GIMG<float>* y, GIMG<float>* c1, GIMG<float>* c2, float A, int rA, float B, int rB) {
  // The first plane and the other two are switched separately, so a negligible A still lets B be
  // applied, and the reverse.
  if (A > 0.001f) smoothPlane(*y, rA, A);
  if (B > 0.001f) {
    smoothPlane(*c1, rB, B);
    smoothPlane(*c2, rB, B);
  }
}

std::unique_ptr<GIMG<float>> viewOf(cv::Mat& m) {
  // The image is built on the matrix's own memory and row step, so the matrix has to outlive it.
  return std::unique_ptr<GIMG<float>>(new GIMG<float>(m.cols, m.rows, m.ptr<float>(), (int)m.step));
}

// Three tile processors walking in lockstep from `from` into `to`.
struct TiledPass {
  std::vector<CBlockProcP1> procs;
  std::vector<cv::Mat*> tiles;
  TiledPass(std::vector<cv::Mat>& from, std::vector<cv::Mat>& to, int block, int overlap)
      : procs(3), tiles(3, nullptr) {
    // All three processors get the same block size and overlap; with planes of equal size their
    // grids match and tile k of each covers the same area.
    for (int k = 0; k < 3; ++k) procs[k].init(from[k], to[k], block, block, true, overlap, 0, 0);
  }
  int steps() const { return 3 * procs[0].m_tilesX * procs[0].m_tilesY; }
  // Hands out one tile per plane, or false as soon as a processor has none left. A true result is
  // to be followed by done(), which writes the three tiles back.
  bool next() {
    for (int k = 0; k < 3; ++k) {
      tiles[k] = procs[k].getABlock();
      if (!tiles[k]) return false;
    }
    return true;
  }
  void done() {
    for (auto& p : procs) p.doneABlock();
  }
};

// A 16-bit plane copied into a plane of its own, rows in parallel.
void copyPlane(const cv::Mat& from, cv::Mat& to) {
  to.create(from.size(), from.type());
  const size_t rowBytes = (size_t)from.cols * from.elemSize();
#pragma omp parallel for schedule(dynamic, 8)
  // Copying row by row keeps the two row steps independent, so padding in the source does not
  // matter.
  for (int y = 0; y < from.rows; ++y) std::memcpy(to.ptr(y), from.ptr(y), rowBytes);
}

// Negative samples of a 16-bit plane become 0, rows in parallel.
void clampNegatives(cv::Mat& plane) {
#pragma omp parallel for schedule(dynamic, 8)
  for (int y = 0; y < plane.rows; ++y) {
    int16_t* r = plane.ptr<int16_t>(y);
    for (int x = 0; x < plane.cols; ++x) r[x] = r[x] < 0 ? (int16_t)0 : r[x];
  }
}

// The stage proper; throws its failures, returns 1 or 0 (cancelled).
int runStage(CProgMsg& pm, std::vector<cv::Mat>& in, std::vector<cv::Mat>& out, const float* noise,
             float suppression, float amount, int useDenoise, int decimation, ExposureDetailModule& module) {
  std::vector<cv::Mat> work(3);
  // Noise reduction and clamping work on these copies, which leaves the input planes as they were
  // for the blend at the end.
  for (int k = 0; k < 3; ++k) copyPlane(in[k], work[k]);
  bool noiseApplied = false;
  // At or below this threshold the noise pass is skipped, and with it the final blend, since
  // nothing was removed that could be put back.
  if (suppression > 0.001f) {
    const ambrel::ScaledNoise n = ambrel::scaleNoise(noise, suppression);
    ambrel::DenoiseFn denoise = ambrel::denoiseStage();
    // The full denoiser runs just at full size, when it is asked for and set. In the other cases
    // the tiled bilateral pass takes its place.
    if (decimation == 1 && useDenoise != 0 && denoise) {
      const int rc = denoise(pm.rec, work, n.level, 0.0f, 0.0f, 1, 0.004f, 0.0f, 0.0f, 1, nullptr, nullptr);
      // A stop or a failure of the denoiser ends the stage with its result.
      if (rc == 0) return 0;
      // Thrown as an int so that ambrelCore returns this negative code unchanged.
      if (rc < 0) throw rc;
    } else {
      KvBufferReuseScope reuse;
      // Tiles are read from the input and written to the work planes, so the overlap of a later
      // tile sees unfiltered pixels.
      TiledPass pass(in, work, 1024, 16);
      pm.set(1.0f, pass.steps());
      std::vector<cv::Mat> tile(3);
      while (pass.next()) {
        // Assigning a cv::Mat shares its pixels, so filtering tile[k] in place changes the
        // processor's own tile, which done() then writes back.
        for (int k = 0; k < 3; ++k) tile[k] = *pass.tiles[k];
        ambrelNoiseBlock(tile, n.A, n.rA, n.B, n.rB);
        pass.done();
        // A progress result of 0 means cancelled. At this point the detail pass has not started,
        // so this stage has written nothing to the output through it.
        if (pm.progress() == 0) {
          pm.done();
          return 0;
        }
      }
    }
    noiseApplied = true;
  }
  // Runs with or without noise reduction, so the detail pass gets no negative sample.
  for (auto& w : work) clampNegatives(w);
  // The blend needs the unprocessed input; keep it when the detail stage
  // writes into the input planes.
  std::vector<cv::Mat> source = in;
  // Plane 0 decides for all three, so the planes must be either all shared with the output or all
  // separate. Without sharing, source merely refers to the input pixels and no copy is made.
  if (noiseApplied && in[0].data == out[0].data)
    for (int k = 0; k < 3; ++k) source[k] = in[k].clone();
  {
    // Every tile makes and drops the same work images: keep them between tiles.
    KvBufferReuseScope reuse;
    TiledPass pass(work, out, 2048, 819);
    pm.set(1.0f, pass.steps());
    while (pass.next()) {
      // The module works on the three tiles as they are: the values of the
      // interleaved tile the stage describes, without making it.
      auto t0 = viewOf(*pass.tiles[0]), t1 = viewOf(*pass.tiles[1]), t2 = viewOf(*pass.tiles[2]);
      module.processPlanes(*t0, *t1, *t2);
      pass.done();
      // Cancelling here leaves the output partly written: finished tiles have already been stored
      // and the blend is not done.
      if (pm.progress() == 0) {
        pm.done();
        return 0;
      }
    }
  }
  if (noiseApplied) {
    for (int k = 0; k < 3; ++k) {
      const cv::Mat& a = source[k];
      const cv::Mat& w = work[k];
      cv::Mat& o = out[k];
#pragma omp parallel for schedule(dynamic, 8)
      for (int y = 0; y < a.rows; ++y) {
        const int16_t* ar = a.ptr<int16_t>(y);
        const int16_t* wr = w.ptr<int16_t>(y);
        int16_t* orow = o.ptr<int16_t>(y);
        for (int x = 0; x < a.cols; ++x) {
          // With output 1000, input 520, work 500 and amount 0.5 this gives 1000 + 0.5 * 20 =
          // 1010. The work value is also clamped, so for an input of -20 the difference includes
          // what the clamp took away.
          const float v = (float)orow[x] + amount * ((float)ar[x] - (float)wr[x]);
          // The limits come before the cast because converting a float outside the target's range
          // is undefined; the fraction is cut off.
          orow[x] = (int16_t)std::min(std::max(v, 0.0f), 32767.0f);
        }
      }
    }
  }
  return 1;
}
}  // namespace

int matPlanesRGBToYCbCr(std::vector<cv::Mat>& planes, bool plain) { return twistPlanes(planes, true, plain); }
int matPlanesYCbCrToRGB(std::vector<cv::Mat>& planes, bool plain) { return twistPlanes(planes, false, plain); }

int ambrelNoiseBlock(std::vector<cv::Mat>& tile, float A, int rA, float B, int rB) {
  // Uses the same thresholds as smoothYC, so a tile that would not be filtered is spared the
  // colour conversion and its rounding.
  if (A <= 0.001f && B <= 0.001f) return 1;
  // The plain flag must match the conversion back below, or the two matrices would not undo each
  // other.
  matPlanesRGBToYCbCr(tile, true);
  auto y = viewOf(tile[0]), c1 = viewOf(tile[1]), c2 = viewOf(tile[2]);
  smoothYC(y.get(), c1.get(), c2.get(), A, rA, B, rB);
  matPlanesYCbCrToRGB(tile, true);
  return 1;
}

// The counterpart of ambrelNoiseBlock for an interleaved image: the channels are split into
// temporary planes, smoothed by the same smoothYC and merged back into the image.
int ambrelNoiseBlockAlt(IMG3<float>& image, float A, int rA, float B, int rB) {
  if (A <= 0.001f && B <= 0.001f) return 1;
  const int w = image.roiWidth, h = image.roiHeight;
  GIMG<float> p0(w, h), p1(w, h), p2(w, h);
  GIMG<float>* planes[3] = {&p0, &p1, &p2};
  const IppiSize sz{w, h};
  // Starting at data + c makes the three-channel copy pick channel c of every pixel.
  for (int c = 0; c < 3; ++c) ippiCopy_32f_C3C1R(image.data + c, image.pitch, planes[c]->data, planes[c]->pitch, sz);
  kvP3RGBToYCbCr32f(planes, true);
  smoothYC(&p0, &p1, &p2, A, rA, B, rB);
  kvP3YCbCrToRGB32f(planes, true);
  for (int c = 0; c < 3; ++c) ippiCopy_32f_C1C3R(planes[c]->data, planes[c]->pitch, image.data + c, image.pitch, sz);
  return 1;
}

// Processes the whole image in place as one piece, without tiles or progress. Expects a decimation
// of at least 1; 4 gives the scale 0.25. Exceptions from the module reach the caller, unlike in
// ambrelCore.
int ambrelModuleRun(IMG3<float>& image, int decimation, int mode, float adaptExp, float regions, float contrast,
                    float brightness, float highlight, float shadow, float threshold, float radius, float boost,
                    float strength, float sharpen, float adaptSat, float satRegions, float saturation,
                    float satBoost, float hue) {
  // The nothrow form returns null when the module's memory cannot be had, which is reported as 0.
  std::unique_ptr<ExposureDetailModule> m(new (std::nothrow) ExposureDetailModule);
  if (!m) return 0;
  const float s = 1.0f / (float)decimation;
  ambrel::setupModule(*m, s, mode, adaptExp, regions, contrast, brightness, highlight, shadow, threshold, radius,
                      boost, strength, sharpen, adaptSat, satRegions, saturation, satBoost, hue);
  m->process(image);
  return 1;
}

// Returns 1 when finished, 0 when cancelled and a negative code for a thrown failure of the
// denoiser; exceptions from the stage are turned into return codes here.
int ambrelCore(KVProgress* progress, std::vector<cv::Mat>& in, std::vector<cv::Mat>& out, int mode, float adaptExp,
               float regions, float contrast, float brightness, float highlight, float shadow, float threshold,
               float radius, float boost, float strength, float sharpen, float adaptSat, float satRegions,
               float saturation, float satBoost, float hue, const float* noise, float suppression, float amount,
               int useDenoise, int decimation) {
  CProgMsg pm(progress);
  if (progress) {
    // The stage takes the next range units of the caller's progress: current 20 and range 30 give
    // 20 .. 50, and max is raised if it is below 50.
    pm.start = progress->current;
    pm.end = progress->current + progress->range;
    if (progress->max < pm.end) progress->max = pm.end;
  }
  int rc;
  try {
    ExposureDetailModule module;
    // A decimation of 0 or less counts as 1 for the scale, but runStage gets the value unchanged
    // and compares it with 1 itself.
    const float s = 1.0f / (float)(decimation > 0 ? decimation : 1);
    ambrel::setupModule(module, s, mode, adaptExp, regions, contrast, brightness, highlight, shadow, threshold, radius,
                        boost, strength, sharpen, adaptSat, satRegions, saturation, satBoost, hue);
    rc = runStage(pm, in, out, noise, suppression, amount, useDenoise, decimation, module);
  } catch (int n) {
    // A negative code is the denoiser's own failure result, kept as it is.
    rc = n < 0 ? n : n - 1000;
  } catch (...) {
    // Thrown texts and library exceptions end here. A thrown int 0 also gives -1000, while 101
    // becomes 101 - 1000 = -899.
    rc = -1000;
  }
  // Set after success, cancellation and failure alike, so the next stage starts where this one's
  // share ends.
  if (progress) progress->current = pm.end;
  return rc;
}
