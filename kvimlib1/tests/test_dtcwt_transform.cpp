// Dual-tree complex wavelet transform: planes with periodic borders, the
// filter bank against the line formulas, perfect reconstruction, geometry,
// the subband table, pair mixing and magnitudes.

#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <memory>
#include <vector>

#include "dtcwt_fixture.h"
#include "kvenhlib/DTCWT2d.h"

using namespace dtcwt_test;

namespace {

using Grid = std::vector<std::vector<double>>;  // [row][column]

// In C++ the remainder takes the sign of the dividend, so one % is not enough: for i = -1 and n =
// 12 it gives -1, adding n gives 11, and the second % brings results of n or more back into range.
// This holds however far i lies outside.
int wrap(int i, int n) { return ((i % n) + n) % n; }

// y[j] = Σ_k h[k]·x[(2j + 5 − k) mod N]
std::vector<double> lineAnalysis(const std::vector<double>& x, const float* h) {
  // The length must be even. Output 0 reads x[5] down to x[-4], and for N = 12 output 5 reads
  // x[15] down to x[6], so the filter reaches four elements past either end. That is what the
  // planes' border of 5 has to cover.
  const int n = (int)x.size();
  std::vector<double> y(n / 2, 0.0);
  for (int j = 0; j < n / 2; ++j)
    for (int k = 0; k < 10; ++k) y[j] += h[k] * x[wrap(2 * j + 5 - k, n)];
  return y;
}

// y[n] = Σ over k with n + 4 − k even of h[9 − k]·a[((n + 4 − k)/2) mod (N/2)]
std::vector<double> lineSynthesis(const std::vector<double>& a, const float* h) {
  // An even output uses the odd taps and an odd output the even ones. For y[0], k = 0, 2, 4, 6, 8
  // pairs h[9], h[7], h[5], h[3], h[1] with a[2], a[1], a[0], a[-1], a[-2]. The parity test comes
  // first, so the division by 2 is exact for negative values too.
  const int half = (int)a.size(), n = 2 * half;
  std::vector<double> y(n, 0.0);
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < 10; ++k)
      if ((i + 4 - k) % 2 == 0) y[i] += h[9 - k] * a[wrap((i + 4 - k) / 2, half)];
  return y;
}

// Needs at least one row, since the width is taken from g[0].
Grid transposeGrid(const Grid& g) {
  Grid t(g[0].size(), std::vector<double>(g.size()));
  for (size_t y = 0; y < g.size(); ++y)
    for (size_t x = 0; x < g[0].size(); ++x) t[x][y] = g[y][x];
  return t;
}

// f returns a new line whose length may differ from its input: the analysis halves it and the
// synthesis doubles it.
template <typename F>
Grid alongRows(const Grid& g, F f) {
  Grid out;
  for (const auto& r : g) out.push_back(f(r));
  return out;
}

Grid add(const Grid& a, const Grid& b) {
  Grid s = a;
  for (size_t y = 0; y < a.size(); ++y)
    for (size_t x = 0; x < a[0].size(); ++x) s[y][x] += b[y][x];
  return s;
}

// Copies the interior only. The line formulas wrap indices themselves, so the reference does not
// depend on the plane's border being right.
Grid gridOf(const CDTDWTPlane& p) {
  Grid g(p.height(), std::vector<double>(p.width()));
  for (int y = 0; y < p.height(); ++y)
    for (int x = 0; x < p.width(); ++x) g[y][x] = p.row(y)[x];
  return g;
}

double gridDiff(const CDTDWTPlane& p, const Grid& g) {
  double worst = 0;
  for (int y = 0; y < p.height(); ++y)
    for (int x = 0; x < p.width(); ++x) worst = std::max(worst, std::fabs(p.row(y)[x] - g[y][x]));
  return worst;
}

// Writes the interior only and leaves the border stale; call refreshBorder before a filter step
// reads the plane.
void fillPlane(CDTDWTPlane& p, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (int y = 0; y < p.height(); ++y)
    for (int x = 0; x < p.width(); ++x) p.row(y)[x] = u(rng);
}

// Every buffer element (border included) of a plane.
template <typename F>
void forBuffer(CDTDWTPlane& p, F f) {
  // Coordinates count from the corner of the buffer, not of the interior: with a border of 5 the
  // interior's (0, 0) arrives at f as (5, 5).
  GIMG<float>& img = *p.image();
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) f(x, y, img.row(y)[x]);
}

// The elements come in a fixed row by row order, so two copies can be compared with == to show
// that a refused call changed nothing, border included.
std::vector<float> bufferCopy(CDTDWTPlane& p) {
  std::vector<float> v;
  forBuffer(p, [&](int, int, float& e) { v.push_back(e); });
  return v;
}

// Returns 0 when the plane was built and destroyed without a throw; the destructor runs inside the
// try as well, so its code would be caught too.
int thrownCode(IppiSize size, int kind, int border = 5) {
  try {
    CDTDWTPlane p(size, kind, border);
  } catch (int e) {
    return e;
  }
  return 0;
}

int transformThrown(IppiSize size, int levels) {
  try {
    CDTDWT2d t(size, levels);
  } catch (int e) {
    return e;
  }
  return 0;
}

}  // namespace

// ---- planes ---------------------------------------------------------------------------

