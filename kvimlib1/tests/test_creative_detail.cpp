// The creative detail effects: sharpen detail and simplify.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "creative_fixture.h"
#include "effect_record_fixture.h"
#include "kvbasecv/kvenhcvColor.h"
#include "kvimlib.h"
#include "platform/ipp_core.h"
#include "src/effecta.h"

using namespace effecta;

namespace {

class CreativeDetail : public CreativeTest {
 protected:
  void TearDown() override {
    // Clears a refusal count that a test left behind by ending early; otherwise allocations in the
    // next test would fail.
    kvPlatformFailNextAllocs(0);
    CreativeTest::TearDown();
  }
  Rec out_{emptyRecord()};
};

// Mean absolute 3 x 3 Laplacian of a plane: how much fine detail it holds.
double detailEnergy(const KVPImage* img, int k) {
  // Worked in float, so the negative half of the response is kept and abs can count it. A flat
  // area gives 0; a checkerboard with steps of 300 gives 4 · 300 = 1200 at an inner pixel.
  cv::Mat f, lap;
  planeOf(img, k).convertTo(f, CV_32F);
  cv::Laplacian(f, lap, CV_32F);
  return cv::mean(cv::abs(lap))[0];
}

// The offset-free Cb and Cr of a record, as floats on 0..1.
std::vector<cv::Mat> chromaOf(const KVPImage* img) {
  // The conversion works in place on the three float planes. Plane 0 then holds the luma and is
  // dropped, so only the two chroma planes are returned.
  cv::Mat p[3];
  for (int k = 0; k < 3; ++k) planeOf(img, k).convertTo(p[k], CV_32F, 1.0 / 32767.0);
  kvMatRGBToYCbCr32f(p, true);
  return {p[1], p[2]};
}

// A pale photograph: sharpening stays inside the range, so the chroma is not
// clipped.
Rec palePhoto(int w, int h, int planes) {
  // v becomes 0.6 · v + 6000, so 0..32767 maps to 6000..25660 and leaves room at both ends. An
  // unreadable photograph gives an empty Rec, which callers must test.
  Rec in = photoRecord(w, h, planes);
  if (in)
    for (int k = 0; k < planes; ++k) planeOf(in.get(), k).convertTo(planeOf(in.get(), k), CV_16S, 0.6, 6000);
  return in;
}

}  // namespace

// ---- sharpen detail -----------------------------------------------------------

