// Tile layout rules and the threaded tile fetcher: layout tables with the
// walk's origins, init refusals and the unwritten mark, rounding and clamping
// of saved tiles, the band blend, and parallel identity runs.

#include <gtest/gtest.h>

#include <omp.h>

#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "kvutils/BlockProcPmPnT.h"
#include "kvutils/kvlibutils.h"

namespace {

short& px(GIMG<short>& img, int x, int y) { return img.roiRow(y)[x]; }
float& px(GIMG<float>& img, int x, int y) { return img.roiRow(y)[x]; }

void fillPlane(GIMG<short>& img, short v) {
  for (int y = 0; y < img.roiHeight; ++y)
    for (int x = 0; x < img.roiWidth; ++x) px(img, x, y) = v;
}

// Origins handed out along the first row of tiles and down the first column.
struct Walk {
  std::vector<int> xs, ys;
  int total = 0;
};
Walk walkAll(CBlockProcPmPnT& bp) {
  Walk w;
  int x, y;
  while (bp.getABlockLoc(&x, &y)) {
    if (y == 0) w.xs.push_back(x);
    if (x == 0) w.ys.push_back(y);
    ++w.total;
  }
  return w;
}

// Fetcher over one input and one output of the given size.
struct Planes {
  GIMG<short> in, out;
  GIMG<short>* ins[1];
  GIMG<short>* outs[1];
  Planes(int w, int h) : in(w, h), out(w, h), ins{&in}, outs{&out} {}
};

}  // namespace

// ---- layout rules -----------------------------------------------------------------

TEST(TileLayoutPx, TableAndWalk) {
  struct Case {
    int length, count, tile, step;
    std::vector<int> walk;
  };
  const Case cases[] = {
      {250, 1, 250, 250, {0}},
      {500, 2, 282, 250, {0, 218}},
      {600, 3, 242, 210, {0, 210, 358}},
      {1000, 5, 238, 206, {0, 206, 412, 618, 762}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    int tile = -1, step = -1;
    EXPECT_EQ(kvTileLayoutPx(c.length, 240, 32, &tile, &step), c.count);
    EXPECT_EQ(tile, c.tile);
    EXPECT_EQ(step, c.step);

    // The same rule across and down: a length × length image.
    Planes p(c.length, c.length);
    CBlockProcPmPnT bp;
    ASSERT_EQ(bp.init(1, p.ins, 1, p.outs, 240, 240, 32, 12), 1);
    EXPECT_EQ(bp.m_tilesX, c.count);
    EXPECT_EQ(bp.m_tileW, c.tile);
    EXPECT_EQ(bp.m_stepY, c.step);
    const Walk w = walkAll(bp);
    EXPECT_EQ(w.xs, c.walk);
    EXPECT_EQ(w.ys, c.walk);
    EXPECT_EQ(w.total, (int)(c.walk.size() * c.walk.size()));
    int x = -7, y = -7;
    EXPECT_EQ(bp.getABlockLoc(&x, &y), 0);
    EXPECT_EQ(x, -7);
    EXPECT_EQ(bp.m_curX, c.length);
    EXPECT_EQ(bp.m_curY, c.length);
  }
}

TEST(TileLayoutPx, WalkCanHandOutMoreColumnsThanTheCount) {
  int tile, step;
  EXPECT_EQ(kvTileLayoutPx(13629, 240, 32, &tile, &step), 66);
  EXPECT_EQ(tile, 238);
  EXPECT_EQ(step, 206);
  Planes p(13629, 16);
  CBlockProcPmPnT bp;
  ASSERT_EQ(bp.init(1, p.ins, 1, p.outs, 240, 240, 32, 12), 1);
  const Walk w = walkAll(bp);
  ASSERT_EQ(w.xs.size(), 67u);
  EXPECT_EQ(w.xs[65], 65 * 206);
  EXPECT_EQ(w.xs[66], 13629 - 238);
  EXPECT_EQ(w.ys, std::vector<int>{0});
}

TEST(TileLayoutFrac, Table) {
  struct Case {
    int length;
    float fraction;
    int count, tile, step;
  };
  const Case cases[] = {
      {300, 0.25f, 1, 304, 304}, {500, 0.25f, 2, 336, 256},  {540, 0.25f, 3, 240, 151},
      {1000, 0.25f, 6, 240, 153}, {720, 0.0f, 3, 240, 240},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    int tile = -1, step = -1;
    EXPECT_EQ(kvTileLayoutFrac(c.length, 240, c.fraction, &tile, &step), c.count);
    EXPECT_EQ(tile, c.tile);
    EXPECT_EQ(step, c.step);
  }
}

// ---- init ---------------------------------------------------------------------------

TEST(BlockProcPmPnT, InitRefusesBadCountsAndChangesNothing) {
  Planes p(64, 48);
  fillPlane(p.out, 5);
  GIMG<short>* ins[7] = {&p.in, &p.in, &p.in, &p.in, &p.in, &p.in, &p.in};
  GIMG<short>* outs[7] = {&p.out, &p.out, &p.out, &p.out, &p.out, &p.out, &p.out};
  const int counts[][2] = {{7, 1}, {-1, 1}, {1, 0}, {1, 7}};
  for (const auto& c : counts) {
    CBlockProcPmPnT bp;
    EXPECT_EQ(bp.init(c[0], ins, c[1], outs, 32, 32, 8, 2), 0) << c[0] << "," << c[1];
    EXPECT_EQ(bp.m_nOut, 0);
    EXPECT_EQ(bp.m_out[0], nullptr);
    EXPECT_EQ(bp.m_overlap, 8);
    EXPECT_EQ(px(p.out, 0, 0), 5);
    EXPECT_EQ(px(p.out, 63, 47), 5);
    int x, y;
    EXPECT_EQ(bp.getABlockLoc(&x, &y), 0);
  }
  CBlockProcPmPnT bp;
  EXPECT_EQ(bp.init(0, nullptr, 1, outs, 32, 32, 8, 2), 1);
  EXPECT_EQ(bp.m_inScale, 1.0f / 32768.0f);
  EXPECT_EQ(bp.m_outScale, 32768.0f);
}

TEST(BlockProcPmPnT, InitMarksEveryOutputRegionOnly) {
  // Two outputs with a region of interest inside a larger buffer.
  GIMG<short> a(40, 30), b(40, 30);
  fillPlane(a, 9);
  fillPlane(b, 9);
  a.offsetROI(2, 3);
  b.offsetROI(2, 3);
  GIMG<short>* outs[2] = {&a, &b};
  CBlockProcPmPnT bp;
  ASSERT_EQ(bp.init(0, nullptr, 2, outs, 16, 16, 4, 1), 1);
  for (GIMG<short>* g : outs) {
    g->resetROI();
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) ASSERT_EQ(px(*g, x, y), (x >= 2 && y >= 3) ? -32768 : 9) << x << "," << y;
  }
}

