// The creative mask generators: gradient, natural and vignette masks drawn
// for the full image at a working scale and cut to the record's region.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "creative_fixture.h"
#include "effect_record_fixture.h"
#include "effecta/bokeh.h"
#include "kvimlib.h"
#include "src/effecta.h"

using namespace effecta;

namespace {

// A mask record of w x h standing for the region `info` of the full image.
Rec maskRecord(int w, int h, const KVROI& info) {
  Rec r(kvKVPImageCreate(IMTYPE_8U, w, h, 1));
  planeOf8(r.get()).setTo(77);  // never read
  r->origImInfo = info;
  return r;
}

Rec fullMask(int w, int h) { return maskRecord(w, h, KVROI{1, 0, 0, w, h}); }

// Answers 0 (stop) from call number stopAt on.
struct Stopper {
  int calls = 0, stopAt;
  static int callback(int, int, void* user) {
    auto* s = static_cast<Stopper*>(user);
    return ++s->calls >= s->stopAt ? 0 : 1;
  }
};

using Generator = std::function<int(KVProgress*, KVPImage*, KVPImage*)>;

const struct {
  const char* name;
  Generator run;
} kGenerators[] = {
    {"kvGradientMaskGen",
     [](KVProgress* p, KVPImage* i, KVPImage* o) { return kvGradientMaskGen(p, i, o, 0, 10, 10, 40, 30, 0, false); }},
    {"kvNaturalMaskGen",
     [](KVProgress* p, KVPImage* i, KVPImage* o) {
       return kvNaturalMaskGen(p, i, o, 0, 20, 30, 0.2f, 0, 0.5f, 0.5f, false);
     }},
    {"kvVignetteMaskGen",
     [](KVProgress* p, KVPImage* i, KVPImage* o) { return kvVignetteMaskGen(p, i, o, 0, 0.7f, 0.2f, 0.5f); }},
};

class MaskGenerators : public CreativeTest {
 protected:
  Rec out_{kvKVPImageCreate(IMTYPE_8U, 0, 0, 1)};
};

}  // namespace

TEST_F(MaskGenerators, RefuseMasksThatAreNotOneBytePlane) {
  Rec grey16(kvKVPImageCreate(IMTYPE_16S, 60, 40, 1)), two(kvKVPImageCreate(IMTYPE_8U, 60, 40, 2));
  for (const auto& g : kGenerators) {
    SCOPED_TRACE(g.name);
    const struct {
      KVPImage* in;
      std::string text;
    } cases[] = {
        {nullptr, std::string(g.name) + ": !maskIn_p || !maskOut_p"},
        {grey16.get(), std::string(g.name) + " - mask_p->type!=IMTYPE_8U  || mask_p->numPlane!= 1"},
        {two.get(), std::string(g.name) + " - mask_p->type!=IMTYPE_8U  || mask_p->numPlane!= 1"},
    };
    for (const auto& c : cases) {
      clearErrMsg();
      EXPECT_EQ(g.run(nullptr, c.in, out_.get()), -6);
      EXPECT_EQ(std::string(getErrMsg()).rfind(g.name + c.text + "TIME END: ", 0), 0u) << getErrMsg();
      EXPECT_EQ(out_->width, 0) << "untouched";
      EXPECT_EQ(kvBusyFlag.load(), 0);
    }
  }
}

TEST_F(MaskGenerators, WorkingSizeAndCut) {
  const KVROI full{1, 0, 0, 4000, 3000};
  const KvMaskWorkSize work = kvMaskWorkSizeFor(full, 400);
  EXPECT_FLOAT_EQ(work.scale, 7.5f);
  EXPECT_EQ(work.rows, 400);
  EXPECT_EQ(work.cols, 533);
  const KvMaskWorkSize vignette = kvMaskWorkSizeFor(full, 100);
  EXPECT_FLOAT_EQ(vignette.scale, 30.0f);
  EXPECT_EQ(vignette.cols, 133);
  const KvMaskWorkSize small = kvMaskWorkSizeFor(KVROI{1, 0, 0, 300, 200}, 400);
  EXPECT_FLOAT_EQ(small.scale, 1.0f);
  EXPECT_EQ(small.rows, 200);
  EXPECT_EQ(small.cols, 300);

  EXPECT_EQ(kvMaskWorkCut(KVROI{1, 1000, 500, 4000, 3000}, 800, 600, work), cv::Rect(133, 66, 239 - 133 + 1, 146 - 66 + 1));
  EXPECT_EQ(kvMaskWorkCut(KVROI{4, 0, 0, 4000, 3000}, 1000, 750, work), cv::Rect(0, 0, 533, 400));
  EXPECT_EQ(kvMaskWorkCut(full, 4000, 3000, work), cv::Rect(0, 0, 533, 400));
  EXPECT_TRUE(kvMaskWorkCut(KVROI{1, 5000, 0, 4000, 3000}, 100, 100, work).empty()) << "outside the image";
}

