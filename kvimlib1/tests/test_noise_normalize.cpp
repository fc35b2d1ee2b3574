// Noise-normalising transform: identity and real set-ups with the tables'
// invariants and an independent reference, the noise model's limits, and the
// conversions through the tables (centring, cropping, margins, 8-bit index
// rule, limits of 16-bit samples, round trips, the masked blend) on small
// fixtures and a real photograph.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "kvutils/NoiseNormalize.h"

namespace {

// A record with its own tables.
struct Tables {
  // One entry for each value from 0 to 32767, so a sample that is not negative indexes the tables
  // directly.
  std::vector<short> f, g;
  NoiseNormalizer nn;
  // The record points into f and g, which are declared before it and so already exist here. A
  // copied Tables would still point at the tables of the one it was copied from, so the tests
  // build each in place.
  Tables() : f(32768), g(32768), nn{f.data(), g.data(), 0, 0, 0, 0, 0} {}
  float setUp(float a, float b, float c, float k = 0.95f) { return setup(&nn, a, b, c, k); }
};

// Three planes of one size.
struct Planes {
  // own keeps the planes alive; p repeats them as the plain pointer array that the conversions
  // take.
  std::vector<std::unique_ptr<GIMG<short>>> own;
  GIMG<short>* p[3];
  Planes(int w, int h) {
    // The start value is -1 and not 0, because many checks expect 0 in the colour-difference
    // planes and would otherwise pass on samples that were never written.
    for (int k = 0; k < 3; ++k) {
      own.emplace_back(new GIMG<short>(w, h));
      p[k] = own[k].get();
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) at(k, x, y) = -1;
    }
  }
  // Plane k, then column, then row, in plane coordinates. A host image smaller than the planes
  // sits at an offset, which the caller has to add.
  short& at(int k, int x, int y) { return p[k]->roiRow(y)[x]; }
};

// An 8-bit RGB crop of a real photograph, or an empty matrix.
cv::Mat photoRGB(int w, int h) {
  // imread gives an empty matrix when the file is not there; the tests that use the photograph
  // then skip instead of failing.
  const cv::Mat bgr = cv::imread("/usr/share/doc/opencv-doc/examples/data/baboon.jpg", cv::IMREAD_COLOR);
  if (bgr.empty()) return cv::Mat();
  cv::Mat rgb;
  // The crop starts at (100, 120) and has to lie inside the photograph, or OpenCV throws. The
  // channels are swapped because imread delivers BGR.
  cv::cvtColor(bgr(cv::Rect(100, 120, w, h)), rgb, cv::COLOR_BGR2RGB);
  return rgb;
}

// Largest difference over all pixels and channels. Both matrices need the same size and type, and
// reshape(1) lays the channels side by side because minMaxLoc searches a single channel.
int maxAbsDiff(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat d;
  cv::absdiff(a, b, d);
  double m;
  cv::minMaxLoc(d.reshape(1), nullptr, &m);
  return (int)m;
}

}  // namespace

// ---- setup ---------------------------------------------------------------------------------

TEST(NoiseNormalizerSetup, IdentityCases) {
  struct Case {
    float a, b, c, result;
  };
  // The expected result is the largest of the three levels, with negative ones counted as 0:
  // {-0.5, 5e-7, 0} gives 5e-7. Levels this small yield the identity, while 2e-6 in the next test
  // already builds real tables.
  const Case cases[] = {
      {0, 0, 0, 0}, {-1, -2, -3, 0}, {5e-7f, 9e-7f, 2e-7f, 9e-7f}, {-0.5f, 5e-7f, 0, 5e-7f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.b);
    Tables t;
    // Stale contents, so the identity has to be written by setup and cannot come from the zeros of
    // a new vector.
    std::fill(t.f.begin(), t.f.end(), 7);
    std::fill(t.g.begin(), t.g.end(), 7);
    EXPECT_EQ(t.setUp(c.a, c.b, c.c, 0.9f), c.result);
    EXPECT_EQ(t.nn.sigmaNormalized, c.result);
    EXPECT_EQ(t.nn.sigmaBlack, std::max(0.0f, c.a));
    EXPECT_EQ(t.nn.sigmaWhite, std::max(0.0f, c.c));
    EXPECT_EQ(t.nn.clipFactor, 0.9f);
    for (int i = 0; i < 32768; ++i) {
      ASSERT_EQ(t.f[i], i);
      ASSERT_EQ(t.g[i], i);
    }
  }
}

