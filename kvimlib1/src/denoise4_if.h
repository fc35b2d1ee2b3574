#pragma once
// Entry points of the full denoiser and its noise-level estimate.

#include <atomic>
#include <vector>

#include <opencv2/core.hpp>

#include "KVPImage.h"
#include "KVPSImage.h"
#include "kvutils/IMG.h"

// The six noise levels the full denoiser takes, in fractions of full scale,
// in the order of its noise array.
struct Dn4NoiseLevels {
  float lumaMid;      // luma noise at mid-grey
  float chromaU;      // noise of the U (blue-difference) plane
  float chromaV;      // noise of the V (red-difference) plane
  float lumaDark;     // luma noise at black
  float lumaBright;   // luma noise at white
  float spectrumPos;  // position among the denoiser's noise-spectrum table sets (0 white)
};
static_assert(sizeof(Dn4NoiseLevels) == 6 * sizeof(float), "six floats");

// Full luma and chroma noise reduction of three 16-bit planes R, G, B
// (0..32767, one size) in place:
//   optional banding subtraction (bandRows per row, then bandChannels per
//   channel; BandingSub) on the caller's planes;
//   the planes, centred in padded planes of 16·trunc((w + 96)/16) + 16 (at
//   least 256) per side, through one noise-normalising table pair into Y, U,
//   V; medianPasses cross medians of U and V; the multi-layer denoiser when
//   a noise level or a smoothing exceeds 1e-5 (luma sigma 2.5·sY of the
//   normalised domain, chroma gains sU/sY, sV/sY, gain strength
//   min(0.3, 0.75·sharpen), earlyChroma for mode 1); a Lucy-Richardson
//   sharpening of Y for sharpen > 0.01 (σ sharpen + 0.3, 240 × 240 tiles);
//   Gaussian luma grain of σ grain·32767 above 1e-5; back to R, G, B; range
//   recovery for rangeRecovery ≥ 0.01 (DRRecover, strength min(10,
//   rangeRecovery)·16383.5 times each plane's noise and the dark/mid ratio).
// Progress: max 100000, current 2 at the start, the denoiser given a range
// of 97000, the record driven to its maximum at the end or on a failure; a
// null record means no progress. The OpenMP team is capped at 4 threads for
// the run and restored on every exit. Until the conversion back the caller's
// planes are only read (banding aside).
// Results: 1 done, also at once without work while this or BandingEst runs;
// 0 cancelled through the progress callback (also inside the denoiser) or
// the sharpening tiles refused; n − 1000 for a thrown integer n (−600 a
// failed denoiser, −898 no memory, −897 a damaged guard row); −1000 for any
// other failure (also planes that are not three CV_16SC1 planes of one
// non-empty size). Every failure appends a line to the error ring.
int DenoiseDn4(KVProgress* progress, std::vector<cv::Mat>& planes, const float noise[6], float lumaSmooth,
               float sharpen, int medianPasses, float chromaSmooth, float rangeRecovery, float grain, int mode,
               const int* bandRows, const int* bandChannels);

// One progress step of the full denoiser: current = min(max, current + d),
// then the callback with (current, max, user) when callback and user are
// set. Returns the callback's answer (0 = stop), or 1 without one (also for
// a null record).
int dn4ProgressStep(KVProgress* progress, int d);

// Side of a padded plane for an image side n: 16·trunc((n + 96)/16) + 16,
// at least 256.
int dn4PaddedSize(int n);

// The sharpening stage of DenoiseDn4 on a padded luma plane in place:
// Lucy-Richardson per 240 × 240 tile (overlap 32, the outer 12 pixels of
// every tile dropped), σ = sharpen + 0.3, trunc(10σ) iterations within
// 3..20. Every tile the fetcher's walk hands out is done; the outer 12
// pixels of the plane come out as −32768 (the padding absorbs them). Tiles
// are saved in walk order, so the result does not depend on the thread
// count. 1 done, 0 when the fetcher refuses the plane. Throws the first
// failure of a tile (102, 103, 108) after all threads stopped.
int dn4DeconvolveLuma(GIMG<short>& luma, float sharpen);

// The busy byte of the full denoiser and BandingEst: one per process (not
// the export frame's), taken by an atomic test-and-set and cleared only by
// the holder.
extern std::atomic<unsigned char> dn4BusyFlag;
class Dn4BusyGuard {
 public:
  Dn4BusyGuard() : held_(dn4BusyFlag.exchange(1) == 0) {}
  ~Dn4BusyGuard() {
    if (held_) dn4BusyFlag.store(0);
  }
  Dn4BusyGuard(const Dn4BusyGuard&) = delete;
  Dn4BusyGuard& operator=(const Dn4BusyGuard&) = delete;
  bool acquired() const { return held_; }

 private:
  bool held_;
};

