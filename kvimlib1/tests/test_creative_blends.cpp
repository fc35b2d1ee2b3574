// The alpha blends and the layer blend of the creative effects.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "creative_fixture.h"
#include "effect_record_fixture.h"
#include "kvimlib.h"
#include "src/effecta.h"

using namespace effecta;

namespace {

// Plane i of an 8- or 16-bit record.
cv::Mat planeAt(const KVPImage* r, int i) {
  // A header over the record's own memory, with the pitch as its byte step: writing through it
  // changes the record, and it must not outlive it. Any type other than IMTYPE_8U is read as
  // 16-bit.
  return cv::Mat(r->height, r->width, r->type == IMTYPE_8U ? CV_8UC1 : CV_16SC1, r->plane[i], (size_t)r->pitch);
}

// The returned Rec owns the record, so callers keep it in a variable for as long as they use the
// raw pointer from get().
Rec filled(int type, int w, int h, int planes, double value) {
  Rec r(kvKVPImageCreate(type, w, h, planes));
  for (int p = 0; p < planes; ++p) planeAt(r.get(), p).setTo(value);
  return r;
}

// The comparison marks each differing pixel, so a count of zero means that the whole plane holds
// the value.
bool allEqual(const KVPImage* r, int plane, double value) {
  return cv::countNonZero(planeAt(r, plane) != value) == 0;
}

class CreativeBlends : public CreativeTest {
 protected:
  // Starts at 0 x 0 and is sized by the blend that writes it. A width still 0 after a call
  // therefore proves that the output was not touched.
  Rec out_{kvKVPImageCreate(IMTYPE_16S, 0, 0, 3)};
};

}  // namespace

// The opacity and the switch decide which image shows: with invert false the
// mask brings the image from before the effect back.
TEST_F(CreativeBlends, LayerBlendOpacityAndInvert) {
  Rec in = filled(IMTYPE_16S, 32, 16, 3, 1000), pre = filled(IMTYPE_16S, 32, 16, 3, 20000);
  // A full mask leaves the opacity as the only weight, so 0.5 must give the middle of 1000 and
  // 20000, which is 10500.
  Rec mask = filled(IMTYPE_8U, 32, 16, 1, 255);
  const struct {
    float opacity;
    bool invert;
    double want;
  } cases[] = {{0.0f, false, 1000}, {0.0f, true, 20000}, {1.0f, false, 20000}, {1.0f, true, 1000},
               {0.5f, false, 10500}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.opacity) + (c.invert ? " inverted" : ""));
    // The same output record serves all five cases, so each call after the first writes over an
    // earlier result.
    ASSERT_EQ(kvLayerBlend(nullptr, in.get(), out_.get(), pre.get(), mask.get(), 77, c.opacity, c.invert), 1)
        << getErrMsg();
    for (int p = 0; p < 3; ++p) EXPECT_TRUE(allEqual(out_.get(), p, c.want)) << "plane " << p;
  }
}