TEST(DTCWTPlane, BufferLayoutAroundTheInterior) {
  // Kind 0 has the full size; the half-size kinds 2 and 4 turn 20x12 into 10x6 and 22x14 into
  // 11x7.
  struct Case {
    IppiSize size;
    int kind, pw, ph;
  } cases[] = {{{20, 12}, 0, 20, 12}, {{20, 12}, 2, 10, 6}, {{22, 14}, 4, 11, 7}};
  for (const Case& c : cases) {
    CDTDWTPlane p(c.size, c.kind);
    GIMG<float>& img = *p.image();
    EXPECT_EQ(p.width(), c.pw);
    EXPECT_EQ(p.height(), c.ph);
    // Five border elements on either side and one more at the end: 20 + 11 = 31 columns for the
    // first case.
    EXPECT_EQ(img.width, c.pw + 11);
    EXPECT_EQ(img.height, c.ph + 11);
    EXPECT_EQ(img.roiWidth, c.pw);
    EXPECT_EQ(img.roiHeight, c.ph);
    EXPECT_EQ(img.data, img.row(5) + 5);
    EXPECT_EQ(p.row(0), img.data);
    bool zero = true;
    forBuffer(p, [&](int, int, float& e) { zero = zero && e == 0.0f; });
    EXPECT_TRUE(zero) << c.kind;
  }
}

TEST(DTCWTPlane, RefusedShapesThrow2) {
  // In order: an odd width, an odd height, a zero and a negative side, a kind above and one below
  // the range 0 to 4, and a negative border.
  struct Case {
    IppiSize size;
    int kind, border;
  } cases[] = {{{101, 64}, 0, 5}, {{64, 33}, 1, 5}, {{0, 8}, 0, 5}, {{-2, 8}, 0, 5},
               {{8, 8}, 5, 5},    {{8, 8}, -1, 5},  {{8, 8}, 0, -1}};
  for (const Case& c : cases) EXPECT_EQ(thrownCode(c.size, c.kind, c.border), 2) << c.size.width << "x" << c.size.height;
  // The counter-check: a good shape must not throw, or the loop above would prove little.
  EXPECT_EQ(thrownCode({8, 8}, 0), 0);
}

TEST(DTCWTPlane, NoBufferThrows102AndADamagedGuardThrows103) {
  kvPlatformFailNextAllocs(2);
  EXPECT_EQ(thrownCode({16, 16}, 0), 102);
  kvPlatformFailNextAllocs(0);

  // Built with new so that the destructor can be run by hand inside the try below.
  auto* p = new CDTDWTPlane({16, 16}, 0);
  GIMG<float>& img = *p->image();
  // row(height) is the row after the last one of the buffer, where the guard lies; overwriting one
  // element there is enough to be noticed.
  img.row(img.height)[3] = 0.0f;
  int code = 0;
  try {
    // The destructor itself throws. Destructors are noexcept unless declared otherwise, so
    // CDTDWTPlane must permit exceptions there; without that the throw would end the program
    // instead of reaching the catch.
    delete p;
  } catch (int e) {
    code = e;
  }
  EXPECT_EQ(code, 103);

  // Through an owner, too (a transform's planes are held this way).
  KvOwned<CDTDWTPlane> owned(new CDTDWTPlane({8, 8}, 1));
  owned->image()->row(owned->image()->height)[0] = 1.0f;
  code = 0;
  try {
    owned.reset();
  } catch (int e) {
    code = e;
  }
  EXPECT_EQ(code, 103);
  // The owner has to let go of the pointer even though the deletion threw. If it kept it, the
  // owner's own destructor would delete the same plane a second time.
  EXPECT_FALSE(owned);
}

TEST(DTCWTPlane, LoadRepeatsTheSourcePeriodically) {
  GIMG<float> src(100, 60);
  fillUniform(src, 3);
  CDTDWTPlane p({112, 64}, 0);
  ASSERT_EQ(p.load(src.data, src.pitch, {100, 60}), 0);
  // Period 100 × 60 over the padded interior and the border.
  double worst = 0;
  // The border follows the source's period, not the plane's: column -5 is source column 95, where
  // wrapping over the 112 plane columns would give column 107, which holds source column 7.
  for (int y = -5; y < 64 + 5; ++y)
    for (int x = -5; x < 112 + 5; ++x) worst = std::max(worst, (double)std::fabs(p.row(y)[x] - src.row(wrap(y, 60))[wrap(x, 100)]));
  EXPECT_EQ(worst, 0.0);
  EXPECT_EQ(p.row(10)[105], src.row(10)[5]);  // columns 100-111 are columns 0-11
  EXPECT_EQ(p.row(62)[7], src.row(2)[7]);     // rows 60-63 are rows 0-3
  // The last buffer column and row are never written.
  GIMG<float>& img = *p.image();
  bool zero = true;
  for (int y = 0; y < img.height; ++y) zero = zero && img.row(y)[img.width - 1] == 0.0f;
  for (int x = 0; x < img.width; ++x) zero = zero && img.row(img.height - 1)[x] == 0.0f;
  EXPECT_TRUE(zero);

  // Sources under half the plane, null or with a short step are refused and
  // leave the plane as it was.
  const std::vector<float> before = bufferCopy(p);
  GIMG<float> other(112, 64);
  fillUniform(other, 4);
  // Half of 112x64 is 56x32, so 50 columns are too few here and 31 rows are too few in the next
  // call. A step of 40 cannot hold a row of 100 floats.
  EXPECT_EQ(p.load(other.data, other.pitch, {50, 60}), 2);
  EXPECT_EQ(p.load(other.data, other.pitch, {100, 31}), 2);
  EXPECT_EQ(p.load(nullptr, other.pitch, {100, 60}), 2);
  EXPECT_EQ(p.load(other.data, 40, {100, 60}), 2);
  EXPECT_EQ(bufferCopy(p), before);

  // 56 × 32 is exactly half: accepted, with that period.
  ASSERT_EQ(p.load(other.data, other.pitch, {56, 32}), 0);
  // Row 40 - 32 = 8 and column 70 - 56 = 14.
  EXPECT_EQ(p.row(40)[70], other.row(8)[14]);
  // A larger source fills the interior from its top-left corner.
  GIMG<float> big(130, 70);
  fillUniform(big, 5);
  ASSERT_EQ(p.load(big.data, big.pitch, {130, 70}), 0);
  EXPECT_EQ(p.row(63)[111], big.row(63)[111]);
  // With a source larger than the plane the border wraps over the plane's own size: (-1, -1)
  // repeats row 63, column 111, not the source's last element at row 69, column 129.
  EXPECT_EQ(p.row(-1)[-1], big.row(63)[111]);
}

