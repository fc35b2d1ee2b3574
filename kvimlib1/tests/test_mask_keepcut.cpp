// The keep/cut-to-alpha export: region growth, the choice of solve, the
// strokes put back, the merge with the previous alpha, and failures.

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "kvimlib.h"
#include "kvimlibMask.h"
#include "mask_engine_fixture.h"
#include "src/mask_common.h"
#include "src/maskv3_if.h"

namespace {

// Maps with a grey image (90) and a foreground buffer of 0xA5.
struct Maps : mask_test::MaskMaps {
  Maps(int w, int h, unsigned char a) : MaskMaps(w, h, a, 0, 90) {}
};

// Stub solvers: record which ran and write a flat alpha into the region.
struct SolverSeam {
  KeepCutSolvers saved = keepCutSolvers;
  static inline std::string ran;
  static inline unsigned char value = 180;
  static inline int (*thrower)() = nullptr;
  static inline int recovery = 1;
  static void fill(MaskBuffers* r) {
    if (thrower) thrower();
    for (int y = 0; y < r->roiHeight; ++y)
      for (int x = 0; x < r->roiWidth; ++x) r->alpha[(intptr_t)(r->roiY + y) * r->alphaStep + r->roiX + x] = value;
  }
  static void original(MaskBuffers* r, bool, float) {
    ran += "original ";
    fill(r);
  }
  static void hiRes(MaskBuffers* r, bool, float) {
    ran += "hires ";
    fill(r);
  }
  static void half(MaskBuffers* r) {
    ran += "half ";
    fill(r);
  }
  static int recover(MaskBuffers*, uint8_t) {
    ran += "recover ";
    return recovery;
  }
  SolverSeam() {
    ran.clear();
    value = 180;
    thrower = nullptr;
    recovery = 1;
    keepCutSolvers = {original, hiRes, half, recover};
  }
  ~SolverSeam() { keepCutSolvers = saved; }
};

TEST(KeepCutGrowth, SmallRegionsGrowToAbout360000Pixels) {
  struct Case {
    const char* name;
    MaskRegion in;
    int W, H;
    MaskRegion out;
  } cases[] = {
      {"600 x 600 is left", {50, 60, 600, 600}, 2000, 2000, {50, 60, 600, 600}},
      {"599 x 600 grows", {700, 700, 599, 600}, 2000, 2000, {401, 400, 1197, 1200}},
      {"top left corner", {0, 0, 100, 100}, 1000, 800, {0, 0, 700, 700}},
      {"scaled width beyond the image", {10, 2000, 10, 10}, 100, 4000, {0, 1700, 100, 610}},
      {"bottom right corner", {900, 700, 100, 100}, 1000, 800, {600, 400, 400, 400}},
  };
  for (const Case& c : cases) mask_test::expectRegion(growKeepCutRegion(c.in, c.W, c.H), c.out, c.name);
}

TEST(KeepCutPaths, ModeBorderAndAreaChooseTheSolve) {
  struct Case {
    int mode, border, w, h;
    const char* solve;
  } cases[] = {
      {1, 0, 300, 300, "hires "},       {1, 0, 2000, 2000, "hires "},  {0, 0, 300, 300, "half "},
      {0, 0, 2000, 2000, "half "},      {1, 4, 1000, 1000, "original "}, {0, 4, 1000, 1000, "half "},
      {0, 4, 967, 968, "original "},    {1, 4, 1500, 1500, "hires "},
  };
  for (const Case& c : cases) {
    SolverSeam seam;
    Maps m(c.w, c.h, 126);
    m.rec.border = c.border;
    maskReductionFactor = 0;
    EXPECT_EQ(kvKeepCutToAlpha(&m.rec, c.mode), 1);
    EXPECT_EQ(seam.ran, c.solve) << c.mode << "/" << c.border << " " << c.w << "x" << c.h;
    EXPECT_EQ(maskReductionFactor, 9);
  }
}

TEST(KeepCutMerge, TheNewAlphaOnlyLowersOrRaisesThePreviousOne) {
  for (const int mergeMode : {0, 1, 2}) {
    SolverSeam seam;  // writes 180
    Maps m(700, 600, 100);
    m.A(10, 10) = 101;  // a previous constraint: keeps the new value
    m.A(20, 10) = 200;
    m.S(30, 10) = 77;   // a stroke: put back before the merge
    m.rec.border = 4;
    m.rec.mergeMode = mergeMode;
    EXPECT_EQ(kvKeepCutToAlpha(&m.rec, 1), 1);
    const int lowered = mergeMode == 0 ? 100 : mergeMode == 1 ? 180 : 180;
    EXPECT_EQ(m.A(300, 300), lowered) << mergeMode;
    EXPECT_EQ(m.A(10, 10), 180) << mergeMode;
    EXPECT_EQ(m.A(20, 10), mergeMode == 0 ? 180 : mergeMode == 1 ? 200 : 180) << mergeMode;
    EXPECT_EQ(m.A(30, 10), mergeMode == 0 ? 77 : mergeMode == 1 ? 100 : 77) << mergeMode;
  }
  // With border 0 there is no merge, whatever mergeMode says.
  SolverSeam seam;
  Maps m(700, 600, 100);
  m.rec.border = 0;
  m.rec.mergeMode = 0;
  EXPECT_EQ(kvKeepCutToAlpha(&m.rec, 1), 1);
  EXPECT_EQ(m.A(300, 300), 180);
}

TEST(KeepCutMerge, TheGrownRegionIsSolvedAndMerged) {
  SolverSeam seam;
  Maps m(1000, 800, 100);
  m.rec.roiWidth = m.rec.roiHeight = 100;
  m.rec.border = 4;
  m.rec.mergeMode = 1;
  EXPECT_EQ(kvKeepCutToAlpha(&m.rec, 1), 1);
  EXPECT_EQ(m.rec.roiWidth, 700);
  EXPECT_EQ(m.rec.roiHeight, 700);
  EXPECT_EQ(m.A(650, 650), 180);  // inside the grown region, raised
  EXPECT_EQ(m.A(750, 750), 100);  // outside it
}

TEST(KeepCutFailures, ResultsAndTheStrokesPutBack) {
  {
    SolverSeam seam;
    seam.thrower = [] { throw -5; return 0; };
    Maps m(100, 100, 126);
    m.S(50, 50) = 255;
    m.A(60, 60) = 127;
    clearErrMsg();
    EXPECT_EQ(kvKeepCutToAlpha(&m.rec, 0), -5);
    EXPECT_EQ(std::string(getErrMsg()), "");
    EXPECT_EQ(m.A(50, 50), 255);
    EXPECT_EQ(m.A(60, 60), 126);
  }
  {
    SolverSeam seam;
    seam.thrower = [] { throw std::bad_alloc(); return 0; };
    Maps m(100, 100, 126);
    clearErrMsg();
    EXPECT_EQ(kvKeepCutToAlpha(&m.rec, 0), -6);
    EXPECT_NE(std::string(getErrMsg()).find("Out of System Memory"), std::string::npos);
  }
  {
    Maps m(100, 100, 126);  // zero area: nothing touched
    m.rec.roiWidth = 0;
    EXPECT_EQ(kvKeepCutToAlpha(&m.rec, 0), -5);
    EXPECT_EQ(m.alpha, std::vector<unsigned char>(10000, 126));
  }
}

TEST(KeepCutFailures, AFailedRecoveryReportsAfterTheMatteIsDone) {
  for (const auto& [recovery, result] : {std::pair<int, int>{6, 6}, {-1, -6}, {-1000, -6}, {1, 1}}) {
    SolverSeam seam;
    seam.recovery = recovery;
    Maps m(700, 600, 126);
    m.S(5, 5) = 1;
    m.rec.recoverForeground = 1;
    clearErrMsg();
    EXPECT_EQ(kvKeepCutToAlpha(&m.rec, 1), result) << recovery;
    EXPECT_EQ(seam.ran, "hires recover ");
    EXPECT_EQ(m.A(300, 300), 180);  // the matte is finished
    EXPECT_EQ(m.A(5, 5), 1);        // and the strokes are back
    EXPECT_EQ(getErrMsg()[0] != 0, result == -6) << recovery;
  }
  // Without recoverForeground the recovery does not run.
  SolverSeam seam;
  Maps m(700, 600, 126);
  EXPECT_EQ(kvKeepCutToAlpha(&m.rec, 1), 1);
  EXPECT_EQ(seam.ran, "hires ");
  EXPECT_EQ(m.fg, std::vector<unsigned char>(m.fg.size(), 0xA5));
}

}  // namespace

