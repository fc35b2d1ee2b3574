// Film grain: grain types and response tables, the scrambled texture format,
// the quilt, grain generation (repeatable, stops, failures) and adding grain
// in the 16-bit and float forms.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "grain_fixture.h"
#include "kvbwlib/bw.h"
#include "kvimlib.h"
#include "platform/ipp_random.h"
#include "src/veltocom.h"

namespace {

std::string thrownText(const std::function<void()>& f) {
  try {
    f();
  } catch (const char* text) {
    return text;
  } catch (const cv::Exception& e) {
    return "OpenCV: " + e.msg;
  }
  return "";
}

cv::Mat constant16(int rows, int cols, int v) { return cv::Mat(rows, cols, CV_16SC1, cv::Scalar(v)); }

// The first n values of the texture format's stream.
std::vector<Ipp8u> scrambleStream(int n) {
  std::vector<Ipp8u> v((size_t)n);
  IppsRandUniState_8u* s = nullptr;
  EXPECT_EQ(ippsRandUniformInitAlloc_8u(&s, 0, 255, 1917), ippStsNoErr);
  ippsRandUniform_8u(v.data(), n, s);
  ippsRandUniformFree_8u(s);
  return v;
}

}  // namespace

TEST(FilmGrainTypes, BoundsOfBothForms) {
  const cv::Mat image = constant16(4, 4, 16000), grain = constant16(4, 4, 100);
  const cv::Mat imageF(4, 4, CV_32FC1, cv::Scalar(0.5)), grainF(4, 4, CV_32FC1, cv::Scalar(0.1));
  const struct {
    int type;
    bool accepted16, acceptedF;
  } cases[] = {{-1, false, false}, {0, true, true}, {12, true, true}, {13, true, false}, {20, true, false},
               {21, false, false}};
  for (const auto& c : cases) {
    cv::Mat out, outF;
    EXPECT_EQ(thrownText([&] { applyGrain16S(image, grain, out, 1.0f, c.type); }),
              c.accepted16 ? "" : "Wrong grain type")
        << c.type;
    EXPECT_EQ(thrownText([&] { applyGrain32F(imageF, grainF, outF, 1.0f, c.type); }),
              c.acceptedF ? "" : "Wrong grain type")
        << c.type;
    EXPECT_EQ(thrownText([&] { grainTextureName(c.type); }), c.accepted16 ? "" : "Wrong grain type") << c.type;
  }
  cv::Mat t;
  EXPECT_EQ(thrownText([&] { loadGrainTexture(t, 21, 1, "/tmp"); }), "Wrong grain type");
  EXPECT_EQ(thrownText([&] { loadGrainTexture(t, -1, 1, "/tmp"); }), "Wrong grain type");
  EXPECT_STREQ(grainTextureName(0), "//Efke_KB_ISO25.tif");
  EXPECT_STREQ(grainTextureName(20), "//Ilford_Delta_400_Pro.tif");
  // Columns of the type table where the two forms differ.
  EXPECT_EQ(grainResponseTableOf(3, false), 8);
  EXPECT_EQ(grainResponseTableOf(3, true), 7);
  EXPECT_EQ(grainResponseTableOf(4, false), 5);
  EXPECT_EQ(grainResponseTableOf(4, true), 7);
  EXPECT_EQ(grainResponseTableOf(17, false), 12);
}