// ---- saving tiles -------------------------------------------------------------------

TEST(BlockProcPmPnT, InnerPartRoundsBandsTruncateAndFrameStaysMarked) {
  Planes p(240, 240);
  CBlockProcPmPnT bp;
  ASSERT_EQ(bp.init(1, p.ins, 1, p.outs, 240, 240, 32, 12), 1);
  ASSERT_EQ(bp.m_tileW, 240);
  GIMG<float> tile(bp.m_tileW, bp.m_tileH);
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 240; ++x) px(tile, x, y) = 100.6f / 32768.0f;
  int x, y;
  ASSERT_EQ(bp.getABlockLoc(&x, &y), 1);
  EXPECT_EQ(bp.saveOutBlock(x, y, 0, &tile), 1);
  EXPECT_EQ(px(tile, 0, 0), 100.6f);  // scaled in place
  for (int r = 0; r < 240; ++r)
    for (int c = 0; c < 240; ++c) {
      const int edge = std::min(std::min(r, c), std::min(239 - r, 239 - c));
      const int want = edge < 12 ? -32768 : (edge < 20 ? 100 : 101);
      ASSERT_EQ(px(p.out, c, r), want) << c << "," << r;
    }
}

TEST(BlockProcPmPnT, SavedValuesAreClampedToPlusMinus32767) {
  Planes p(64, 64);
  CBlockProcPmPnT bp;
  ASSERT_EQ(bp.init(1, p.ins, 1, p.outs, 64, 64, 8, 2), 1);
  GIMG<float> f(bp.m_tileW, bp.m_tileH);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) px(f, x, y) = (x < 32) ? 1.5f : -1.5f;
  bp.saveOutBlock(0, 0, 0, &f);
  EXPECT_EQ(px(p.out, 10, 10), 32767);
  EXPECT_EQ(px(p.out, 50, 10), -32767);
  EXPECT_EQ(px(p.out, 3, 30), 32767);   // band
  EXPECT_EQ(px(p.out, 60, 30), -32767);  // band

  // 16-bit tiles: −32768 would read as unwritten; it is raised to −32767.
  ASSERT_EQ(bp.init(1, p.ins, 1, p.outs, 64, 64, 8, 2), 1);
  GIMG<short> s(bp.m_tileW, bp.m_tileH);
  fillPlane(s, -32768);
  px(s, 30, 30) = 1234;
  bp.saveOutBlock(0, 0, 0, &s);
  EXPECT_EQ(px(s, 0, 0), -32767);
  EXPECT_EQ(px(p.out, 10, 10), -32767);
  EXPECT_EQ(px(p.out, 2, 30), -32767);
  EXPECT_EQ(px(p.out, 30, 30), 1234);
  EXPECT_EQ(px(p.out, 1, 30), -32768);
}