// A preview reduced by 4 at (100, 200) reads the mask's part from column
// 100, row 200, 1000 x 600 full-size pixels, reduced to its own size.
TEST_F(CreativeBlends, LayerBlendCutsTheMaskUnderAPreview) {
  Rec mask(kvKVPImageCreate(IMTYPE_8U, 1200, 900, 1));
  cv::Mat m = planeAt(mask.get(), 0);
  // The value is constant over 4 x 4 cells, and the cut starts at multiples of 4, so reducing it
  // by 4 gives the cell values exactly, whether pixels are averaged or picked.
  for (int y = 0; y < 900; ++y)
    for (int x = 0; x < 1200; ++x) m.at<uchar>(y, x) = (uchar)(((x / 4) * 3 + (y / 4) * 7) % 256);
  // With 0 in one image and 25500 = 100 · 255 in the other, the result is 100 times the mask. The
  // first pixel sees mask (25 · 3 + 50 · 7) % 256 = 169 and becomes 16900.
  Rec in = filled(IMTYPE_16S, 250, 150, 1, 0), pre = filled(IMTYPE_16S, 250, 150, 1, 25500);
  // Decimation 4, origin (100, 200), full image 1200 x 900. The cut ends at column 1100 and row
  // 800, inside the mask.
  for (KVPImage* r : {in.get(), pre.get()}) r->origImInfo = KVROI{4, 100, 200, 1200, 900};
  Rec out(kvKVPImageCreate(IMTYPE_16S, 0, 0, 1));
  ASSERT_EQ(kvLayerBlend(nullptr, in.get(), out.get(), pre.get(), mask.get(), 0, 1.0f, false), 1) << getErrMsg();
  ASSERT_EQ(out->width, 250);
  // Mismatches are counted and checked once, so a wrong cut gives one failure instead of up to
  // 37500.
  int wrong = 0;
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 250; ++x)
      wrong += std::abs(planeAt(out.get(), 0).at<short>(y, x) - 100 * m.at<uchar>(200 + 4 * y, 100 + 4 * x)) > 0;
  EXPECT_EQ(wrong, 0);
  // The cut is released with its line.
  EXPECT_NE(std::string(getErrMsg()).find("ImageFree-"), std::string::npos);
}

