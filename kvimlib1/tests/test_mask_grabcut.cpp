// The keep/cut solve of a region through the pyramid, GrabCut refinement
// with its cached colour models, the keep-band trimap, the border fill and
// the colour-pair alpha.

#include <gtest/gtest.h>

#include <cstring>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "mask_engine_fixture.h"
#include "platform/ipp_core.h"
#include "src/mask_grabcut.h"
#include "src/mask_if.h"

namespace {

// Maps whose GrabCut cache is released with them.
struct Maps : mask_test::MaskMaps {
  Maps(int w, int h, unsigned char a) : MaskMaps(w, h, a) {}
  ~Maps() { releaseGrabCutCache(rec.grabCache); }
  void colour(int x, int y, unsigned char b, unsigned char g, unsigned char r) {
    unsigned char* p = P(x, y);
    p[0] = b;
    p[1] = g;
    p[2] = r;
  }
  // A red disc (the foreground) on a noisy blue ground.
  void discScene() {
    cv::RNG rng(7);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const double dx = x - W / 2.0, dy = y - H / 2.0;
        const bool inside = dx * dx + dy * dy < 0.09 * std::min(W, H) * std::min(W, H);
        const int n = rng.uniform(-20, 21);
        if (inside)
          colour(x, y, (unsigned char)(30 + n / 2), (unsigned char)(40 + n / 2), (unsigned char)(200 + n));
        else
          colour(x, y, (unsigned char)(180 + n), (unsigned char)(90 + n / 2), (unsigned char)(40 + n / 2));
      }
  }
};

// ---- kvKeepCutToAlphaPyramid ---------------------------------------------------------

TEST(MaskKeepCutPyramid, RegionsWithoutBothKindsOrFreePixelsAreNotSolved) {
  {
    Maps m(30, 20, 126);  // only undecided, b = 0
    m.discScene();
    kvKeepCutToAlphaPyramid(&m.rec, 1);
    EXPECT_EQ(m.alpha, std::vector<unsigned char>(600, 126));
  }
  {
    Maps m(2, 2, 126);  // two free, one keep, one cut
    m.A(0, 1) = 255;
    m.A(1, 1) = 1;
    const std::vector<unsigned char> before = m.alpha;
    kvKeepCutToAlphaPyramid(&m.rec, 1);
    EXPECT_EQ(m.alpha, before);
  }
  {
    Maps m(30, 20, 126);  // keep and a partial level, no cut
    m.discScene();
    for (int y = 0; y < 20; ++y) {
      m.A(3, y) = 255;
      m.A(25, y) = 77;
    }
    const std::vector<unsigned char> before = m.alpha;
    kvKeepCutToAlphaPyramid(&m.rec, 1);
    EXPECT_EQ(m.alpha, before);
  }
}

TEST(MaskKeepCutPyramid, SolvesTheFreePixelsAndKeepsTheHardFlags) {
  Maps m(60, 60, 126);
  m.discScene();
  for (int y = 0; y < 60; ++y) {
    m.A(2, y) = 1;
    m.A(57, y) = 1;
  }
  for (int y = 27; y < 33; ++y) m.A(30, y) = 255;
  const std::vector<unsigned char> entry = m.alpha;
  kvKeepCutToAlphaPyramid(&m.rec, 1);
  for (size_t i = 0; i < entry.size(); ++i) ASSERT_EQ(m.alpha[i] & 1, entry[i] & 1) << i;
  EXPECT_GT(m.A(30, 24), 200);  // inside the disc
  EXPECT_LT(m.A(8, 8), 50);     // on the ground
}

TEST(MaskKeepCutPyramid, BandPinsEverythingButUndecidedPixels) {
  // b = 2: columns 0 and 1 are band. They are black, the rest grey, so the
  // smoothing does not mix them.
  Maps m(30, 20, 100);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) x < 2 ? m.colour(x, y, 0, 0, 0) : m.colour(x, y, 200, 200, 200);
  for (int y = 0; y < 20; ++y) {
    m.A(15, y) = 255;
    m.A(28, y) = 1;
  }
  m.A(0, 10) = 126;
  m.rec.border = 2;
  kvKeepCutToAlphaPyramid(&m.rec, 1);
  EXPECT_EQ(m.A(1, 10), 100);  // pinned
  EXPECT_NE(m.A(2, 10), 100);  // free, solved towards the keep column
  EXPECT_EQ(m.A(2, 10) & 1, 0);
  EXPECT_NE(m.A(0, 10), 126);  // free although in the band
  EXPECT_EQ(m.A(0, 10) & 1, 0);
}

