// Noise generators: the lattice hash and smoothed values of the value-noise
// field, the jittered noise plane (offsets, wrap, thread count), the
// Hilbert-ordered noise and the grain mask by tone.

#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "effect_record_fixture.h"
#include "kvbwlib/PerlinRows.h"
#include "kvbwlib/bw.h"
#include "platform/ipp_random.h"

namespace {

// The smoothed lattice value centred on (i, j), from its definition.
double centred(int i, int j) {
  auto n = PerlinField::lattice;
  return (n(i - 1, j - 1) + n(i + 1, j - 1) + n(i - 1, j + 1) + n(i + 1, j + 1)) / 16 +
         (n(i - 1, j) + n(i + 1, j) + n(i, j - 1) + n(i, j + 1)) / 8 + n(i, j) / 4;
}

cv::Mat perlin(int rows, int cols, int octaves, int seed, int vOffset, double frequency = 0.3) {
  cv::Mat ref(rows, cols, CV_16SC1), out;
  genPerlinNoise(ref, out, 1.0, frequency, 0.5, octaves, seed, 0, vOffset, rows, cols);
  return out;
}

}  // namespace

TEST(PerlinField, LatticeHashAndSmoothedValues) {
  EXPECT_NEAR(PerlinField::lattice(0, 0), -0.28179, 5e-6);
  EXPECT_NEAR(PerlinField::lattice(1, 0), -0.22637, 5e-6);
  EXPECT_NEAR(PerlinField::lattice(0, 1), 0.20434, 5e-6);
  for (int i : {-3, 0, 7, 100000})
    for (int j : {-1, 2, 40000}) {
      const double v = PerlinField::lattice(i, j);
      EXPECT_GT(v, -1.0);
      EXPECT_LE(v, 1.0);
    }
  // One octave at frequency 1: integer coordinates give the smoothed value
  // c00 centred on (y + L, x + L), L = 2 + seed².
  const PerlinField field(0.5, 1.0, 1.0, 1, 3);
  EXPECT_EQ(field.latticeSeed, 11);
  for (int x : {0, 5, 17})
    for (int y : {0, 2, 9}) EXPECT_DOUBLE_EQ(field.heightAt(x, y), centred(y + 11, x + 11)) << x << "," << y;
  // Between lattice points the value is blended from the four corners.
  const double mid = PerlinField::smoothed(11.5, 11.0);
  EXPECT_NEAR(mid, 0.5 * (centred(11, 11) + centred(12, 11)), 1e-12);
  EXPECT_EQ(PerlinField(1, 1, 1, 0, 0).heightAt(3, 4), 0.0);
}

TEST(PerlinNoise, ZeroOctavesOffsetsWrapAndThreads) {
  EXPECT_EQ(cv::countNonZero(perlin(20, 30, 0, 5, 0)), 0);
  // 256 rows: vertical offsets of 256 and 512 wrap away. The rows then
  // draw other jitter (it follows the row's place in the whole image), so
  // the values keep their distribution.
  const cv::Mat base = perlin(256, 64, 3, 1, 0);
  for (int offset : {256, 512}) {
    const cv::Mat shifted = perlin(256, 64, 3, 1, offset);
    cv::Scalar m0, s0, m1, s1;
    cv::meanStdDev(base, m0, s0);
    cv::meanStdDev(shifted, m1, s1);
    EXPECT_NEAR(m1[0], m0[0], 0.03 * s0[0] + 1) << offset;
    EXPECT_NEAR(s1[0], s0[0], 0.05 * s0[0]) << offset;
  }
  // Without jitter (a total size below 100 gives jitter ranges of 1) the
  // sampled position is exact: offset 300 is the field 44 rows down.
  cv::Mat ref(256, 64, CV_16SC1), a, b;
  genPerlinNoise(ref, a, 1.0, 0.3, 0.5, 3, 1, 0, 0, 99, 99);
  genPerlinNoise(ref, b, 1.0, 0.3, 0.5, 3, 1, 0, 300, 99, 99);
  EXPECT_TRUE(samePlane(b.rowRange(0, 212), a.rowRange(44, 256)));
  EXPECT_TRUE(samePlane(b.rowRange(212, 256), a.rowRange(0, 44)));
  cv::Mat c;
  genPerlinNoise(ref, c, 1.0, 0.3, 0.5, 3, 1, 0, 512, 99, 99);
  EXPECT_TRUE(samePlane(c, a));
  // The same plane with 1 and 8 threads.
  const int saved = omp_get_max_threads();
  omp_set_num_threads(1);
  const cv::Mat one = perlin(300, 500, 8, 100, 768);
  omp_set_num_threads(8);
  const cv::Mat eight = perlin(300, 500, 8, 100, 768);
  omp_set_num_threads(saved);
  EXPECT_TRUE(samePlane(one, eight));
  EXPECT_GT(cv::countNonZero(one), 300 * 500 / 2);
}

