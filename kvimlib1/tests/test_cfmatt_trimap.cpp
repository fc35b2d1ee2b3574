// The trimap-driven solve: the stretch of the thresholds and the masks, the
// solve and its results, the alpha detail refinement, the solve with
// refinement, and the Laplacian and solver variants.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <functional>
#include <string>
#include <vector>

#include "cfmatt_fixture.h"
#include "kvmasklib/CFMatt.h"
#include "platform/ipp_core.h"

namespace {
using mattfix::Record;
using mattfix::Region;

// An 8-bit image with the given rows (all of one width).
struct Img {
  GIMG<unsigned char> img;
  explicit Img(const std::vector<std::vector<int>>& rows) : img((int)rows[0].size(), (int)rows.size()) {
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x) img.row(y)[x] = (unsigned char)rows[y][x];
  }
  Img(int w, int h, int fill) : img(w, h) {
    for (int y = 0; y < h; ++y) std::memset(img.row(y), fill, w);
  }
  int at(int x, int y) { return img.row(y)[x]; }
};

// The region's alpha map as an image over its buffer.
struct AlphaView {
  GIMG<unsigned char> img;
  explicit AlphaView(Region& r) : img(r.w, r.h, r.alpha.data(), r.pitch) {}
};
}  // namespace

// Stretch and masks: the trimap is mapped from lowThreshold..highThreshold
// onto 0..255 (value·m/64, m = min(16320 / range, 255)); known where it
// lands on 0 or 255, foreground where on 255.
TEST(CFMattTrimap, StretchAndMasks) {
  struct Case {
    int lo, hi, in, out, known, fg;
  } cases[] = {
      {0, 255, 0, 0, 255, 0},     {0, 255, 128, 128, 0, 0},   {0, 255, 255, 255, 255, 255},
      {0, 64, 63, 251, 0, 0},     {0, 64, 64, 255, 255, 255}, {0, 64, 0, 0, 255, 0},
      {64, 192, 192, 254, 0, 0},  {64, 192, 193, 255, 255, 255}, {64, 192, 64, 0, 255, 0},
      {64, 192, 100, 71, 0, 0},   {64, 192, 20, 0, 255, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lo) + "/" + std::to_string(c.hi) + " " + std::to_string(c.in));
    Record rec;
    rec->lowThreshold = (uint8_t)c.lo;
    rec->highThreshold = (uint8_t)c.hi;
    Img trimap({{c.in, c.in}}), m1(2, 1, 7), m2(2, 1, 7);
    ASSERT_EQ(makeTrimapMasks(rec.get(), 1, &trimap.img, &m1.img, &m2.img), 0);
    EXPECT_EQ(trimap.at(1, 0), c.out);
    EXPECT_EQ(m1.at(1, 0), c.known);
    EXPECT_EQ(m2.at(1, 0), c.fg);
  }
}

// Without the stretch the thresholds are compared directly.
TEST(CFMattTrimap, MasksWithoutStretch) {
  Record rec;
  rec->lowThreshold = 40;
  rec->highThreshold = 200;
  Img trimap({{40, 41, 199, 200}}), m1(4, 1, 7), m2(4, 1, 7);
  ASSERT_EQ(makeTrimapMasks(rec.get(), 0, &trimap.img, &m1.img, &m2.img), 0);
  EXPECT_EQ(trimap.at(1, 0), 41);
  const int known[4] = {255, 0, 0, 255}, fg[4] = {0, 0, 0, 255};
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(m1.at(x, 0), known[x]);
    EXPECT_EQ(m2.at(x, 0), fg[x]);
  }
}

// Thresholds that leave no range, and regions outside 10..25,000,000
// pixels, return 2 with the alpha map untouched.
TEST(CFMattTrimap, RefusalsReturnTwoUntouched) {
  Region r = mattfix::keepCutHalves(20, 10, 6, 14, 10);
  const std::vector<uint8_t> before = r.alpha;
  for (auto t : {std::pair<int, int>{100, 100}, {150, 20}}) {
    Record rec;
    rec->lowThreshold = (uint8_t)t.first;
    rec->highThreshold = (uint8_t)t.second;
    AlphaView a(r);
    EXPECT_EQ(cfMattSolveTrimap(rec.get(), r.planePtrs(), r.pitch, 20, 10, &a.img), 2);
    EXPECT_EQ(r.alpha, before);
    Img trimap(4, 4, 100), m1(4, 4, 7), m2(4, 4, 7);
    EXPECT_EQ(makeTrimapMasks(rec.get(), 1, &trimap.img, &m1.img, &m2.img), 2);
    EXPECT_EQ(trimap.at(2, 2), 100);
    EXPECT_EQ(m1.at(2, 2), 7);
  }
  Region tiny(3, 3, 0, 128);
  Record rec;
  AlphaView a(tiny);
  EXPECT_EQ(cfMattSolveTrimap(rec.get(), tiny.planePtrs(), tiny.pitch, 3, 3, &a.img), 2);
  EXPECT_EQ(tiny.px(tiny.alpha, 1, 1), 128);
}

