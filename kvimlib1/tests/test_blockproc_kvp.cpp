// Tile walk over KVPImage records: refusals of init, walks of one and three
// planes with and without a mask, records with packed rows, and the walk
// plane by plane through the per-plane processors.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "blockproc_ps_fixture.h"
#include "kvimlib.h"
#include "src/BlockProcKVP.h"

namespace {
using psfix::thrownText;

struct RecordDeleter {
  void operator()(KVPImage* p) const { kvKVPImageDestroy(p); }
};
using Rec = std::unique_ptr<KVPImage, RecordDeleter>;

Rec make(int type, int w, int h, int n) { return Rec(kvKVPImageCreate(type, w, h, n)); }

int16_t& px(KVPImage* r, int p, int x, int y) {
  const size_t pitch = r->pitch ? (size_t)r->pitch : (size_t)r->width * 2;
  return reinterpret_cast<int16_t*>(static_cast<char*>(r->plane[p]) + y * pitch)[x];
}

int16_t sampleAt(int p, int x, int y) { return (int16_t)((x * 37 + y * 101 + p * 9001) % 32768); }

void fill(KVPImage* r) {
  for (int p = 0; p < r->numPlane; ++p)
    for (int y = 0; y < r->height; ++y)
      for (int x = 0; x < r->width; ++x) px(r, p, x, y) = sampleAt(p, x, y);
}

// The processing every test applies: plane i becomes 0.5·v + 0.1·(i + 1),
// so a tile handed to the wrong plane shows in the output.
void processTile(cv::Mat& tile, int plane) { tile = tile * 0.5f + 0.1f * (float)(plane + 1); }

int16_t expected(int p, int x, int y) {
  return (int16_t)std::lround((sampleAt(p, x, y) / 32767.0 * 0.5 + 0.1 * (p + 1)) * 32767.0);
}

// Largest |out − expected| over every plane and pixel.
int maxError(KVPImage* out) {
  int worst = 0;
  for (int p = 0; p < out->numPlane; ++p)
    for (int y = 0; y < out->height; ++y)
      for (int x = 0; x < out->width; ++x) worst = std::max(worst, std::abs(px(out, p, x, y) - expected(p, x, y)));
  return worst;
}

// Walks through the wrappers; returns the number of steps.
int walk(CBlockProcKVP& bp) {
  int steps = 0;
  while (bp.getABlock()) {
    for (int i = 0; i < bp.m_numPlane; ++i) processTile(bp.m_block[i], i);
    bp.doneABlock();
    ++steps;
  }
  return steps;
}

// A record over caller memory with packed rows (pitch 0).
struct PackedRecord {
  std::vector<std::vector<int16_t>> planes;
  KVPImage rec{};
  PackedRecord(int w, int h, int n) : planes(n, std::vector<int16_t>((size_t)w * h, -1)) {
    rec.type = IMTYPE_16S;
    rec.numPlane = n;
    for (int i = 0; i < n; ++i) rec.plane[i] = planes[i].data();
    rec.pitch = 0;
    rec.width = w;
    rec.height = h;
  }
};

struct InitCase {
  const char* name;
  int inType, inPlanes, outType, outPlanes;
  int maskType, maskPlanes;  // maskPlanes 0: no mask
  const char* text;
};
void PrintTo(const InitCase& c, std::ostream* os) { *os << c.name; }

const char* const kTypeText = "CBlockProcKVP::init - in_p->type != out_p->type || in_p->type != IMTYPE_16S";
const char* const kPlaneText = "CBlockProcKVP::init - in_p->numPlane != out_p->numPlane || in_p->numPlane != 1";
const char* const kMaskText = "CBlockProcKVP::init - mask_p->type != IMTYPE_8U || mask_p->numPlane != 1";

class BlockProcKVPRefusals : public ::testing::TestWithParam<InitCase> {};

// Each refusal throws its text before any processor is set up; the object is
// then destroyed without touching the records.
TEST_P(BlockProcKVPRefusals, ThrowTheirTextBeforeAnySetUp) {
  const InitCase c = GetParam();
  Rec in = make(c.inType, 64, 48, c.inPlanes), out = make(c.outType, 64, 48, c.outPlanes);
  Rec mask = c.maskPlanes ? make(c.maskType, 64, 48, c.maskPlanes) : nullptr;
  ASSERT_TRUE(in && out);
  {
    CBlockProcKVP bp;
    EXPECT_EQ(thrownText([&] { bp.init(in.get(), mask.get(), out.get(), 32, 32, true, 4, 2, 0); }), c.text);
    EXPECT_EQ(bp.m_numPlane, 0);
    for (const CBlockProcP1& p : bp.m_proc) EXPECT_EQ(p.m_tilesX, 0);
    EXPECT_FALSE(bp.getABlock());
  }
  EXPECT_EQ(in->numPlane, c.inPlanes);
  EXPECT_EQ(out->numPlane, c.outPlanes);
}

INSTANTIATE_TEST_SUITE_P(
    Init, BlockProcKVPRefusals,
    ::testing::Values(InitCase{"EightBitPair", IMTYPE_8U, 3, IMTYPE_8U, 3, 0, 0, kTypeText},
                      InitCase{"EightBitOutput", IMTYPE_16S, 3, IMTYPE_8U, 3, 0, 0, kTypeText},
                      InitCase{"EightBitInputBeforeBadMask", IMTYPE_8U, 1, IMTYPE_8U, 1, IMTYPE_16S, 1, kTypeText},
                      InitCase{"TwoPlanes", IMTYPE_16S, 2, IMTYPE_16S, 2, 0, 0, kPlaneText},
                      InitCase{"FourPlanes", IMTYPE_16S, 4, IMTYPE_16S, 4, 0, 0, kPlaneText},
                      InitCase{"ThreeInOneOut", IMTYPE_16S, 3, IMTYPE_16S, 1, 0, 0, kPlaneText},
                      InitCase{"SixteenBitMask", IMTYPE_16S, 3, IMTYPE_16S, 3, IMTYPE_16S, 1, kMaskText},
                      InitCase{"TwoPlaneMask", IMTYPE_16S, 1, IMTYPE_16S, 1, IMTYPE_8U, 2, kMaskText}),
    [](const ::testing::TestParamInfo<InitCase>& i) { return std::string(i.param.name); });

// A size mismatch is refused by plane 0's processor with its own text; the
// object stays unset and is destroyed cleanly.
TEST(BlockProcKVP, SizeMismatchGivesTheTileProcessorText) {
  Rec in = make(IMTYPE_16S, 64, 48, 3), out = make(IMTYPE_16S, 65, 48, 3);
  CBlockProcKVP bp;
  EXPECT_EQ(thrownText([&] { bp.init(in.get(), nullptr, out.get(), 32, 32, true, 4, 2, 0); }),
            "CBlockProcP1::init - in and out is not the same size and out is not empty");
  EXPECT_EQ(bp.m_numPlane, 0);
}

// One and three planes walk every tile, each plane's tile showing that
// plane's pixels at the common origin; the output is the processed input.
TEST(BlockProcKVP, WalksOneAndThreePlanesInStep) {
  for (int n : {1, 3}) {
    SCOPED_TRACE(n);
    Rec in = make(IMTYPE_16S, 300, 200, n), out = make(IMTYPE_16S, 300, 200, n);
    fill(in.get());
    CBlockProcKVP bp;
    bp.init(in.get(), nullptr, out.get(), 128, 128, true, 16, 4, 0);
    ASSERT_EQ(bp.m_numPlane, n);
    ASSERT_GE(bp.tileCount(), 4);
    int steps = 0;
    while (bp.getABlock()) {
      const int x = bp.m_proc[0].m_curX, y = bp.m_proc[0].m_curY, e = bp.m_proc[0].m_border;
      for (int i = 0; i < n; ++i) {
        ASSERT_EQ(bp.m_block[i].data, bp.m_proc[i].m_block.data);
        ASSERT_EQ(bp.m_proc[i].m_curX, x);
        ASSERT_EQ(bp.m_proc[i].m_curY, y);
        EXPECT_FLOAT_EQ(bp.m_block[i].at<float>(e, e), sampleAt(i, x, y) / 32767.0f);
        processTile(bp.m_block[i], i);
      }
      bp.doneABlock();
      ++steps;
    }
    EXPECT_EQ(steps, bp.tileCount());
    EXPECT_FALSE(bp.getABlock());
    EXPECT_LE(maxError(out.get()), 1);
  }
}

// Three planes and a mask use all four processors; the mask's has the image
// layout, no output, and moves only when the caller moves it.
TEST(BlockProcKVP, MaskTakesTheFourthProcessorAndIsNotAdvanced) {
  Rec in = make(IMTYPE_16S, 300, 200, 3), out = make(IMTYPE_16S, 300, 200, 3);
  Rec mask = make(IMTYPE_8U, 300, 200, 1);
  fill(in.get());
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x) static_cast<uint8_t*>(mask->plane[0])[y * mask->pitch + x] = (uint8_t)(x ^ y);
  CBlockProcKVP bp;
  bp.init(in.get(), mask.get(), out.get(), 128, 128, true, 16, 4, 0);
  EXPECT_EQ(bp.m_numPlane, 3);
  const CBlockProcP1& m = bp.m_proc[3];
  EXPECT_TRUE(m.m_out.empty());
  EXPECT_EQ(m.m_in.type(), CV_8UC1);
  EXPECT_EQ(m.m_tilesX, bp.m_proc[0].m_tilesX);
  EXPECT_EQ(m.m_tilesY, bp.m_proc[0].m_tilesY);
  EXPECT_EQ(m.m_tileW, bp.m_proc[0].m_tileW);