TEST(FilmGrainTables, MeasuredValuesAndPeaks) {
  const int at[] = {0, 32, 64, 96, 128, 160, 192, 224, 255, 256};
  const struct {
    int table;
    int v[10];
    int peak, peakAt;
  } cases[] = {
      {0, {0, 7487, 13283, 16172, 16088, 14312, 13371, 11127, 5085, 5085}, 16394, 103},
      {1, {0, 8473, 14071, 15990, 16285, 16285, 16385, 14284, 5660, 5660}, 16398, 173},
      {2, {4858, 8293, 11629, 14289, 14856, 16102, 15628, 12444, 10002, 10002}, 16330, 171},
      {3, {98, 7837, 13118, 15108, 15604, 16296, 16187, 13159, 3023, 3023}, 16392, 163},
      {4, {1905, 7468, 11620, 13328, 14287, 16000, 15743, 10943, 3620, 3620}, 16392, 179},
      {5, {0, 3901, 8083, 12455, 15689, 16190, 14835, 12340, 8569, 8569}, 16394, 156},
      {6, {0, 7973, 13840, 16182, 15907, 14362, 12531, 10117, 9203, 9203}, 16394, 106},
      {7, {192, 8275, 13193, 13709, 13410, 15366, 16218, 11775, 4024, 4024}, 16392, 180},
      {8, {90, 9888, 15736, 15836, 13506, 11877, 10091, 6665, 2071, 2071}, 16390, 75},
      {9, {2381, 6887, 10715, 13338, 14769, 15241, 15812, 16088, 9811, 9811}, 16394, 207},
      {10, {0, 2892, 4911, 5397, 7394, 14183, 15461, 9546, 3855, 0}, 16390, 178},
      {11, {0, 2918, 7005, 12325, 16099, 15460, 13799, 13105, 4819, 4819}, 16395, 142},
      {12, {0, 8473, 14071, 15990, 16285, 16285, 16385, 14284, 5660, 5660}, 16398, 173},
  };
  for (const auto& c : cases) {
    const short* t = grainResponseTable(c.table);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(t[at[k]], c.v[k]) << "table " << c.table << " [" << at[k] << "]";
    int peakAt = 0;
    for (int i = 1; i < 257; ++i)
      if (t[i] > t[peakAt]) peakAt = i;
    EXPECT_EQ(t[peakAt], c.peak) << c.table;
    EXPECT_EQ(peakAt, c.peakAt) << c.table;
    // Smooth: no step between neighbours larger than the steepest measured
    // segment allows.
    if (c.table != 1 && c.table != 12) {
      for (int i = 1; i < 256; ++i) EXPECT_LT(std::abs(t[i] - t[i - 1]), 400) << c.table << " at " << i;
    }
  }
  EXPECT_EQ(grainResponseTable(1), grainResponseCurve);
  EXPECT_EQ(grainResponseTable(12), grainResponseCurve);
  EXPECT_EQ(thrownText([] { grainResponseTable(13); }), "Wrong grain type");
}

TEST(FilmGrainApply16, OffsetStepResponseAndSaturation) {
  // Strength 0: image - 1 everywhere, saturated at the bottom.
  cv::Mat image = (cv::Mat_<short>(1, 4) << -32768, 0, 16000, 32767);
  cv::Mat out;
  applyGrain16S(image, constant16(1, 4, 12000), out, 0.0f, 5);
  EXPECT_EQ(cv::countNonZero(out != (cv::Mat_<short>(1, 4) << -32768, -1, 15999, 32766)), 0);

  const struct {
    int value, type, grain;
    float strength;
    int expected;
  } cases[] = {
      // 0 - 1 lies below the first level and keeps -1 as its gain.
      {0, 8, 16000, 2.0f, -1 - 2},
      // 1 - 1 = 0 takes entry 0: 0 for table 10 (type 8), 192 for table 7
      // (type 2).
      {1, 8, 16000, 2.0f, 0},
      {1, 2, 16000, 2.0f, 375},
      // 32767 - 1 takes entry 255 (3855 of table 10), never entry 256 (0).
      {32767, 8, -16384, 1.0f, 32766 - 3855},
      // A mid-tone: 16384 takes entry 128 of table 12 (16285).
      {16385, 12, 1000, 1.0f, 16384 + 994},
      // The sum saturates.
      {32767, 12, 16256, 4.0f, 32767},
  };
  for (const auto& c : cases) {
    const cv::Mat img = constant16(2, 3, c.value);
    cv::Mat o;
    applyGrain16S(img, constant16(2, 3, c.grain), o, c.strength, c.type);
    EXPECT_EQ(o.at<short>(1, 2), c.expected) << c.value << " type " << c.type;
  }
  // In place.
  cv::Mat io = constant16(2, 2, 16385);
  applyGrain16S(io, constant16(2, 2, 1000), io, 1.0f, 12);
  EXPECT_EQ(io.at<short>(0, 0), 16384 + 994);
  // A grain plane of another size is an OpenCV error.
  EXPECT_NE(thrownText([&] { applyGrain16S(io, constant16(3, 2, 0), out, 1.0f, 12); }).find("OpenCV"),
            std::string::npos);
}