// A trimap of keep (255), cut (0) and an undecided band (128) solves like
// the known-mask solve: alpha steps at the colour edge.
TEST(CFMattTrimap, SolvesAKeepCutTrimap) {
  Region r = mattfix::keepCutHalves(40, 30, 10, 30, 20);
  for (int y = 0; y < 30; ++y)
    for (int x = 10; x < 30; ++x) r.px(r.alpha, x, y) = 128;
  Record rec;
  AlphaView a(r);
  ASSERT_EQ(cfMattSolveTrimap(rec.get(), r.planePtrs(), r.pitch, 40, 30, &a.img), 0);
  EXPECT_EQ(rec->solution, nullptr);
  for (int y = 0; y < 30; ++y) {
    EXPECT_EQ(r.px(r.alpha, 5, y), 255);
    EXPECT_GE(r.px(r.alpha, 15, y), 250);
    EXPECT_LE(r.px(r.alpha, 25, y), 5);
    EXPECT_EQ(r.px(r.alpha, 35, y), 0);
  }
}

// β = (255 − range)·k/256 + 64 with k = min(trunc(64·weight), 255). At the
// centre of a flat 3×3 of 14 ringed by 180 the range is 0 and G = 53, so the
// result 53 − 39·β/64 is 7, 6, 5 for k = 12, 13, 14; a weight of 0.21 gives
// k = 13.
TEST(CFMattRefine, WeightSetsTheGain) {
  auto ringed = [] {
    std::vector<std::vector<int>> rows(9, std::vector<int>(9, 180));
    for (int y = 3; y <= 5; ++y)
      for (int x = 3; x <= 5; ++x) rows[y][x] = 14;
    return Img(rows);
  };
  const struct {
    float weight;
    int centre;
  } cases[] = {{12.0f / 64, 7}, {0.21f, 6}, {14.0f / 64, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.weight);
    Record rec;
    rec->refineWeight = c.weight;
    Img a = ringed();
    refineAlphaDetail(rec.get(), &a.img);
    EXPECT_EQ(a.at(4, 4), c.centre);
  }
}

// A flat region is left as it is, whatever the weight.
TEST(CFMattRefine, FlatRegionIsUnchanged) {
  Record rec;
  rec->refineWeight = 3.0f;
  Img a(12, 9, 77);
  refineAlphaDetail(rec.get(), &a.img);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 12; ++x) ASSERT_EQ(a.at(x, y), 77);
}