TEST(MaskKeepCutPyramid, AFailureLeavesTheCodesAsTheyCame) {
  Maps m(40, 30, 126);
  m.discScene();
  for (int y = 0; y < 30; ++y) {
    m.A(1, y) = 1;
    m.A(20, y) = 255;
  }
  const std::vector<unsigned char> entry = m.alpha;
  kvPlatformFailNextAllocs(1000);  // the colour planes cannot be had
  kvKeepCutToAlphaPyramid(&m.rec, 1);
  kvPlatformFailNextAllocs(0);
  EXPECT_EQ(m.alpha, entry);
}

// ---- GrabCut -----------------------------------------------------------------------

struct RunnerSeam {
  decltype(grabCutRunner) saved = grabCutRunner;
  static inline std::vector<int> modes;
  static inline std::vector<cv::Size> sizes;
  static void record(cv::InputArray img, cv::InputOutputArray mask, cv::Rect rect, cv::InputOutputArray bgd,
                     cv::InputOutputArray fgd, int iterations, int mode) {
    modes.push_back(mode);
    sizes.push_back(img.size());
    cv::grabCut(img, mask, rect, bgd, fgd, iterations, mode);
  }
  RunnerSeam() {
    modes.clear();
    sizes.clear();
    grabCutRunner = record;
  }
  ~RunnerSeam() { grabCutRunner = saved; }
};

TEST(MaskGrabCut, LevelCountFromTheLongerSideWithinThePyramid) {
  struct Case {
    int w, h, levels;
  } cases[] = {{1000, 600, 2}, {200, 150, 0}, {201, 100, 1}, {150, 400, 1}, {401, 10, 1},
               {801, 300, 2},  {3200, 40, 3}, {6400, 4000, 3}, {90, 60, 0},  {0, 0, 0}};
  for (const Case& c : cases) EXPECT_EQ(grabCutLevelCount(c.w, c.h), c.levels) << c.w << "x" << c.h;
}

TEST(MaskGrabCut, RefinesAtTheCoarsestLevelAndKeepsTheModelsWhileTheStrokesStay) {
  RunnerSeam seam;
  Maps m(1000, 600, 126);
  m.discScene();
  // Cut strokes along the sides, a keep stroke inside the disc.
  for (int y = 0; y < 600; ++y) m.A(20, y) = m.A(979, y) = 1;
  for (int x = 450; x < 550; ++x) m.A(x, 300) = 255;
  const std::vector<unsigned char> entry = m.alpha;
  ASSERT_EQ(grabCutRegion(&m.rec, 0), 1);
  ASSERT_EQ(seam.sizes.size(), 1u);
  EXPECT_EQ(seam.sizes[0], cv::Size(250, 150));
  EXPECT_EQ(seam.modes[0], cv::GC_INIT_WITH_MASK);
  ASSERT_NE(m.rec.grabCache, nullptr);
  EXPECT_EQ(m.rec.grabCache->width, 250);
  // Fixed pixels keep their codes, the rest is even; the disc is kept.
  for (size_t i = 0; i < entry.size(); ++i) {
    if (entry[i] & 1)
      ASSERT_EQ(m.alpha[i], entry[i]) << i;
    else
      ASSERT_EQ(m.alpha[i] & 1, 0) << i;
  }
  EXPECT_GT(m.A(500, 200), 200);
  EXPECT_LT(m.A(100, 100), 50);
  EXPECT_EQ(m.stroke, m.alpha);
  // Again without new strokes: the learned models go on.
  m.alpha = entry;
  ASSERT_EQ(grabCutRegion(&m.rec, 0), 1);
  ASSERT_EQ(seam.modes.size(), 2u);
  EXPECT_EQ(seam.modes[1], cv::GC_EVAL);
  // One more fixed pixel at the working size: learned anew.
  m.alpha = entry;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) m.A(600 + x, 300 + y) = 255;
  ASSERT_EQ(grabCutRegion(&m.rec, 0), 1);
  EXPECT_EQ(seam.modes[2], cv::GC_INIT_WITH_MASK);
}

