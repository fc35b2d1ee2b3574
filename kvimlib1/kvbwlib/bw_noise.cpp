// Noise for synthetic grain: multi-octave value noise sampled at jittered
// positions, uniform noise laid out along a Hilbert curve, and the grain
// mask that shapes noise by the image's tones.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "kvbwlib/bw.h"
#include "platform/ipp_random.h"

// Grain gain by input tone: entry i for 128·i .. 128·i + 127, the last for
// 32767.
const short grainResponseCurve[257] = {
    0, 171, 451, 726, 1000, 1275, 1550, 1825, 2100, 2375, 2650, 2925, 3200, 3475, 3750, 4024,
    4299, 4574, 4849, 5124, 5399, 5674, 5949, 6224, 6499, 6771, 7049, 7211, 7510, 7668, 7953, 8223,
    8473, 8665, 8945, 9113, 9410, 9572, 9792, 10026, 10274, 10391, 10643, 10829, 11010, 11263, 11375, 11627,
    11761, 11891, 12145, 12271, 12411, 12550, 12676, 12929, 13058, 13195, 13301, 13446, 13506, 13652, 13785, 13921,
    14071, 14100, 14246, 14296, 14416, 14497, 14584, 14699, 14753, 14896, 14938, 14989, 15098, 15154, 15191, 15305,
    15283, 15407, 15497, 15491, 15517, 15586, 15692, 15688, 15681, 15793, 15846, 15888, 15888, 15887, 15885, 15938,
    15990, 16012, 16093, 16086, 16086, 16086, 16086, 16086, 16086, 16086, 16089, 16095, 16195, 16185, 16185, 16185,
    16185, 16185, 16185, 16185, 16185, 16186, 16218, 16290, 16285, 16294, 16195, 16212, 16292, 16285, 16285, 16285,
    16285, 16285, 16285, 16285, 16285, 16285, 16285, 16285, 16285, 16285, 16285, 16285, 16285, 16285, 16285, 16285,
    16285, 16285, 16285, 16285, 16285, 16285, 16285, 16285, 16285, 16285, 16285, 16285, 16285, 16285, 16285, 16285,
    16285, 16285, 16285, 16285, 16285, 16285, 16285, 16285, 16285, 16284, 16275, 16372, 16285, 16398, 16383, 16384,
    16384, 16384, 16384, 16384, 16384, 16384, 16384, 16384, 16384, 16384, 16384, 16384, 16384, 16384, 16384, 16384,
    16385, 16388, 16328, 16284, 16284, 16285, 16285, 16284, 16285, 16290, 16217, 16185, 16075, 16088, 16089, 16040,
    15891, 15897, 15811, 15783, 15685, 15608, 15487, 15440, 15292, 15217, 15091, 14975, 14841, 14703, 14566, 14425,
    14284, 14044, 13915, 13757, 13545, 13305, 13142, 12843, 12685, 12403, 12124, 11963, 11676, 11403, 11125, 10861,
    10474, 10142, 9830, 9554, 9281, 9011, 8621, 8254, 7981, 7701, 7421, 6938, 6683, 6394, 5966, 5660,
    5660};

// ---- value noise ----------------------------------------------------------------------

namespace {

// A lattice index from a lattice coordinate, truncated toward zero and kept
// far inside the 32-bit range.
int32_t latticeIndex(double u) { return (int32_t)std::max(-1e9, std::min(1e9, u)); }

inline double blend(double p, double q, double t) {
  const double s = 1.0 - t;
  return p * (3.0 * s * s - 2.0 * s * s * s) + q * (3.0 * t * t - 2.0 * t * t * t);
}

// A fixed generator seed for one row of one noise plane.
uint32_t rowSeed(int seed, int64_t row) {
  uint64_t z = (uint64_t)(uint32_t)seed * 0x9E3779B97F4A7C15ull + (uint64_t)row * 0xBF58476D1CE4E5B9ull +
               0x94D049BB133111EBull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return (uint32_t)((z ^ (z >> 31)) >> 32);
}

inline int64_t wrap(int64_t v, int64_t n) {
  const int64_t r = v % n;
  return r < 0 ? r + n : r;
}

}  // namespace

PerlinField::PerlinField(double persistence_, double frequency_, double amplitude_, int octaves_, int seed)
    : persistence(persistence_),
      frequency(frequency_),
      amplitude(amplitude_),
      octaves(octaves_),
      latticeSeed((int32_t)(2u + (uint32_t)seed * (uint32_t)seed)) {
  double weight = 1.0;
  for (int k = 0; k < octaves; ++k) {
    weights.push_back(weight);
    weight *= persistence;
  }
}

PerlinField::PerlinField(const std::vector<double>& weights_, double frequency_, double amplitude_, int seed)
    : persistence(0.0),
      frequency(frequency_),
      amplitude(amplitude_),
      octaves((int)weights_.size()),
      latticeSeed((int32_t)(2u + (uint32_t)seed * (uint32_t)seed)),
      weights(weights_) {}

