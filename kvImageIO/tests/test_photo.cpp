// Real photographs: a JPEG as the decoder delivers it, and 8- and 16-bit
// TIFF round trips of a photograph, checked against OpenCV's codecs.

#include "ImageIOTestUtil.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

using namespace kvtest;

namespace {

// The record's samples as an OpenCV image (blue, green, red order).
cv::Mat recordAsMat(const KvImageIO& rec) {
  const int type = rec.bitsPerChannel == 8 ? CV_8UC3 : CV_16UC3;
  void* data = rec.bitsPerChannel == 8 ? static_cast<void*>(rec.pixels8) : rec.pixels16;
  // This image only borrows the record's memory. The stride must be given because the rows carry
  // spare bytes; without it OpenCV would take them as packed and skew the picture.
  cv::Mat rgb(rec.height, rec.width, type, data, static_cast<size_t>(rec.stride));
  cv::Mat bgr;
  // The conversion writes into a new image that owns its pixels, so the result stays valid when
  // the record is saved or loaded again.
  cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
  return bgr;
}

double maxAbsDiff(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat diff;
  cv::absdiff(a, b, diff);
  double worst = 0;
  // minMaxLoc takes a single channel when looking for positions or values, so the three channels
  // are laid out as one, and the worst sample of any colour counts.
  cv::minMaxLoc(diff.reshape(1), nullptr, &worst);
  return worst;
}

}  // namespace

TEST(ImagePhoto, JpegDecodesLikeOpenCv) {
  const cv::Mat reference = cv::imread(photo("baboon.jpg"), cv::IMREAD_COLOR);
  ASSERT_FALSE(reference.empty());
  KvImageIO rec{};
  Outcome o = load(photo("baboon.jpg"), &rec);
  ASSERT_FALSE(o.threw) << o.text;
  ASSERT_EQ(o.result, 0);
  EXPECT_EQ(rec.bitsPerChannel, 8);
  ASSERT_EQ(rec.width, reference.cols);
  ASSERT_EQ(rec.height, reference.rows);
  const cv::Mat mine = recordAsMat(rec);
  cv::Mat diff;
  cv::absdiff(mine, reference, diff);
  // Two JPEG decoders may round differently, so the average over all samples has to stay below one
  // level instead of each sample being equal.
  EXPECT_LT(cv::mean(diff.reshape(1))[0], 1.0);
}

TEST(ImagePhoto, JpegSurvivesAnUnchangedSave) {
  TempDir dir;
  const std::string path = dir.file("baboon.jpg");
  // The save overwrites its file, so it works on a copy and the shared photo stays as it is.
  fs::copy_file(photo("baboon.jpg"), path);
  KvImageIO rec{};
  ASSERT_EQ(load(path, &rec).result, 0);
  const cv::Mat loaded = recordAsMat(rec);
  Outcome o = save(path, &rec);
  ASSERT_FALSE(o.threw) << o.text;
  const cv::Mat back = cv::imread(path, cv::IMREAD_COLOR);
  ASSERT_EQ(back.size(), loaded.size());
  // Saving compresses the JPEG again, which loses detail, so the result is held to a closeness in
  // decibels and not to equality.
  EXPECT_GT(cv::PSNR(back, loaded), 30.0);
  EXPECT_FALSE(fs::exists(path + "tmp"));
}

TEST(ImagePhoto, TiffRoundTripsAtEightAndSixteenBits) {
  TempDir dir;
  cv::Mat photo8 = cv::imread(photo("fruits.jpg"), cv::IMREAD_COLOR);
  ASSERT_FALSE(photo8.empty());
  cv::Mat photo16;
  // 255 * 257 = 65535, so the factor spreads 8 bits over the full 16-bit range.
  photo8.convertTo(photo16, CV_16UC3, 257.0);
  // Fill the low bits so every 16-bit value occurs, odd ones included.
  for (int y = 0; y < photo16.rows; ++y)
    for (int x = 0; x < photo16.cols; ++x) {
      cv::Vec3w& p = photo16.at<cv::Vec3w>(y, x);
      // The remainder adds 0 to 256 and the minimum stops the sum at 65535 before the narrowing
      // cast. A sample of 100 becomes 25700, and at x 10, y 0, channel 1 gains 71 to give 25771.
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint16_t>(std::min(65535, p[c] + (x * 7 + y * 3 + c) % 257));
    }
  const std::vector<int> uncompressed = {cv::IMWRITE_TIFF_COMPRESSION, 1};

  for (const cv::Mat* original : {&photo8, &photo16}) {
    const bool deep = original->depth() == CV_16U;
    SCOPED_TRACE(deep ? "16-bit" : "8-bit");
    const std::string path = dir.file(deep ? "p16.tif" : "p8.tif");
    ASSERT_TRUE(cv::imwrite(path, *original, uncompressed));

    KvImageIO rec{};
    ASSERT_EQ(load(path, &rec).result, 0);
    ASSERT_EQ(rec.bitsPerChannel, deep ? 16 : 8);
    cv::Mat delivered = recordAsMat(rec);
    cv::Mat expected = *original;
    if (deep) {  // halved, rounding down
      cv::Mat halved(original->size(), CV_16UC3);
      for (int y = 0; y < original->rows; ++y)
        for (int x = 0; x < original->cols; ++x)
          for (int c = 0; c < 3; ++c)
            halved.at<cv::Vec3w>(y, x)[c] = static_cast<uint16_t>(original->at<cv::Vec3w>(y, x)[c] >> 1);
      expected = halved;
    }
    EXPECT_EQ(maxAbsDiff(delivered, expected), 0.0);

    Outcome o = save(path, &rec);
    ASSERT_FALSE(o.threw) << o.text;
    // Without this flag OpenCV would reduce a 16-bit file to 8 bits, and the type check below
    // would fail.
    const cv::Mat back = cv::imread(path, cv::IMREAD_UNCHANGED);
    ASSERT_EQ(back.type(), original->type());
    cv::Mat wanted = *original;
    // The save doubles what the load halved, so odd samples come back one lower: 25771 is
    // delivered as 12885 and written as 25770.
    if (deep) wanted = expected * 2;
    EXPECT_EQ(maxAbsDiff(back, wanted), 0.0);
  }
}