TEST(MaskGrabCut, SmallRegionsWorkAtFullSizeAndTheCacheFollowsTheSize) {
  RunnerSeam seam;
  Maps m(200, 120, 126);
  m.discScene();
  for (int y = 0; y < 120; ++y) m.A(3, y) = m.A(196, y) = 1;
  for (int x = 90; x < 110; ++x) m.A(x, 60) = 255;
  const std::vector<unsigned char> entry = m.alpha;
  ASSERT_EQ(grabCutRegion(&m.rec, 0), 1);
  EXPECT_EQ(seam.sizes.back(), cv::Size(200, 120));  // L = 0: nothing up-sampled
  // A grab region of another size gets a cache of its own size.
  m.alpha = entry;
  m.rec.grabWidth = 180;
  ASSERT_EQ(grabCutRegion(&m.rec, 0), 1);
  EXPECT_EQ(m.rec.grabCache->width, 180);
  EXPECT_EQ(seam.sizes.back(), cv::Size(180, 120));
  // A working side below 10 on a new cache fails; the codes stay.
  Maps t(8, 30, 126);
  t.A(1, 1) = 255;
  const std::vector<unsigned char> tiny = t.alpha;
  EXPECT_EQ(grabCutRegion(&t.rec, 0), -1000);
  EXPECT_EQ(t.alpha, tiny);
}

TEST(MaskGrabCut, VeryLongAndVeryShortRegionsRun) {
  for (const auto& [w, h] : {std::pair<int, int>{3200, 400}, {90, 60}}) {
    Maps m(w, h, 126);
    m.discScene();
    for (int y = 0; y < h; ++y) m.A(1, y) = m.A(w - 2, y) = 1;
    for (int x = w / 2 - 5; x < w / 2 + 5; ++x) m.A(x, h / 2) = 255;
    EXPECT_EQ(grabCutRegion(&m.rec, 0), 1) << w << "x" << h;
  }
}

TEST(MaskGrabCut, AnImageBufferFailureGivesItsCodeLess1000WithTheCodesBack) {
  Maps m(120, 80, 126);
  m.discScene();
  for (int y = 0; y < 80; ++y) m.A(2, y) = 1;
  const std::vector<unsigned char> entry = m.alpha;
  kvPlatformFailNextAllocs(1000);
  EXPECT_EQ(grabCutRegion(&m.rec, 0), 102 - 1000);
  kvPlatformFailNextAllocs(0);
  EXPECT_EQ(m.alpha, entry);
}

TEST(MaskGrabCut, LabelRulesAtTheThresholds) {
  // GrabCut replaced by nothing: the labels are what the rules made.
  decltype(grabCutRunner) saved = grabCutRunner;
  grabCutRunner = [](cv::InputArray, cv::InputOutputArray, cv::Rect, cv::InputOutputArray, cv::InputOutputArray, int,
                     int) {};
  const int W = 20, H = 20;
  cv::Mat image(H, W, CV_8UC3, cv::Scalar(1, 2, 3)), alpha(H, W, CV_8UC1, cv::Scalar(128)),
      fixed(H, W, CV_8UC1, cv::Scalar(0));
  const unsigned char values[6] = {9, 10, 245, 246, 9, 246};
  for (int i = 0; i < 6; ++i) {
    alpha.at<unsigned char>(10, 5 + i) = values[i];
    if (i >= 4) fixed.at<unsigned char>(10, 5 + i) = 255;
  }
  alpha.at<unsigned char>(2, 2) = 250;  // outside the rectangle: starts as background
  GrabCutCache* cache = createGrabCutCache(W, H);
  refineAlphaGrabCut(image.data, 0, W, H, alpha.data, (int)alpha.step, fixed.data, (int)fixed.step, cache);
  const int expected[6] = {cv::GC_PR_BGD, cv::GC_PR_FGD, cv::GC_PR_FGD, cv::GC_PR_FGD, cv::GC_BGD, cv::GC_FGD};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(cache->labels.at<unsigned char>(10, 5 + i), expected[i]) << i;
  EXPECT_EQ(cache->labels.at<unsigned char>(2, 2), cv::GC_PR_FGD);
  EXPECT_EQ(cache->labels.at<unsigned char>(1, 1), cv::GC_BGD);
  // The alpha follows the labels: foreground 255, background 0.
  EXPECT_EQ(alpha.at<unsigned char>(10, 5), 0);
  EXPECT_EQ(alpha.at<unsigned char>(10, 6), 255);
  EXPECT_EQ(alpha.at<unsigned char>(1, 1), 0);
  EXPECT_EQ(alpha.at<unsigned char>(10, 10), 255);
  releaseGrabCutCache(cache);
  releaseGrabCutCache(nullptr);
  grabCutRunner = saved;
}