TEST(DTCWTPlane, RefreshBorderStoreAndLoadImage) {
  CDTDWTPlane p({12, 8}, 0);
  fillPlane(p, 7);
  // fillPlane left the border alone, so what the loop finds there can only come from this call.
  p.refreshBorder();
  double worst = 0;
  for (int y = -5; y < 8 + 5; ++y)
    for (int x = -5; x < 12 + 5; ++x) worst = std::max(worst, (double)std::fabs(p.row(y)[x] - p.row(wrap(y, 8))[wrap(x, 12)]));
  EXPECT_EQ(worst, 0.0);

  // store copies the overlap of the two sizes and nothing else.
  GIMG<float> small(5, 3), large(20, 10);
  // -7 lies outside the plane's values, which run from -1 to 1, so an element that store should
  // not have written stands out.
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) large.row(y)[x] = -7.0f;
  EXPECT_EQ(p.store(small.data, small.pitch, {5, 3}), 0);
  EXPECT_EQ(small.row(2)[4], p.row(2)[4]);
  // The overlap is 12x8: row 7, column 11 is the last element copied, and column 12 and row 8 must
  // keep the marker.
  EXPECT_EQ(p.store(large.data, large.pitch, {20, 10}), 0);
  EXPECT_EQ(large.row(7)[11], p.row(7)[11]);
  EXPECT_EQ(large.row(7)[12], -7.0f);
  EXPECT_EQ(large.row(8)[0], -7.0f);
  EXPECT_EQ(p.store(nullptr, 64, {5, 3}), 2);

  // loadImage takes the image's region and rebuilds the border.
  GIMG<float> src(14, 9);
  fillUniform(src, 8);
  // The region now starts at row 1, column 1 of the source, so the plane's last interior element
  // (7, 11) comes from row 8, column 12, and the border at (-1, -1) repeats it.
  src.offsetROI(1, 1);
  CDTDWTPlane q({12, 8}, 0);
  EXPECT_EQ(q.loadImage(src), 0);
  EXPECT_EQ(q.row(0)[0], src.row(1)[1]);
  EXPECT_EQ(q.row(-1)[-1], src.row(8)[12]);
  // 11 columns would do for load, which asks for only half of the plane; loadImage wants the
  // region to cover the whole interior.
  GIMG<float> tooSmall(11, 8);
  EXPECT_EQ(q.loadImage(tooSmall), 2);
  EXPECT_EQ(q.row(0)[0], src.row(1)[1]);
}

TEST(DTCWTPlane, TransposeAddAndShapeRules) {
  // other has the same interior as a but a border of 4, so its buffer is smaller. Operations that
  // run over whole buffers must refuse it.
  CDTDWTPlane a({12, 8}, 0), t({8, 12}, 0), wrong({12, 8}, 0), other({12, 8}, 0, 4);
  // The buffer is 23 columns wide, so 100y + x is different for each element and a misplaced one
  // cannot go unnoticed.
  forBuffer(a, [](int x, int y, float& e) { e = (float)(100 * y + x); });
  ASSERT_TRUE(a.transposeTo(t));
  bool ok = true;
  forBuffer(t, [&](int x, int y, float& e) { ok = ok && e == (float)(100 * x + y); });
  EXPECT_TRUE(ok);  // whole buffers, border included

  const std::vector<float> before = bufferCopy(wrong);
  EXPECT_FALSE(a.transposeTo(wrong));  // not the transposed shape
  EXPECT_FALSE(a.transposeTo(a));
  CDTDWTPlane t4({8, 12}, 0, 4);
  EXPECT_FALSE(a.transposeTo(t4));  // other border
  EXPECT_EQ(bufferCopy(wrong), before);

  CDTDWTPlane b({12, 8}, 0);
  forBuffer(b, [](int x, int y, float& e) { e = (float)(x - y); });
  EXPECT_TRUE(a.sameShape(b));
  EXPECT_FALSE(a.sameShape(t));
  EXPECT_FALSE(a.sameShape(other));
  // The sum is taken over the border too. If both borders were periodic before, the sum's border
  // is as well, and no refresh is needed after adding.
  ASSERT_TRUE(a.addFrom(b));
  ok = true;
  forBuffer(a, [&](int x, int y, float& e) { ok = ok && e == (float)(100 * y + x + x - y); });
  EXPECT_TRUE(ok);
  EXPECT_FALSE(a.addFrom(t));
  EXPECT_FALSE(a.addFrom(other));

  // restoreRoi undoes a caller's change of the region.
  a.image()->resetROI();
  // Returns the plane itself, so calls can be chained. The region starts again five rows and five
  // columns into the buffer.
  EXPECT_EQ(&a.restoreRoi(), &a);
  EXPECT_EQ(a.image()->data, a.image()->row(5) + 5);
  EXPECT_EQ(a.image()->roiWidth, 12);
  EXPECT_EQ(a.image()->roiHeight, 8);
}