double PerlinField::lattice(int32_t i, int32_t j) {
  uint32_t n = (uint32_t)i + 57u * (uint32_t)j;
  n = (n << 13) ^ n;
  const uint32_t m = (n * (n * n * 15731u + 789221u) - 771171059u) & 0x7fffffffu;
  return 1.0 - (double)m * 9.313225746154785e-10;
}

double PerlinField::smoothed(double u, double v) {
  const int32_t U = latticeIndex(u), W = latticeIndex(v);
  const double fu = u - U, fv = v - W;
  // The 4 x 4 lattice values round the cell, g[a][b] = N(U − 1 + a, W − 1 + b).
  double g[4][4];
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b) g[a][b] = lattice(U - 1 + a, W - 1 + b);
  auto centredOn = [&](int a, int b) {  // smoothed value at (U + a, W + b)
    const double corners = g[a][b] + g[a + 2][b] + g[a][b + 2] + g[a + 2][b + 2];
    const double sides = g[a][b + 1] + g[a + 2][b + 1] + g[a + 1][b] + g[a + 1][b + 2];
    return corners / 16.0 + sides / 8.0 + g[a + 1][b + 1] / 4.0;
  };
  const double c00 = centredOn(0, 0), c10 = centredOn(1, 0), c01 = centredOn(0, 1), c11 = centredOn(1, 1);
  return blend(blend(c00, c10, fu), blend(c01, c11, fu), fv);
}

double PerlinField::heightAt(double x, double y) const {
  double sum = 0.0, f = frequency;
  for (int k = 0; k < octaves; ++k) {
    sum += weights[(size_t)k] * smoothed(y * f + latticeSeed, x * f + latticeSeed);
    f *= 2.0;
  }
  return amplitude * sum;
}

namespace {

// The jitter range of genPerlinNoise along a side of the given total length.
int64_t jitterRange(int total) { return std::max<int64_t>(1, (int64_t)(total * 0.01 + 1.0)); }

void fillPerlinNoise(const cv::Mat& reference, cv::Mat& out, const PerlinField& field, int seed, int horizontalOffset,
                     int verticalOffset, int totalHeight, int totalWidth) {
  const int rows = reference.rows, cols = reference.cols;
  out.create(rows, cols, CV_16SC1);
  if (rows < 1 || cols < 1) return;
  const int64_t jx = jitterRange(totalWidth), jy = jitterRange(totalHeight);
  // Each row draws from its own generator, seeded from the plane's seed and
  // the row's place in the whole image, so the plane does not depend on the
  // thread count or on how the image is cut into strips.
#pragma omp parallel for schedule(static)
  for (int y = 0; y < rows; ++y) {
    uint32_t state = rowSeed(seed, (int64_t)y + verticalOffset);
    short* o = out.ptr<short>(y);
    for (int x = 0; x < cols; ++x) {
      const int64_t r1 = kvRandNext(&state) >> 1, r2 = kvRandNext(&state) >> 1;
      const int64_t X = wrap(r1 % jx + horizontalOffset + x, cols);
      const int64_t Y = wrap(r2 % jy + verticalOffset + y, rows);
      o[x] = cv::saturate_cast<short>(std::nearbyint(32767.0 * field.heightAt((double)X, (double)Y)));
    }
  }
}

// ---- what an area reduction leaves of the noise ----------------------------------------
//
// One octave is Σ c_ij·w(u − i)·w(v − j) over the lattice, c the hash values
// weighted 1 2 1 / 4 each way (so neighbouring c are correlated by 4/6 and
// 1/6) and w(t) = S(1 − |t|) the smooth step's weight: its covariance
// separates into a factor per axis. A pixel samples it at a point jittered
// by 0 .. j − 1 pixels each way (independently per pixel) at a phase within
// the cell that is as good as uniform, so what counts is the covariance per
// axis averaged over the phase, C(τ), at lattice distances τ.

// The smooth step's weight of a lattice value at lattice distance t.
double cellWeight(double t) {
  t = std::fabs(t);
  if (t >= 1.0) return 0.0;
  const double s = 1.0 - t;
  return s * s * (3.0 - 2.0 * s);
}

// Correlation of the weighted lattice values at a lattice lag, times 16.
double latticeCorrelation16(int lag) {
  static const double kByLag[3] = {6.0, 4.0, 1.0};
  lag = std::abs(lag);
  return lag < 3 ? kByLag[lag] : 0.0;
}

// C(τ): nothing beyond four cells.
double axisCovariance(double tau) {
  if (std::fabs(tau) >= 4.0) return 0.0;
  constexpr int kPhases = 64;
  double sum = 0.0;
  for (int p = 0; p < kPhases; ++p) {
    const double u = (p + 0.5) / kPhases, v = u + tau;
    const int j0 = (int)std::floor(v);
    for (int i = 0; i <= 1; ++i)
      for (int j = j0; j <= j0 + 1; ++j) sum += cellWeight(u - i) * cellWeight(v - j) * latticeCorrelation16(i - j);
  }
  return sum / kPhases;
}

// Σ over the pixel pairs (i, i') of a block of dec along one axis of the
// correlation of two differently jittered samples at i and i', and that
// correlation for i = i'.
struct AxisSums {
  double pairs, same;
};

AxisSums axisSums(int dec, int64_t jitter, double frequency) {
  const double variance = axisCovariance(0.0);
  auto correlation = [&](int delta) {  // jitters a − a' spread as a triangle
    double c = 0.0;
    for (int64_t a = -(jitter - 1); a <= jitter - 1; ++a)
      c += (double)(jitter - std::llabs(a)) * axisCovariance((double)(delta + a) * frequency);
    return c / ((double)jitter * (double)jitter) / variance;
  };
  AxisSums s{0.0, correlation(0)};
  for (int delta = -(dec - 1); delta <= dec - 1; ++delta)
    s.pairs += (double)(dec - std::abs(delta)) * (delta == 0 ? s.same : correlation(delta));
  return s;
}

}  // namespace