// On an image under 400 on its shorter side the ramp is drawn at full size:
// 0 above the first point's row, then 255 (y - 100) / 100, normalised at
// the corner row 200 itself, so the last row holds 252.
TEST_F(MaskGenerators, GradientAtFullSize) {
  Rec in = fullMask(300, 200);
  ASSERT_EQ(kvGradientMaskGen(nullptr, in.get(), out_.get(), 0, 100, 100, 300, 100, 0, false), 1) << getErrMsg();
  const cv::Mat m = planeOf8(out_.get());
  ASSERT_EQ(m.size(), cv::Size(300, 200));
  for (int y : {0, 50, 99, 100, 150, 199})
    for (int x : {0, 150, 299}) EXPECT_EQ(m.at<uchar>(y, x), y < 100 ? 0 : cvRound(255.0 * (y - 100) / 100)) << y;
  EXPECT_EQ(m.at<uchar>(199, 10), 252);
  EXPECT_EQ(out_->origImInfo.width, 300);

  ASSERT_EQ(kvGradientMaskGen(nullptr, in.get(), out_.get(), 0, 100, 100, 300, 100, 0, true), 1);
  EXPECT_EQ(planeOf8(out_.get()).at<uchar>(0, 0), 255);
  EXPECT_EQ(planeOf8(out_.get()).at<uchar>(199, 0), 3);
}

// A region of a large image gets the piece of the working-scale mask under
// it, resized to the record; a decimated preview gets the whole mask.
TEST_F(MaskGenerators, RegionsTakeTheirPieceOfTheWorkingMask) {
  const KVROI full{1, 0, 0, 4000, 3000};
  const KvMaskWorkSize work = kvMaskWorkSizeFor(full, 400);
  cv::Mat whole(work.rows, work.cols, CV_8UC1, cv::Scalar(0));
  CProgMsg none;
  genLinearGradientMask(none, whole, 0, cv::Point2d(500 / 7.5, 400 / 7.5), cv::Point2d(3500 / 7.5, 2600 / 7.5), 0);
  const struct {
    KVROI info;
    int w, h;
    cv::Rect piece;
  } cases[] = {
      {KVROI{1, 1000, 500, 4000, 3000}, 800, 600, cv::Rect(133, 66, 107, 81)},
      {KVROI{4, 0, 0, 4000, 3000}, 1000, 750, cv::Rect(0, 0, 533, 400)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.info.dec);
    Rec in = maskRecord(c.w, c.h, c.info);
    ASSERT_EQ(kvGradientMaskGen(nullptr, in.get(), out_.get(), 0, 400, 500, 2600, 3500, 0, false), 1) << getErrMsg();
    cv::Mat want;
    cv::resize(whole(c.piece), want, cv::Size(c.w, c.h), 0, 0, cv::INTER_CUBIC);
    EXPECT_EQ(cv::norm(planeOf8(out_.get()), want, cv::NORM_INF), 0.0);
    EXPECT_EQ(out_->origImInfo.dec, c.info.dec);
    EXPECT_EQ(out_->origImInfo.x, c.info.x);
  }
}

