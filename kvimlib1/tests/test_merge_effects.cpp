// The brush merge (two images over different parts of the full-size image)
// and the block merges (a block written back with a feathered border).

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "KVEffectParams.h"
#include "effect_record_fixture.h"

namespace {

// A 16-bit record at origin (x, y) of the full-size grid, decimation d,
// whose sample (c, r) of plane k is f(full-size x, full-size y, k).
Rec placed(int x, int y, int d, int width, int height, int planes, const std::function<int(int, int, int)>& f) {
  // Values depend on the full-size position, not on the sample index, so two records with
  // different origins agree on what lies at a shared point. Sample c = 3 at origin 10 and
  // decimation 2 asks f for x = 16.
  Rec img = makeRecord(width, height, planes, [&](int c, int r, int k) { return f(x + c * d, y + r * d, k); });
  // The origin is stored in full-size pixels whatever the decimation. The geometry checks and
  // offsets in the merges work from these fields.
  img->origImInfo = KVROI{d, x, y, 200, 200};
  return img;
}

// The two images slope in opposite directions, and a step of one pixel along x or y changes either
// value, so reading at a wrong offset does not go unnoticed.
int firstAt(int x, int y, int k) { return 1000 + 10 * x + y + 500 * k; }
int secondAt(int x, int y, int k) { return 20000 - 5 * x - 2 * y + 300 * k; }

// The column comes before the row here, the reverse of the order that at() takes.
int sample(const KVPImage* img, int k, int c, int r) { return planeOf(img, k).at<short>(r, c); }

class MergeBrush : public ::testing::Test {
 protected:
  // Error text is counted by some tests, so messages from an earlier test must be gone first.
  void SetUp() override { clearErrMsg(); }
  // The busy flag is a global and would otherwise carry over into the next test.
  void TearDown() override { kvBusyFlag = 0; }
  // googletest builds a new fixture object for each test, so the slot starts fresh there but is
  // shared by all calls within one test that pass slot_. The cache checks depend on this.
  SlotGuard slot_;
};

}  // namespace