TEST(PerlinNoise, OctaveWeightsOfTheirOwn) {
  // The persistence's powers as weights give genPerlinNoise's plane.
  cv::Mat ref(120, 160, CV_16SC1), weighted;
  genPerlinNoiseWeighted(ref, weighted, {1.0, 0.5, 0.25, 0.125}, 0.3, 0.5, 7, 0, 40, 600, 800);
  cv::Mat plain;
  genPerlinNoise(ref, plain, 0.5, 0.3, 0.5, 4, 7, 0, 40, 600, 800);
  EXPECT_TRUE(samePlane(weighted, plain));
  // Weights of 0 leave an octave out: only the third one stays, which is
  // the one-octave field at four times the frequency.
  cv::Mat third, alone;
  genPerlinNoiseWeighted(ref, third, {0.0, 0.0, 1.0}, 0.3, 0.5, 7, 0, 40, 600, 800);
  genPerlinNoise(ref, alone, 1.0, 1.2, 0.5, 1, 7, 0, 40, 600, 800);
  EXPECT_TRUE(samePlane(third, alone));
}

// What an area reduction by dec leaves of one octave's deviation, against
// the generator itself: a plane made at full size (jitter of a 1 % of a
// 960 x 640 picture), reduced, over one made at the reduced size with dec
// times the frequency, as a preview makes it.
// The field's rows and the plane's samples have a plain build (this test's
// own) and one with AVX2 that the processors which have it take: the two
// give the same bits, at the ends of rows and blocks, where samples wrap,
// for a zero seed and where the remainders of the draws are exact multiples.
TEST(PerlinRows, BothBuildsGiveTheSameBits) {
  if (!kvCpuHasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  std::mt19937 random(17);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (const int32_t U : {-5, 0, 12345, 1000000000})
    for (const double t : {0.0, 0.3, 0.999}) {
      const int n = 37;  // four blocks of eight and a tail
      std::vector<int32_t> W(n);
      std::vector<double> lo(n), hi(n), plain(n), avx2(n);
      for (int x = 0; x < n; ++x) {
        W[x] = (int32_t)(random() % 2000001) - 1000000;
        const kvperlin::CellWeights w = kvperlin::cellWeights(unit(random));
        lo[x] = w.lo;
        hi[x] = w.hi;
        plain[x] = avx2[x] = unit(random);
      }
      kvperlin::addOctaveRow(U, kvperlin::cellWeights(t), W.data(), lo.data(), hi.data(), 0.7, plain.data(), n);
      kvperlin::addOctaveRowAvx2(U, kvperlin::cellWeights(t), W.data(), lo.data(), hi.data(), 0.7, avx2.data(), n);
      EXPECT_EQ(std::memcmp(plain.data(), avx2.data(), n * sizeof(double)), 0) << U << " " << t;
    }

  // Heights of 45 x 53 for planes of 40 x 53 (fewer rows, as strips have);
  // jitter ranges down within the plane and one beyond it (no eight at
  // once).
  cv::Mat heights(45, 53, CV_16SC1);
  cv::randu(heights, -32768, 32767);
  for (const int jy : {9, 40, 41}) {
    // Across, a range whose multiples are cut one below (49: see the next
    // test).
    const kvperlin::SampleSpan span{heights.ptr<short>(), heights.step1(), 40, 53, 0, kvperlin::JitterRange(49),
                                    kvperlin::JitterRange(jy)};
    for (const int n : {16, 11}) {
      SCOPED_TRACE("jy " + std::to_string(jy) + ", " + std::to_string(n) + " rows");
      std::vector<uint32_t> plainState(n), avx2State(n);
      std::vector<int64_t> rowAt(n);
      cv::Mat plain(n, 53, CV_16SC1), avx2(n, 53, CV_16SC1);
      std::vector<short*> plainRows(n), avx2Rows(n);
      for (int i = 0; i < n; ++i) {
        plainState[i] = avx2State[i] = i == 3 ? 0u : (uint32_t)random();
        rowAt[i] = (i * 7) % 40;
        plainRows[i] = plain.ptr<short>(i);
        avx2Rows[i] = avx2.ptr<short>(i);
      }
      kvperlin::sampleRows(span, plainState.data(), rowAt.data(), plainRows.data(), n);
      kvperlin::sampleRowsAvx2(span, avx2State.data(), rowAt.data(), avx2Rows.data(), n);
      EXPECT_TRUE(samePlane(plain, avx2));
      EXPECT_EQ(plainState, avx2State) << "the generators go on alike";
    }
  }
}

TEST(PerlinRows, RemaindersOfTheDrawsAreExact) {
  std::mt19937 random(5);
  // 1/49 in double precision is below it: 49 · (1/49) is cut to 0.
  for (const int32_t d : {1, 2, 3, 7, 41, 49, 61, 1000, (1 << 24) + 1, 1 << 30}) {
    std::vector<uint32_t> draws = {0u, 1u, (uint32_t)d - 1u, (uint32_t)d, (uint32_t)d + 1u, 0x7fffffffu};
    for (uint32_t k : {2u, 3u, 1000u, 0x7fffffffu / (uint32_t)d})
      for (const uint32_t r : {k * (uint32_t)d - 1u, k * (uint32_t)d})
        if (r <= 0x7fffffffu) draws.push_back(r);
    for (int i = 0; i < 1000; ++i) draws.push_back((uint32_t)random() >> 1);
    const kvperlin::JitterRange range(d);
    for (const uint32_t r : draws) ASSERT_EQ(kvperlin::remainderOf(r, range), (int32_t)(r % (uint32_t)d)) << r << " % " << d;
  }
}

TEST(PerlinNoise, ReductionGainsMatchReducedFullSizeNoise) {
  constexpr int kW = 960, kH = 640;
  EXPECT_EQ(perlinReductionGains(8, 0.7, 1, kW, kH), std::vector<double>(8, 1.0));
  EXPECT_TRUE(perlinReductionGains(0, 0.7, 4, kW, kH).empty());
  const struct {
    double frequency;  // per full-size pixel
    int dec;
  } cases[] = {{0.05, 2}, {0.05, 6}, {0.11, 4}, {0.44, 2}, {0.44, 6}, {0.71, 4}, {2.84, 2}, {2.84, 6}};
  for (const auto& c : cases) {
    cv::Mat full(kH, kW, CV_16SC1), reduced, preview(kH / c.dec, kW / c.dec, CV_16SC1);
    genPerlinNoise(full, full, 1.0, c.frequency, 0.5, 1, 3, 0, 0, kH, kW);
    full.convertTo(full, CV_32F);
    cv::resize(full, reduced, preview.size(), 0, 0, cv::INTER_AREA);
    genPerlinNoise(preview, preview, 1.0, c.frequency * c.dec, 0.5, 1, 3, 0, 0, preview.rows, preview.cols);
    cv::Scalar m, reducedDeviation, previewDeviation;
    cv::meanStdDev(reduced, m, reducedDeviation);
    cv::meanStdDev(preview, m, previewDeviation);
    const double measured = reducedDeviation[0] / previewDeviation[0];
    const double gain = perlinReductionGains(1, c.frequency, c.dec, kW, kH)[0];
    EXPECT_NEAR(gain, measured, 0.06 * measured) << c.frequency << " at 1/" << c.dec;
    // A field that changes from pixel to pixel keeps about 1/dec of it
    // (a little more: jitters of a few pixels bring some samples together).
    if (c.frequency > 2) {
      EXPECT_NEAR(gain * c.dec, 1.0, 0.2) << c.frequency << " at 1/" << c.dec;
    }
  }
  // Octave k is at frequency·2^k: finer octaves keep less.
  const std::vector<double> gains = perlinReductionGains(4, 0.05, 4, kW, kH);
  for (size_t k = 1; k < gains.size(); ++k) EXPECT_LT(gains[k], gains[k - 1]);
  EXPECT_DOUBLE_EQ(gains[2], perlinReductionGains(1, 0.2, 4, kW, kH)[0]);
}

TEST(HilbertNoise, SideOrderAndSeed) {
  EXPECT_EQ(hilbertSide(100, 100), 128);
  EXPECT_EQ(hilbertSide(3, 200), 256);
  EXPECT_EQ(hilbertSide(1, 1), 1);
  EXPECT_EQ(hilbertSide(0, 0), 0);
  const int side2[2][2] = {{0, 1}, {3, 2}};
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) EXPECT_EQ(hilbertIndex(2, r, c), side2[r][c]);
  EXPECT_EQ(hilbertIndex(4, 0, 1), 3);
  for (int side : {4, 16, 128}) {
    std::vector<int> seen((size_t)side * side, 0);
    for (int r = 0; r < side; ++r)
      for (int c = 0; c < side; ++c) ++seen[(size_t)hilbertIndex(side, r, c)];
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), side * side) << side;
    EXPECT_EQ(hilbertIndex(side, 0, 0), 0);
  }
  cv::Mat a(100, 100, CV_16SC1), b(100, 100, CV_16SC1), c(100, 100, CV_16SC1);
  hilbertFillNoise(a, 100, 100, 42);
  hilbertFillNoise(b, 3, 7, 42);
  hilbertFillNoise(c, 100, 100, 43);
  EXPECT_TRUE(samePlane(a, b));
  EXPECT_FALSE(samePlane(a, c));
  double lo = 0, hi = 0;
  cv::minMaxLoc(a, &lo, &hi);
  EXPECT_GE(lo, 0);
  EXPECT_LE(hi, 32767);
  EXPECT_NEAR(cv::mean(a)[0], 16383.5, 400);
  // Neighbours along the curve: (0, 0) and (0, 1) of side 2 hold draws 0 and 1.
  cv::Mat two(2, 2, CV_16SC1);
  hilbertFillNoise(two, 0, 0, 9);
  std::vector<Ipp16s> draws(4, 0);
  unsigned seed = 9;
  ippiAddRandUniform_Direct_16s_C1IR(draws.data(), 4, IppiSize{2, 2}, 0, 32767, &seed);
  EXPECT_EQ(two.at<short>(0, 0), draws[0]);
  EXPECT_EQ(two.at<short>(0, 1), draws[1]);
  EXPECT_EQ(two.at<short>(1, 1), draws[2]);
  EXPECT_EQ(two.at<short>(1, 0), draws[3]);
}

