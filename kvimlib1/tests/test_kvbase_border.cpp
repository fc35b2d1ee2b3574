// Border replication, strip copies, constant frames and copy with extension.

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <vector>

#include "kvbasecv/kvenhcvutilsBorder.h"
#include "kvutils/kvbaseBorder.h"

namespace {

// Checks functions that fill or copy the frame of an image, in their forms for guarded images, raw
// buffers and cv::Mat. Sources hold a value that identifies each pixel, so a wrong result shows
// which pixel was read. Replication is compared with an untouched copy, read at coordinates
// clamped into the interior; strip copies are compared with source inside the frame and old
// destination elsewhere. Argument order differs: image replication takes left, top, right, bottom,
// while the raw and matrix forms take top, bottom, left, right.
template <typename T>
void fillIndex(IMG<T, 1>& img, int base = 0) {
  // Values are distinct only while rows have at most 10 pixels; the widest image filled here is 7
  // + 3 = 10.
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) img.row(y)[x] = (T)(base + 10 * y + x);
}

// Value replication leaves at (x, y) of a W × H region with the given frame:
// the nearest pixel of the interior.
int clampIndex(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The frame widths must leave at least one interior pixel, or clampIndex would get an empty range.
// The tightest case, 7x6 with 2, 3, 3, 2, leaves 2 columns and 1 row.
struct ReplicateCase {
  const char* name;
  int w, h, top, bottom, left, right;
};

const ReplicateCase kReplicateCases[] = {
    {"ring of a 4x3 region", 4, 3, 1, 1, 1, 1},
    {"only columns", 5, 4, 0, 0, 2, 1},
    {"only rows", 5, 4, 1, 2, 0, 0},
    {"wide frame", 7, 6, 2, 3, 3, 2},
};

// Every image form on a region of interest inside a larger image: the frame
// is filled from the interior, pixels outside the region stay.
template <typename T>
void checkImageForm(void (*fn)(GIMG<T>*, int, int, int, int)) {
  for (const ReplicateCase& c : kReplicateCases) {
    GIMG<T> img(c.w + 3, c.h + 2);
    fillIndex(img);
    GIMG<T> orig(c.w + 3, c.h + 2);
    fillIndex(orig);
    // offsetROI changes the region's size as well as its start, so the case's width and height are
    // set after it. One column on the left, two on the right and one row above and below then lie
    // outside the region.
    img.offsetROI(1, 1);
    img.roiWidth = c.w;
    img.roiHeight = c.h;
    fn(&img, c.left, c.top, c.right, c.bottom);
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x) {
        const int rx = x - 1, ry = y - 1;
        T want = orig.row(y)[x];
        if (rx >= 0 && rx < c.w && ry >= 0 && ry < c.h) {
          // For the wide frame the interior columns are 3 to 7 - 2 - 1 = 4, so region column 0
          // reads column 3 and column 6 reads column 4.
          const int sx = clampIndex(rx, c.left, c.w - c.right - 1), sy = clampIndex(ry, c.top, c.h - c.bottom - 1);
          want = orig.row(sy + 1)[sx + 1];
        }
        ASSERT_EQ(img.row(y)[x], want) << c.name << " at " << x << "," << y;
      }
  }
}

TEST(KvBaseBorder, ImageFormsReplicateInsideTheRegionOfInterest) {
  checkImageForm<float>(kvReplicateBorder32f);
  checkImageForm<short>(kvReplicateBorder16s);
  checkImageForm<unsigned short>(kvReplicateBorder16u);
  checkImageForm<unsigned char>(kvReplicateBorder8u);
}

TEST(KvBaseBorder, RawBufferFormsTakeTopBottomLeftRight) {
  for (const ReplicateCase& c : kReplicateCases) {
    // 4-byte samples as bit patterns, and bytes; one spare column at the end.
    const int pitchW = c.w + 1;
    std::vector<int> b32((size_t)pitchW * c.h);
    std::vector<unsigned char> b8((size_t)pitchW * c.h);
    for (int i = 0; i < (int)b32.size(); ++i) {
      b32[(size_t)i] = 1000 + i;
      b8[(size_t)i] = (unsigned char)i;
    }
    const auto o32 = b32;
    const auto o8 = b8;
    // The pitch is in bytes, hence pitchW * 4 here and plain pitchW for the byte buffer, while the
    // width stays in samples.
    kvReplicateBorderBuf32(b32.data(), pitchW * 4, c.w, c.h, c.top, c.bottom, c.left, c.right);
    kvReplicateBorderBuf8u(b8.data(), pitchW, c.w, c.h, c.top, c.bottom, c.left, c.right);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < pitchW; ++x) {
        size_t src = (size_t)y * pitchW + x;
        // The spare column at x == c.w keeps its own index as source, so a write into the row
        // padding is caught.
        if (x < c.w)
          src = (size_t)clampIndex(y, c.top, c.h - c.bottom - 1) * pitchW + clampIndex(x, c.left, c.w - c.right - 1);
        EXPECT_EQ(b32[(size_t)y * pitchW + x], o32[src]) << c.name;
        EXPECT_EQ(b8[(size_t)y * pitchW + x], o8[src]) << c.name;
      }
  }
}