  ASSERT_TRUE(bp.getABlock());
  bp.doneABlock();
  ASSERT_TRUE(bp.getABlock());
  ASSERT_GT(bp.m_proc[0].m_curX, 0);
  EXPECT_EQ(m.m_curX, 0);  // still before its first tile

  // Fetched by the caller, the mask's tiles line up with the image tiles.
  CBlockProcKVP walker;
  walker.init(in.get(), mask.get(), out.get(), 128, 128, true, 16, 4, 0);
  while (walker.getABlock()) {
    cv::Mat* mt = walker.m_proc[3].getABlock();
    ASSERT_NE(mt, nullptr);
    const int x = walker.m_proc[0].m_curX, y = walker.m_proc[0].m_curY, e = walker.m_proc[0].m_border;
    ASSERT_EQ(walker.m_proc[3].m_curX, x);
    ASSERT_EQ(walker.m_proc[3].m_curY, y);
    EXPECT_FLOAT_EQ(mt->at<float>(e + 3, e + 5), (float)((x + 5) ^ (y + 3)) / 255.0f);
    walker.m_proc[3].doneABlock();
    walker.doneABlock();
  }
  EXPECT_EQ(walker.m_proc[3].getABlock(), nullptr);
}

// An image smaller than one tile is walked in exactly one step.
TEST(BlockProcKVP, ImageSmallerThanOneTileTakesOneStep) {
  Rec in = make(IMTYPE_16S, 40, 30, 3), out = make(IMTYPE_16S, 40, 30, 3);
  fill(in.get());
  CBlockProcKVP bp;
  bp.init(in.get(), nullptr, out.get(), 512, 512, true, 6, 2, 0);
  EXPECT_EQ(bp.tileCount(), 1);
  EXPECT_EQ(walk(bp), 1);
  EXPECT_FALSE(bp.getABlock());
  EXPECT_LE(maxError(out.get()), 1);
}