// ---- filter bank ------------------------------------------------------------------------

TEST(DTCWTFilterBank, FilterTables) {
  for (bool first : {true, false})
    for (int tree : {0, 1}) {
      const float* h0 = CDTDWTFilterBank::taps(first, tree, false);
      const float* h1 = CDTDWTFilterBank::taps(first, tree, true);
      // A lowpass sum of √2, a highpass sum of 0, unit energies and a zero cross product are
      // properties of an orthonormal two-channel filter pair. A wrong tap would upset at least one
      // of the sums or energies.
      double s0 = 0, s1 = 0, e0 = 0, e1 = 0, cross = 0;
      for (int k = 0; k < 10; ++k) {
        s0 += h0[k], s1 += h1[k], e0 += h0[k] * h0[k], e1 += h1[k] * h1[k], cross += h0[k] * h1[k];
      }
      EXPECT_NEAR(s0, std::sqrt(2.0), 1e-6) << first << tree;
      EXPECT_NEAR(s1, 0.0, 1e-6);
      EXPECT_NEAR(e0, 1.0, 1e-5);
      EXPECT_NEAR(e1, 1.0, 1e-5);
      EXPECT_NEAR(cross, 0.0, 1e-6);
    }
  // The further levels' tree 1 runs tree 0 backwards in time.
  for (bool high : {false, true}) {
    const float* t0 = CDTDWTFilterBank::taps(false, 0, high);
    const float* t1 = CDTDWTFilterBank::taps(false, 1, high);
    // Signs are left out on purpose: reversing the order may flip some of them, so only the sizes
    // of tap k and tap 9 - k are compared.
    for (int k = 0; k < 10; ++k) EXPECT_EQ(std::fabs(t1[k]), std::fabs(t0[9 - k])) << k;
  }
}

TEST(DTCWTFilterBank, StepsFollowTheLineFormulas) {
  for (bool first : {true, false})
    for (int a = 0; a < 2; ++a)
      for (int b = 0; b < 2; ++b) {
        // a picks the filters that run along the rows and b those that run down the columns;
        // analyze and synthesize take the two trees in that same order.
        const float* rl = CDTDWTFilterBank::taps(first, a, false);
        const float* rh = CDTDWTFilterBank::taps(first, a, true);
        const float* cl = CDTDWTFilterBank::taps(first, b, false);
        const float* ch = CDTDWTFilterBank::taps(first, b, true);
        CDTDWTFilterBank bank;
        CDTDWTPlane in({16, 12}, 0), ll({16, 12}, 1), lh({16, 12}, 2), hl({16, 12}, 3), hh({16, 12}, 4);
        fillPlane(in, 11);
        // The filter reads up to four elements beyond the interior, and fillPlane has not set
        // them.
        in.refreshBorder();
        ASSERT_EQ(bank.analyze(first, a, b, in, ll, lh, hl, hh), 0);
        const Grid x = gridOf(in);
        const Grid lowRows = alongRows(x, [&](const std::vector<double>& r) { return lineAnalysis(r, rl); });
        const Grid highRows = alongRows(x, [&](const std::vector<double>& r) { return lineAnalysis(r, rh); });
        // Filters the columns by transposing, running the line formula along the rows and
        // transposing back.
        auto cols = [](const Grid& g, const float* h) {
          return transposeGrid(alongRows(transposeGrid(g), [&](const std::vector<double>& r) { return lineAnalysis(r, h); }));
        };
        // The first letter names the filter along the rows and the second the one down the
        // columns: lh is low along the rows and high down the columns.
        EXPECT_LT(gridDiff(ll, cols(lowRows, cl)), 1e-5) << first << a << b;
        EXPECT_LT(gridDiff(lh, cols(lowRows, ch)), 1e-5);
        EXPECT_LT(gridDiff(hl, cols(highRows, cl)), 1e-5);
        EXPECT_LT(gridDiff(hh, cols(highRows, ch)), 1e-5);

        // Synthesis of unrelated band contents.
        CDTDWTPlane* bands[4] = {&ll, &lh, &hl, &hh};
        for (int k = 0; k < 4; ++k) {
          // Each band gets contents of its own that no analysis produced. The synthesis is thus
          // checked by itself, and an error that the analysis would cancel, or two swapped bands,
          // cannot hide.
          fillPlane(*bands[k], 20 + k);
          bands[k]->refreshBorder();
        }
        CDTDWTPlane out({16, 12}, 0);
        ASSERT_EQ(bank.synthesize(first, a, b, ll, lh, hl, hh, out), 0);
        auto colsSyn = [](const Grid& g, const float* h) {
          return transposeGrid(alongRows(transposeGrid(g), [&](const std::vector<double>& r) { return lineSynthesis(r, h); }));
        };
        auto rowsSyn = [](const Grid& g, const float* h) {
          return alongRows(g, [&](const std::vector<double>& r) { return lineSynthesis(r, h); });
        };
        // The columns are joined first, low with high for each row filter, and then the rows: the
        // analysis steps undone in reverse order.
        const Grid expect = add(rowsSyn(add(colsSyn(gridOf(ll), cl), colsSyn(gridOf(lh), ch)), rl),
                                rowsSyn(add(colsSyn(gridOf(hl), cl), colsSyn(gridOf(hh), ch)), rh));
        EXPECT_LT(gridDiff(out, expect), 1e-5) << first << a << b;
      }
}