TEST(NoiseNormalizerSetup, InvariantsOfRealTransforms) {
  std::vector<std::array<float, 4>> triples = {
      {0, 0.02f, 0, 0.95f}, {0.1f, 0.1f, 0.1f, 0.95f}, {0.3f, 0.2f, 0.5f, 0.95f}, {2e-6f, 0, 0, 0.95f}};
  // The range dips below 0 so that some draws also exercise negative noise levels. The fixed seed
  // repeats the same triples on every run.
  std::mt19937 rng(42);
  std::uniform_real_distribution<float> level(-0.01f, 0.08f), clip(0.5f, 1.5f);
  for (int n = 0; n < 12; ++n) triples.push_back({level(rng), level(rng) + 0.01f, level(rng), clip(rng)});

  for (const auto& tr : triples) {
    SCOPED_TRACE(::testing::Message() << tr[0] << " " << tr[1] << " " << tr[2] << " " << tr[3]);
    Tables t;
    const float r = t.setUp(tr[0], tr[1], tr[2], tr[3]);
    const std::vector<short>& F = t.f;
    const std::vector<short>& G = t.g;
    EXPECT_EQ(F[32767], 32767);
    EXPECT_EQ(G[0], 0);
    EXPECT_EQ(G[32767], 32767);
    // Entry 0 continues the line through entries 1 and 2, but not below 0: F[1] = 5 and F[2] = 9
    // give 1, while 5 and 12 give 0.
    EXPECT_EQ(F[0], std::max(0, 2 * F[1] - F[2]));
    for (int i = 0; i < 32768; ++i) {
      ASSERT_GE(F[i], 0) << i;
      ASSERT_GE(G[i], 0) << i;
      // Equal neighbours are allowed, since F may map several inputs to one output.
      if (i) {
        ASSERT_LE(F[i - 1], F[i]) << i;
      }
    }
    for (int i = 0; i < 32767; ++i) {
      // Where F is level, the inverse returns the last input of the run: with F = 4, 4, 5 at 10,
      // 11, 12, G[4] is 11. Outputs 0 and 32767 are left out because G is fixed at both ends.
      if (F[i + 1] > F[i] && F[i] >= 1 && F[i] <= 32766) {
        ASSERT_EQ(G[F[i]], i) << i;
      }
    }
    EXPECT_EQ(r, t.nn.sigmaNormalized);
    // Entries 13106 and 19660 lie at 0.4 and 0.6 of the range and 6553.4 is 0.2 of it, so this is
    // the mean slope of F around the middle times σ there. An identity table would give 6554 /
    // 6553.4, about 1. The comparison is exact, so the order of the float operations matters.
    EXPECT_EQ(r, (float)(F[19660] - F[13106]) * t.nn.sigmaMid / 6553.4f);
    // At the last entry 1 − t is 0, which takes the clipping term to 0, and the lower limit of
    // 0.01 remains.
    EXPECT_EQ(noiseNormalizerSigma(&t.nn, 32767), 0.01f);
  }
}

// The tables against a plain double-precision reading of the model.
TEST(NoiseNormalizerSetup, ForwardTableFollowsTheNoiseModel) {
  const double a = 0.004, b = 0.01, c = 0.006, k = 0.95;
  Tables t;
  const float r = t.setUp((float)a, (float)b, (float)c, (float)k);
  std::vector<double> sigma(32768);
  double total = 0;
  for (int i = 1; i < 32768; ++i) {
    const double tt = i / 32767.0, s = std::sqrt(tt), h = std::sqrt(0.5);
    // σ runs linearly in √t: from a at black to b at t = 0.5, then on to c at white.
    double sg = tt < 0.5 ? a + s * (b - a) / h : b + (s - h) * (c - b) / (1 - h);
    double q = k * sg;
    // Closer to black than q = k·σ, σ falls to √(t·q), reaching 0 at black. The same is then done
    // towards white, with q taken again from the σ just limited.
    if (tt / q < 1) sg = q * std::sqrt(tt / q);
    q = k * sg;
    if ((1 - tt) / q < 1) sg = q * std::sqrt((1 - tt) / q);
    // All three levels here are at most 0.01, so the lower limit sets σ to 0.01 throughout. total
    // becomes 3276700 and ref climbs by 1 per entry.
    sigma[i] = std::min(0.1, std::max(0.01, sg));
    total += 1 / sigma[i];
  }
  std::vector<double> ref(32768, 0.0);
  for (int i = 1; i < 32767; ++i) {
    // Each step is proportional to 1/σ and scaled so that all steps add up to 32767. Noisy tones
    // get a flat slope and quiet ones a steep one, which evens out the noise.
    ref[i] = ref[i - 1] + 32767 / total / sigma[i];
    // The table holds whole numbers, hence a tolerance of about one step. The last entry is not
    // compared, as ref is not filled there.
    ASSERT_NEAR(t.f[i], ref[i], 1.01) << i;
  }
  // Where σ is flat at 0.01 near black, F steps equally.
  EXPECT_NEAR(t.f[2000] - t.f[1000], 1000 * 32767 / total / 0.01, 2.01);
  // The noise after normalisation: slope of F around mid-grey times σ there.
  EXPECT_NEAR(r, (ref[19660] - ref[13106]) * b / 6553.4, 2 * b / 6553.4);
}