TEST_F(MaskGenerators, NaturalMaskSizesAndModes) {
  Rec in = fullMask(120, 80);
  ASSERT_EQ(kvNaturalMaskGen(nullptr, in.get(), out_.get(), 0, 40, 60, 0.2f, 0, 0.001f, 1, true), 1);
  EXPECT_EQ(cv::countNonZero(planeOf8(out_.get()) != 255), 0) << "inverted empty mask";
  ASSERT_EQ(kvNaturalMaskGen(nullptr, in.get(), out_.get(), 0, 40, 60, 0.2f, 0, 0.001f, 1, false), 1);
  EXPECT_EQ(cv::countNonZero(planeOf8(out_.get())), 0);

  // A band along the horizontal line through the centre: full on the line,
  // falling away from it.
  ASSERT_EQ(kvNaturalMaskGen(nullptr, in.get(), out_.get(), 1, 40, 60, 0.3f, 0, 0.4f, 1, false), 1) << getErrMsg();
  const cv::Mat band = planeOf8(out_.get());
  EXPECT_EQ(band.at<uchar>(40, 5), 255);
  EXPECT_LT(band.at<uchar>(0, 5), band.at<uchar>(25, 5));

  for (int mode : {2, 3}) {
    Rec fresh(kvKVPImageCreate(IMTYPE_8U, 0, 0, 1));
    clearErrMsg();
    EXPECT_EQ(kvNaturalMaskGen(nullptr, in.get(), fresh.get(), mode, 40, 60, 0.3f, 0, 0.4f, 1, false), -6) << mode;
    EXPECT_NE(std::string(getErrMsg()).find("kvNaturalMaskGen - mode 2 and 3 are not 8-bit masks"), std::string::npos);
    EXPECT_EQ(fresh->width, 0);
  }
  ASSERT_EQ(kvNaturalMaskGen(nullptr, in.get(), out_.get(), 7, 40, 60, 0.3f, 0, 0.4f, 1, true), 1);
  EXPECT_EQ(cv::countNonZero(planeOf8(out_.get()) != 255), 0) << "an unknown mode draws nothing";
}

TEST_F(MaskGenerators, VignetteMaskCornerToCentre) {
  Rec in = fullMask(160, 120);
  ASSERT_EQ(kvVignetteMaskGen(nullptr, in.get(), out_.get(), 0, 0.6f, 0.1f, 0.8f), 1) << getErrMsg();
  cv::Mat m = planeOf8(out_.get());
  EXPECT_EQ(m.at<uchar>(0, 0), 0);
  EXPECT_GE(m.at<uchar>(60, 80), 254);
  EXPECT_GT(cv::countNonZero((m > 0) & (m < 255)), 100) << "blurred edge";

  // Shorter side under 100: drawn at the record's size, so nothing is
  // resampled either.
  Rec small = fullMask(150, 90);
  ASSERT_EQ(kvVignetteMaskGen(nullptr, small.get(), out_.get(), 0, 0.6f, 0.0f, 0.8f), 1);
  m = planeOf8(out_.get());
  EXPECT_EQ(cv::countNonZero(m == 0) + cv::countNonZero(m == 255), 150 * 90) << "blur 0: only 0 and 255";
  EXPECT_GT(cv::countNonZero(m), 150 * 90 / 4);

  // A shape filling the whole matrix: corner and centre alike, no division
  // by their difference.
  ASSERT_EQ(kvVignetteMaskGen(nullptr, in.get(), out_.get(), 0, 1.0f, 0.0f, 0.0f), 1) << getErrMsg();
  EXPECT_EQ(cv::countNonZero(planeOf8(out_.get()) != 255), 0);
}

// A stop during the row loop returns 0 with the mask left cleared, the span
// at its end and the flag clear.
TEST_F(MaskGenerators, StopReturnsZero) {
  Rec in = fullMask(200, 100);
  for (const auto& g : {kGenerators[0], kGenerators[1]}) {
    SCOPED_TRACE(g.name);
    Stopper stop{0, 5};
    KVProgress prog{1000, 1000, Stopper::callback, &stop, 0};
    clearErrMsg();
    EXPECT_EQ(g.run(&prog, in.get(), out_.get()), 0);
    EXPECT_EQ(cv::countNonZero(planeOf8(out_.get())), 0);
    EXPECT_EQ(prog.current, 1000);
    EXPECT_EQ(kvBusyFlag.load(), 0);
    EXPECT_EQ(std::string(getErrMsg()).find("TIME END"), std::string::npos);
    ASSERT_EQ(g.run(nullptr, in.get(), out_.get()), 1) << "the next call runs";
    EXPECT_GT(cv::countNonZero(planeOf8(out_.get())), 0);
  }
}