TEST(DTCWTFilterBank, ShapeAndTreeErrors) {
  CDTDWTFilterBank bank;
  CDTDWTPlane in({16, 12}, 0), ll({16, 12}, 1), lh({16, 12}, 2), hl({16, 12}, 3), hh({16, 12}, 4);
  // An 18x12 plane has bands of 9x6, so the halves fit; only the rule that sides must divide by 4
  // fails.
  CDTDWTPlane in4({16, 12}, 0, 4), bandSmall({12, 12}, 2), full18({18, 12}, 0), l18({18, 12}, 1),
      lh18({18, 12}, 2), hl18({18, 12}, 3), hh18({18, 12}, 4);
  // full is the input of analyze and the output of synthesize, so one row of the table tries both
  // directions. Shape errors give 2 and a tree other than 0 or 1 gives 4.
  struct Case {
    const char* name;
    CDTDWTPlane *full, *b0, *b1, *b2, *b3;
    int rowTree, colTree, code;
  } cases[] = {
      {"border 4", &in4, &ll, &lh, &hl, &hh, 0, 0, 2},
      {"bands of two shapes", &in, &ll, &bandSmall, &hl, &hh, 0, 0, 2},
      {"not twice the band", &in, &l18, &lh18, &hl18, &hh18, 0, 0, 2},
      {"side not divisible by 4", &full18, &l18, &lh18, &hl18, &hh18, 0, 0, 2},
      {"row tree 2", &in, &ll, &lh, &hl, &hh, 2, 0, 4},
      {"column tree -1", &in, &ll, &lh, &hl, &hh, 0, -1, 4},
      {"fine", &in, &ll, &lh, &hl, &hh, 1, 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bank.analyze(true, c.rowTree, c.colTree, *c.full, *c.b0, *c.b1, *c.b2, *c.b3), c.code) << c.name;
    EXPECT_EQ(bank.synthesize(false, c.rowTree, c.colTree, *c.b0, *c.b1, *c.b2, *c.b3, *c.full), c.code) << c.name;
  }
  // prepare keeps planes of the right size and remakes others.
  ASSERT_EQ(bank.prepare(in), 0);
  // The address shows whether the second prepare kept the working plane or made a new one.
  CDTDWTPlane* s4 = bank.m_plane[4].get();
  EXPECT_EQ(bank.prepare(in), 0);
  EXPECT_EQ(bank.m_plane[4].get(), s4);
  CDTDWTPlane big({32, 24}, 0);
  EXPECT_EQ(bank.prepare(big), 0);
  // The input grew from 16x12 to 32x24, and the working planes have to follow. Plane 0 is held
  // transposed, 12 wide and 16 high, while plane 3 has only its width halved.
  EXPECT_EQ(bank.m_plane[4]->width(), 32);
  EXPECT_EQ(bank.m_plane[0]->width(), 12);  // (H/2) × (W/2)
  EXPECT_EQ(bank.m_plane[0]->height(), 16);
  EXPECT_EQ(bank.m_plane[3]->width(), 16);  // (W/2) × H
  EXPECT_EQ(bank.m_plane[3]->height(), 24);
}

// ---- transform ---------------------------------------------------------------------------

TEST(DTCWT2d, PerfectReconstruction) {
  // The cases include sizes that need padding, odd sides (801x799) and a 7x5 image that is smaller
  // than the ten-tap filter, where the periodic border has to supply the rest.
  struct Case {
    int w, h, levels;
  } cases[] = {{100, 60, 3}, {64, 32, 2}, {256, 256, 1}, {800, 800, 4}, {801, 799, 3}, {7, 5, 2}};
  for (const Case& c : cases) {
    GIMG<float> img(c.w, c.h), back(c.w, c.h);
    fillUniform(img, 100 + c.w);
    CDTDWT2d t({c.w, c.h}, c.levels);
    // The inverse writes its result into the input plane, so each round loads the image again. The
    // second round shows that nothing left over from the first gets into the result.
    for (int round = 0; round < 2; ++round) {  // the object is reused
      ASSERT_EQ(t.input().load(img.data, img.pitch, {c.w, c.h}), 0);
      ASSERT_EQ(t.forward(), 0);
      ASSERT_EQ(t.inverse(false), 0);
      ASSERT_EQ(t.input().store(back.data, back.pitch, {c.w, c.h}), 0);
      EXPECT_LT(maxAbsDiff(img, back), 2e-6) << c.w << "x" << c.h << " L" << c.levels << " round " << round;
    }
  }
}