TEST(NoiseNormalizerSetup, NoiseModelIsKeptBetween001And01) {
  Tables t;
  for (const auto& tr : {std::array<float, 3>{0.1f, 0.1f, 0.1f}, std::array<float, 3>{0.3f, 0.2f, 0.5f}}) {
    // The second triple lies wholly above 0.1, so its levels are cut to the upper limit and the
    // middle tones read 0.1 for both.
    t.setUp(tr[0], tr[1], tr[2]);
    // The clipping terms act where t < 0.95 σ or 1 − t < 0.95 σ.
    for (int i = 3200; i < 29600; ++i) ASSERT_EQ(noiseNormalizerSigma(&t.nn, i), 0.1f) << i;
    for (int i = 0; i < 32768; ++i) {
      const float s = noiseNormalizerSigma(&t.nn, i);
      ASSERT_GE(s, 0.01f);
      ASSERT_LE(s, 0.1f);
    }
    // By the reference model above, entry 100 has t ≈ 0.003, and with σ = 0.1 the clipping term
    // gives √(0.003 · 0.095) ≈ 0.017.
    EXPECT_LT(noiseNormalizerSigma(&t.nn, 100), 0.05f);
    EXPECT_LT(noiseNormalizerSigma(&t.nn, 32700), 0.05f);
    EXPECT_EQ(noiseNormalizerSigma(&t.nn, 32767), 0.01f);
  }
}

// ---- conversions -----------------------------------------------------------------------------

// A 5 × 3 host image in 8 × 6 planes: window at (1, 1), the odd leftovers to
// the right and bottom, margins replicated from the window's edge.
TEST(NoiseNormalizeConvert, SmallerHostIsCentredAndMarginsReplicated) {
  // Identity tables leave the samples unchanged, so only the colour arithmetic and the placement
  // are tested.
  Tables id;
  id.setUp(0, 0, 0);
  NoiseNormalizer* nn[3] = {&id.nn, &id.nn, &id.nn};
  const int w = 5, h = 3;
  std::vector<short> host(w * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) host[(y * w + x) * 3 + c] = (short)(1000 * (x + 1) + 100 * y);
  // The other pixels are grey and have colour differences of 0; this one gives the two difference
  // planes something to hold. It lands at (3, 2) in the planes.
  host[(1 * w + 2) * 3 + 0] = 32767;  // one pure red pixel
  host[(1 * w + 2) * 3 + 1] = 0;
  host[(1 * w + 2) * 3 + 2] = 0;
  Planes p(8, 6);
  // The stride counts bytes: 5 pixels of 3 samples of 2 bytes are 30.
  EXPECT_EQ(kvRGBToYUV(host.data(), w * 3 * 2, w, h, p.p, nn), 1);

  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (x == 2 && y == 1) continue;
      const int v = 1000 * (x + 1) + 100 * y;
      EXPECT_NEAR(p.at(0, 1 + x, 1 + y), v, 1) << x << "," << y;
      EXPECT_EQ(p.at(1, 1 + x, 1 + y), 0);
      EXPECT_EQ(p.at(2, 1 + x, 1 + y), 0);
    }
  EXPECT_EQ(p.at(0, 3, 2), 9797);    // 0.299 × 32767
  EXPECT_EQ(p.at(1, 3, 2), -4820);   // (0 − 9797.3) × 0.492
  EXPECT_EQ(p.at(2, 3, 2), 20144);   // (32767 − 9797.3) × 0.877

  for (int k = 0; k < 3; ++k)
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x) {
        // The nearest window position: the corner (7, 5) has to equal (5, 3), which holds host
        // pixel (4, 2).
        const int sx = std::min(std::max(x, 1), 5), sy = std::min(std::max(y, 1), 3);
        ASSERT_EQ(p.at(k, x, y), p.at(k, sx, sy)) << k << ":" << x << "," << y;
      }

  // Back into the host layout from the same window.
  std::vector<short> back(w * h * 3, -1);
  // The size passed in fixes the window, so it has to be the one used on the way forward.
  EXPECT_EQ(kvYUVToRGB(p.p, back.data(), w * 3 * 2, w, h, nn), 1);
  for (int i = 0; i < w * h * 3; ++i) EXPECT_NEAR(back[i], host[i], 24) << i;
}