// Compares whole output images with values recomputed from the two formulas. If the second image
// lies within the first, the output takes the second's shape. If the second reaches beyond the
// first but covers it, the output takes the first's shape.
TEST_F(MergeBrush, GeometriesAndTheirBlends) {
  const struct {
    const char* name;
    int x0, y0, w0, h0;  // first image
    int x1, y1, w1, h1;  // second image
    int d;
    float opacity;
    bool contained;  // the output takes the second image's geometry, truncated; else the first's, rounded
  } cases[] = {
      {"same geometry", 0, 0, 20, 16, 0, 0, 20, 16, 1, 0.25f, true},
      {"region inside", 10, 6, 40, 30, 22, 14, 8, 5, 2, 0.6f, true},
      {"sticking out but covering", 10, 10, 12, 9, 4, 6, 20, 16, 1, 0.3f, false},
      // The second image ends exactly at the first's far edge: still read
      // at the first image's offset.
      {"ending at the far edge", 8, 4, 10, 8, 2, 4, 16, 12, 1, 0.7f, false},
      {"decimated, covering", 8, 8, 6, 5, 0, 0, 12, 10, 2, 0.5f, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rec first = placed(c.x0, c.y0, c.d, c.w0, c.h0, 3, firstAt);
    Rec second = placed(c.x1, c.y1, c.d, c.w1, c.h1, 3, secondAt);
    Rec out = emptyRecord();
    // A new slot for each case keeps a result cached for one geometry from answering the call for
    // the next.
    SlotGuard slot;
    const MergeBrushParams p{c.opacity};
    ASSERT_EQ(kvbMergeBrush(slot.ptr(), nullptr, first.get(), second.get(), nullptr, out.get(), &p), 1)
        << getErrMsg();
    const KVPImage* shape = c.contained ? second.get() : first.get();
    ASSERT_EQ(out->width, shape->width);
    ASSERT_EQ(out->height, shape->height);
    EXPECT_EQ(out->origImInfo.x, shape->origImInfo.x);
    EXPECT_EQ(out->origImInfo.y, shape->origImInfo.y);
    EXPECT_NE(out->memFlags & KV_MEM_CHANGED, 0u);
    for (int k = 0; k < 3; ++k)
      for (int r = 0; r < out->height; ++r)
        for (int col = 0; col < out->width; ++col) {
          // Output indices are turned back into full-size coordinates, so the expected value does
          // not depend on any offset into either image. In the decimated case column 1 is X = 8 +
          // 2 = 10, which is column 5 of the second image.
          const int X = shape->origImInfo.x + col * c.d, Y = shape->origImInfo.y + r * c.d;
          const float a = (float)firstAt(X, Y, k), b = (float)secondAt(X, Y, k);
          // The two roads round differently, and the comparison is exact. For the same geometry at
          // opacity 0.25, the pixel X = 1, Y = 0 of plane 0 gives 19995 * 0.75 + 1010 * 0.25 =
          // 15248.75, expected as 15248. Rounding to nearest, as on the other road, would give
          // 15249.
          const int want = c.contained ? (int)std::trunc(b * (1.0f - c.opacity) + a * c.opacity)
                                       : (int)std::nearbyint(a * c.opacity + b * (1.0f - c.opacity));
          ASSERT_EQ(sample(out.get(), k, col, r), want) << k << " " << col << "," << r;
        }
  }
}

TEST_F(MergeBrush, OpacityQuarterExampleAndSaturation) {
  Rec first = placed(0, 0, 1, 4, 3, 3, [](int, int, int) { return 1000; });
  Rec second = placed(0, 0, 1, 4, 3, 3, [](int, int, int) { return 2000; });
  Rec out = emptyRecord();
  const MergeBrushParams quarter{0.25f};
  ASSERT_EQ(kvbMergeBrush(slot_.ptr(), nullptr, first.get(), second.get(), nullptr, out.get(), &quarter), 1);
  // Opacity is the first image's share: 1000 * 0.25 + 2000 * 0.75 = 1750.
  EXPECT_EQ(sample(out.get(), 2, 3, 2), 1750);
  // Opacity 2 on 30000 over 1000: 59000 saturates instead of wrapping.
  Rec bright = placed(0, 0, 1, 4, 3, 3, [](int, int, int) { return 30000; });
  // Opacity is not limited to 0..1 here. With the second image at 2000, opacity 2 gives 60000 -
  // 2000 = 58000 and opacity -2 gives -60000 + 6000 = -54000, both outside the 16-bit range. A
  // limit at 1 would yield 30000 instead of 32767.
  const MergeBrushParams two{2.0f}, minusTwo{-2.0f};
  ASSERT_EQ(kvbMergeBrush(slot_.ptr(), nullptr, bright.get(), second.get(), nullptr, out.get(), &two), 1);
  EXPECT_EQ(sample(out.get(), 0, 0, 0), 32767);
  // Only the opacity differs from the call before on the same slot, so a new parameter value has
  // to cause a new computation.
  ASSERT_EQ(kvbMergeBrush(slot_.ptr(), nullptr, bright.get(), second.get(), nullptr, out.get(), &minusTwo), 1);
  EXPECT_EQ(sample(out.get(), 0, 0, 0), -32768);
}

TEST_F(MergeBrush, CacheAndTheToneRoadInPlace) {
  Rec first = placed(0, 0, 1, 8, 6, 3, firstAt), second = placed(0, 0, 1, 8, 6, 3, secondAt);
  Rec out = emptyRecord();
  const MergeBrushParams p{0.5f};
  ASSERT_EQ(kvbMergeBrush(slot_.ptr(), nullptr, first.get(), second.get(), nullptr, out.get(), &p), 1);
  ASSERT_EQ(kvbMergeBrush(slot_.ptr(), nullptr, first.get(), second.get(), nullptr, out.get(), &p), 1);
  // A repeated call still returns 1 but clears the output's changed bit, which tells later steps
  // that the pixels are the same as before.
  EXPECT_EQ(out->memFlags & KV_MEM_CHANGED, 0u);
  // The changed bit on an input overrides the cache, even though the pointers and the opacity are
  // the same.
  second->memFlags |= KV_MEM_CHANGED;
  ASSERT_EQ(kvbMergeBrush(slot_.ptr(), nullptr, first.get(), second.get(), nullptr, out.get(), &p), 1);
  EXPECT_NE(out->memFlags & KV_MEM_CHANGED, 0u);
  // The output as the second image: blended in place.
  SlotGuard toneSlot;
  Rec toned = placed(0, 0, 1, 8, 6, 3, secondAt);
  first->memFlags |= KV_MEM_CHANGED;
  ASSERT_EQ(kvbMergeBrush(toneSlot.ptr(), nullptr, first.get(), toned.get(), nullptr, toned.get(), &p), 1);
  // Full-size (3, 2) in plane 1 holds 1532 and 20281. Their half sum 10906.5 is truncated to
  // 10906, since equal geometries take the second image's road.
  EXPECT_EQ(sample(toned.get(), 1, 3, 2), (int)std::trunc(0.5f * firstAt(3, 2, 1) + 0.5f * secondAt(3, 2, 1)));
  // The output as the first image of a region: the first image's pixels are
  // read before the output takes the region's shape.
  Rec big = placed(0, 0, 1, 20, 16, 3, firstAt), region = placed(4, 4, 1, 6, 5, 3, secondAt);
  SlotGuard other;
  ASSERT_EQ(kvbMergeBrush(other.ptr(), nullptr, big.get(), region.get(), nullptr, big.get(), &p), 1);
  ASSERT_EQ(big->width, 6);
  // Sample (1, 1) of the region is full-size (5, 5), so the first image must have been read there,
  // not at its own (1, 1): (19965 + 1055) / 2 = 10510.
  EXPECT_EQ(sample(big.get(), 0, 1, 1), (int)std::trunc(0.5f * secondAt(5, 5, 0) + 0.5f * firstAt(5, 5, 0)));
}

TEST_F(MergeBrush, StopThroughTheProgressCallback) {
  Rec first = placed(10, 10, 1, 12, 9, 3, firstAt), second = placed(4, 6, 1, 20, 16, 3, secondAt);
  Rec out = emptyRecord();
  const MergeBrushParams p{0.3f};
  struct Stopper {
    int calls = 0;
    // Only the second call answers 0, which asks for a stop. The counter is never reset, so later
    // calls answer 1 and the repeated merge can finish. The function is static because the
    // callback is a plain function pointer, with the object passed through u.
    static int call(int, int, void* u) { return ++static_cast<Stopper*>(u)->calls == 2 ? 0 : 1; }
  } stopper;
  KVProgress prog{1000, 100000, Stopper::call, &stopper, 0};
  // 0 means stopped, as distinct from 1 for done and -6 for a refusal.
  EXPECT_EQ(kvbMergeBrush(slot_.ptr(), &prog, first.get(), second.get(), nullptr, out.get(), &p), 0);
  EXPECT_EQ(out->memFlags & KV_MEM_CHANGED, 0u);
  // The stopped call leaves no partial progress behind: current reads 1000, the figure prog was
  // built with.
  EXPECT_EQ(prog.current, 1000);
  // The identical call computes (the interrupted result is not handed back).
  ASSERT_EQ(kvbMergeBrush(slot_.ptr(), &prog, first.get(), second.get(), nullptr, out.get(), &p), 1);
  EXPECT_NE(out->memFlags & KV_MEM_CHANGED, 0u);
}

TEST_F(MergeBrush, RefusalsNameTheirCheck) {
  Rec first = placed(10, 10, 1, 12, 9, 3, firstAt);
  Rec notCovering = placed(12, 6, 1, 20, 16, 3, secondAt);  // starts right of the first image
  Rec tooShort = placed(4, 6, 1, 20, 10, 3, secondAt);      // ends above its bottom
  Rec grey = placed(10, 10, 1, 12, 9, 1, firstAt);
  // Created directly because placed() fills 16-bit samples. The Rec takes over the new image.
  Rec eight(kvKVPImageCreate(IMTYPE_8U, 12, 9, 3));
  Rec out = emptyRecord();
  const struct {
    const char* name;
    KVPImage *first, *second, *out;
    const char* text;
  } cases[] = {
      {"no output", first.get(), first.get(), nullptr, "!in_p || !out_p "},
      {"no second image", first.get(), nullptr, out.get(), "!in_p || !out_p "},
      {"8-bit first", eight.get(), first.get(), out.get(), "in_p->type != 16S"},
      {"8-bit second", first.get(), eight.get(), out.get(), "kvbMergeBrush - in2_p->type != 16S"},
      {"one plane", grey.get(), first.get(), out.get(), "kvbMergeBrush - in_p->numPlane < 3 || in2_p->numPlane < 3"},
      {"not covering, left", first.get(), notCovering.get(), out.get(), "kvbMergeBrush - in2_p does not cover in_p"},
      {"not covering, below", first.get(), tooShort.get(), out.get(), "kvbMergeBrush - in2_p does not cover in_p"},
  };
  const MergeBrushParams p{0.5f};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing inside the loop makes the count of 1 belong to this case alone, as several cases
    // expect the same text.
    clearErrMsg();
    SlotGuard slot;
    EXPECT_EQ(kvbMergeBrush(slot.ptr(), nullptr, c.first, c.second, nullptr, c.out, &p), -6);
    // The function prefix and the closing newline pin the whole message, so a longer text or
    // another check's message does not match.
    EXPECT_EQ(ringCount(std::string("kvbMergeBrush TERR -(char*): ") + c.text + "\n"), 1) << getErrMsg();
  }
}