TEST(FilmGrainApplyFloat, ResponseByToneAndValuesOutsideTheCurve) {
  const short* t = grainResponseTable(0);
  const struct {
    float value;
    float expected;
  } cases[] = {
      {0.5f, 0.5f + 0.5f * 0.25f * ((t[127] + t[128]) / 2.0f / 32767.0f)},
      {0.0f, 0.0f},
      // At or above the last level, and below 0, the value stands for the
      // response.
      {1.0f, 1.0f + 0.5f * 0.25f * 1.0f},
      {1.5f, 1.5f + 0.5f * 0.25f * 1.5f},
      {-0.2f, -0.2f + 0.5f * 0.25f * -0.2f},
  };
  for (const auto& c : cases) {
    cv::Mat img(2, 2, CV_32FC1, cv::Scalar(c.value)), grain(2, 2, CV_32FC1, cv::Scalar(0.25f)), out;
    applyGrain32F(img, grain, out, 0.5f, 0);
    EXPECT_NEAR(out.at<float>(1, 1), c.expected, 1e-5f) << c.value;
    // In place gives the same.
    applyGrain32F(img, grain, img, 0.5f, 0);
    EXPECT_NEAR(img.at<float>(1, 1), c.expected, 1e-5f) << c.value;
  }
}

TEST(FilmGrainTextures, ScrambleRoundTripAndLimits) {
  GrainTextures tex;
  ASSERT_FALSE(tex.folder().empty());
  // A 512 x 512 texture: the stored bytes are the plain ones XOR the stream,
  // and loading restores the plain pixels as grain values.
  const cv::Mat plain = plainGrainTexture(512, 512, 3);
  ASSERT_TRUE(tex.write(12, plain));
  const cv::Mat stored = cv::imread(tex.file(12), cv::IMREAD_GRAYSCALE);
  const std::vector<Ipp8u> stream = scrambleStream(262144);
  ASSERT_EQ(stored.total(), 262144u);
  for (int i = 0; i < 262144; i += 997) ASSERT_EQ(stored.data[i], plain.data[i] ^ stream[(size_t)i]) << i;
  cv::Mat expected;
  plain.convertTo(expected, CV_16S, 128, -16384);
  const cv::Mat scan = readGrainScan(12, tex.path());
  EXPECT_EQ(cv::countNonZero(scan != expected), 0);

  // 300 x 600: only its own 180000 bytes, in row order.
  cv::Mat small = plainGrainTexture(300, 600, 4), scrambled = small.clone();
  scrambleGrainTexture(scrambled);
  for (int i = 0; i < 180000; i += 631) ASSERT_EQ(scrambled.data[i], small.data[i] ^ stream[(size_t)i]);
  scrambleGrainTexture(scrambled);
  EXPECT_EQ(cv::countNonZero(scrambled != small), 0);
  // 700 x 600: the rows past the first 262144 bytes stay plain.
  cv::Mat large = plainGrainTexture(700, 600, 5), largeScrambled = large.clone();
  scrambleGrainTexture(largeScrambled);
  EXPECT_EQ(cv::countNonZero(largeScrambled.rowRange(437, 700) != large.rowRange(437, 700)), 0);
  EXPECT_NE(cv::countNonZero(largeScrambled.rowRange(0, 436) != large.rowRange(0, 436)), 0);

  // Too small in either direction, a missing file, no folder.
  ASSERT_TRUE(tex.write(0, plainGrainTexture(256, 600, 6)));
  ASSERT_TRUE(tex.write(1, plainGrainTexture(600, 256, 7)));
  ASSERT_TRUE(tex.write(2, plainGrainTexture(257, 257, 8)));
  EXPECT_EQ(thrownText([&] { readGrainScan(0, tex.path()); }), "loadGrainTexture - texture too small");
  EXPECT_EQ(thrownText([&] { readGrainScan(1, tex.path()); }), "loadGrainTexture - texture too small");
  EXPECT_EQ(readGrainScan(2, tex.path()).rows, 257);
  EXPECT_NE(thrownText([&] { readGrainScan(5, tex.path()); }).find("cannot read " + tex.file(5)), std::string::npos);
  EXPECT_EQ(thrownText([&] { readGrainScan(5, nullptr); }), "loadGrainTexture - !textureFolder");
}