// v = 32, d = 12 on a 240 × 240 tile: tile row 14 is band i = 2 with weight
// 0.25; the sample at (14, 14) is blended by the top and then the left band.
TEST(BlockProcPmPnT, BandBlendAndCornersBlendedTwice) {
  for (bool sixteen : {false, true}) {
    SCOPED_TRACE(sixteen);
    Planes p(240, 240);
    CBlockProcPmPnT bp;
    ASSERT_EQ(bp.init(1, p.ins, 1, p.outs, 240, 240, 32, 12), 1);
    ASSERT_EQ(bp.m_tileW, 240);
    ASSERT_EQ(bp.m_tileH, 240);
    fillPlane(p.out, 1000);
    GIMG<float> f(240, 240);
    GIMG<short> s(240, 240);
    for (int y = 0; y < 240; ++y)
      for (int x = 0; x < 240; ++x) {
        px(f, x, y) = 2000.0f / 32768.0f;
        px(s, x, y) = 2000;
      }
    if (sixteen)
      bp.saveOutBlock(0, 0, 0, &s);
    else
      bp.saveOutBlock(0, 0, 0, &f);
    EXPECT_EQ(px(p.out, 100, 14), 1250);
    EXPECT_EQ(px(p.out, 14, 14), 1437);
    EXPECT_EQ(px(p.out, 100, 12), 1000);  // weight 0
    EXPECT_EQ(px(p.out, 100, 19), 1875);  // weight 7/8
    EXPECT_EQ(px(p.out, 100, 20), 2000);  // inner part
    EXPECT_EQ(px(p.out, 100, 11), 1000);  // discarded rows
    EXPECT_EQ(px(p.out, 11, 100), 1000);  // discarded columns
    EXPECT_EQ(px(p.out, 239 - 14, 100), 1250);
    EXPECT_EQ(px(p.out, 239 - 14, 239 - 14), 1437);
    // Row weight 1/8 first, then column weight 1/4: 1125, then 1343.
    EXPECT_EQ(px(p.out, 14, 13), 1343);
  }
}

TEST(BlockProcPmPnT, GetABlockScalesAndCopies) {
  Planes p(100, 80);
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 100; ++x) px(p.in, x, y) = (short)(x * 300 - y * 100);
  CBlockProcPmPnT bp;
  ASSERT_EQ(bp.init(1, p.ins, 1, p.outs, 64, 64, 8, 2), 1);
  GIMG<float> f(16, 8);
  GIMG<short> s(16, 8);
  EXPECT_EQ(bp.getABlock(30, 20, 0, &f), 1);
  EXPECT_EQ(bp.getABlock(30, 20, 0, &s), 1);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) {
      const short v = px(p.in, 30 + x, 20 + y);
      ASSERT_EQ(px(f, x, y), v / 32768.0f);
      ASSERT_EQ(px(s, x, y), v);
    }
}

// ---- parallel runs ------------------------------------------------------------------------