// Records with packed rows (pitch 0, odd width) are read and written at
// width × 2 bytes per row, and nothing past the planes is touched.
TEST(BlockProcKVP, PitchZeroMeansPackedRows) {
  PackedRecord in(37, 45, 3), out(37, 45, 3);
  fill(&in.rec);
  CBlockProcKVP bp;
  bp.init(&in.rec, nullptr, &out.rec, 32, 32, false, 4, 2, 0);
  EXPECT_GT(walk(bp), 1);
  EXPECT_LE(maxError(&out.rec), 1);
}

// Walking each plane's processor by hand gives the wrappers' output exactly.
TEST(BlockProcKVP, WalkPlaneByPlaneMatchesTheWrappers) {
  Rec in = make(IMTYPE_16S, 250, 170, 3), a = make(IMTYPE_16S, 250, 170, 3), b = make(IMTYPE_16S, 250, 170, 3);
  fill(in.get());
  CBlockProcKVP byWrapper, byPlane;
  byWrapper.init(in.get(), nullptr, a.get(), 96, 64, true, 12, 3, 0);
  walk(byWrapper);
  byPlane.init(in.get(), nullptr, b.get(), 96, 64, true, 12, 3, 0);
  for (int t = 0; t < byPlane.tileCount(); ++t)
    for (int i = 0; i < byPlane.m_numPlane; ++i) {
      cv::Mat* tile = byPlane.m_proc[i].getABlock();
      ASSERT_NE(tile, nullptr);
      processTile(*tile, i);
      byPlane.m_proc[i].doneABlock();
    }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(byPlane.m_proc[i].getABlock(), nullptr);
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < 170; ++y)
      for (int x = 0; x < 250; ++x) ASSERT_EQ(px(a.get(), p, x, y), px(b.get(), p, x, y)) << p << " " << x << " " << y;
}
}  // namespace