TEST_F(CreativeDetail, SharpenDetailWithNeitherStageCopiesThroughTheCopyEntry) {
  Rec in = photoRecord(64, 48, 3);
  ASSERT_TRUE(in) << "the sample photograph cannot be read";
  // Each row turns the edge stage off in its own way, by a radius too small or by gains that count
  // as 1 although one is 1.00001. The exponent and boost of 0 in the call turn the detail stage
  // off as well.
  const struct {
    const char* name;
    float radius, baseGain, edgeGain;
  } cases[] = {
      {"radius below half a pixel", 0.4f, 2.0f, 3.0f},
      {"both gains 1", 3.0f, 1.0f, 1.00001f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clearErrMsg();
    StopAt cb;
    KVProgress rec = cb.record();
    ASSERT_EQ(kvSharpenDetail(&rec, in.get(), nullptr, out_.get(), c.radius, c.baseGain, c.edgeGain, 0.1f, 0, 0), 1)
        << getErrMsg();
    EXPECT_TRUE(sameImage(in.get(), out_.get()));
    EXPECT_EQ(rec.current, 1000);
    // This entry closes (done, TIME END) before the copy logs its own lines.
    const std::string ring = getErrMsg();
    // The order expected in the log is this entry's name with the clone step, its TIME END, the
    // copy's name and then a second TIME END.
    const size_t own = ring.find("kvSharpenDetailKVPImClone"), firstEnd = ring.find("TIME END: "),
                 copy = ring.find("kvCopyImage");
    ASSERT_EQ(own, 0u) << ring;
    EXPECT_LT(firstEnd, copy) << ring;
    EXPECT_NE(ring.find("TIME END: ", copy), std::string::npos) << ring;
    EXPECT_EQ(cb.calls, 1) << "done() alone";
    EXPECT_EQ(kvBusyFlag.load(), 0);
  }
}

TEST_F(CreativeDetail, SharpenDetailPassesFallWithTheDecimation) {
  // Pairs of decimation and passes. The fall is slower than the scale: halving the image takes 22
  // to 14, not to 11.
  const int want[][2] = {{1, 22}, {2, 14}, {3, 11}, {4, 10}};
  for (const auto& w : want) EXPECT_EQ(kvSharpenDetailPasses(w[0]), w[1]) << w[0];
}

TEST_F(CreativeDetail, SharpenDetailStages) {
  Rec grey = palePhoto(96, 80, 1);
  ASSERT_TRUE(grey) << "the sample photograph cannot be read";
  // Measured once on the input; each case divides its own energy by it, so the bounds do not
  // depend on how busy the photograph is.
  const double before = detailEnergy(grey.get(), 0);
  const struct {
    const char* name;
    float radius, baseGain, edgeGain, exponent, boost;
    // Both bounds are exclusive. With boost -1 the energy must fall below half yet stay above 0,
    // so an entirely flat output fails too.
    double lo, hi;  // detail energy against the input's
  } cases[] = {
      {"detail removed (boost -1)", 0, 1, 0, 0, -1.0f, 0.0, 0.5},
      {"detail boosted", 0, 1, 0, 0, 1.0f, 1.3, 10.0},
      {"edges sharpened", 2.0f, 2.0f, 1.0f, 0, 0, 1.3, 10.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new output for each case, so no result can come from the run before.
    Rec out = emptyRecord(1);
    ASSERT_EQ(kvSharpenDetail(nullptr, grey.get(), nullptr, out.get(), c.radius, c.baseGain, c.edgeGain, 0.05f,
                              c.exponent, c.boost),
              1)
        << getErrMsg();
    const double ratio = detailEnergy(out.get(), 0) / before;
    EXPECT_GT(ratio, c.lo);
    EXPECT_LT(ratio, c.hi);
    // The tone stays: only the detail moves.
    EXPECT_NEAR(cv::mean(planeOf(out.get(), 0))[0], cv::mean(planeOf(grey.get(), 0))[0], 300.0);
  }
}

TEST_F(CreativeDetail, SharpenDetailKeepsTheChroma) {
  // One tile down, split into halves; two across, joined by the tiler.
  Rec in = palePhoto(700, 200, 3);
  ASSERT_TRUE(in) << "the sample photograph cannot be read";
  ASSERT_EQ(kvSharpenDetail(nullptr, in.get(), nullptr, out_.get(), 2.0f, 1.5f, 0.0f, 0.05f, 0.2f, 0.5f), 1)
      << getErrMsg();
  // Proves that the sharpening took place; a plain copy would pass the chroma comparison below.
  EXPECT_GT(detailEnergy(out_.get(), 1), 1.3 * detailEnergy(in.get(), 1));
  // Compared where no output plane was clipped by the write-back.
  cv::Mat inside = cv::Mat::ones(200, 700, CV_8UC1);
  // A sample at 0 or 32767 may have been cut off, which shifts its chroma, so a pixel counts only
  // if all three planes lie strictly between.
  for (int k = 0; k < 3; ++k) inside &= (planeOf(out_.get(), k) > 0) & (planeOf(out_.get(), k) < 32767);
  // More than 126000 of the 140000 pixels must remain, or the comparison would say little about
  // the image.
  ASSERT_GT(cv::countNonZero(inside), 700 * 200 * 9 / 10);
  const std::vector<cv::Mat> a = chromaOf(in.get()), b = chromaOf(out_.get());
  for (int k = 0; k < 2; ++k) {
    double worst = 0;
    // The mask limits the search to unclipped pixels. The difference is on 0..1, so multiplying by
    // 32767 turns the limit into 6 steps of a 16-bit sample.
    cv::minMaxLoc(cv::abs(a[k] - b[k]), nullptr, &worst, nullptr, nullptr, inside);
    // The rounding of the samples and the conversion pair's own error.
    EXPECT_LT(worst * 32767, 6.0) << (k ? "Cr" : "Cb");
  }
}

TEST_F(CreativeDetail, SharpenDetailOnTinyImages) {
  // Tiles shorter than two halves with their shared rows are worked whole.
  for (int h : {1, 8, 20, 33}) {
    SCOPED_TRACE(h);
    // Fine, faint detail, which the edge-aware base smooths away.
    Rec in = makeRecord(24, h, 1, [](int x, int y, int) { return 8000 + 300 * ((x + y) % 2); });
    Rec out = emptyRecord(1);
    // Radius 0 leaves out the edge stage, and boost -1 takes the detail away, so the checkerboard
    // has to lose at least half its energy.
    ASSERT_EQ(kvSharpenDetail(nullptr, in.get(), nullptr, out.get(), 0, 1, 0, 0.05f, 0, -1.0f), 1) << getErrMsg();
    EXPECT_LT(detailEnergy(out.get(), 0), 0.5 * detailEnergy(in.get(), 0));
  }
}

TEST_F(CreativeDetail, SharpenDetailRefusals) {
  Rec two = makeRecord(16, 16, 2, [](int, int, int) { return 100; });
  Rec grey8(kvKVPImageCreate(IMTYPE_8U, 16, 16, 3));
  Rec in = makeRecord(64, 64, 1, [](int x, int, int) { return 300 * x; });
  // The first two rows are refused for their format, the third for a missing record and the last
  // only when the tiler is set up, so its text names the tiler.
  const struct {
    const char* name;
    KVPImage *in, *out;
    float radius;
    const char* text;
  } cases[] = {
      {"two planes", two.get(), out_.get(), 2, "kvSharpenDetial - in_p->type != IMTYPE_16S"},
      {"8-bit", grey8.get(), out_.get(), 2, "kvSharpenDetial - in_p->type != IMTYPE_16S"},
      {"no output", in.get(), nullptr, 2, "kvSharpenDetial - !in_p || !out_p"},
      // n = 103: an overlap of 309 is not below the inner block of 306.
      {"radius too large for the tiles", in.get(), out_.get(), 102.0f,
       "CBlockProcP1::init - overlap >= blockW - 2*border || overlap >= blockH - 2*border"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clearErrMsg();
    EXPECT_EQ(kvSharpenDetail(nullptr, c.in, nullptr, c.out, c.radius, 2.0f, 0, 0.05f, 0.2f, 0.2f), -6);
    // The text must stand directly before the end line, which shows that the failure still went
    // through the normal closing of the log.
    EXPECT_NE(std::string(getErrMsg()).find(std::string(c.text) + "TIME END: "), std::string::npos) << getErrMsg();
    EXPECT_EQ(kvBusyFlag.load(), 0);
  }
  // One below the limit still runs.
  EXPECT_EQ(kvSharpenDetail(nullptr, in.get(), nullptr, out_.get(), 101.0f, 2.0f, 0, 0.05f, 0, 0), 1) << getErrMsg();
}

TEST_F(CreativeDetail, SharpenDetailFailureInsideTheHalvesLoopIsCaught) {
  // One plane, so the output needs one allocation. With the four work images that makes the 5 let
  // through below; a record with more planes would move the failure to another place.
  Rec in = palePhoto(96, 80, 1);
  ASSERT_TRUE(in) << "the sample photograph cannot be read";
  // The output's planes and the four work images are allocated; the detail
  // states' buffers inside the two-thread loop are refused (integer 120).
  kvPlatformFailNextAllocs(1000, 5);
  EXPECT_EQ(kvSharpenDetail(nullptr, in.get(), nullptr, out_.get(), 0, 1, 0, 0.05f, 0, 0.5f), -6);
  // Lifted before the log is read and the effect is run again.
  kvPlatformFailNextAllocs(0);
  EXPECT_NE(std::string(getErrMsg()).find("KV Error Code-i 120\nTIME END: "), std::string::npos) << getErrMsg();
  EXPECT_EQ(kvBusyFlag.load(), 0);
  // The same call now succeeds, so the failure inside the loop left neither the busy flag nor the
  // output record in a state that blocks a later run.
  EXPECT_EQ(kvSharpenDetail(nullptr, in.get(), nullptr, out_.get(), 0, 1, 0, 0.05f, 0, 0.5f), 1) << getErrMsg();
}

TEST_F(CreativeDetail, SharpenDetailCancelTakesTheFullExit) {
  Rec in = palePhoto(96, 80, 3);
  ASSERT_TRUE(in) << "the sample photograph cannot be read";
  StopAt cb;
  // The callback asks for the stop on its second call. The return value is 0, yet the closing call
  // still comes, which makes 3 calls and brings the position to 1000.
  cb.stopAt = 2;
  KVProgress rec = cb.record();
  EXPECT_EQ(kvSharpenDetail(&rec, in.get(), nullptr, out_.get(), 2.0f, 2.0f, 0, 0.05f, 0, 0), 0);
  EXPECT_EQ(cb.calls, 3) << "done() follows the stop";
  EXPECT_EQ(rec.current, 1000);
  EXPECT_EQ(kvBusyFlag.load(), 0);
  EXPECT_NE(std::string(getErrMsg()).find("TIME END: "), std::string::npos);
}

// ---- simplify -----------------------------------------------------------------

TEST_F(CreativeDetail, SimplifyTileGeometry) {
  // In all four rows the overlap is 0.4 of the tile's shorter side and the border a quarter of the
  // overlap plus 1: 0.4 · 960 = 384 and 384 / 4 + 1 = 97. The 1 : 3 image gets a 1 : 2 tile, 640 x
  // 1280.
  const struct {
    int w, h, tileW, tileH, overlap, border;
  } cases[] = {
      {4000, 3000, 1280, 960, 384, 97},
      {1000, 3000, 640, 1280, 256, 65},  // the aspect held at 2
      {3000, 3000, 1280, 1280, 512, 129},
      {6000, 1000, 1280, 640, 256, 65},  // held at 1 / 2
  };
  for (const auto& c : cases) {
    const KvSimplifyTiles t = kvSimplifyTiles(c.w, c.h);
    EXPECT_EQ(t.width, c.tileW) << c.w << " x " << c.h;
    EXPECT_EQ(t.height, c.tileH) << c.w << " x " << c.h;
    EXPECT_EQ(t.overlap, c.overlap) << c.w << " x " << c.h;
    EXPECT_EQ(t.border, c.border) << c.w << " x " << c.h;
  }
}

namespace {

// Fixes every setting but the style, so two outputs made through it can differ only because of the
// style. Without a progress record the run cannot be stopped.
int simplifyWith(KVPImage* in, KVPImage* out, int style, KVProgress* progress = nullptr) {
  return kvSimplify(progress, in, out, 0, 1, 0.5f, 0.3f, 0.2f, 0.1f, 0.3f, 0.2f, 0.0f, 0, 0, 0, 0, style, 20.0f, 0.8f,
                    3.0f, 4.0f, 2.0f);
}

}  // namespace

TEST_F(CreativeDetail, SimplifyRaisesEvenStylesInPreviews) {
  Rec full = photoRecord(160, 120, 3);
  ASSERT_TRUE(full) << "the sample photograph cannot be read";
  Rec preview = emptyRecord();
  // Decimation 2 over the whole 160 x 120 picture. The copy made with it carries that decimation
  // in origImInfo, which marks it as a preview.
  const KVROI half{2, 0, 0, 160, 120};
  ASSERT_EQ(kvKVPImageROIcopy(full.get(), &half, preview.get()), 1);
  // The rows expecting a difference matter as much as the equal ones: if the style were ignored,
  // all pairs would match and only those rows would fail.
  const struct {
    KVPImage* in;
    int a, b;
    bool same;
  } cases[] = {
      {preview.get(), 2, 3, true},   // 2 runs as 3 in a preview
      {preview.get(), 0, 1, true},
      {full.get(), 2, 3, false},     // not at full size
      {preview.get(), 3, 8, false},  // odd styles and 8 stay
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.in->origImInfo.dec) + ": " + std::to_string(c.a) + " / " + std::to_string(c.b));
    Rec outA = emptyRecord(), outB = emptyRecord();
    ASSERT_EQ(simplifyWith(c.in, outA.get(), c.a), 1) << getErrMsg();
    ASSERT_EQ(simplifyWith(c.in, outB.get(), c.b), 1) << getErrMsg();
    EXPECT_EQ(sameImage(outA.get(), outB.get()), c.same);
  }
}

TEST_F(CreativeDetail, SimplifyRefusalsAndCancel) {
  Rec one = makeRecord(16, 16, 1, [](int, int, int) { return 100; });
  Rec grey8(kvKVPImageCreate(IMTYPE_8U, 16, 16, 3));
  Rec in = photoRecord(64, 48, 3);
  ASSERT_TRUE(in) << "the sample photograph cannot be read";
  const struct {
    KVPImage *in, *out;
    // A missing output is reported as a type mismatch; there is no separate text for it.
    const char* text;
  } cases[] = {
      {one.get(), out_.get(), "kvSimplify - in_p->numPlane != 3"},
      {in.get(), nullptr, "kvSimplify - in_p->type != out_p->type"},
      {grey8.get(), out_.get(), "kvSimplify - in_p->type != 16S"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    clearErrMsg();
    EXPECT_EQ(simplifyWith(c.in, c.out, 2), -6);
    // Matched from the first character, so the log must hold the entry's name, one error line and
    // the end line, in that order.
    EXPECT_EQ(std::string(getErrMsg()).rfind(std::string("kvSimplifykvSimplify TERR -(char*): ") + c.text +
                                                 "\nTIME END: ",
                                             0),
              0u)
        << getErrMsg();
  }
  // Without this the TIME END left by the last refusal would satisfy the final check.
  clearErrMsg();
  StopAt cb;
  cb.stopAt = 2;
  KVProgress rec = cb.record();
  EXPECT_EQ(simplifyWith(in.get(), out_.get(), 2, &rec), 0);
  EXPECT_EQ(cb.calls, 3) << "done() follows the stop";
  EXPECT_EQ(kvBusyFlag.load(), 0);
  EXPECT_NE(std::string(getErrMsg()).find("TIME END: "), std::string::npos);
}