// ---- block merges ---------------------------------------------------------------

namespace {
// The image varies with position but stays below 6000, while the block is flat from 25000 up. Any
// mix at the border is therefore easy to tell from either source.
int imageAt(int x, int y, int k) { return 4000 + 30 * x + 7 * y + 100 * k; }
int blockAt(int, int, int k) { return 25000 + 1000 * k; }
}  // namespace

TEST(BlockMerge, FeatherWidthsClippingAndReplacement) {
  const struct {
    const char* name;
    int bx, by, bw, bh;  // block origin and size (decimation 1)
    int margin;
    // The width follows min(margin, min(bw, bh) / 2 - 3). A 16 x 12 block with margin 4 gets
    // min(4, 6 - 3) = 3. A block that is at least as large as the image in both directions
    // replaces it instead.
    int feather;  // expected feather width; -1: the output is the block
  } cases[] = {
      {"10 x 10, margin 5", 12, 8, 10, 10, 5, 2},   // 10 / 2 - 3 = 2
      {"10 x 10, margin 1", 12, 8, 10, 10, 1, 1},   // below 2: copied plainly
      {"16 x 12, margin 4", 6, 4, 16, 12, 4, 3},    // 12 / 2 - 3
      {"8 x 8", 12, 8, 8, 8, 5, 1},
      {"6 x 6", 12, 8, 6, 6, 5, 0},
      {"a strip as wide as the image", 0, 10, 40, 6, 5, 0},
      {"the image's size", 0, 0, 40, 30, 5, -1},
      {"larger than the image", 0, 0, 41, 30, 5, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rec image = placed(0, 0, 1, 40, 30, 3, imageAt);
    Rec block = placed(c.bx, c.by, 1, c.bw, c.bh, 3, blockAt);
    Rec out = emptyRecord();
    ASSERT_EQ(kvbMergeBlock(block.get(), image.get(), out.get(), c.margin), 1) << getErrMsg();
    // The in-place merge overwrites its image, so it needs a copy of its own.
    Rec io = placed(0, 0, 1, 40, 30, 3, imageAt);
    ASSERT_EQ(kvbMergeBlockInplace(block.get(), io.get(), c.margin), 1) << getErrMsg();
    if (c.feather < 0) {
      // On replacement the result takes the block's size as well, so 41 columns are expected where
      // the image had 40.
      for (KVPImage* r : {out.get(), io.get()}) {
        ASSERT_EQ(r->width, c.bw);
        EXPECT_TRUE(samePlane(planeOf(r, 2), planeOf(block.get(), 2)));
      }
      continue;
    }
    ASSERT_EQ(out->width, 40);
    const int m = c.feather;
    for (int k = 0; k < 3; ++k)
      for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
          // i and j are positions within the block; outside it the image must be unchanged.
          const int i = x - c.bx, j = y - c.by;
          int want = imageAt(x, y, k);
          if (i >= 0 && j >= 0 && i < c.bw && j < c.bh) {
            want = blockAt(0, 0, k);
            const int edge = std::min(std::min(i, c.bw - 1 - i), std::min(j, c.bh - 1 - j));
            // Feather widths 0 and 1 skip the mixing and leave the plain block value.
            if (m >= 2 && edge < m) {
              // Rows first, then columns over the rows' result.
              const int rowEdge = std::min(j, c.bh - 1 - j), colEdge = std::min(i, c.bw - 1 - i);
              float v = (float)want;
              if (rowEdge < m) {
                // The weight is 0 on the block's outermost row, which leaves the image's own value
                // there and hides the seam.
                const float w = (float)rowEdge / (float)m;
                v = (float)cvRound(cvRound(v * w) + imageAt(x, y, k) * (1.0f - w));
              }
              if (colEdge < m) {
                const float w = (float)colEdge / (float)m;
                // The block's part is rounded before the image's part is added, then the sum is
                // rounded again. For the first case at (13, 12), colEdge is 1 and w is 0.5: 25000
                // * 0.5 + 4474 * 0.5 = 14737.
                v = (float)cvRound(cvRound(v * w) + imageAt(x, y, k) * (1.0f - w));
              }
              want = (int)v;
            }
          }
          // One unit of slack absorbs rounding differences from this model, but the two merge
          // functions must agree with each other exactly.
          ASSERT_NEAR(sample(out.get(), k, x, y), want, 1) << k << " " << x << "," << y;
          ASSERT_EQ(sample(io.get(), k, x, y), sample(out.get(), k, x, y)) << k << " " << x << "," << y;
        }
  }
}