// Measures the six noise levels of an image from its R, G, B 16-bit planes
// (0..32767), on a quarter-size copy: noise[0] luma at mid-grey, [1] U,
// [2] V (all three measured in the noise-normalised domain and multiplied
// by the tables' gain at mid-grey), [3] luma at black, [4] luma at white
// (from the brightness curve's ratios to its mid value), [5] 0.3. Before
// measuring, [0..4] are 1e-5 and [5] 0.3; an empty image keeps them. The
// planes are only read. Fewer than three planes, or planes that are not
// CV_16SC1 of one size, throw a text; work-image failures throw 102 or 103.
// Returns 1.
int dn4EstNoise(std::vector<cv::Mat>& planes, float noise[6]);

// Reduced copies by point sampling from (16, 16) every dec samples: size
// trunc((w - 16)/dec) - 1 by trunc((h - 16)/dec) - 1, at least 32 each, else
// 0 and nothing made. dn4DecPSImage reads a three-channel host image into a
// new interleaved 16-bit buffer (released with delete[]); 8-bit samples are
// shifted left by 7, 16-bit ones limited to 32767.
int dn4DecPSImage(const KVPSImage* image, int dec, unsigned char** output, int* step, int* outWidth,
                  int* outHeight);
int dn4DecMat(const std::vector<cv::Mat>& source, std::vector<cv::Mat>& destination, int dec);

// One Laplacian-residual noise measurement (3 x 3 mask 1 -2 1 / -2 4 -2 /
// 1 -2 1) on float planes in fractions of full scale, restricted to the
// flattest pixels and to a band of brightness. A pixel, inside a frame of
// two pixels, is a sample when its edge strength (3 x 3 median, then the sum
// of both absolute Sobel derivatives x 76.5, truncated to a byte) is at most
// the threshold k, and its brightness v lies in bandLow..bandHigh. k is the
// first byte value of 1..255 whose cumulative count reaches
// trunc(edge pixels x flatFraction) (255 when none does); 0 is never
// chosen, so with flat images the samples include edge value 1. Noise =
// (sum of |residual| over the samples) / (count + 1e-6) / 4.76, 0 with no
// samples (also for planes under 5 x 5).
class NoiseBandEstimator {
 public:
  float flatFraction;  // share of the image, by edge strength, that may give samples
  float bandLow;       // lowest sample brightness accepted
  float bandHigh;      // highest sample brightness accepted
  float mask[9];       // the residual mask, row by row
  int* histogram;      // 258 ints: the edge histogram, then its cumulative counts
  int* levels;         // 258 ints: the histogram's level table
  float meanSqrt;      // mean sqrt(v) of the last pass' samples; before: (sqrt(bandLow) + sqrt(bandHigh)) / 2
  float sampleCount;   // samples of the last pass

  NoiseBandEstimator(float flatFraction, float bandLow, float bandHigh);
  ~NoiseBandEstimator();
  NoiseBandEstimator(const NoiseBandEstimator&) = delete;
  NoiseBandEstimator& operator=(const NoiseBandEstimator&) = delete;

  // The noise of one plane.
  float estimatePlane(GIMG<float>* plane);
  // Edge map and brightness band from plane 0, residuals from each plane:
  // out[k] is plane k's noise. The planes share plane 0's size.
  void estimatePlanes(GIMG<float>* planes[3], float out[3]);
  // estimatePlane of one plane by n estimators, the edge map, its threshold
  // and the residual made once when they share the flat share and the mask
  // (each estimator's own pass otherwise): out[i] and each estimator's
  // fields as its own estimatePlane leaves them.
  static void estimateBands(GIMG<float>* plane, NoiseBandEstimator* const* estimators, int n, float* out);

 private:
  void measure(GIMG<float>* const* planes, int n, float* out);
  // The edge map of plane 0 (two pixels in) and the strength up to which a
  // pixel may give samples.
  unsigned char edgeMap(GIMG<float>* plane, GIMG<unsigned char>& edge);
  // A pixel of plane 0 gives a sample: its edge strength within the limit,
  // its value v within the band.
  bool isSample(float v, unsigned char strength, unsigned char limit) const {
    return strength <= limit && v >= bandLow && v <= bandHigh;
  }
  // This estimator's band over the edge map: count and mean sqrt(v) into
  // the fields; false without samples.
  bool sampleBand(GIMG<float>* plane, GIMG<unsigned char>& edge, unsigned char limit, double& count);
  // |the residual mask| of a plane, one pixel in.
  void residualOf(GIMG<float>* plane, GIMG<float>& residual) const;
  // The residual summed over this estimator's samples, as noise.
  float bandNoise(GIMG<float>* plane0, GIMG<unsigned char>& edge, unsigned char limit, GIMG<float>& residual,
                  double count) const;
};

// Noise of the green plane (fractions of full scale) at black, mid-grey and
// white: curve[1] from the band 0.3..0.7, curve[0] and curve[2] by the line
// in sqrt(brightness) through the mid band and the band 0.1..0.4 (taken to
// black) or 0.6..0.9 (taken to white), clamped to 0.1..8 x curve[1]. A band
// with 50 samples or fewer, or with no more than a third of the mid band's,
// gives curve[1] there. A mid band under 100 samples sets all three to the
// band 0.1..0.9's noise, or 0.005 when that band had under 30 samples.
// Returns 1.
int dn4EstLumaCurve(GIMG<float>* green, float curve[3]);
