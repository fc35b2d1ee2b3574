// The mask engine's two roads from keep/cut constraints to a matte, on a
// 300 × 300 composite of two photographs cut along a wavy edge: cell by cell
// with the k-d cell tree, and through the pyramid (solve the halved level,
// up-sample, bilateral smoothing).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <opencv2/imgcodecs.hpp>
#include <vector>

#include "kvmasklib/CBLF8u.h"
#include "kvmasklib/CFMatt.h"
#include "kvmasklib/KDTree_Veilcut.h"
#include "kvmasklib/MaskPyr.h"
#include "mask_blocks_fixture.h"

namespace {

constexpr int N = 300, kBand = 12;

// The solvers write their matte into alpha in place, while truth stays untouched as the reference
// for the errors and the constraints.
struct Composite {
  GIMG<unsigned char> planes[3] = {{N, N}, {N, N}, {N, N}};
  GIMG<unsigned char> mask{N, N}, alpha{N, N};
  std::vector<unsigned char> truth = std::vector<unsigned char>(N * N);

  // Keep (255) left of the edge and cut (0) right of it, known outside an
  // undecided band of 2·kBand columns around the edge.
  bool load() {
    // imread returns an empty matrix on failure instead of throwing, hence the check below. The
    // crops need at least 380 × 360 pixels of the first photograph and 450 × 400 of the second, as
    // the size is not checked.
    const cv::Mat fg = cv::imread(mask_test::kPhotoDir + "fruits.jpg"),
                  bg = cv::imread(mask_test::kPhotoDir + "baboon.jpg");
    if (fg.empty() || bg.empty()) return false;
    for (int y = 0; y < N; ++y) {
      // The edge swings between columns 130 and 170, so the band stays well inside the image in
      // every row.
      const double edge = N / 2 + 20 * std::sin(y * 0.04);
      for (int x = 0; x < N; ++x) {
        const bool keep = x < edge;
        const cv::Vec3b c = keep ? fg.at<cv::Vec3b>(60 + y, 80 + x) : bg.at<cv::Vec3b>(100 + y, 150 + x);
        for (int k = 0; k < 3; ++k) planes[k].row(y)[x] = c[k];
        truth[y * N + x] = keep ? 255 : 0;
        // The comparison is strict: at y = 0 the edge is exactly 150 and columns 139 to 161 are
        // undecided.
        const bool undecided = std::fabs(x - edge) < kBand;
        // 0 marks a pixel to solve and 255 a known one; the 128 in alpha is just a neutral start
        // value.
        mask.row(y)[x] = undecided ? 0 : 255;
        alpha.row(y)[x] = undecided ? 128 : truth[y * N + x];
      }
    }
    return true;
  }
  // Repeats the edge formula of load(), so the two must change together or the checks would look
  // at the wrong pixels.
  bool undecided(int x, int y) const { return std::fabs(x - (N / 2 + 20 * std::sin(y * 0.04))) < kBand; }
  // Mean absolute error over the band, and that of a linear ramp across it.
  void errors(double& solved, double& ramp) const {
    solved = ramp = 0;
    int n = 0;
    for (int y = 0; y < N; ++y) {
      const double edge = N / 2 + 20 * std::sin(y * 0.04);
      for (int x = 0; x < N; ++x)
        if (undecided(x, y)) {
          // The ramp falls from 255 at edge - 12 to 0 at edge + 12. Six columns right of the edge
          // it gives 63.75 where the truth is 0; over the band its mean error is about 64, so the
          // limit of 0.4 is near 25.
          const double r = std::min(255.0, std::max(0.0, 255.0 * (edge + kBand - x) / (2 * kBand)));
          solved += std::abs((int)alpha.row(y)[x] - (int)truth[y * N + x]);
          ramp += std::fabs(r - truth[y * N + x]);
          ++n;
        }
    }
    solved /= n;
    ramp /= n;
  }
  // A failed ASSERT leaves this method only; the calling test goes on to its error checks.
  void expectConstraintsKept() const {
    for (int y = 0; y < N; ++y)
      for (int x = 0; x < N; ++x)
        if (!undecided(x, y)) {
          ASSERT_EQ(alpha.row(y)[x], truth[y * N + x]) << x << ", " << y;
        }
  }
};

TEST(MaskRoads, CellByCellWithTheKdTree) {
  Composite c;
  ASSERT_TRUE(c.load()) << "missing photographs in " << mask_test::kPhotoDir;
  KDCellTree tree{};
  unsigned char* const planes[3] = {c.planes[0].data, c.planes[1].data, c.planes[2].data};
  initKDCellTree(&tree, c.mask.data, c.mask.pitch, planes, c.planes[0].pitch, c.alpha.data, c.alpha.pitch, nullptr, 0,
                 N, N, nullptr);
  // Splits the root into cells. The leaf count is checked next because a single leaf would solve
  // the whole image at once and not exercise the cell-by-cell road.
  constructTree(&tree, tree.root);
  EXPECT_GT(tree.leafCount, 1);
  checkMemoryUsage(&tree, tree.root);
  solveLeafCells(&tree, tree.root, 1);
  solveLeafCells(&tree, tree.root, 0);
  // The matte is already in c.alpha by now, so the nodes can go before the result is checked.
  releaseTreeNodes(&tree, tree.root);
  EXPECT_EQ(tree.root, nullptr);

  c.expectConstraintsKept();
  double solved, ramp;
  c.errors(solved, ramp);
  EXPECT_LT(solved, 0.4 * ramp) << "solved " << solved << " ramp " << ramp;
}

TEST(MaskRoads, ThroughThePyramidWithUpsamplingAndBilateralSmoothing) {
  Composite c;
  ASSERT_TRUE(c.load()) << "missing photographs in " << mask_test::kPhotoDir;
  MaskPyr pyr;
  initMaskPyr(&pyr);
  GIMG<unsigned char>* const planes[3] = {&c.planes[0], &c.planes[1], &c.planes[2]};
  ASSERT_EQ(build(&pyr, planes, &c.mask, &c.alpha, 1), 0);
  MattParams params;
  initMattParams(&params);
  // The planes are indexed by colour first and level second, so [k][1] is colour k at the halved
  // level.
  const unsigned char* level1[3] = {pyr.colourPlanes[0][1]->data, pyr.colourPlanes[1][1]->data,
                                    pyr.colourPlanes[2][1]->data};
  const int w1 = pyr.alpha[1]->width, h1 = pyr.alpha[1]->height;
  // Solves in place: the level's alpha supplies the known values and receives the matte that is
  // up-sampled next.
  EXPECT_EQ(cfMattSolve(&params, level1, pyr.colourPlanes[0][1]->pitch, w1, h1, pyr.knownMask[1]->data,
                        pyr.knownMask[1]->pitch, pyr.alpha[1]->data, pyr.alpha[1]->pitch),
            0);
  releaseMattParams(&params);
  // Must come after the solve and before the release, since it carries level 1 into the full-size
  // alpha that the checks read.
  upsampleMaskPyrLevel(&pyr, 1);
  releaseMaskPyr(&pyr);

  // The engine puts the constraints back after each step.
  auto restore = [&c] {
    for (int y = 0; y < N; ++y)
      for (int x = 0; x < N; ++x)
        if (!c.undecided(x, y)) c.alpha.row(y)[x] = c.truth[y * N + x];
  };
  // The errors cover the band alone, so this does not alter the up-sampled figure; it gives the
  // filter exact constraints to read next to the band.
  restore();
  double upsampled, ramp;
  c.errors(upsampled, ramp);
  unsigned char* maps[1] = {c.alpha.data};
  const unsigned char* guides[3] = {c.planes[0].data, c.planes[1].data, c.planes[2].data};
  // Smooths the one alpha map in place, guided by the three colour planes. Success is 1 here, but
  // 0 for build and cfMattSolve.
  ASSERT_EQ(CBLFRGB(N, N, maps, c.alpha.pitch, 1, guides, c.planes[0].pitch, 3, 1, 15.0f, 0.825f, 1e-6f), 1);
  restore();
  double smoothed;
  // The ramp depends on the truth alone, so this call writes the same value again.
  c.errors(smoothed, ramp);
  EXPECT_LT(upsampled, 0.4 * ramp) << "upsampled " << upsampled << " ramp " << ramp;
  EXPECT_LT(smoothed, 0.4 * ramp) << "smoothed " << smoothed << " ramp " << ramp;
}

}  // namespace