TEST(DTCWT2d, PerfectReconstructionOfAPhotographAndRestoredBands) {
  cv::Mat photo = photoCrop("baboon.jpg", 0, 0, 512, 512);
  if (photo.empty()) GTEST_SKIP() << "no sample photograph in " << kPhotoDir;
  cv::Mat grey;
  cv::cvtColor(photo, grey, cv::COLOR_BGR2GRAY);
  GIMG<float> img(500, 470), back(500, 470);
  matToPlane(grey(cv::Rect(0, 0, 500, 470)), img, 1.0f / 255);
  CDTDWT2d t({500, 470}, 4);
  analyse(t, img);
  // Keep the complex bands to compare after a restoring inverse.
  std::vector<std::vector<float>> kept;
  // The order is level, orientation, real before imaginary. The comparison below walks the bands
  // in the same order with a single running index, so the two loops must be changed together.
  for (int l = 0; l < 4; ++l)
    for (int o = 0; o < 6; ++o)
      for (bool real : {true, false}) {
        GIMG<float>* b = t.subband(l, o, real);
        std::vector<float> v;
        for (int y = 0; y < b->roiHeight; ++y) v.insert(v.end(), b->roiRow(y), b->roiRow(y) + b->roiWidth);
        kept.push_back(v);
      }
  // With true the complex bands must be there again afterwards. They went through the pair mixing
  // more than once, so they match only up to rounding.
  ASSERT_EQ(t.inverse(true), 0);
  t.input().store(back.data, back.pitch, {500, 470});
  EXPECT_LT(maxAbsDiff(img, back), 2e-6);
  size_t i = 0;
  double worst = 0;
  for (int l = 0; l < 4; ++l)
    for (int o = 0; o < 6; ++o)
      for (bool real : {true, false}) {
        GIMG<float>* b = t.subband(l, o, real);
        const std::vector<float>& v = kept[i++];
        for (int y = 0; y < b->roiHeight; ++y)
          for (int x = 0; x < b->roiWidth; ++x)
            worst = std::max(worst, (double)std::fabs(b->roiRow(y)[x] - v[(size_t)y * b->roiWidth + x]));
      }
  EXPECT_LT(worst, 1e-6);
}

TEST(DTCWT2d, GeometryAndLevelCounts) {
  CDTDWT2d t({100, 60}, 3);
  // 112 and 64 are multiples of 16 = 2^(3+1): each of the three halvings, and the band size that
  // results, stays a whole number.
  EXPECT_EQ(t.paddedSize().width, 112);
  EXPECT_EQ(t.paddedSize().height, 64);
  EXPECT_EQ(t.levels(), 3);
  // The detail bands halve at each level: 56, 28, 14. Index 3 is the lowpass left after the last
  // level, which has the size of that level's bands and is not halved again.
  const int expectW[4] = {56, 28, 14, 14}, expectH[4] = {32, 16, 8, 8};
  for (int l = 0; l <= 3; ++l) {
    GIMG<float>* b = t.subband(l, 0, true);
    ASSERT_NE(b, nullptr) << l;
    EXPECT_EQ(b->roiWidth, expectW[l]) << l;
    EXPECT_EQ(b->roiHeight, expectH[l]) << l;
  }
  // Three levels fill entries 0 to 2. The final lowpass is stored with the last level and takes no
  // entry of its own.
  EXPECT_EQ(t.m_bands[3][0][0][0].get(), nullptr);

  // Level counts from 0 to 7 are accepted. A count outside gives 5, while a bad size gives 2.
  EXPECT_EQ(transformThrown({100, 60}, 8), 5);
  EXPECT_EQ(transformThrown({100, 60}, -1), 5);
  EXPECT_EQ(transformThrown({0, 60}, 2), 2);
  EXPECT_EQ(transformThrown({100, 60}, 7), 0);

  // No levels: no bands, and the input passes through unchanged.
  CDTDWT2d none({10, 6}, 0);
  EXPECT_EQ(none.paddedSize().width, 10);
  EXPECT_EQ(none.subband(0, 0, true), nullptr);
  GIMG<float> img(10, 6), back(10, 6);
  fillUniform(img, 9);
  none.input().load(img.data, img.pitch, {10, 6});
  EXPECT_EQ(none.forward(), 0);
  EXPECT_EQ(none.inverse(false), 0);
  none.input().store(back.data, back.pitch, {10, 6});
  // No filter runs without levels, so the image must come back exactly and not just closely.
  EXPECT_EQ(maxAbsDiff(img, back), 0.0);
}