TEST(MaskGrabCut, FinishSettlesTheCodesAndReleasesTheCache) {
  Maps m(4, 1, 0);
  const unsigned char in[4] = {2, 253, 254, 0}, out[4] = {2, 252, 255, 1};
  for (int x = 0; x < 4; ++x) m.A(x, 0) = in[x];
  m.rec.grabCache = createGrabCutCache(4, 1);
  finishGrabCut(&m.rec);
  EXPECT_EQ(m.rec.grabCache, nullptr);
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(m.A(x, 0), out[x]) << x;
    EXPECT_EQ(m.S(x, 0), out[x]) << x;
  }
}

// ---- trimap, border fill, colour pair ---------------------------------------------------

TEST(MaskKeepBandTrimap, BandAroundTheKeepAreaStrokesOnTop) {
  for (const int size : {0, 1}) {
    Maps m(20, 20, 0);
    for (int y = 5; y < 15; ++y)
      for (int x = 5; x < 15; ++x) m.S(x, y) = 254;
    buildKeepBandTrimap(&m.rec, size);
    for (unsigned char v : m.alpha) EXPECT_TRUE(v == 0 || v == 254) << "size " << size << " value " << (int)v;
  }
  Maps m(11, 13, 0);
  m.S(5, 5) = 255;   // one fixed keep pixel
  m.S(5, 10) = 254;  // a keep pixel that is no stroke
  buildKeepBandTrimap(&m.rec, 5);
  EXPECT_EQ(m.A(5, 5), 255);   // the stroke stays on top
  EXPECT_EQ(m.A(5, 10), 126);  // eroded away: in the band
  for (const auto& [x, y] : {std::pair<int, int>{7, 5}, {5, 3}, {3, 5}, {6, 6}, {4, 4}, {5, 12}, {6, 11}})
    EXPECT_EQ(m.A(x, y), 126) << x << "," << y;
  for (const auto& [x, y] : {std::pair<int, int>{8, 5}, {5, 2}, {1, 1}, {10, 12}, {9, 10}})
    EXPECT_EQ(m.A(x, y), 0) << x << "," << y;
  for (unsigned char v : m.alpha) EXPECT_TRUE(v == 0 || v == 126 || v == 255) << (int)v;
}

TEST(MaskBorderFill, BandsAlongTheSides) {
  GIMG<unsigned char> img(6, 5);
  mask_test::fill(img, [](int, int) { return 7; });
  fillBorderWith255(&img, 0, 0, 0, 0);
  for (unsigned char v : mask_test::pixels(img)) EXPECT_EQ(v, 7);
  fillBorderWith255(&img, 1, 2, 1, 0);
  for (int r = 0; r < 5; ++r)
    for (int q = 0; q < 6; ++q) EXPECT_EQ(img.row(r)[q], r == 0 || q == 0 || q >= 4 ? 255 : 7) << q << "," << r;
  fillBorderWith255(&img, 6, 0, 0, 0);
  for (unsigned char v : mask_test::pixels(img)) EXPECT_EQ(v, 255);
}

TEST(MaskColourPair, PositionAlongTheLineBetweenTheColours) {
  const unsigned char first[3] = {200, 150, 40}, second[3] = {20, 30, 100};  // red, green, blue
  // Pixels blue, green, red: the first colour reversed, the second, beyond
  // the first, the midpoint.
  const unsigned char pixels[4][3] = {{40, 150, 200}, {100, 30, 20}, {10, 210, 255}, {70, 90, 110}};
  cv::Mat image(1, 4, CV_8UC3);
  for (int i = 0; i < 4; ++i) image.at<cv::Vec3b>(0, i) = cv::Vec3b(pixels[i][0], pixels[i][1], pixels[i][2]);
  unsigned char alpha[4] = {9, 9, 9, 9};
  ASSERT_EQ(computeAlphaFromColorPair(image.data, (int)image.step, 4, 1, nullptr, 0, alpha, 4, first, second), 0);
  EXPECT_EQ(alpha[0], 255);
  EXPECT_EQ(alpha[1], 0);
  EXPECT_EQ(alpha[2], 255);
  EXPECT_NEAR(alpha[3], 128, 1);
  // Under a mask only the marked pixels change; equal colours refuse.
  const unsigned char mask[4] = {0, 255, 0, 0};
  unsigned char masked[4] = {9, 9, 9, 9};
  computeAlphaFromColorPair(image.data, (int)image.step, 4, 1, mask, 4, masked, 4, first, second);
  EXPECT_EQ(masked[0], 9);
  EXPECT_EQ(masked[1], 0);
  EXPECT_EQ(computeAlphaFromColorPair(image.data, (int)image.step, 4, 1, nullptr, 0, masked, 4, first, first), -1);
  EXPECT_EQ(masked[1], 0);
  EXPECT_EQ(masked[2], 9);
}

}  // namespace