TEST(KvBaseBorder, ThreeBytePixelsAreCopiedWhole) {
  // 5 pixels of 3 bytes per row, left = 2, right = 1.
  std::vector<unsigned char> buf(2 * 16);
  // Five pixels take 15 of the 16 bytes in a row; byte 15 is padding and must keep its value.
  for (int i = 0; i < 32; ++i) buf[(size_t)i] = (unsigned char)(i + 1);
  const auto orig = buf;
  kvReplicateBorderBuf8uC3(buf.data(), 16, 5, 2, 0, 0, 2, 1);
  for (int y = 0; y < 2; ++y) {
    const unsigned char* r = &buf[(size_t)y * 16];
    const unsigned char* o = &orig[(size_t)y * 16];
    for (int i = 0; i < 6; ++i) EXPECT_EQ(r[i], o[6 + i % 3]);  // two copies of pixel 2
    for (int i = 6; i < 12; ++i) EXPECT_EQ(r[i], o[i]);
    for (int i = 12; i < 15; ++i) EXPECT_EQ(r[i], o[9 + i % 3]);  // pixel 3
    EXPECT_EQ(r[15], o[15]);
  }
  IMG3<float> img(4, 3);
  for (int y = 0; y < 3; ++y)
    for (int i = 0; i < 12; ++i) img.row(y)[i] = (float)(100 * y + i);
  kvReplicateBorder32fC3(&img, 1, 1, 1, 1);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(img.row(0)[c], 100.f + 3 + c);      // corner = interior pixel (1, 1)
    EXPECT_EQ(img.row(2)[9 + c], 100.f + 6 + c);  // corner = interior pixel (2, 1)
  }
}

// A frame side whose source row or column does not exist is skipped.
TEST(KvBaseBorder, ReplicationSkipsSidesWithoutSource) {
  std::vector<float> buf(6, 0.f);
  for (int i = 0; i < 6; ++i) buf[(size_t)i] = (float)i;
  // In this 3x2 region a top frame of 2 would need row 2 as its source and a left frame of 3 would
  // need column 3. Neither exists, so the buffer stays as it was.
  kvReplicateBorderBuf32(buf.data(), 12, 3, 2, 2, 0, 3, 0);
  EXPECT_EQ(buf, (std::vector<float>{0, 1, 2, 3, 4, 5}));
}

TEST(KvBaseBorder, StripCopiesCopyOnlyTheFrame) {
  struct Case {
    const char* name;
    int top, bottom, left, right;
  };
  const Case cases[] = {{"left = right = 0", 1, 2, 0, 0}, {"all four", 1, 1, 2, 1}, {"nothing", 0, 0, 0, 0}};
  for (const Case& c : cases) {
    GIMG<float> src(6, 5), dst(6, 5);
    // The pattern adds at most 45, so source values (100 to 145) and destination values (500 to
    // 545) cannot be confused.
    fillIndex(src, 100);
    fillIndex(dst, 500);
    kvCopyBorder32f(&src, &dst, c.top, c.bottom, c.left, c.right);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 6; ++x) {
        const bool frame = y < c.top || y >= 5 - c.bottom || x < c.left || x >= 6 - c.right;
        EXPECT_EQ(dst.row(y)[x], (frame ? 100.f : 500.f) + 10 * y + x) << c.name;
      }
  }
  // borderX for the sides, borderY for top and bottom, in every type.
  auto frame = [](int x, int y, int bx, int by) { return y < by || y >= 5 - by || x < bx || x >= 6 - bx; };
  GIMG<unsigned char> s8(6, 5), d8(6, 5);
  GIMG<short> s16(6, 5), d16(6, 5);
  GIMG<unsigned short> su(6, 5), du(6, 5);
  fillIndex(s8, 100);
  fillIndex(d8, 0);
  fillIndex(s16, 100);
  fillIndex(d16, 0);
  fillIndex(su, 100);
  fillIndex(du, 0);
  // Each type gets different widths, so swapped axes show up: 2 and 1 here mean two columns at
  // each side and one row at top and bottom. The last call, 0 and 2, leaves only row 2 unchanged.
  kvCopyBorder8u(&s8, &d8, 2, 1);
  kvCopyBorder16s(&s16, &d16, 1, 0);
  kvCopyBorder16u(&su, &du, 0, 2);
  std::vector<short> bs(6 * 5), bd(6 * 5, -1);
  for (int i = 0; i < 30; ++i) bs[(size_t)i] = (short)(100 + i);
  kvCopyBorderBuf16s(bs.data(), 12, bd.data(), 12, 6, 5, 0, 0);
  EXPECT_EQ(bd, std::vector<short>(30, -1));  // widths of 0 copy nothing
  kvCopyBorderBuf16s(bs.data(), 12, bd.data(), 12, 6, 5, 1, 1);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) {
      const int v = 10 * y + x;
      EXPECT_EQ(d8.row(y)[x], frame(x, y, 2, 1) ? 100 + v : v);
      EXPECT_EQ(d16.row(y)[x], frame(x, y, 1, 0) ? 100 + v : v);
      EXPECT_EQ(du.row(y)[x], frame(x, y, 0, 2) ? 100 + v : v);
      // This buffer was filled by running index, 6 per row, not by fillIndex's 10 per row, so its
      // expected value differs from the others.
      EXPECT_EQ(bd[(size_t)y * 6 + x], frame(x, y, 1, 1) ? 100 + y * 6 + x : -1);
    }
}