// The solve with refinement: 0.2 refines nothing (the trimap solve's
// result), above it the refinement runs; results 2 and 4 are passed on, and
// the refinement still runs after them.
TEST(CFMattRefine, SolveWithRefinement) {
  Region input = mattfix::keepCutHalves(40, 30, 10, 30, 20);
  for (int y = 0; y < 30; ++y)
    for (int x = 10; x < 30; ++x) input.px(input.alpha, x, y) = 128;
  Region plain = input, unrefined = input, refined = input;
  {
    Record rec;
    AlphaView a(plain);
    ASSERT_EQ(cfMattSolveTrimap(rec.get(), plain.planePtrs(), plain.pitch, 40, 30, &a.img), 0);
  }
  {
    Record rec;
    rec->refineWeight = 0.2f;
    EXPECT_EQ(cfMattSolveRefine(rec.get(), unrefined.planePtrs(), unrefined.pitch, 40, 30, unrefined.alpha.data(),
                                unrefined.pitch),
              0);
    EXPECT_EQ(unrefined.alpha, plain.alpha);
  }
  {
    Record rec;
    rec->refineWeight = 3.0f;
    EXPECT_EQ(cfMattSolveRefine(rec.get(), refined.planePtrs(), refined.pitch, 40, 30, refined.alpha.data(),
                                refined.pitch),
              0);
    Region expected = plain;
    AlphaView e(expected);
    refineAlphaDetail(rec.get(), &e.img);
    EXPECT_EQ(refined.alpha, expected.alpha);
  }

  // 2: a 3 × 3 region, refined all the same (the frame is copied, the
  // centre of a 3×3 with range 0 keeps its value).
  Region tiny(3, 3, 0, 90);
  Record rec2;
  rec2->refineWeight = 3.0f;
  EXPECT_EQ(cfMattSolveRefine(rec2.get(), tiny.planePtrs(), tiny.pitch, 3, 3, tiny.alpha.data(), tiny.pitch), 2);
  EXPECT_EQ(tiny.px(tiny.alpha, 1, 1), 90);

  // 4: a trimap of only 0 and 255 has nothing to solve.
  Region decided = mattfix::keepCutHalves(20, 10, 99, 99, 10);
  Record rec4;
  EXPECT_EQ(cfMattSolveRefine(rec4.get(), decided.planePtrs(), decided.pitch, 20, 10, decided.alpha.data(),
                              decided.pitch),
            4);
}

// The float Laplacian over byte/255 planes gives the 8-bit Laplacian's
// triplets within float precision (budget 81 per window instead of 50).
TEST(CFMattVariants, FloatLaplacianMatchesTheByteOne) {
  Region r = mattfix::keepCutHalves(30, 20, 8, 22, 15);
  Record a, b;
  auto erodeKnown = [&](MattParams* p) {
    auto* e1 = new GIMG<unsigned char>(30, 20);
    for (int y = 0; y < 20; ++y) std::memcpy(e1->row(y), &r.known[(size_t)y * r.pitch], 30);
    erodeMask3x3(p, e1);
    return std::unique_ptr<GIMG<unsigned char>>(e1);
  };
  auto e1a = erodeKnown(a.get()), e1b = erodeKnown(b.get());
  int na = 0, nb = 0;
  ASSERT_EQ(buildMattingLaplacian(a.get(), e1a.get(), r.planePtrs(), r.pitch, &na), 0);
  GIMG<float> f0(30, 20), f1(30, 20), f2(30, 20);
  GIMG<float>* fp[3] = {&f0, &f1, &f2};
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 30; ++x) fp[c]->row(y)[x] = r.px(r.planes[c], x, y) / 255.0f;
  ASSERT_EQ(buildMattingLaplacianFloat(b.get(), e1b.get(), fp, &nb), 0);
  ASSERT_EQ(na, nb);
  for (int t = 0; t < na; ++t) {
    ASSERT_EQ(a->tripletRows[t], b->tripletRows[t]);
    ASSERT_EQ(a->tripletCols[t], b->tripletCols[t]);
    EXPECT_NEAR(a->tripletValues[t], b->tripletValues[t], 1e-5f * std::max(1.0f, std::fabs(a->tripletValues[t])));
  }
}

// The RGB window reader de-interleaves (channel c of pixel i at 9·c + i,
// each × 1/255),
// and the RGB Laplacian over an interleaved copy is the planar one exactly.
TEST(CFMattVariants, RgbWindowsDeinterleave) {
  const int pitch = 14;  // 4 pixels of 3 bytes and 2 spare bytes per row
  std::vector<unsigned char> rgb(3 * pitch);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x)
      for (int c = 0; c < 3; ++c) rgb[y * pitch + 3 * x + c] = (unsigned char)(100 * c + 10 * y + x);
  double win[27];
  readWindow3x3Rgb(&rgb[3], pitch - 9, win);  // the window starting at pixel (1, 0)
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 9; ++i) EXPECT_EQ(win[9 * c + i], (100 * c + 10 * (i / 3) + 1 + i % 3) * (1.0 / 255.0));
  double gray[9];
  readWindow3x3Gray(&rgb[1], pitch - 3, gray);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(gray[i], rgb[(i / 3) * pitch + 1 + i % 3] * (1.0 / 255.0));

  Region r = mattfix::keepCutHalves(25, 18, 6, 19, 12);
  std::vector<unsigned char> inter((size_t)25 * 3 * 18);
  for (int y = 0; y < 18; ++y)
    for (int x = 0; x < 25; ++x)
      for (int c = 0; c < 3; ++c) inter[(size_t)y * 75 + 3 * x + c] = r.px(r.planes[c], x, y);
  Record a, b;
  GIMG<unsigned char> e1a(25, 18), e1b(25, 18);
  for (int y = 0; y < 18; ++y) {
    std::memcpy(e1a.row(y), &r.known[(size_t)y * r.pitch], 25);
    std::memcpy(e1b.row(y), &r.known[(size_t)y * r.pitch], 25);
  }
  erodeMask3x3(a.get(), &e1a);
  erodeMask3x3(b.get(), &e1b);
  int na = 0, nb = 0;
  ASSERT_EQ(buildMattingLaplacian(a.get(), &e1a, r.planePtrs(), r.pitch, &na), 0);
  ASSERT_EQ(buildMattingLaplacianRgb(b.get(), &e1b, inter.data(), 75, &nb), 0);
  ASSERT_EQ(na, nb);
  EXPECT_EQ(0, std::memcmp(a->tripletValues, b->tripletValues, sizeof(float) * na));
  EXPECT_EQ(0, std::memcmp(a->degrees, b->degrees, sizeof(float) * 25 * 18));
}