TEST(DTCWT2d, SubbandTable) {
  CDTDWT2d t({64, 32}, 2);
  // The real part comes from second index 0 and the imaginary part from 1; these tables give the
  // other two indices. Orientation 1 is bands[l][0][1][3] for the real part and bands[l][1][1][3]
  // for the imaginary part.
  const int colTree[6] = {0, 1, 0, 1, 0, 1};
  const int band[6] = {2, 3, 1, 1, 3, 2};  // HL, HH, LH, LH, HH, HL
  for (int l = 0; l < 2; ++l)
    for (int o = 0; o < 6; ++o)
      for (bool real : {true, false})
        EXPECT_EQ(t.subband(l, o, real), t.m_bands[l][real ? 0 : 1][colTree[o]][band[o]]->image()) << l << o << real;
  // At level L the lowpass planes of the four pairs, whatever `real` says.
  for (int o = 0; o < 4; ++o)
    for (bool real : {true, false}) EXPECT_EQ(t.subband(2, o, real), t.m_bands[1][o >> 1][o & 1][0]->image()) << o;
  // Orientation 2 splits into 2 >> 1 = 1 and 2 & 1 = 0.
  EXPECT_EQ(t.subband(2, 2, false), t.m_bands[1][1][0][0]->image());
  // Orientations 4 and 5 exist for the detail levels but not here, since there are just four
  // lowpass planes.
  EXPECT_EQ(t.subband(2, 4, true), nullptr);
  EXPECT_EQ(t.subband(0, 6, true), nullptr);
  EXPECT_EQ(t.subband(0, -1, true), nullptr);
  EXPECT_EQ(t.subband(-1, 0, true), nullptr);
  EXPECT_EQ(t.subband(3, 0, true), nullptr);
}

// forward and inverse(false) in steps, the four pairs of a level and the
// two terms of a synthesis side by side on four threads, each step with a
// filter bank of its own: the same bands and the same reconstruction as the
// one-call forms, to the bit.
TEST(DTCWT2d, StepsSideBySideEqualTheWholeTransform) {
  const int w = 200, h = 136, levels = 3;
  GIMG<float> img(w, h), a(w, h), b(w, h);
  fillUniform(img, 41);
  CDTDWT2d whole({w, h}, levels), steps({w, h}, levels);
  whole.input().load(img.data, img.pitch, {w, h});
  ASSERT_EQ(whole.forward(), 0);
  // A filter bank holds working planes, so two threads must not share one. They are prepared
  // before the parallel loops so that the planes already have the right size there.
  CDTDWTFilterBank banks[levels][4];
  for (int l = 0; l < levels; ++l)
    for (CDTDWTFilterBank& bank : banks[l]) ASSERT_EQ(bank.prepare(steps.levelInput(l)), 0);
  steps.input().load(img.data, img.pitch, {w, h});
  steps.beginForward();
  // Only the pairs within a level may run side by side. The levels stay in order, because each one
  // filters the lowpass that the level before has left.
  for (int l = 0; l < levels; ++l) {
    // A gtest ASSERT returns from the function, which is not allowed out of a parallel region.
    // Failures are therefore counted and checked after the loop.
    int failed = 0;
#pragma omp parallel for num_threads(4) schedule(static, 1) reduction(+ : failed)
    // pair 0 to 3 stands for (0, 0), (0, 1), (1, 0) and (1, 1).
    for (int pair = 0; pair < 4; ++pair) failed += steps.analyzePair(l, pair / 2, pair % 2, banks[l][pair]) != 0;
    ASSERT_EQ(failed, 0) << l;
  }
  // The bands equal those of forward only after this call, so it must come after the last level
  // and before any band is read.
  steps.endForward();
  auto sameBand = [](GIMG<float>* x, GIMG<float>* y) {
    for (int r = 0; r < x->roiHeight; ++r)
      for (int c = 0; c < x->roiWidth; ++c)
        if (x->roiRow(r)[c] != y->roiRow(r)[c]) return false;
    return true;
  };
  for (int l = 0; l < levels; ++l)
    for (int o = 0; o < 6; ++o)
      for (bool real : {true, false})
        EXPECT_TRUE(sameBand(whole.subband(l, o, real), steps.subband(l, o, real))) << l << " " << o << " " << real;
  for (int o = 0; o < 4; ++o) EXPECT_TRUE(sameBand(whole.subband(levels, o, true), steps.subband(levels, o, true)));

  ASSERT_EQ(whole.inverse(false), 0);
  steps.beginInverse();
  // From the coarsest level to the finest, as each synthesis supplies the lowpass for the next
  // finer level.
  for (int l = levels - 1; l >= 0; --l) {
    int failed = 0;
#pragma omp parallel for num_threads(2) schedule(static, 1) reduction(+ : failed)
    for (int term = 0; term < 2; ++term) failed += steps.synthesizePair(l, term, banks[l][term]) != 0;
    ASSERT_EQ(failed, 0) << l;
    // Runs once both terms are complete, outside the parallel loop, so the first bank is free to
    // be used again.
    ASSERT_EQ(steps.endSynthesis(l, banks[l][0]), 0) << l;
  }
  whole.input().store(a.data, a.pitch, {w, h});
  steps.input().store(b.data, b.pitch, {w, h});
  EXPECT_EQ(maxAbsDiff(a, b), 0.0);
  EXPECT_LT(maxAbsDiff(img, b), 2e-6);
}

