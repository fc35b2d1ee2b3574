// Text dumps of images, the debug log and the black-and-white entry.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "kvbasecv/RGB2BW.h"
#include "kvutils/TxtDump.h"

namespace {
// TempDir() already ends with a separator, so the name is simply appended.
std::string tmpPath(const char* name) { return ::testing::TempDir() + name; }

// Reads the whole file; one that cannot be opened gives an empty string.
std::string slurp(const std::string& p) {
  std::ifstream f(p);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The temporary stream is closed at the end of the statement, so the text is on disk before a
// reader opens the file.
void spit(const std::string& p, const std::string& text) { std::ofstream(p) << text; }
}  // namespace

TEST(TxtDump, WritersFormatAndClamp) {
  const std::string p = tmpPath("kv_dump_a.txt");
  GIMG<float> g(2, 1);
  g.data[0] = 1.5f;
  g.data[1] = -2.0f;
  ASSERT_EQ(writeTxt(p.c_str(), g), 1);
  EXPECT_EQ(slurp(p), "2 1 1\n1.500000e+00 -2.000000e+00 \n");
  IMG3<float> c(1, 1);
  c.data[0] = 5000.0f;
  c.data[1] = -5000.0f;
  c.data[2] = 1.0f;
  ASSERT_EQ(writeTxt(p.c_str(), c), 1);
  // Three-channel values are limited to ±1000, and a blank follows each value, the last one
  // included.
  EXPECT_EQ(slurp(p), "1 1 3\n1.000000e+03 -1.000000e+03 1.000000e+00 \n");
  const int16_t buf[2] = {-5, 7};
  ASSERT_EQ(writeTxtBuffer(p.c_str(), buf, 4, 2, 1), 1);
  EXPECT_EQ(slurp(p), "2 1 1\n-5 7 \n");
  EXPECT_EQ(writeTxt("/nonexistent-dir/x.txt", g), 0);
}

TEST(TxtDump, FixedSizeReadersConvertAndRefuse) {
  const std::string p = tmpPath("kv_dump_b.txt");
  spit(p, "3 1 1\n300 -1 40000\n");
  GIMG<unsigned char> u8(3, 1);
  ASSERT_EQ(readTxt(p.c_str(), u8), 1);
  // Bytes wrap instead of saturating: 300 - 256 = 44, and -1 becomes 255. The short reader below
  // saturates, so 40000 becomes 32767.
  EXPECT_EQ(u8.data[0], 44);
  EXPECT_EQ(u8.data[1], 255);
  GIMG<short> s16(3, 1);
  ASSERT_EQ(readTxt(p.c_str(), s16), 1);
  EXPECT_EQ(s16.data[2], 32767);
  GIMG<short> wrong(4, 1);
  EXPECT_EQ(readTxt(p.c_str(), wrong), 0);
  spit(p, "3 1 1\n1 2\n");  // truncated
  EXPECT_EQ(readTxt(p.c_str(), s16), 0);
  EXPECT_EQ(readTxt(tmpPath("kv_missing.txt").c_str(), s16), 0);
}

TEST(TxtDump, ChannelReaders) {
  const std::string p = tmpPath("kv_dump_c.txt");
  // Channels are interleaved and counted from 1, so channel 2 holds 0.5 and 3.0.
  spit(p, "2 1 3\n0.1 0.5 0.9 0.2 3.0 -0.3\n");
  GIMG<float> f(2, 1);
  ASSERT_EQ(readTxt(p.c_str(), f, 2), 1);
  EXPECT_FLOAT_EQ(f.data[0], 0.5f);
  EXPECT_FLOAT_EQ(f.data[1], 3.0f);
  GIMG<short> s(2, 1);
  ASSERT_EQ(readTxt32f(p.c_str(), s, 2), 1);
  // 0.5 · 32767 = 16383.5 is cut, not rounded, and 3.0 is limited to full scale. Negative input
  // stops at -32767, not at -32768.
  EXPECT_EQ(s.data[0], 16383);
  EXPECT_EQ(s.data[1], 32767);
  spit(p, "1 1 1\n-3.0\n");
  GIMG<short> one(1, 1);
  ASSERT_EQ(readTxt32f(p.c_str(), one, 1), 1);
  EXPECT_EQ(one.data[0], -32767);
  GIMG<float> f4(1, 1);
  EXPECT_EQ(readTxt(p.c_str(), f4, 2), 0);  // file has fewer channels
}

TEST(TxtDump, CroppingReader) {
  const std::string p = tmpPath("kv_dump_d.txt");
  spit(p, "2 3 1\n1 2\n3 4\n5 6\n");
  // Filled with 9 first, so the zeros expected outside the file's 2 x 3 samples must come from the
  // reader.
  GIMG<float> img(4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) img.row(y)[x] = 9.0f;
  ASSERT_EQ(readTxt(p.c_str(), img), 1);
  EXPECT_EQ(img.row(0)[1], 2.0f);
  EXPECT_EQ(img.row(2)[0], 5.0f);
  EXPECT_EQ(img.row(0)[2], 0.0f);
  EXPECT_EQ(img.row(3)[0], 0.0f);
  // A larger file is cropped from its top left corner: row 3, column 3 is 3 · 6 + 3 = 21.
  std::string six = "6 6 1\n";
  for (int i = 0; i < 36; ++i) six += std::to_string(i) + " ";
  spit(p, six);
  ASSERT_EQ(readTxt(p.c_str(), img), 1);
  EXPECT_EQ(img.row(1)[0], 6.0f);
  EXPECT_EQ(img.row(3)[3], 21.0f);
}

TEST(BlackAndWhiteEntry, ValidatesItsThreeImages) {
  RGB2BWArgs args;
  args.images[0] = cv::Mat(2, 2, CV_8UC1, cv::Scalar(1));
  args.images[2] = cv::Mat(2, 2, CV_8UC1, cv::Scalar(3));
  RGB2BWArgs* p = &args;
  // images[1] is still empty here, and that alone is enough for the call to return 4.
  EXPECT_EQ(proc(nullptr, p), 4);
  // Its size and type differ from the other two images, yet the call accepts the set and leaves
  // the sample unchanged.
  args.images[1] = cv::Mat(1, 1, CV_16SC1, cv::Scalar(2));
  EXPECT_EQ(proc(nullptr, p), 0);
  EXPECT_EQ(args.images[1].at<int16_t>(0, 0), 2);
}
