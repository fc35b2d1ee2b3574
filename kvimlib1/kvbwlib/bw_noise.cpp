// Noise for synthetic grain: multi-octave value noise sampled at jittered
// positions, uniform noise laid out along a Hilbert curve, and the grain
// mask that shapes noise by the image's tones.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include <omp.h>

#include "kvbwlib/PerlinRows.h"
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

// A fixed generator seed for one row of one noise plane.
uint32_t rowSeed(int seed, int64_t row) {
  uint64_t z = (uint64_t)(uint32_t)seed * 0x9E3779B97F4A7C15ull + (uint64_t)row * 0xBF58476D1CE4E5B9ull +
               0x94D049BB133111EBull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return (uint32_t)((z ^ (z >> 31)) >> 32);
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

double PerlinField::lattice(int32_t i, int32_t j) { return kvperlin::hashValue((uint32_t)i + 57u * (uint32_t)j); }

double PerlinField::smoothed(double u, double v) {
  const int32_t U = latticeIndex(u), W = latticeIndex(v);
  const kvperlin::CellWeights across = kvperlin::cellWeights(v - W);
  return kvperlin::cellValue((uint32_t)U - 1u, 57u * ((uint32_t)W - 1u), kvperlin::cellWeights(u - U), across.lo,
                             across.hi);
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

// One octave's cells and weights across the columns 0 .. cols − 1.
struct ColumnCells {
  std::vector<int32_t> cell;
  std::vector<double> lo, hi;
};

}  // namespace

cv::Mat perlinHeights(const PerlinField& field, int rows, int cols) {
  cv::Mat heights(std::max(rows, 0), std::max(cols, 0), CV_16SC1);
  if (rows < 1 || cols < 1) return heights;
  // x·f + L, its cell and weights, for every column and octave; the
  // frequencies doubled as heightAt doubles them.
  std::vector<double> frequencies;
  std::vector<ColumnCells> columns((size_t)field.octaves);
  double f = field.frequency;
  for (int k = 0; k < field.octaves; ++k, f *= 2.0) {
    frequencies.push_back(f);
    ColumnCells& c = columns[(size_t)k];
    c.cell.resize((size_t)cols);
    c.lo.resize((size_t)cols);
    c.hi.resize((size_t)cols);
    for (int x = 0; x < cols; ++x) {
      const double v = (double)x * f + field.latticeSeed;
      const int32_t W = latticeIndex(v);
      const kvperlin::CellWeights w = kvperlin::cellWeights(v - W);
      c.cell[(size_t)x] = W;
      c.lo[(size_t)x] = w.lo;
      c.hi[(size_t)x] = w.hi;
    }
  }
  const bool avx2 = kvCpuHasAvx2();
  // A row of sums for each thread, made before the loop.
  std::vector<double> sums((size_t)omp_get_max_threads() * (size_t)cols);
#pragma omp parallel for schedule(static)
  for (int y = 0; y < rows; ++y) {
    double* sum = sums.data() + (size_t)omp_get_thread_num() * (size_t)cols;
    std::fill(sum, sum + cols, 0.0);
    for (int k = 0; k < field.octaves; ++k) {
      const double u = (double)y * frequencies[(size_t)k] + field.latticeSeed;
      const int32_t U = latticeIndex(u);
      const ColumnCells& c = columns[(size_t)k];
      const double weight = field.weights[(size_t)k];
      if (avx2)
        kvperlin::addOctaveRowAvx2(U, kvperlin::cellWeights(u - U), c.cell.data(), c.lo.data(), c.hi.data(), weight,
                                   sum, cols);
      else
        kvperlin::addOctaveRow(U, kvperlin::cellWeights(u - U), c.cell.data(), c.lo.data(), c.hi.data(), weight, sum,
                               cols);
    }
    short* h = heights.ptr<short>(y);
    for (int x = 0; x < cols; ++x)
      h[x] = cv::saturate_cast<short>(std::nearbyint(32767.0 * (field.amplitude * sum[x])));
  }
  return heights;
}

void genPerlinNoiseFrom(const cv::Mat& heights, cv::Mat& out, int rows, int cols, int seed, int horizontalOffset,
                        int verticalOffset, int totalHeight, int totalWidth) {
  if (heights.type() != CV_16SC1 || heights.rows < rows || heights.cols != cols)
    throw "genPerlinNoiseFrom - heights do not cover the plane";
  out.create(rows, cols, CV_16SC1);
  if (rows < 1 || cols < 1) return;
  const kvperlin::SampleSpan span{heights.ptr<short>(),
                                  heights.step1(),
                                  rows,
                                  cols,
                                  horizontalOffset,
                                  kvperlin::JitterRange((int32_t)jitterRange(totalWidth)),
                                  kvperlin::JitterRange((int32_t)jitterRange(totalHeight))};
  const bool avx2 = kvCpuHasAvx2();
  // Each row draws from its own generator, seeded from the plane's seed and
  // the row's place in the whole image, so the plane does not depend on the
  // thread count or on how the image is cut into strips. The rows are taken
  // kRowBlock at a time, column by column: the heights their samples read
  // lie close together then and stay in the cache, and the rows' draws
  // interleave.
  constexpr int kRowBlock = 16;
  const int blocks = (rows + kRowBlock - 1) / kRowBlock;
#pragma omp parallel for schedule(static)
  for (int b = 0; b < blocks; ++b) {
    const int y0 = b * kRowBlock, n = std::min(kRowBlock, rows - y0);
    uint32_t state[kRowBlock];
    int64_t rowAt[kRowBlock];
    short* o[kRowBlock];
    for (int i = 0; i < n; ++i) {
      state[i] = rowSeed(seed, (int64_t)(y0 + i) + verticalOffset);
      rowAt[i] = kvperlin::wrapped((int64_t)verticalOffset + y0 + i, rows);
      o[i] = out.ptr<short>(y0 + i);
    }
    if (avx2)
      kvperlin::sampleRowsAvx2(span, state, rowAt, o, n);
    else
      kvperlin::sampleRows(span, state, rowAt, o, n);
  }
}

namespace {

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
  const int rows = reference.rows, cols = reference.cols;
  const cv::Mat heights = perlinHeights(PerlinField(persistence, frequency, amplitude, octaves, seed), rows, cols);
  genPerlinNoiseFrom(heights, out, rows, cols, seed, horizontalOffset, verticalOffset, totalHeight, totalWidth);
  return 0;
}

int genPerlinNoiseWeighted(const cv::Mat& reference, cv::Mat& out, const std::vector<double>& weights,
                           double frequency, double amplitude, int seed, int horizontalOffset, int verticalOffset,
                           int totalHeight, int totalWidth) {
  const int rows = reference.rows, cols = reference.cols;
  const cv::Mat heights = perlinHeights(PerlinField(weights, frequency, amplitude, seed), rows, cols);
  genPerlinNoiseFrom(heights, out, rows, cols, seed, horizontalOffset, verticalOffset, totalHeight, totalWidth);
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