TEST(KvBaseBorder, StripsWiderThanTheImageAreClipped) {
  GIMG<float> src(4, 3), dst(4, 3);
  fillIndex(src, 100);
  fillIndex(dst, 0);
  // A top strip of 9 rows on a 3-row image and a right strip of 7 columns on a 4-column image are
  // cut to the image, so every pixel is copied. The guard check shows that nothing was written
  // below the last row.
  kvCopyBorder32f(&src, &dst, 9, 0, 0, 7);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(dst.row(y)[x], 100.f + 10 * y + x);
  EXPECT_TRUE(dst.guardIntact());
}

TEST(KvBaseBorder, SetBorderFillsTheFrameOfTheFullImage) {
  GIMG<unsigned char> img(7, 5);
  fillIndex(img);
  // The arguments after the value are the side width, then the top and bottom height, so 2 and 1
  // leave a 3x3 interior of the 7x5 image.
  kvSetBorder8u(&img, 200, 2, 1);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) {
      const bool frame = y < 1 || y >= 4 || x < 2 || x >= 5;
      EXPECT_EQ(img.row(y)[x], frame ? 200 : 10 * y + x);
    }
}

TEST(KvBaseBorder, CopyPadReplicateExtendsOrCrops) {
  GIMG<float> src(3, 2);
  fillIndex(src);
  struct Case {
    int w, h;
  };
  // The sizes cover growing both ways, growing in width only, cropping both ways, cropping columns
  // while adding rows, and an equal size. Past the 3x2 source, the last column (2) or last row (1)
  // repeats.
  for (Case c : {Case{5, 4}, Case{5, 2}, Case{2, 1}, Case{2, 4}, Case{3, 2}}) {
    GIMG<float> dst(c.w, c.h);
    EXPECT_EQ(kvCopyPadReplicate32f(&src, &dst), 1);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x)
        EXPECT_EQ(dst.row(y)[x], src.row(std::min(y, 1))[std::min(x, 2)]) << c.w << "x" << c.h << " " << x << "," << y;
    EXPECT_TRUE(dst.guardIntact());
  }
  GIMG<float> big(5, 4);
  kvCopyPadReplicate32f(&src, &big);
  EXPECT_EQ(big.row(3)[4], src.row(1)[2]);
}

TEST(KvBaseBorder, MatrixFormsWorkOnAnyElementType) {
  // Three-channel 16-bit matrix: whole pixels move.
  cv::Mat m(4, 5, CV_16UC3);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) m.at<cv::Vec3w>(y, x) = cv::Vec3w(y, x, 10 * y + x);
  const cv::Mat orig = m.clone();
  // With 1, 1, 1, 2 on 5 columns and 4 rows the interior is columns 1 to 2 and rows 1 to 2, which
  // are the clamp limits below.
  kvMatReplicateBorder(m, 1, 1, 1, 2);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x)
      EXPECT_EQ(m.at<cv::Vec3w>(y, x), orig.at<cv::Vec3w>(clampIndex(y, 1, 2), clampIndex(x, 1, 2)));

  // Strip copy with left 3 into a view of a larger matrix.
  cv::Mat src(4, 6, CV_32F), big(6, 8, CV_32F, cv::Scalar(-1));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) src.at<float>(y, x) = (float)(10 * y + x);
  // The view starts at (1, 1) of the larger matrix, so a left strip of 3 lands in its columns 1 to
  // 3, rows 1 to 4. The -1 elsewhere shows that the copy stays within both strip and view.
  kvMatCopyBorder(src, big(cv::Rect(1, 1, 6, 4)), 0, 0, 3, 0);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool copied = y >= 1 && y < 5 && x >= 1 && x < 4;
      EXPECT_EQ(big.at<float>(y, x), copied ? src.at<float>(y - 1, x - 1) : -1.f);
    }
  cv::Mat dst(4, 6, CV_32F, cv::Scalar(-1));
  // Top, bottom and right are 1 and left is 0: (0, 2) and (3, 0) come from the rows, (2, 5) from
  // the right column, and (2, 2) is interior and stays -1.
  kvMatCopyBorder(src, dst, 1, 1, 0, 1);
  EXPECT_EQ(dst.at<float>(0, 2), 2.f);
  EXPECT_EQ(dst.at<float>(3, 0), 30.f);
  EXPECT_EQ(dst.at<float>(2, 5), 25.f);
  EXPECT_EQ(dst.at<float>(2, 2), -1.f);
  // A negative width is refused with an exception, unlike a width of 0, which copies nothing.
  EXPECT_THROW(kvMatCopyBorder(src, dst, -1, 0, 0, 0), cv::Exception);
}

}  // namespace