namespace {

TEST(KeepCutEndToEnd, PaintedPhotographCompositeWithForegroundColours) {
  mask_test::MaskScene s;
  const int reach = 30;
  ASSERT_TRUE(s.load(320, 240, reach, 5)) << "missing photographs";
  std::vector<unsigned char> fg(s.image);  // starts as the image
  s.rec.foreground = fg.data();
  s.rec.foregroundStep = 320 * 4;
  s.rec.recoverForeground = 1;
  std::memcpy(s.stroke.data(), s.alpha.data(), s.alpha.size());
  s.rec.mergeMode = 2;  // a fresh matte: no merge with the undecided 126
  // Mode 1 with a frame takes the pyramid path; mode 0 without one the
  // half-size k-d path.
  for (const auto& [mode, border] : {std::pair<int, int>{1, 4}, {0, 0}}) {
    s.rec.border = border;
    const std::vector<unsigned char> entry = s.alpha;
    EXPECT_EQ(kvKeepCutToAlpha(&s.rec, mode), 1) << mode;
    EXPECT_LT(s.error(0, reach), 0.5 * s.rampError(reach, reach)) << mode;
    for (size_t i = 0; i < entry.size(); ++i)
      if (s.stroke[i] & 1) {
        ASSERT_EQ(s.alpha[i], s.stroke[i]) << i;
      }
    s.alpha = entry;
  }
  EXPECT_NE(fg, s.image);  // colours recovered along the soft edge
}

}  // namespace
