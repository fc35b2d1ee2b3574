// The curve effects: completing the points over the whole range, the 1..32766
// clamp, the channel mask, the result cache and the refusals.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "KVEffectParams.h"
#include "effect_record_fixture.h"

namespace {

using Points = std::vector<std::pair<int, int>>;

// Every value 0..32767 once on each plane: sample (x, y) = 256·y + x.
Rec rampRecord(int planes) {
  // Row 127, column 255 gives 256·127 + 255 = 32767, so a value v sits at row v / 256, column v %
  // 256. The lookup in mapped depends on this width of 256.
  return makeRecord(256, 128, planes, [](int x, int y, int) { return 256 * y + x; });
}

// The three channels get the same points, so a difference between mapped planes comes from the
// mask and not from the curve. Zeroing first matters because just the leading pts.size() entries
// are written. The caller must keep the points within the arrays and the coordinates within
// int16_t, as neither is checked here.
CurveParams curveRecord(const Points& pts, int mask) {
  CurveParams p;
  std::memset(&p, 0, sizeof p);
  for (int c = 0; c < 3; ++c) {
    p.counts[c] = (int)pts.size();
    for (size_t i = 0; i < pts.size(); ++i) {
      p.levels[c][i] = (int16_t)pts[i].first;
      p.values[c][i] = (int16_t)pts[i].second;
    }
  }
  p.channelMask = mask;
  return p;
}

// The output sample of plane k where the ramp holds `input`.
int mapped(const KVPImage* out, int k, int input) { return planeOf(out, k).at<short>(input / 256, input % 256); }

// The message store and kvBusyFlag outlive a single test. Messages are cleared before each test
// because ringCount is compared with exact counts, and the flag is released afterwards so that a
// test ending early cannot leave the next one facing a busy library.
class CurveEffects : public ::testing::Test {
 protected:
  void SetUp() override { clearErrMsg(); }
  void TearDown() override { kvBusyFlag = 0; }
};

}  // namespace