TEST(NoiseNormalizeConvert, LargerHostIsCutFromItsTopLeft) {
  Tables id;
  id.setUp(0, 0, 0);
  const int w = 10, h = 8;
  std::vector<unsigned char> host(w * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) host[(y * w + x) * 3] = host[(y * w + x) * 3 + 1] = host[(y * w + x) * 3 + 2] = (unsigned char)(10 * x + y);
  Planes p(6, 4);
  EXPECT_EQ(kvPSRGBToGDbDr(false, host.data(), w * 3, w, h, p.p, &id.nn), 1);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      // An 8-bit value is scaled by 128: host pixel (5, 3) holds 53 and becomes 6784.
      EXPECT_EQ(p.at(0, x, y), (10 * x + y) * 128);
      EXPECT_EQ(p.at(1, x, y), 0);
    }
  // Pixels beyond the 6 × 4 planes have no processed value and must keep this 3.
  std::vector<unsigned char> back(w * h * 3, 3);
  kvGDbDrToPSRGB(p.p, false, back.data(), w * 3, w, h, &id.nn, 0, nullptr);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      EXPECT_EQ(back[(y * w + x) * 3 + 1], (x < 6 && y < 4) ? host[(y * w + x) * 3 + 1] : 3) << x << "," << y;
}

// 8-bit samples index the forward table at v × 128: white is F[32640].
TEST(NoiseNormalizeConvert, EightBitWhiteUsesEntry32640) {
  Tables t;
  std::fill(t.f.begin(), t.f.end(), 0);
  // Entries 32640 and 32767 differ, so scaling 255 to the full range instead of by 128 would show
  // up as 20000.
  t.f[32640] = 10000;
  t.f[32767] = 20000;
  NoiseNormalizer* nn[3] = {&t.nn, &t.nn, &t.nn};
  const unsigned char white[3] = {255, 255, 255};
  Planes p(1, 1);
  kvRGBToYUV(white, 3, 1, 1, p.p, nn);
  EXPECT_NEAR(p.at(0, 0, 0), 10000, 1);
  kvPSRGBToGDbDr(false, white, 3, 1, 1, p.p, &t.nn);
  EXPECT_EQ(p.at(0, 0, 0), 10000);
  EXPECT_EQ(p.at(1, 0, 0), 0);
  EXPECT_EQ(p.at(2, 0, 0), 0);
}

// 16-bit host samples are read unsigned and limited to 32767: host white
// (32768) and anything above it use the table's last entry.
TEST(NoiseNormalizeConvert, SixteenBitSamplesAreLimitedToTheTable) {
  Tables t;
  for (int i = 0; i < 32768; ++i) t.f[i] = (short)(i / 2);
  // A sample read as signed would be negative (40000 becomes -25536) and, limited to 0, would pick
  // this 300 instead of 16383.
  t.f[0] = 300;
  NoiseNormalizer* nn[3] = {&t.nn, &t.nn, &t.nn};
  const uint16_t high[3] = {40000, 32768, 65535};
  Planes p(1, 1);
  // The cast only selects the 16-bit overload; the bits stay as they are.
  kvRGBToYUV(reinterpret_cast<const short*>(high), 6, 1, 1, p.p, nn);
  EXPECT_NEAR(p.at(0, 0, 0), 16383, 1);
  EXPECT_EQ(p.at(1, 0, 0), 0);
  EXPECT_EQ(p.at(2, 0, 0), 0);

  kvPSRGBToGDbDr(true, high, 6, 1, 1, p.p, &t.nn);
  EXPECT_EQ(p.at(0, 0, 0), 16383);
  EXPECT_EQ(p.at(1, 0, 0), 0);
  EXPECT_EQ(p.at(2, 0, 0), 0);
}