TEST_F(CreativeBlends, LayerBlendEarlyReturnAndRefusals) {
  Rec in = filled(IMTYPE_16S, 16, 8, 3, 1000), pre = filled(IMTYPE_16S, 16, 8, 3, 2000);
  // Nothing to blend: no line, no busy test, the output untouched.
  clearErrMsg();
  // Raised by hand: a call that tested or released the flag would either fail or leave it at 0.
  kvBusyFlag = 1;
  // Without a mask, full opacity and no inversion are accepted; the same missing mask at 0.5 is
  // refused in the table below.
  EXPECT_EQ(kvLayerBlend(nullptr, in.get(), out_.get(), pre.get(), nullptr, 0, 1.0f, false), 1);
  EXPECT_STREQ(getErrMsg(), "");
  EXPECT_EQ(out_->width, 0);
  EXPECT_EQ(kvBusyFlag.load(), 1);
  // Lowered again, because the cases below expect to find the flag at 0 after each refusal.
  kvBusyFlag = 0;

  Rec grey8 = filled(IMTYPE_8U, 16, 8, 3, 10), narrow = filled(IMTYPE_16S, 15, 8, 3, 10);
  Rec mask = filled(IMTYPE_8U, 16, 8, 1, 128), small = filled(IMTYPE_8U, 15, 8, 1, 128);
  Rec mask16 = filled(IMTYPE_16S, 16, 8, 1, 128);
  // Each row spoils one argument and keeps the others valid, so the text identifies the check that
  // refused it.
  const struct {
    const char* what;
    KVPImage* pre;
    KVPImage* mask;
    float opacity;
    const char* text;
  } cases[] = {
      {"8-bit image before", grey8.get(), mask.get(), 1.0f, "kvLayerBlend - in_p != inPre_p"},
      {"narrower image before", narrow.get(), mask.get(), 1.0f, "kvLayerBlend - in_p != inPre_p"},
      {"no image before", nullptr, mask.get(), 1.0f, "kvLayerBlend - !inPre_p"},
      {"no mask below full opacity", pre.get(), nullptr, 0.5f, "kvLayerBlend - !mask_p"},
      {"16-bit mask", pre.get(), mask16.get(), 0.5f, "kvLayerBlend - mask_p->type != IMTYPE_8U"},
      {"mask smaller than the image", pre.get(), small.get(), 0.5f,
       "kvLayerBlend - 1 != kvKVPImageROIcopy(mask_p, &roi, &maskROI)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The log gathers text across calls, so it is emptied before each case; otherwise the
    // start-of-log test below would read an earlier one.
    clearErrMsg();
    EXPECT_EQ(kvLayerBlend(nullptr, in.get(), out_.get(), c.pre, c.mask, 0, c.opacity, false), -6);
    const std::string ring = getErrMsg();
    EXPECT_EQ(ring.rfind(" kvLayerBlend", 0), 0u) << ring;
    // Joining the text to the end line shows that nothing is logged between the refusal and the
    // exit.
    EXPECT_NE(ring.find(std::string(c.text) + "TIME END: "), std::string::npos) << ring;
    EXPECT_EQ(kvBusyFlag.load(), 0);
  }
  clearErrMsg();
  // A missing input is caught earlier than the blend's own checks, in the clone step, so the text
  // carries that step's name.
  EXPECT_EQ(kvLayerBlend(nullptr, nullptr, out_.get(), pre.get(), mask.get(), 0, 0.5f, false), -6);
  EXPECT_NE(std::string(getErrMsg()).find("KVPImClone - !in_p || !out_p"), std::string::npos);
}

// m 128 with 200 and 100 gives trunc(38300 / 255) = 150; 255 and 0 give the
// sources exactly, also at the ends of the 16-bit range; every plane of A is
// mixed through mask plane 0.
TEST_F(CreativeBlends, AlphaBlendArithmetic) {
  // The mix is (a · m + b · (255 - m)) / 255 with the fraction dropped. In the last row (30000 ·
  // 64 + 10000 · 191) / 255 = 15019.6 becomes 15019, where rounding would give 15020.
  const struct {
    int type;
    int planes;
    double a, b, m, want;
  } cases[] = {
      {IMTYPE_8U, 1, 200, 100, 128, 150}, {IMTYPE_8U, 1, 255, 0, 255, 255},   {IMTYPE_8U, 1, 255, 3, 0, 3},
      {IMTYPE_16S, 4, 32767, -32768, 255, 32767}, {IMTYPE_16S, 4, 32767, -32768, 0, -32768},
      {IMTYPE_16S, 3, 30000, 10000, 64, 15019},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.m));
    Rec a = filled(c.type, 12, 6, c.planes, c.a), b = filled(c.type, 12, 6, c.planes, c.b);
    Rec mask(kvKVPImageCreate(IMTYPE_8U, 12, 6, 2));
    planeAt(mask.get(), 0).setTo(c.m);
    planeAt(mask.get(), 1).setTo(7);  // never read
    Rec out(kvKVPImageCreate(c.type, 0, 0, c.planes));
    ASSERT_EQ(kvAlphaBlend(nullptr, a.get(), b.get(), mask.get(), out.get()), 1) << getErrMsg();
    // An ASSERT, so that the loop below does not index planes the output lacks.
    ASSERT_EQ(out->numPlane, c.planes);
    for (int p = 0; p < c.planes; ++p) EXPECT_TRUE(allEqual(out.get(), p, c.want)) << "plane " << p;
  }
}

TEST_F(CreativeBlends, AlphaBlendCWithConstants) {
  Rec in = filled(IMTYPE_16S, 12, 6, 3, 30000), mask = filled(IMTYPE_8U, 12, 6, 1, 64);
  // One constant for each plane, in place of a second image. With mask 64, plane 1 gives 30000 ·
  // 64 / 255 = 7529.4, stored as 7529; plane 2 mixes 30000 with itself and stays.
  const int16_t values[3] = {10000, 0, 30000};
  ASSERT_EQ(kvAlphaBlendC(nullptr, in.get(), values, mask.get(), out_.get()), 1) << getErrMsg();
  EXPECT_TRUE(allEqual(out_.get(), 0, 15019));
  EXPECT_TRUE(allEqual(out_.get(), 1, 7529));
  EXPECT_TRUE(allEqual(out_.get(), 2, 30000));

  Rec grey8 = filled(IMTYPE_8U, 12, 6, 3, 10);
  clearErrMsg();
  EXPECT_EQ(kvAlphaBlendC(nullptr, grey8.get(), values, mask.get(), out_.get()), -6);
  EXPECT_NE(std::string(getErrMsg()).find("kvAlphaBlend - in_p->typeTIME END: "), std::string::npos) << getErrMsg();
  // Unlike kvAlphaBlend's refusals in the next test, this one comes after the output has taken the
  // input's type, so a caller cannot count on its old contents.
  EXPECT_EQ(out_->type, IMTYPE_8U) << "refused after the clone re-allocated the output";
}