TEST(DTCWT2d, PairMixingIsItsOwnInverse) {
  // The transform is only needed to call mixPair; its own bands play no part.
  CDTDWT2d t({32, 32}, 1);
  CDTDWTPlane p({32, 32}, 2), q({32, 32}, 2), r({16, 32}, 2);
  fillPlane(p, 30);
  fillPlane(q, 31);
  // Copies, because mixPair overwrites both planes.
  const Grid p0 = gridOf(p), q0 = gridOf(q);
  t.mixPair(p, q);
  // 1/√2, so that mixing twice restores the pair: ((p + q) + (p - q)) / 2 = p and ((p + q) - (p -
  // q)) / 2 = q. Any other factor would scale the bands on each round trip.
  const float c = 0.70710677f;
  EXPECT_NEAR(p.row(3)[4], (p0[3][4] + q0[3][4]) * c, 1e-6);
  EXPECT_NEAR(q.row(3)[4], (p0[3][4] - q0[3][4]) * c, 1e-6);
  t.mixPair(p, q);
  EXPECT_LT(gridDiff(p, p0), 1e-6);
  EXPECT_LT(gridDiff(q, q0), 1e-6);
  // Planes of two shapes are left alone.
  t.mixPair(p, r);
  EXPECT_LT(gridDiff(p, p0), 1e-6);
}

TEST(DTCWT2d, MagnitudeWithAndWithoutGain) {
  GIMG<float> img(64, 48);
  fillUniform(img, 12);
  CDTDWT2d t({64, 48}, 3);
  analyse(t, img);
  for (int l : {0, 2, 3})
    for (int o : {0, 3, 5}) {
      // Level 3 is the lowpass of this transform, with orientations 0 to 3 only.
      if (l == 3 && o > 3) continue;
      GIMG<float>* re = t.subband(l, o, true);
      GIMG<float>* im = t.subband(l, o, false);
      GIMG<float> m(re->roiWidth, re->roiHeight), g(re->roiWidth, re->roiHeight);
      // magnitude reports success with 1 and a refusal with 0, the reverse of load, store, forward
      // and inverse.
      ASSERT_EQ(t.magnitude(l, o, false, m), 1);
      ASSERT_EQ(t.magnitude(l, o, true, g), 1);
      double worst = 0, worstGain = 0;
      for (int y = 0; y < m.roiHeight; ++y)
        for (int x = 0; x < m.roiWidth; ++x) {
          // At the lowpass level both pointers name the same plane, so the expected value there is
          // √2 times the absolute value.
          const double a = re->roiRow(y)[x], b = im->roiRow(y)[x], e = std::sqrt(a * a + b * b);
          worst = std::max(worst, std::fabs(m.roiRow(y)[x] - e));
          worstGain = std::max(worstGain, std::fabs(g.roiRow(y)[x] - e * CDTDWT2d::kGain[l]));
        }
      EXPECT_LT(worst, 1e-6) << l << o;
      EXPECT_LT(worstGain, 1e-5) << l << o;
    }
  GIMG<float> wrong(10, 10);
  // A magnitude cannot be negative, so -1 shows that a refused call has written nothing.
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) wrong.row(y)[x] = -1.0f;
  // Level 0 of a 64x48 image has bands of 32x24, which a 10x10 output does not fit.
  EXPECT_EQ(t.magnitude(0, 0, false, wrong), 0);
  EXPECT_EQ(t.magnitude(0, 6, false, wrong), 0);
  EXPECT_EQ(wrong.row(9)[9], -1.0f);
}

// The complex bands tell the two diagonals apart, which no single real tree
// can: a 45° wave puts its energy in one HH orientation, the mirrored wave
// in the other.
TEST(DTCWT2d, DiagonalOrientationsAreSeparated) {
  const int n = 64;
  auto energyOf = [&](int sign, int orientation) {
    GIMG<float> img(n, n);
    // Ten whole periods fit into 64 pixels, so the wave runs on smoothly over the periodic border
    // and no edge adds energy elsewhere. 10/64 is about 0.156 cycles per pixel, between the 1/8
    // and 1/4 that level index 1 covers.
    const double f = 2 * M_PI * 10.0 / n;  // inside the level-1 band
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) img.row(y)[x] = (float)std::cos(f * (x + sign * y));
    CDTDWT2d t({n, n}, 3);
    analyse(t, img);
    // Only the size of this band is used, to give the magnitude image its shape.
    GIMG<float>* re = t.subband(1, orientation, true);
    GIMG<float> m(re->roiWidth, re->roiHeight);
    t.magnitude(1, orientation, false, m);
    double e = 0;
    for (int y = 0; y < m.roiHeight; ++y)
      for (int x = 0; x < m.roiWidth; ++x) e += (double)m.roiRow(y)[x] * m.roiRow(y)[x];
    return e;
  };
  // Orientations 1 and 4 are the two that SubbandTable maps to the HH band.
  const double plus1 = energyOf(1, 1), plus4 = energyOf(1, 4);
  const double minus1 = energyOf(-1, 1), minus4 = energyOf(-1, 4);
  // Which of the two answers to which diagonal is left open; one of them just has to hold more
  // than 20 times the energy of the other.
  EXPECT_GT(std::max(plus1, plus4), 20 * std::min(plus1, plus4));
  EXPECT_GT(std::max(minus1, minus4), 20 * std::min(minus1, minus4));
  EXPECT_EQ(plus1 > plus4, minus4 > minus1);  // the mirrored wave swaps them
}