// The float trimap solve: no lower size limit; solves a keep/cut trimap.
TEST(CFMattVariants, FloatTrimapSolve) {
  Region r = mattfix::keepCutHalves(40, 30, 10, 30, 20);
  for (int y = 0; y < 30; ++y)
    for (int x = 10; x < 30; ++x) r.px(r.alpha, x, y) = 128;
  GIMG<float> f0(40, 30), f1(40, 30), f2(40, 30);
  GIMG<float>* fp[3] = {&f0, &f1, &f2};
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) fp[c]->row(y)[x] = r.px(r.planes[c], x, y) / 255.0f;
  Record rec;
  AlphaView a(r);
  ASSERT_EQ(cfMattSolveTrimapFloat(rec.get(), fp, &a.img), 0);
  for (int y = 0; y < 30; ++y) {
    EXPECT_GE(r.px(r.alpha, 15, y), 250);
    EXPECT_LE(r.px(r.alpha, 25, y), 5);
  }
  GIMG<float> t0(3, 3), t1(3, 3), t2(3, 3);
  GIMG<float>* tp[3] = {&t0, &t1, &t2};
  for (auto* t : tp)
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 3; ++x) t->row(y)[x] = 0.5f;
  Region tiny(3, 3, 0, 128);
  AlphaView ta(tiny);
  Record rec2;
  EXPECT_EQ(cfMattSolveTrimapFloat(rec2.get(), tp, &ta.img), 0);  // 9 pixels are not refused
}

// The solver variants solve a small system; the threaded one leaves the
// solution in the work vector and throws on running out of memory.
TEST(CFMattVariants, SolverVariants) {
  std::vector<float> a = {4, 1, 3};
  std::vector<int> ia = {1, 3, 4}, ja = {1, 2, 2};
  std::vector<float> b = {6, 7}, work(10, 0);
  ASSERT_EQ(pardisoSolveOutOfCore(2, a.data(), ia.data(), ja.data(), b.data(), work.data(), 1, -2), 1);
  EXPECT_NEAR(b[0], 1.0f, 1e-5);
  EXPECT_NEAR(b[1], 2.0f, 1e-5);
  b = {6, 7};
  ASSERT_EQ(pardisoSolveThreaded(2, a.data(), ia.data(), ja.data(), b.data(), work.data(), 1, -2), 1);
  EXPECT_EQ(b[0], 6.0f);
  EXPECT_NEAR(work[0], 1.0f, 1e-5);
  EXPECT_NEAR(work[1], 2.0f, 1e-5);
  kvPlatformFailNextAllocs(1);
  const int code = mattfix::thrownInt(
      [&] { pardisoSolveThreaded(2, a.data(), ia.data(), ja.data(), b.data(), work.data(), 1, -2); });
  kvPlatformFailNextAllocs(0);
  EXPECT_EQ(code, 121);
  kvPlatformFailNextAllocs(1);
  EXPECT_EQ(pardisoSolveOutOfCore(2, a.data(), ia.data(), ja.data(), b.data(), work.data(), 1, -2), 0);
  kvPlatformFailNextAllocs(0);
}