TEST_F(CreativeBlends, AlphaBlendRefusesMissingOrSmallerSources) {
  Rec a = filled(IMTYPE_16S, 12, 6, 3, 100), b = filled(IMTYPE_16S, 12, 6, 3, 200);
  Rec mask = filled(IMTYPE_8U, 12, 6, 1, 9);
  Rec smallB = filled(IMTYPE_16S, 12, 5, 3, 200), fewPlanes = filled(IMTYPE_16S, 12, 6, 1, 200);
  Rec smallMask = filled(IMTYPE_8U, 11, 6, 1, 9), mask16 = filled(IMTYPE_16S, 12, 6, 1, 9);
  // One text stands for several causes: a wrong type, a smaller size or too few planes. The table
  // reaches it by more than one of them.
  const char* sizeText = "kvAlphaBlend - in2_p->type != in_p->type || in2_p smaller than in_p";
  const char* maskText = "kvAlphaBlend - mask_p->type != IMTYPE_8U || mask_p smaller than in_p";
  const struct {
    const char* what;
    KVPImage* b;
    KVPImage* mask;
    const char* text;
  } cases[] = {
      {"no B", nullptr, mask.get(), "kvAlphaBlend - !in2_p || !mask_p"},
      {"no mask", b.get(), nullptr, "kvAlphaBlend - !in2_p || !mask_p"},
      {"shorter B", smallB.get(), mask.get(), sizeText},
      {"B with fewer planes", fewPlanes.get(), mask.get(), sizeText},
      {"narrower mask", b.get(), smallMask.get(), maskText},
      {"16-bit mask", b.get(), mask16.get(), maskText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clearErrMsg();
    EXPECT_EQ(kvAlphaBlend(nullptr, a.get(), c.b, c.mask, out_.get()), -6);
    const std::string ring = getErrMsg();
    EXPECT_EQ(ring.rfind(" kvAlphaBlend", 0), 0u) << ring;
    EXPECT_NE(ring.find(std::string(c.text) + "TIME END: "), std::string::npos) << ring;
    EXPECT_EQ(out_->width, 0) << "refused before the output is touched";
  }
  // The output may be the second image.
  ASSERT_EQ(kvAlphaBlend(nullptr, a.get(), b.get(), filled(IMTYPE_8U, 12, 6, 1, 255).get(), b.get()), 1);
  // A full mask takes everything from A, so the 200 that B held is replaced by 100.
  EXPECT_TRUE(allEqual(b.get(), 0, 100));
}

TEST_F(CreativeBlends, ReportOnlyTheirEnd) {
  Rec a = filled(IMTYPE_16S, 12, 6, 3, 100), b = filled(IMTYPE_16S, 12, 6, 3, 200);
  Rec mask = filled(IMTYPE_8U, 12, 6, 1, 9);
  // The callback adds to this counter and answers 0, the request to stop. Both blends still return
  // 1, as they call it just once, when the work is done.
  int calls = 0;
  // A stop asked at the end changes nothing.
  KVProgress prog{500, 100, [](int, int, void* u) { return ++*static_cast<int*>(u), 0; }, &calls, 40};
  EXPECT_EQ(kvAlphaBlend(&prog, a.get(), b.get(), mask.get(), out_.get()), 1);
  EXPECT_EQ(kvLayerBlend(&prog, a.get(), out_.get(), b.get(), mask.get(), 0, 0.3f, true), 1);
  EXPECT_EQ(calls, 2);
  // Both fields end at 40 + 1000, whatever the record held on entry (500 and 100).
  EXPECT_EQ(prog.current, 1040);
  EXPECT_EQ(prog.max, 1040);
}