// A row of host white (32768) through real tables, forward and back in both
// colour models, comes back within one 16-bit step of white (32767).
TEST(NoiseNormalizeConvert, HostWhiteStaysWhite) {
  Tables t;
  t.setUp(0.004f, 0.01f, 0.006f);
  NoiseNormalizer* nn[3] = {&t.nn, &t.nn, &t.nn};
  const int w = 16;
  const std::vector<uint16_t> white(w * 3, 32768);
  for (bool yuv : {true, false}) {
    Planes p(w, 1);
    std::vector<uint16_t> back(w * 3, 0);
    if (yuv) {
      kvRGBToYUV(reinterpret_cast<const short*>(white.data()), w * 6, w, 1, p.p, nn);
      kvYUVToRGB(p.p, reinterpret_cast<short*>(back.data()), w * 6, w, 1, nn);
    } else {
      kvPSRGBToGDbDr(true, white.data(), w * 6, w, 1, p.p, &t.nn);
      kvGDbDrToPSRGB(p.p, true, back.data(), w * 6, w, 1, &t.nn, 0, nullptr);
    }
    // back starts at 0, so a sample that was never written fails here too.
    for (int i = 0; i < w * 3; ++i) ASSERT_GE(back[i], 32766) << (yuv ? "YUV " : "GDbDr ") << i;
  }
}

TEST(NoiseNormalizeConvert, IdentityGDbDrRoundTripIsExact) {
  Tables id;
  id.setUp(0, 0, 0);
  std::mt19937 rng(3);
  const int w = 37, h = 21;
  std::vector<unsigned char> h8(w * h * 3), b8(w * h * 3);
  std::vector<uint16_t> h16(w * h * 3), b16(w * h * 3);
  for (size_t i = 0; i < h8.size(); ++i) {
    h8[i] = (unsigned char)(rng() % 256);
    // Kept below 32768, because larger samples are limited to 32767 and could not come back
    // exactly.
    h16[i] = (uint16_t)(rng() % 32768);
  }
  // The spare 9 columns and 4 rows put the window at (4, 2), so the round trip also covers an odd
  // leftover.
  Planes p(w + 9, h + 4);
  kvPSRGBToGDbDr(false, h8.data(), w * 3, w, h, p.p, &id.nn);
  kvGDbDrToPSRGB(p.p, false, b8.data(), w * 3, w, h, &id.nn, 0, nullptr);
  EXPECT_EQ(h8, b8);
  kvPSRGBToGDbDr(true, h16.data(), w * 6, w, h, p.p, &id.nn);
  kvGDbDrToPSRGB(p.p, true, b16.data(), w * 6, w, h, &id.nn, 0, nullptr);
  EXPECT_EQ(h16, b16);
}

// A photograph through real tables and back, in both colour models.
TEST(NoiseNormalizeConvert, PhotoRoundTripsThroughRealTables) {
  const cv::Mat rgb = photoRGB(128, 96);
  if (rgb.empty()) GTEST_SKIP() << "no photograph";
  Tables t;
  t.setUp(0.004f, 0.01f, 0.006f);
  NoiseNormalizer* nn[3] = {&t.nn, &t.nn, &t.nn};
  Planes p(160, 128);

  cv::Mat back(rgb.size(), CV_8UC3, cv::Scalar::all(0));
  kvPSRGBToGDbDr(false, rgb.data, (int)rgb.step, rgb.cols, rgb.rows, p.p, &t.nn);
  kvGDbDrToPSRGB(p.p, false, back.data, (int)back.step, back.cols, back.rows, &t.nn, 0, nullptr);
  EXPECT_LE(maxAbsDiff(rgb, back), 1);

  // Cleared so that the first round trip's result cannot stand in for the second's.
  back.setTo(cv::Scalar::all(0));
  kvRGBToYUV(rgb.data, (int)rgb.step, rgb.cols, rgb.rows, p.p, nn);
  kvYUVToRGB(p.p, back.data, (int)back.step, back.cols, back.rows, nn);
  EXPECT_LE(maxAbsDiff(rgb, back), 2);

  cv::Mat rgb16, back16(rgb.size(), CV_16UC3, cv::Scalar::all(0));
  // The factor 128 puts the 16-bit copy on the scale of the 8-bit path, with white at 32640.
  rgb.convertTo(rgb16, CV_16U, 128.0);
  kvPSRGBToGDbDr(true, rgb16.data, (int)rgb16.step, rgb.cols, rgb.rows, p.p, &t.nn);
  kvGDbDrToPSRGB(p.p, true, back16.data, (int)back16.step, rgb.cols, rgb.rows, &t.nn, 0, nullptr);
  EXPECT_LE(maxAbsDiff(rgb16, back16), 64);  // half an 8-bit step
}