// The expected numbers fit a clamp on the sample before it is mapped. With levels 0, 1, 5 and
// values 0, 1000, 5000, input 0 is read as 1 and gives 1000, whereas limiting just the result
// would give 1. Input 3 lies halfway between 1 and 5, hence 3000. In the inversion 0 is read as 1
// and gives 32766, and 32767 is read as 32766 and gives 1.
TEST_F(CurveEffects, PointsCompletedClampedAndMapped) {
  struct Probe {
    int plane, input, output;
  };
  const struct {
    const char* name;
    int planes, mask;
    Points points;
    int untouchedPlanes;  // bit k: plane k equals the input
    std::vector<Probe> probes;
  } cases[] = {
      // The plug-in's (0, 0), (255, 255): (32767, 32640) is appended.
      {"plug-in full range", 3, 7, {{0, 0}, {32640, 32640}}, 0,
       {{0, 0, 1}, {0, 1, 1}, {1, 1000, 1000}, {2, 32640, 32640}, {2, 32767, 32640}, {0, 32700, 32640}}},
      // One point: (0, 25600), (12800, 25600), (32767, 25600), a flat plane.
      {"single point", 3, 7, {{12800, 25600}}, 0, {{0, 0, 25600}, {1, 12800, 25600}, {2, 32767, 25600}}},
      // Levels 0, 0, 5: the second becomes 1.
      {"equal levels", 3, 1, {{0, 0}, {0, 1000}, {5, 5000}}, 6,
       {{0, 0, 1000}, {0, 3, 3000}, {0, 5, 5000}, {0, 32767, 5000}}},
      // Only plane 1 is mapped; the clamp keeps 0 and 32767 off the ends.
      {"mask 2", 3, 2, {{0, 32767}, {32767, 0}}, 5, {{1, 0, 32766}, {1, 32767, 1}, {1, 16384, 16383}}},
      // A one-plane image maps plane 0 whatever the mask.
      {"one plane", 1, 7, {{0, 32767}, {32767, 0}}, 0, {{0, 100, 32667}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rec in = rampRecord(c.planes), out = emptyRecord();
    const CurveParams p = curveRecord(c.points, c.mask);
    // A new slot for each case keeps a result cached for one curve from answering for the next.
    SlotGuard slot;
    ASSERT_EQ(kvbCurving(slot.ptr(), nullptr, in.get(), out.get(), &p, 3), 1) << getErrMsg();
    ASSERT_EQ(out->numPlane, c.planes);
    for (const Probe& pr : c.probes) EXPECT_EQ(mapped(out.get(), pr.plane, pr.input), pr.output) << pr.input;
    for (int k = 0; k < c.planes; ++k) {
      // Planes outside the mask must match sample for sample, the ends 0 and 32767 included, so
      // the clamp may not reach them. Mask 2 is bit 1, which leaves bits 0 and 2, hence 5.
      if (c.untouchedPlanes & (1 << k)) {
        EXPECT_TRUE(samePlane(planeOf(out.get(), k), planeOf(in.get(), k))) << k;
      }
    }
    EXPECT_NE(out->memFlags & KV_MEM_CHANGED, 0u);
  }
}

// The same call is made twice with one slot. If the second call is answered from the cache,
// KV_MEM_CHANGED is clear and the planted -1 survives; if it computes, the flag is set and input 0
// becomes 32766 again. The mapping cannot yield -1 itself, so the marker is unambiguous.
TEST_F(CurveEffects, CacheStandsForThreePlanesOnly) {
  const CurveParams p = curveRecord({{0, 32767}, {32767, 0}}, 7);
  for (int planes : {3, 1}) {
    SCOPED_TRACE(planes);
    Rec in = rampRecord(planes), out = emptyRecord();
    SlotGuard slot;
    ASSERT_EQ(kvbCurving(slot.ptr(), nullptr, in.get(), out.get(), &p, 3), 1);
    planeOf(out.get(), 0).at<short>(0, 0) = -1;  // marks whether the next call computes
    ASSERT_EQ(kvbCurving(slot.ptr(), nullptr, in.get(), out.get(), &p, 3), 1);
    if (planes == 3) {
      EXPECT_EQ(out->memFlags & KV_MEM_CHANGED, 0u);
      EXPECT_EQ(planeOf(out.get(), 0).at<short>(0, 0), -1);
    } else {
      EXPECT_NE(out->memFlags & KV_MEM_CHANGED, 0u);
      EXPECT_EQ(planeOf(out.get(), 0).at<short>(0, 0), 32766);
    }
  }
}

// One record serves as input and output. Mask 4 selects plane 2, where the single point makes a
// flat 25600, while plane 0 keeps its 0 instead of being lifted to 1 by the clamp.
TEST_F(CurveEffects, InPlaceMapsTheRecordItself) {
  Rec img = rampRecord(3);
  const CurveParams p = curveRecord({{12800, 25600}}, 4);
  SlotGuard slot;
  ASSERT_EQ(kvbCurving(slot.ptr(), nullptr, img.get(), img.get(), &p, 3), 1);
  EXPECT_EQ(mapped(img.get(), 2, 0), 25600);
  EXPECT_EQ(mapped(img.get(), 0, 0), 0);
}

TEST_F(CurveEffects, BadCountsAndImagesAreRefused) {
  const struct {
    const char* name;
    int planes, type, count;
    const char* text;
  } cases[] = {
      {"count 257", 3, IMTYPE_16S, 257, "kvbCurving TERR -(char*): kvbCurving - params_p->counts[c] < 0 || "
                                        "params_p->counts[c] > 256\n"},
      {"count -1", 3, IMTYPE_16S, -1, "kvbCurving TERR -(char*): kvbCurving - params_p->counts[c] < 0 || "
                                      "params_p->counts[c] > 256\n"},
      {"two planes", 2, IMTYPE_16S, 2, "kvbCurving TERR -(char*): in_p->type != IMTYPE_16S || in_p->numPlane != 1\n"},
      {"8-bit", 3, IMTYPE_8U, 2, "kvbCurving TERR -(char*): in_p->type != IMTYPE_16S || in_p->numPlane != 1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Several cases expect the same text exactly once, so a message left from the previous case
    // would make the count 2.
    clearErrMsg();
    Rec in(kvKVPImageCreate(c.type, 8, 4, c.planes)), out = emptyRecord();
    CurveParams p = curveRecord({{0, 0}, {32767, 32767}}, 7);
    // Channels 0 and 2 keep their valid count of 2, so the refusal has to come from checking the
    // middle channel.
    p.counts[1] = c.count;
    SlotGuard slot;
    EXPECT_EQ(kvbCurving(slot.ptr(), nullptr, in.get(), out.get(), &p, 3), -6);
    EXPECT_EQ(ringCount(c.text), 1) << getErrMsg();
    // A refusal must leave no trace: the output is still unallocated, the slot holds nothing and
    // the busy flag is free for the next call.
    EXPECT_EQ(out->width, 0);
    EXPECT_EQ(slot.slot, nullptr);
    EXPECT_EQ(kvBusyFlag.load(), 0);
  }
  clearErrMsg();
  Rec out = emptyRecord();
  const CurveParams p = curveRecord({{0, 0}}, 7);
  EXPECT_EQ(kvbCurving(nullptr, nullptr, nullptr, out.get(), &p, 3), -6);
  EXPECT_EQ(ringCount("kvbCurving TERR -(char*): !in_p || !out_p\n"), 1) << getErrMsg();
}

TEST_F(CurveEffects, GreyCurveCountsAndPlanes) {
  Rec in = rampRecord(1);
  GrayCurveParams g;
  std::memset(&g, 0, sizeof g);
  {  // Count 0: the output is the input, 0 and 32767 included.
    Rec out = emptyRecord(1);
    SlotGuard slot;
    ASSERT_EQ(kvgCurving(slot.ptr(), nullptr, in.get(), out.get(), &g), 1);
    EXPECT_TRUE(samePlane(planeOf(out.get(), 0), planeOf(in.get(), 0)));
    // A one-plane output is the one the cache expects.
    ASSERT_EQ(kvgCurving(slot.ptr(), nullptr, in.get(), out.get(), &g), 1);
    EXPECT_EQ(out->memFlags & KV_MEM_CHANGED, 0u);
  }
  {  // Two points invert within the clamp.
    // The struct is still zero from the memset, so these assignments complete the points (0,
    // 32767) and (32767, 0). Input 20000 then gives 32767 - 20000 = 12767.
    g.count = 2;
    g.levels[1] = 32767;
    g.values[0] = 32767;
    Rec out = emptyRecord(1);
    SlotGuard slot;
    ASSERT_EQ(kvgCurving(slot.ptr(), nullptr, in.get(), out.get(), &g), 1);
    EXPECT_EQ(mapped(out.get(), 0, 0), 32766);
    EXPECT_EQ(mapped(out.get(), 0, 20000), 12767);
    EXPECT_EQ(mapped(out.get(), 0, 32767), 1);
  }
  for (int count : {257, -3}) {
    clearErrMsg();
    g.count = count;
    Rec out = emptyRecord(1);
    EXPECT_EQ(kvgCurving(nullptr, nullptr, in.get(), out.get(), &g), -6);
    EXPECT_EQ(ringCount("kvgCurving - params_p->count < 0 || params_p->count > 256\n"), 1) << getErrMsg();
  }
  clearErrMsg();
  // The count is made valid again so that the three planes are the sole reason for the refusal;
  // the colour entry accepts such an image.
  g.count = 2;
  Rec three = rampRecord(3), out = emptyRecord();
  EXPECT_EQ(kvgCurving(nullptr, nullptr, three.get(), out.get(), &g), -6);
  EXPECT_EQ(ringCount("kvgCurving TERR -(char*): in_p->type != IMTYPE_16S || in_p->numPlane != 1\n"), 1);
}