TEST(FilmGrainQuilt, PatchesComeFromTheSourceInDrawOrder) {
  cv::Mat src(512, 512, CV_16SC1);
  cv::RNG(9).fill(src, cv::RNG::UNIFORM, -16384, 16256);
  // One tile (224 x 224 inside a 256 block with a 16-pixel border): f, then
  // r and c, flip (f mod 3) - 1; the tile is the window's inner part.
  cv::Mat dst = constant16(224, 224, 0);
  std::srand(5);
  const int f = std::rand(), r = std::rand() % 256, c = std::rand() % 256;
  std::srand(5);
  randomPatchQuilt(src, dst, 256, 16);
  cv::Mat flipped;
  cv::flip(src(cv::Rect(c, r, 256, 256)), flipped, f % 3 - 1);
  const cv::Rect inner(32, 32, 160, 160);
  cv::Mat diff;
  cv::absdiff(dst(inner), flipped(inner + cv::Point(16, 16)), diff);
  double worst = 0;
  cv::minMaxLoc(diff, nullptr, &worst);
  EXPECT_LE(worst, 1.0);
  EXPECT_EQ(dst.size(), cv::Size(224, 224));
  // A larger destination is covered whole.
  cv::Mat wide = constant16(600, 700, 32767);
  randomPatchQuilt(src, wide, 256, 16);
  EXPECT_EQ(cv::countNonZero(wide == 32767), 0);
  // A source not larger than the patch.
  EXPECT_EQ(thrownText([&] { randomPatchQuilt(src(cv::Rect(0, 0, 256, 300)), dst, 256, 16); }),
            "randomPatchQuilt - src not larger than the patch");
}

TEST(FilmGrainQuilt, SidesBySize) {
  const struct {
    int size;
    std::vector<int> sides;
  } cases[] = {{1, {512}}, {4, {1024}}, {16, {2048}}, {17, {2048, 527}}, {300, {2048, 2048, 554}}};
  for (const auto& c : cases) EXPECT_EQ(grainQuiltSides(512, c.size), c.sides) << c.size;
  EXPECT_EQ(thrownText([] { grainQuiltSides(512, 0); }), "loadGrainTexture - size < 1");
}

class FilmGrainGenerate : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tex.writeAll({12}));
    clearErrMsg();
  }
  void TearDown() override { kvBusyFlag = 0; }
  GrainTextures tex;
};

TEST_F(FilmGrainGenerate, RepeatsAndCoversThePlane) {
  cv::Mat a = constant16(400, 600, 30000), b = constant16(400, 600, 0);
  ASSERT_EQ(generateGrain(a, a, 1, 1.0f, 12, tex.path(), nullptr), KV_GRAIN_DONE);
  ASSERT_EQ(generateGrain(b, b, 1, 1.0f, 12, tex.path(), nullptr), KV_GRAIN_DONE);
  EXPECT_EQ(cv::countNonZero(a != b), 0);
  // Grain about 0 on every pixel, none of the input's value left.
  cv::Scalar mean, dev;
  cv::meanStdDev(a, mean, dev);
  EXPECT_NEAR(mean[0], 0.0, 800.0);
  EXPECT_GT(dev[0], 1000.0);
  EXPECT_EQ(cv::countNonZero(a == 30000), 0);
  // A larger size gives another (finer) grain.
  cv::Mat fine = constant16(400, 600, 0);
  generateGrain(fine, fine, 2, 8.0f, 12, tex.path(), nullptr);
  EXPECT_NE(cv::countNonZero(fine != a), 0);
}

TEST_F(FilmGrainGenerate, FailuresAndStop) {
  cv::Mat p = constant16(300, 300, 0);
  EXPECT_NE(thrownText([&] { generateGrain(p, p, 1, 1.0f, 11, tex.path(), nullptr); }).find("cannot read"),
            std::string::npos);
  EXPECT_EQ(thrownText([&] { generateGrain(p, p, 1, 0.5f, 12, tex.path(), nullptr); }),
            "generateGrain - scale * grainSize < 1");
  // A stop completes the span and is reported; the busy flag and the error
  // ring are the caller's.
  struct Stop {
    static int call(int, int, void*) { return 0; }
  };
  int user = 0;
  KVProgress rec{1000, 0, &Stop::call, &user, 200};
  cv::Mat big = constant16(1200, 1200, 7);
  kvBusyFlag = 1;
  EXPECT_EQ(generateGrain(big, big, 1, 1.0f, 12, tex.path(), &rec), KV_GRAIN_STOPPED);
  EXPECT_EQ(kvBusyFlag.load(), 1);
  EXPECT_EQ(std::string(getErrMsg()).find("TIME END"), std::string::npos);
  EXPECT_EQ(rec.current, 1200);
  // Tiles not reached keep the input's values.
  EXPECT_EQ(big.at<short>(1199, 1199), 7);
}