// The masked write-back: 255 with chromaKeep 1 keeps the unprocessed image,
// 0 writes the plain result, 255 with chromaKeep 0 keeps only the
// unprocessed brightness. The mask is read at plane coordinates.
TEST(NoiseNormalizeConvert, MaskedWriteBackBlendsWithTheUnprocessedImage) {
  const cv::Mat rgb8 = photoRGB(64, 48);
  if (rgb8.empty()) GTEST_SKIP() << "no photograph";
  Tables t;
  t.setUp(0.004f, 0.01f, 0.006f);
  for (bool is16 : {false, true}) {
    SCOPED_TRACE(is16);
    cv::Mat host;
    rgb8.convertTo(host, is16 ? CV_16UC3 : CV_8UC3, is16 ? 128.0 : 1.0);
    Planes p(72, 56);  // window at (4, 4)
    kvPSRGBToGDbDr(is16, host.data, (int)host.step, host.cols, host.rows, p.p, &t.nn);
    // "Processing": shift brightness and colour differences.
    for (int y = 0; y < 56; ++y)
      for (int x = 0; x < 72; ++x) {
        // The sum is formed as int and limited before the cast, as bright samples plus 900 would
        // not fit a short.
        p.at(0, x, y) = (short)std::min(32767, p.at(0, x, y) + 900);
        p.at(1, x, y) = (short)(p.at(1, x, y) / 2);
        p.at(2, x, y) = (short)(p.at(2, x, y) - 700);
      }
    GIMG<unsigned char> mask(72, 56);
    auto fillMask = [&](unsigned char inside, unsigned char outside) {
      for (int y = 0; y < 56; ++y)
        for (int x = 0; x < 72; ++x)
          mask.roiRow(y)[x] = (x >= 4 && x < 68 && y >= 4 && y < 52) ? inside : outside;
    };
    // The write-back gets no separate original: it blends with what the output buffer already
    // holds. Each run therefore starts from a fresh copy of the host image.
    auto run = [&](float keep, const GIMG<unsigned char>* m) {
      cv::Mat out = host.clone();
      EXPECT_EQ(kvGDbDrToPSRGB(p.p, is16, out.data, (int)out.step, out.cols, out.rows, &t.nn, keep, m), 1);
      return out;
    };
    const cv::Mat plain = run(0, nullptr);
    // The processing has to change the picture visibly, or the mask checks below would prove
    // nothing.
    ASSERT_GT(maxAbsDiff(plain, host), 10);

    // The mask differs outside the window, so reading it at host coordinates would hit the wrong
    // value in the first rows and columns.
    fillMask(255, 0);
    EXPECT_EQ(maxAbsDiff(run(1.0f, &mask), host), 0);
    // The reverse case: where the mask is 0 the plain result is written, whatever chromaKeep is.
    fillMask(0, 255);
    EXPECT_EQ(maxAbsDiff(run(0.7f, &mask), plain), 0);

    fillMask(255, 255);
    const cv::Mat bright = run(0.0f, &mask);
    for (int y = 0; y < host.rows; ++y)
      for (int x = 0; x < host.cols; ++x) {
        auto get = [&](const cv::Mat& m, int c) {
          return is16 ? (int)m.at<cv::Vec3w>(y, x)[c] : (int)m.at<cv::Vec3b>(y, x)[c];
        };
        ASSERT_EQ(get(bright, 1), get(host, 1));
        for (int c : {0, 2}) {
          // Green is the brightness here, and the processed differences to green are added to the
          // unprocessed green. With host green 100 and a plain result of red 140 and green 120,
          // red becomes 100 + 140 − 120 = 120.
          const int want = get(host, 1) + get(plain, c) - get(plain, 1);
          const int top = is16 ? 32767 : 255;
          ASSERT_NEAR(get(bright, c), std::min(top, std::max(0, want)), 1) << x << "," << y << " c" << c;
        }
      }
  }
}