std::vector<double> perlinReductionGains(int octaves, double frequency, int dec, int totalWidth, int totalHeight) {
  std::vector<double> gains((size_t)std::max(octaves, 0), 1.0);
  if (dec <= 1) return gains;
  const int64_t jx = jitterRange(totalWidth), jy = jitterRange(totalHeight);
  const double n = (double)dec * dec;
  double f = frequency;
  for (double& g : gains) {
    // The variance of a block's mean over one sample's: its n samples with
    // themselves, and every other pair by the product of the axes' sums.
    const AxisSums x = axisSums(dec, jx, f), y = axisSums(dec, jy, f);
    g = std::sqrt(std::max(0.0, (x.pairs * y.pairs + n * (1.0 - x.same * y.same)) / (n * n)));
    f *= 2.0;
  }
  return gains;
}

int genPerlinNoise(const cv::Mat& reference, cv::Mat& out, double persistence, double frequency, double amplitude,
                   int octaves, int seed, int horizontalOffset, int verticalOffset, int totalHeight, int totalWidth) {
  fillPerlinNoise(reference, out, PerlinField(persistence, frequency, amplitude, octaves, seed), seed,
                  horizontalOffset, verticalOffset, totalHeight, totalWidth);
  return 0;
}

int genPerlinNoiseWeighted(const cv::Mat& reference, cv::Mat& out, const std::vector<double>& weights,
                           double frequency, double amplitude, int seed, int horizontalOffset, int verticalOffset,
                           int totalHeight, int totalWidth) {
  fillPerlinNoise(reference, out, PerlinField(weights, frequency, amplitude, seed), seed, horizontalOffset,
                  verticalOffset, totalHeight, totalWidth);
  return 0;
}

// ---- Hilbert-ordered noise -------------------------------------------------------------

int hilbertIndex(int side, int row, int col) {
  int d = 0;
  for (int s = side / 2; s > 0; s /= 2) {
    const int rx = (row & s) ? 1 : 0, ry = (col & s) ? 1 : 0;
    d += s * s * ((3 * rx) ^ ry);
    if (ry == 0) {
      if (rx == 1) {
        row = s - 1 - row;
        col = s - 1 - col;
      }
      std::swap(row, col);
    }
  }
  return d;
}

int hilbertSide(int rows, int cols) {
  const int m = std::max(rows, cols);
  if (m < 1) return 0;
  return (int)std::exp2(std::ceil(std::log((float)m) / std::log(2.0f)));
}

int hilbertFillNoise(cv::Mat& out, int, int, int seed) {
  if (out.type() != CV_16SC1) throw "hilbertFillNoise - out.type() != CV_16SC1";
  const int side = hilbertSide(out.rows, out.cols);
  if (side < 1) return 0;
  if (side > kHilbertMaxSide) throw "hilbertFillNoise - plane too large";
  std::vector<Ipp16s> r((size_t)side * (size_t)side, 0);
  unsigned state = (unsigned)seed;
  ippiAddRandUniform_Direct_16s_C1IR(r.data(), side * (int)sizeof(Ipp16s), IppiSize{side, side}, 0, 32767, &state);
#pragma omp parallel for schedule(static)
  for (int y = 0; y < out.rows; ++y) {
    short* o = out.ptr<short>(y);
    for (int x = 0; x < out.cols; ++x) o[x] = r[(size_t)hilbertIndex(side, y, x)];
  }
  return 0;
}

// ---- grain mask ----------------------------------------------------------------------------

int genGrainMask(const cv::Mat& image, const cv::Mat& noise, cv::Mat& out, float strength) {
  std::vector<short> levels(257), values(grainResponseCurve, grainResponseCurve + 257);
  for (int i = 0; i < 256; ++i) levels[(size_t)i] = (short)(128 * i);
  levels[256] = 32767;
  cv::Mat m = image.clone();
  applyCurveMapping(image, m, levels, values, KV_MAP_STEP);
  cv::multiply(m, noise, out, (double)strength / 16384.0);
  return 0;
}