TEST(BlockMerge, OutsideBlocksDecimationsAndRefusals) {
  Rec image = placed(0, 0, 1, 40, 30, 3, imageAt), out = emptyRecord();
  {  // Wholly outside: the output is the image.
    Rec block = placed(100, 100, 1, 8, 8, 3, blockAt);
    ASSERT_EQ(kvbMergeBlock(block.get(), image.get(), out.get(), 3), 1);
    EXPECT_TRUE(samePlane(planeOf(out.get(), 1), planeOf(image.get(), 1)));
  }
  {  // Decimation 2: the block's place is its offset divided by 2.
    Rec small = placed(10, 20, 2, 20, 15, 3, imageAt), block = placed(18, 24, 2, 6, 6, 3, blockAt);
    ASSERT_EQ(kvbMergeBlock(block.get(), small.get(), out.get(), 0), 1);
    // The offset counts from the image's origin: (18 - 10) / 2 = 4 and (24 - 20) / 2 = 2. Margin 0
    // means no feather, so the block's first sample shows its full value and column 3 is still
    // image.
    EXPECT_EQ(sample(out.get(), 0, 4, 2), blockAt(0, 0, 0));
    EXPECT_EQ(sample(out.get(), 0, 3, 2), sample(small.get(), 0, 3, 2));
  }
  const struct {
    const char* name;
    // The table owns its records, so they live until the loop is done.
    Rec block;
    const char* text;
  } cases[] = {
      {"other decimation", placed(4, 4, 2, 8, 8, 3, blockAt), "blk_p->origImInfo.dec != in_p->origImInfo.dec"},
      {"8-bit block", Rec(kvKVPImageCreate(IMTYPE_8U, 8, 8, 3)),
       "blk_p->type != IMTYPE_16S || blk_p->type != in_p->type"},
      {"fewer planes", placed(4, 4, 1, 8, 8, 1, blockAt), "blk_p->numPlane < in_p->numPlane"},
      // Partly outside: the clipped rectangle is smaller than the block.
      {"sticking out", placed(36, 4, 1, 8, 8, 3, blockAt), "OCV Error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clearErrMsg();
    EXPECT_EQ(kvbMergeBlock(c.block.get(), image.get(), out.get(), 3), -6);
    // The prefix and the reason are counted separately because the OpenCV case is matched only by
    // a fragment of its message. That block ends at 36 + 8 = 44, past the 40 columns, and fails,
    // whereas a block wholly outside succeeds.
    EXPECT_EQ(ringCount(std::string("kvbMergeBlock TERR -")), 1) << getErrMsg();
    EXPECT_EQ(ringCount(c.text), 1) << getErrMsg();
  }
  // The messages below may pile up without another clearing, because each search text occurs in
  // just one of them.
  clearErrMsg();
  EXPECT_EQ(kvbMergeBlock(nullptr, image.get(), out.get(), 3), -6);
  EXPECT_EQ(ringCount("kvbMergeBlock TERR -(char*): !blk_p || !in_p || !out_p\n"), 1);
  EXPECT_EQ(kvbMergeBlockInplace(image.get(), nullptr, 3), -6);
  EXPECT_EQ(ringCount("kvbMergeBlockInplace TERR -(char*): !blk_p || !io_p\n"), 1);
  Rec eight(kvKVPImageCreate(IMTYPE_8U, 8, 8, 3));
  EXPECT_EQ(kvbMergeBlockInplace(eight.get(), image.get(), 3), -6);
  EXPECT_EQ(ringCount("blk_p->type != IMTYPE_16S || blk_p->type != i0_p->type\n"), 1);
  // The block written in place keeps the image's changed bit as it was.
  image->memFlags |= KV_MEM_CHANGED;
  Rec block = placed(4, 4, 1, 8, 8, 3, blockAt);
  // An 8 x 8 block has feather 8 / 2 - 3 = 1, so it is copied plainly and (6, 6) holds the pure
  // block value.
  ASSERT_EQ(kvbMergeBlockInplace(block.get(), image.get(), 3), 1);
  EXPECT_NE(image->memFlags & KV_MEM_CHANGED, 0u);
  EXPECT_EQ(sample(image.get(), 0, 6, 6), blockAt(0, 0, 0));
}
