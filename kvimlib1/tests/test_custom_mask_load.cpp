// Custom mask loading: a mask file read into a record sized and typed after
// the caller's mask record, by load mode.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "creative_fixture.h"
#include "effect_record_fixture.h"
#include "kvimlib.h"
#include "src/effecta.h"

namespace {

// Every test process has a home folder of its own.
std::string inHome(const std::string& name) { return std::string(std::getenv("HOME")) + "/" + name; }

// Plane i of an 8- or 16-bit record.
cv::Mat planeAt(const KVPImage* img, int i) {
  // The Mat borrows the record's memory and copies nothing, so it must not be used after the
  // record is freed or reallocated, for instance by another load. The pitch is passed as the row
  // step in bytes, which allows for padded rows. Any type other than IMTYPE_8U is read as 16-bit.
  return cv::Mat(img->height, img->width, img->type == IMTYPE_8U ? CV_8UC1 : CV_16SC1, img->plane[i],
                 (size_t)img->pitch);
}

// A grey picture with structure in both directions.
cv::Mat greyPicture(int w, int h) {
  // The unequal factors 7 and 13 make swapped axes visible, and the product term breaks up the
  // plain ramp. For x = 10, y = 5 the sum is 70 + 65 + 50 % 31 = 154; larger sums wrap at 256.
  cv::Mat m(h, w, CV_8UC1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) m.at<uchar>(y, x) = (uchar)((x * 7 + y * 13 + (x * y) % 31) & 255);
  return m;
}

// EXPECT is used because a fatal gtest assertion cannot stand in a function that returns a value.
// The callers choose .png names, and that format is lossless, which is what lets them compare
// loaded pixels exactly.
std::string writeFile(const std::string& name, const cv::Mat& image) {
  const std::string path = inHome(name);
  EXPECT_TRUE(cv::imwrite(path, image)) << path;
  return path;
}

// The mask's pixels are not filled in, since the tests look at its type, size, plane count and
// origImInfo and take the expected pixels from the file.
Rec maskRecord(int type, int w, int h, int planes, KVROI full) {
  Rec r(kvKVPImageCreate(type, w, h, planes));
  r->origImInfo = full;
  return r;
}

bool sameRoi(const KVROI& a, const KVROI& b) {
  return a.dec == b.dec && a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

class CustomMaskLoad : public CreativeTest {
 protected:
  int load(const KVPImage* maskIn, const std::string& path, int mode) {
    return effecta::kvCustomMaskLoad(nullptr, maskIn, out_.get(), path.c_str(), mode);
  }
  // Shared by the loads within one test, so a later load has to replace the size and pixels of an
  // earlier one. gtest builds a new fixture for each test, so it starts out empty.
  KvTempImage out_;
};

}  // namespace

// Mode 2 sizes the result by the full image the mask was cut from, mode 0
// by the mask itself; origImInfo follows the mask record.
TEST_F(CustomMaskLoad, GreyModesSizeTheResultAndResampleBilinearly) {
  const cv::Mat file = greyPicture(1500, 1000);
  const std::string path = writeFile("grey1500.png", file);
  const KVROI full{1, 0, 0, 3000, 2000};
  const KVROI preview{4, 8, 12, 3000, 2000};
  const struct {
    const char* what;
    KVROI info;
    int mode;
    int width, height;
  } cases[] = {
      {"full-size mask, mode 2", full, 2, 3000, 2000},
      {"preview mask, mode 2", preview, 2, 3000, 2000},
      {"preview mask, mode 0", preview, 0, 300, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The preview mask is 300 × 200 while its origImInfo says 3000 × 2000. That gap is what
    // separates the modes: from the 1500 × 1000 file, mode 2 enlarges by 2 and mode 0 shrinks by
    // 5.
    Rec maskIn = maskRecord(IMTYPE_8U, c.info.dec == 1 ? 3000 : 300, c.info.dec == 1 ? 2000 : 200, 1, c.info);
    ASSERT_EQ(load(maskIn.get(), path, c.mode), 1) << getErrMsg();
    const KVPImage* out = out_.get();
    EXPECT_EQ(out->type, IMTYPE_8U);
    EXPECT_EQ(out->numPlane, 1);
    ASSERT_EQ(out->width, c.width);
    ASSERT_EQ(out->height, c.height);
    // Even when mode 2 returns the full 3000 × 2000 pixels for a preview mask, origImInfo still
    // carries the preview's dec of 4 and its offsets.
    EXPECT_TRUE(sameRoi(out->origImInfo, c.info));
    cv::Mat want;
    cv::resize(file, want, cv::Size(c.width, c.height), 0, 0, cv::INTER_LINEAR);
    EXPECT_EQ(cv::norm(planeAt(out, 0), want, cv::NORM_INF), 0.0);
  }
}

TEST_F(CustomMaskLoad, FileOfTheTargetSizeIsCopiedAndColourBecomesGrey) {
  const cv::Mat grey = greyPicture(40, 30);
  cv::Mat colour(30, 40, CV_8UC3);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) colour.at<cv::Vec3b>(y, x) = cv::Vec3b((uchar)(6 * x), (uchar)(8 * y), 200);
  const std::string greyPath = writeFile("grey40.png", grey);
  const std::string colourPath = writeFile("colour40.png", colour);
  // The mask and its full size are both 40 × 30, so modes 0 and 2 aim at the same size and neither
  // has to resample.
  Rec maskIn = maskRecord(IMTYPE_8U, 40, 30, 1, KVROI{1, 0, 0, 40, 30});
  for (int mode : {0, 2}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(load(maskIn.get(), greyPath, mode), 1) << getErrMsg();
    EXPECT_EQ(cv::norm(planeAt(out_.get(), 0), grey, cv::NORM_INF), 0.0);
    ASSERT_EQ(load(maskIn.get(), colourPath, mode), 1) << getErrMsg();
    cv::Mat luma;
    cv::cvtColor(colour, luma, cv::COLOR_BGR2GRAY);
    // One grey level of difference is allowed because the conversion during loading may round
    // differently from cvtColor. The grey file needs no conversion and must match exactly.
    EXPECT_LE(cv::norm(planeAt(out_.get(), 0), luma, cv::NORM_INF), 1.0);
  }
}

// Mode 1 reads colour into three 16-bit planes, blue first, 255 as 32640.
TEST_F(CustomMaskLoad, ColourModeFillsThreePlanesInTheReadersOrder) {
  // Each file is 8 × 5 of one colour, so enlarging it to 20 × 10 cannot alter the values, and
  // equal minimum and maximum pin the whole plane. 255 becomes 255·128 = 32640. White would pass
  // in any channel order; red fixes it by landing in plane 2.
  Rec maskIn = maskRecord(IMTYPE_16S, 20, 10, 3, KVROI{1, 0, 0, 20, 10});
  const struct {
    const char* what;
    cv::Scalar bgr;
    int planes[3];
  } cases[] = {
      {"white", cv::Scalar(255, 255, 255), {32640, 32640, 32640}},
      {"red", cv::Scalar(0, 0, 255), {0, 0, 32640}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = writeFile(std::string(c.what) + ".png", cv::Mat(5, 8, CV_8UC3, c.bgr));
    ASSERT_EQ(load(maskIn.get(), path, 1), 1) << getErrMsg();
    ASSERT_EQ(out_.get()->type, IMTYPE_16S);
    ASSERT_EQ(out_.get()->numPlane, 3);
    ASSERT_EQ(out_.get()->width, 20);
    for (int p = 0; p < 3; ++p) {
      double lo = 0, hi = 0;
      cv::minMaxLoc(planeAt(out_.get(), p), &lo, &hi);
      EXPECT_EQ(lo, c.planes[p]) << "plane " << p;
      EXPECT_EQ(hi, c.planes[p]) << "plane " << p;
    }
  }
}

TEST_F(CustomMaskLoad, OtherModesSizeTheRecordAndReadNothing) {
  Rec maskIn = maskRecord(IMTYPE_8U, 30, 20, 1, KVROI{2, 4, 6, 60, 40});
  KVProgress prog{1000, 5000, [](int, int, void*) { return 1; }, &prog, 7};
  // The path names a file that was not written, yet the call returns 1, which shows that mode 3
  // does not open it. The size comes from the full 60 × 40, not from the 30 × 20 mask.
  ASSERT_EQ(effecta::kvCustomMaskLoad(&prog, maskIn.get(), out_.get(), inHome("none.png").c_str(), 3), 1)
      << getErrMsg();
  EXPECT_EQ(out_.get()->width, 60);
  EXPECT_EQ(out_.get()->height, 40);
  EXPECT_TRUE(sameRoi(out_.get()->origImInfo, maskIn->origImInfo));
  EXPECT_EQ(prog.current, 7) << "the progress record is never touched";
  EXPECT_EQ(prog.max, 5000);
}

// The widths reveal the order of the steps: the record is allocated before the mask type is
// checked and the file is read, so those failures leave it 16 wide. A null mask, or a full width
// of 0 that makes the allocation fail, leaves it at 0.
TEST_F(CustomMaskLoad, BadInputFailsWithItsLine) {
  const std::string grey = writeFile("grey8.png", greyPicture(8, 6));
  Rec grey8 = maskRecord(IMTYPE_8U, 16, 12, 1, KVROI{1, 0, 0, 16, 12});
  Rec wide16 = maskRecord(IMTYPE_16S, 16, 12, 3, KVROI{1, 0, 0, 16, 12});
  Rec single16 = maskRecord(IMTYPE_16S, 16, 12, 1, KVROI{1, 0, 0, 16, 12});
  Rec noSize = maskRecord(IMTYPE_8U, 16, 12, 1, KVROI{1, 0, 0, 0, 12});
  const struct {
    const char* what;
    const KVPImage* maskIn;
    std::string path;
    int mode;
    const char* line;
    int allocatedWidth;  // the record after the failure (0: untouched)
  } cases[] = {
      {"missing file", grey8.get(), inHome("none.png"), 2, "KVC Error Code-v -212\n", 16},
      {"missing file, colour", wide16.get(), inHome("none.png"), 1, "kvCustomMaskLoad - srcImg.empty()", 16},
      {"16-bit mask, grey mode 2", wide16.get(), grey, 2, "kvCustomMaskLoad - maskIn_p->type != IMTYPE_8U", 16},
      {"16-bit mask, grey mode 0", single16.get(), grey, 0, "kvCustomMaskLoad - maskIn_p->type != IMTYPE_8U", 16},
      {"8-bit mask, colour mode", grey8.get(), grey, 1,
       "kvCustomMaskLoad - maskIn_p->type != IMTYPE_16S || maskIn_p->numPlane != 3", 16},
      {"one 16-bit plane, colour mode", single16.get(), grey, 1,
       "kvCustomMaskLoad - maskIn_p->type != IMTYPE_16S || maskIn_p->numPlane != 3", 16},
      {"no full size", noSize.get(), grey, 2,
       "kvCustomMaskLoad - 0 >= kvKVPImageReAlloc(out_p, in_p->type,in_p->width,in_p->height,in_p->numPlane)", 0},
      {"null mask", nullptr, grey, 2, "kvCustomMaskLoad: !maskIn_p || !loadMask_p", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new record for each case, because a width left by the previous one would hide whether this
    // call allocated.
    KvTempImage out;
    clearErrMsg();
    EXPECT_EQ(effecta::kvCustomMaskLoad(nullptr, c.maskIn, out.get(), c.path.c_str(), c.mode), -6);
    const std::string ring = getErrMsg();
    EXPECT_EQ(ring.rfind("kvCustomMaskLoad", 0), 0u) << ring;
    // The error line must be followed directly by the closing time entry, so a second error logged
    // after it would fail the case.
    EXPECT_NE(ring.find(std::string(c.line) + "TIME END: "), std::string::npos) << ring;
    EXPECT_EQ(out.get()->width, c.allocatedWidth);
    EXPECT_EQ(kvBusyFlag.load(), 0);
  }
  clearErrMsg();
  // A null output is reported with the same text as a null mask, while a null file name has a text
  // of its own.
  EXPECT_EQ(effecta::kvCustomMaskLoad(nullptr, grey8.get(), nullptr, grey.c_str(), 2), -6);
  EXPECT_NE(std::string(getErrMsg()).find("kvCustomMaskLoad: !maskIn_p || !loadMask_p"), std::string::npos);
  clearErrMsg();
  EXPECT_EQ(effecta::kvCustomMaskLoad(nullptr, grey8.get(), out_.get(), nullptr, 2), -6);
  EXPECT_NE(std::string(getErrMsg()).find("kvCustomMaskLoad - !fileName"), std::string::npos);
}

// The mask and file are valid, so the busy flag alone stops the load. The call still returns 1,
// the value of a successful load, so a caller cannot tell from the result that the record was left
// empty. The message store then holds nothing but the function's name.
TEST_F(CustomMaskLoad, RefusedWhileBusy) {
  Rec maskIn = maskRecord(IMTYPE_8U, 16, 12, 1, KVROI{1, 0, 0, 16, 12});
  const std::string path = writeFile("busy.png", greyPicture(16, 12));
  kvBusyFlag = 1;
  clearErrMsg();
  EXPECT_EQ(load(maskIn.get(), path, 2), 1);
  EXPECT_STREQ(getErrMsg(), "kvCustomMaskLoad");
  EXPECT_EQ(out_.get()->width, 0);
  EXPECT_EQ(out_.get()->plane[0], nullptr);
}