// Identity filter over several planes with the settings in use: every sample
// but the outer `discard` frame equals the input; the frame keeps the mark.
TEST(BlockProcPmPnT, ParallelIdentityRunReproducesTheInput) {
  struct Setting {
    int w, h, block, overlap, discard;
  };
  const Setting settings[] = {
      {700, 333, 128, 8, 2}, {1001, 620, 240, 32, 12}, {1250, 420, 400, 40, 16}, {1900, 270, 800, 32, 12}};
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> d(-32767, 32767);
  for (const Setting& st : settings) {
    SCOPED_TRACE(st.block);
    const int n = 3;
    std::vector<std::unique_ptr<GIMG<short>>> in, out;
    GIMG<short>*ins[n], *outs[n];
    for (int k = 0; k < n; ++k) {
      in.emplace_back(new GIMG<short>(st.w, st.h));
      out.emplace_back(new GIMG<short>(st.w, st.h));
      ins[k] = in[k].get();
      outs[k] = out[k].get();
      for (int y = 0; y < st.h; ++y)
        for (int x = 0; x < st.w; ++x) px(*in[k], x, y) = (short)d(rng);
    }
    CBlockProcPmPnT bp;
    ASSERT_EQ(bp.init(n, ins, n, outs, st.block, st.block, st.overlap, st.discard), 1);
    const int iterations = bp.m_tilesX * bp.m_tilesY;
#pragma omp parallel num_threads(8)
    {
      GIMG<float> tile(bp.m_tileW, bp.m_tileH);
      GIMG<short> tile16(bp.m_tileW, bp.m_tileH);
#pragma omp for schedule(dynamic)
      for (int it = 0; it < iterations; ++it) {
        int x, y;
        if (!bp.getABlockLoc(&x, &y)) continue;
        for (int k = 0; k < n; ++k) {
          if (k == 1) {
            bp.getABlock(x, y, k, &tile16);
            bp.saveOutBlock(x, y, k, &tile16);
          } else {
            bp.getABlock(x, y, k, &tile);
            bp.saveOutBlock(x, y, k, &tile);
          }
        }
      }
    }
    // These counts stay small, so the walk holds exactly count × count origins.
    int lx, ly;
    EXPECT_EQ(bp.getABlockLoc(&lx, &ly), 0);
    const int dd = st.discard;
    for (int k = 0; k < n; ++k)
      for (int y = 0; y < st.h; ++y)
        for (int x = 0; x < st.w; ++x) {
          const bool frame = x < dd || y < dd || x >= st.w - dd || y >= st.h - dd;
          ASSERT_EQ(px(*out[k], x, y), frame ? -32768 : px(*in[k], x, y)) << k << ":" << x << "," << y;
        }
  }
}

// The fetcher's lock is the progress registry's: registry kicks from the
// workers interleave with hand-out and write-back without deadlock, and only
// the opening thread runs the callback.
TEST(BlockProcPmPnT, SharesTheLockWithProgressKicks) {
  Planes p(900, 500);
  fillPlane(p.in, 77);
  CBlockProcPmPnT bp;
  ASSERT_EQ(bp.init(1, p.ins, 1, p.outs, 128, 128, 8, 2), 1);
  struct Count {
    std::thread::id owner;
    int calls = 0, foreign = 0;
  } count{std::this_thread::get_id()};
  auto cb = [](int, int, void* user) -> int {
    Count* c = static_cast<Count*>(user);
    ++c->calls;
    if (std::this_thread::get_id() != c->owner) ++c->foreign;
    return 1;
  };
  progressInit(cb, &count, 1000, 1);
  int tiles = 0;
#pragma omp parallel num_threads(4) reduction(+ : tiles)
  {
    GIMG<float> tile(bp.m_tileW, bp.m_tileH);
    int x, y;
    while (bp.getABlockLoc(&x, &y)) {
      bp.getABlock(x, y, 0, &tile);
      bp.saveOutBlock(x, y, 0, &tile);
      progressKick();
      ++tiles;
    }
  }
  // Under load the opening thread may get no tile at all; its own kick after
  // the region is then the one that reaches the callback.
  progressKick();
  progressReset();
  EXPECT_EQ(tiles, bp.m_tilesX * bp.m_tilesY);
  EXPECT_EQ(count.foreign, 0);
  EXPECT_GE(count.calls, 1);
  EXPECT_EQ(px(p.out, 450, 250), 77);
}