TEST(GrainMask, ToneCurveShapesTheNoise) {
  EXPECT_EQ(grainResponseCurve[0], 0);
  EXPECT_EQ(grainResponseCurve[187], 16384);
  EXPECT_EQ(grainResponseCurve[256], 5660);
  const cv::Mat noise(4, 5, CV_16SC1, cv::Scalar(-3000));
  const struct {
    short image;
    float strength;
    short want;
  } cases[] = {{24000, 1.0f, -3000},  // entry 187: gain 1
               {0, 1.0f, 0},          // black takes no grain
               {24000, 0.0f, 0},      // strength 0
               {32767, 1.0f, -1036},  // white: 5660 / 16384 · −3000
               {128, 2.0f, -63},      // entry 1: 171 / 16384 · −3000 · 2
               {-50, 1.0f, 9}};       // negative tones pass unmapped
  for (const auto& c : cases) {
    SCOPED_TRACE(c.image);
    const cv::Mat image(4, 5, CV_16SC1, cv::Scalar(c.image));
    cv::Mat out;
    EXPECT_EQ(genGrainMask(image, noise, out, c.strength), 0);
    EXPECT_EQ(cv::countNonZero(out != c.want), 0) << out.at<short>(0, 0);
  }
  cv::Mat inPlace = noise.clone();
  genGrainMask(cv::Mat(4, 5, CV_16SC1, cv::Scalar(24000)), inPlace, inPlace, 0.5f);
  EXPECT_EQ(inPlace.at<short>(2, 2), -1500);
}
