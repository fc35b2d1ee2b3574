// Area opening on the max-tree: the small cases of its contract, the tree it
// builds, agreement with a brute-force flood fill per level, allocation
// failures, and the opening's properties on a photograph.

#include "kvenhlib/AreaOpening.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "area_opening_reference.h"
#include "platform/ipp_core.h"

namespace {

// Packed rows in and out of a byte image with its own pitch.
void load(GIMG<unsigned char>& img, const std::vector<uint8_t>& v) {
  for (int y = 0; y < img.height; ++y) std::memcpy(img.row(y), &v[(size_t)y * img.width], (size_t)img.width);
}
std::vector<uint8_t> unload(const GIMG<unsigned char>& img) {
  std::vector<uint8_t> v((size_t)img.width * img.height);
  for (int y = 0; y < img.height; ++y) std::memcpy(&v[(size_t)y * img.width], img.row(y), (size_t)img.width);
  return v;
}

std::vector<uint8_t> open(const std::vector<uint8_t>& v, int w, int h, double area, int* result = nullptr) {
  GIMG<unsigned char> img(w, h);
  load(img, v);
  AreaOpening ao;
  ao.area = area;
  const int r = ao.apply(&img);
  if (result) *result = r;
  EXPECT_TRUE(img.guardIntact());
  return unload(img);
}

TEST(AreaOpening, SmallCases) {
  struct Case {
    const char* name;
    int w, h;
    std::vector<uint8_t> in;
    double area;
    std::vector<uint8_t> want;
  };
  const std::vector<uint8_t> flat(12, 77);
  const Case cases[] = {
      {"constant image", 4, 3, flat, 5, flat},
      {"lowest level 10 kept by the root", 4, 2, {10, 10, 30, 10, 10, 60, 60, 10}, 100,
       {10, 10, 10, 10, 10, 10, 10, 10}},
      {"single bright pixel, threshold 2", 3, 3, {10, 10, 10, 10, 200, 10, 10, 10, 10}, 2,
       {10, 10, 10, 10, 10, 10, 10, 10, 10}},
      {"single bright pixel, threshold 1", 3, 3, {10, 10, 10, 10, 200, 10, 10, 10, 10}, 1,
       {10, 10, 10, 10, 200, 10, 10, 10, 10}},
      {"plateau with a peak", 5, 3, {0, 0, 0, 0, 0, 0, 100, 180, 100, 100, 0, 0, 0, 0, 0}, 2,
       {0, 0, 0, 0, 0, 0, 100, 100, 100, 100, 0, 0, 0, 0, 0}},
      {"diagonal pixels stay apart", 4, 4, {0, 0, 0, 0, 0, 90, 0, 0, 0, 0, 90, 0, 0, 0, 0, 0}, 2,
       std::vector<uint8_t>(16, 0)},
      {"side by side pixels join", 4, 4, {0, 0, 0, 0, 0, 90, 90, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 2,
       {0, 0, 0, 0, 0, 90, 90, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"dark structures untouched", 4, 3, {100, 100, 100, 100, 100, 0, 5, 100, 100, 100, 100, 100}, 6,
       {100, 100, 100, 100, 100, 0, 5, 100, 100, 100, 100, 100}},
      {"nested peaks take the first large ancestor", 5, 1, {0, 50, 120, 50, 0}, 3, {0, 50, 50, 50, 0}},
      {"threshold truncated: 2.9 is 2", 3, 1, {0, 200, 0}, 2.9, {0, 0, 0}},
      {"threshold 1.9 is 1: nothing changes", 3, 1, {0, 200, 0}, 1.9, {0, 200, 0}},
      {"negative threshold compares as a huge unsigned one", 3, 2, {40, 200, 90, 90, 250, 40}, -1,
       {40, 40, 40, 40, 40, 40}},
      {"one pixel", 1, 1, {33}, 2, {33}},
  };
  for (const Case& c : cases) {
    int r = -1;
    EXPECT_EQ(open(c.in, c.w, c.h, c.area, &r), c.want) << c.name;
    EXPECT_EQ(r, 0) << c.name;
  }
}

// The tree: one root at the lowest level, parents strictly darker, areas
// that add up, nodes numbered per level, and a constant image as one node.
TEST(AreaOpening, MaxTreeStructure) {
  const uint32_t w = 5, h = 4;
  const uint8_t pix[20] = {3, 3, 9, 9, 3,  //
                           3, 7, 9, 3, 3,  //
                           3, 3, 3, 8, 8,  //
                           5, 3, 3, 3, 8};
  ByteImage* img = createByteImage(w, h);
  ASSERT_NE(img, nullptr);
  std::memcpy(img->data, pix, sizeof pix);
  MaxTree* tree = buildMaxTree(img);
  ASSERT_NE(tree, nullptr);
  int roots = 0;
  uint32_t total = 0;
  for (int level = 0; level < 256; ++level)
    for (uint32_t j = 0; j < tree->levelCount[level]; ++j) {
      const uint32_t i = tree->levelStart[level] + j;
      const MaxTreeNode& node = tree->nodes[i];
      EXPECT_EQ(node.level, level);
      ++total;
      if (node.parent == i) {
        ++roots;
        EXPECT_EQ(node.area, w * h);
        EXPECT_EQ(level, 3);
      } else {
        EXPECT_LT(tree->nodes[node.parent].level, node.level);
        EXPECT_GT(tree->nodes[node.parent].area, node.area);
      }
    }
  EXPECT_EQ(roots, 1);
  // Nodes: 3 (root), 5, 7, 8, 9 (the two 9 pixels at (2,0), (3,0), (2,1) join).
  EXPECT_EQ(total, 5u);
  EXPECT_EQ(tree->levelCount[9], 1u);
  EXPECT_EQ(tree->nodes[tree->levelStart[9]].area, 3u);
  EXPECT_EQ(tree->nodes[tree->levelStart[8]].area, 3u);
  // The 7 pixel's parent is the root: its only neighbours at or above it are 9s.
  const MaxTreeNode& seven = tree->nodes[tree->levelStart[7]];
  EXPECT_EQ(seven.area, 4u);
  EXPECT_EQ(tree->nodes[seven.parent].level, 3);
  for (uint32_t p = 0; p < w * h; ++p) EXPECT_GE(tree->status[p], 0) << p;
  freeMaxTree(tree);

  std::memset(img->data, 42, w * h);
  tree = buildMaxTree(img);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->levelCount[42], 1u);
  EXPECT_EQ(tree->nodes[tree->levelStart[42]].area, w * h);
  freeMaxTree(tree);
  freeByteImage(img);
}

TEST(AreaOpening, AgreesWithFloodFillPerLevelOnRandomImages) {
  std::mt19937 rng(20);
  for (int trial = 0; trial < 60; ++trial) {
    const int w = 16, h = 16;
    // Few levels give large plateaus and deep nesting; many give small ones.
    const int levels = trial % 3 == 0 ? 4 : (trial % 3 == 1 ? 20 : 256);
    std::uniform_int_distribution<int> d(0, levels - 1);
    std::vector<uint8_t> img((size_t)w * h);
    for (auto& v : img) v = (uint8_t)(d(rng) * (255 / std::max(1, levels - 1)));
    for (uint32_t thr : {2u, 3u, 5u, 17u, 64u, 300u}) {
      const std::vector<uint8_t> got = open(img, w, h, thr);
      ASSERT_EQ(got, referenceAreaOpening(img, w, h, thr)) << "trial " << trial << " threshold " << thr;
    }
  }
}

// Any failed allocation gives 7 and leaves the image as it was; the call
// after the failures succeeds.
TEST(AreaOpening, AllocationFailureLeavesTheImage) {
  const int w = 9, h = 7;
  std::vector<uint8_t> img((size_t)w * h);
  std::mt19937 rng(4);
  for (auto& v : img) v = (uint8_t)(rng() % 256);
  GIMG<unsigned char> target(w, h);
  int failures = 0;
  for (int skip = 0; skip < 40; ++skip) {
    load(target, img);
    kvPlatformFailNextAllocs(1, skip);
    AreaOpening ao;
    ao.area = 4;
    const int r = ao.apply(&target);
    const bool pending = kvPlatformTakeInjectedFailure();
    kvPlatformFailNextAllocs(0);
    if (pending) {  // every allocation passed: the failure was never reached
      EXPECT_EQ(r, 0);
      EXPECT_EQ(unload(target), referenceAreaOpening(img, w, h, 4));
      break;
    }
    ++failures;
    EXPECT_EQ(r, 7) << skip;
    EXPECT_EQ(unload(target), img) << skip;
  }
  EXPECT_GE(failures, 5);  // byte images, tree arrays and queue all covered
}

// The full width and height are filtered whatever the region of interest.
TEST(AreaOpening, IgnoresTheRegionOfInterest) {
  const std::vector<uint8_t> in = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 99};
  GIMG<unsigned char> img(5, 5);
  load(img, in);
  img.offsetROI(2, 2);
  AreaOpening ao;
  ao.area = 2;
  EXPECT_EQ(ao.apply(&img), 0);
  EXPECT_EQ(unload(img), std::vector<uint8_t>(25, 0));
}

// On a photograph: the result equals the brute-force opening, never
// brightens, is idempotent and only ever reaches levels of the input.
TEST(AreaOpening, PhotographProperties) {
  const std::string path = "/usr/share/doc/opencv-doc/examples/data/baboon.jpg";
  cv::Mat grey = cv::imread(path, cv::IMREAD_GRAYSCALE);
  if (grey.empty()) GTEST_SKIP() << "no sample photograph at " << path;
  const int w = 96, h = 64;
  grey = grey(cv::Rect(200, 150, w, h)).clone();
  std::vector<uint8_t> in(grey.data, grey.data + (size_t)w * h);
  for (uint32_t thr : {4u, 30u}) {
    const std::vector<uint8_t> once = open(in, w, h, thr);
    EXPECT_EQ(once, referenceAreaOpening(in, w, h, thr)) << thr;
    EXPECT_EQ(open(once, w, h, thr), once) << thr;
    int changed = 0;
    for (size_t i = 0; i < in.size(); ++i) {
      EXPECT_LE(once[i], in[i]);
      changed += once[i] != in[i];
    }
    EXPECT_GT(changed, (int)in.size() / 20) << thr;  // a textured photo has many small peaks
  }
}

}  // namespace
