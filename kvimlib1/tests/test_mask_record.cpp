// Mask record codes, the shared reduction factor, the result conventions of
// the mask exports and the counts of pixels to compute.

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "MaskBuffers.h"
#include "kvimlib.h"
#include "kvutils/IMG.h"
#include "src/mask_common.h"
#include "src/maskv2_if.h"

namespace {
const std::string kMemoryText =
    "Out of System Memory !! \nPlease close unused applications or try smaller pictures.";

// One row serves both wrappers: raise runs once in kvRunMaskEntry and once in kvRunMaskExport. The
// export result has no field because it is -6 for every row. The name matters too: its "opencv"
// prefix decides whether a restore is expected.
struct Thrown {
  const char* name;
  std::function<void()> raise;
  int entryResult;        // kvMaskEntryResult
  std::string entryRing;  // text appended by it
  std::string exportRing; // text appended by kvMaskExportFailure ("kvX" as name)
};

// The -5 in the OpenCV text is the value of cv::Error::StsBadArg; that it equals the int thrown by
// "constraints" is a coincidence. The two OpenCV rows differ in the export text alone, where
// StsNoMem gets the memory text instead of the code.
std::vector<Thrown> thrownCases() {
  return {
      {"bad_alloc", [] { throw std::bad_alloc(); }, -6, kMemoryText, kMemoryText},
      {"opencv", [] { CV_Error(cv::Error::StsBadArg, "x"); }, -6, kMemoryText, "kvX - OpenCV error -5\n"},
      {"opencv_nomem", [] { CV_Error(cv::Error::StsNoMem, "x"); }, -6, kMemoryText, kMemoryText},
      {"constraints", [] { throw -5; }, -5, "", "kvX Error Code-i -5\n"},
      {"cell_too_large", [] { throw -1; }, -1, "", "kvX Error Code-i -1\n"},
      {"buffer", [] { throw 102; }, 102, "", kMemoryText},
      {"guard", [] { throw 103; }, 103, "", "kvX Error Code-i 103\n"},
      {"text", [] { throw "kvX - something\n"; }, -6, "Unknown Engine Error.", "kvX - something\n"},
      {"other", [] { throw 2.5; }, -6, "Unknown Engine Error.", "Unknown Engine Error."},
  };
}
}  // namespace

// Keep and cut must be odd and undecided even, since bit 0 is what marks a pixel as hard.
TEST(MaskRecord, FlagCodesAndZeroedRecord) {
  EXPECT_EQ(KV_MASK_KEEP & KV_MASK_HARD_FLAG, 1u);
  EXPECT_EQ(KV_MASK_CUT & KV_MASK_HARD_FLAG, 1u);
  EXPECT_EQ(KV_MASK_UNDECIDED & KV_MASK_HARD_FLAG, 0u);
  // The empty braces zero the record, so code that fills in just some fields can rely on null
  // pointers and zero modes in the rest.
  MaskBuffers b{};
  EXPECT_EQ(b.border, 0);
  EXPECT_EQ(b.recoverForeground, 0);
  EXPECT_EQ(b.progressCallback, nullptr);
  EXPECT_EQ(b.grabCache, nullptr);
  EXPECT_EQ(b.mergeMode, 0);
}

// The factor is a global, so this holds only while tests that change it put 9 back.
TEST(MaskRecord, ReductionFactorIsNineAtLoad) { EXPECT_EQ(maskReductionFactor, 9); }

TEST(MaskRecord, EntryResultsAndRingTexts) {
  for (const Thrown& c : thrownCases()) {
    SCOPED_TRACE(c.name);
    // The wrappers append to the ring, so it must be empty before each call for the exact text
    // comparison to work.
    clearErrMsg();
    int restored = 0;
    // The lambda captures nothing; the counter reaches it through the context pointer.
    auto restore = [](void* ctx) { ++*static_cast<int*>(ctx); };
    EXPECT_EQ(kvRunMaskEntry([&]() -> int { c.raise(); return 1; }, restore, &restored), c.entryResult);
    EXPECT_EQ(std::string(getErrMsg()), c.entryRing);
    // Only an OpenCV error restores the caller's buffers.
    EXPECT_EQ(restored, std::string(c.name).rfind("opencv", 0) == 0 ? 1 : 0);

    clearErrMsg();
    // The export folds every failure into -6 and leaves the detail to the text: a thrown -1 comes
    // back as -1 from the entry wrapper, but here as -6 with "kvX Error Code-i -1".
    EXPECT_EQ(kvRunMaskExport("kvX", [&]() -> int { c.raise(); return 1; }), -6);
    EXPECT_EQ(std::string(getErrMsg()), c.exportRing);
  }
  clearErrMsg();
  EXPECT_EQ(kvRunMaskEntry([] { return 1; }), 1);
  EXPECT_EQ(kvRunMaskExport("kvX", [] { return 1; }), 1);
  EXPECT_STREQ(getErrMsg(), "");
}

// ---- numCompPixels ------------------------------------------------------------

namespace {
// Two counts are needed because the overloads follow different rules: a map of zeros counts fully
// as an image and not at all as a raw buffer.
struct CountCase {
  std::vector<unsigned char> values;  // cycled over the map
  int imageCount;                     // of a 7 × 5 map
  int bufferCount;
};
}  // namespace

TEST(MaskCounts, EvenValuesAndTheMidRange) {
  const int w = 7, h = 5, n = w * h;
  // With {6, 249, 248} cycled over 35 pixels, 6 falls on 12, 249 on 12 and 248 on 11; the odd
  // value drops out, leaving 23. The raw buffer overload also leaves out 4 and 250, though both
  // are even.
  const std::vector<CountCase> cases = {
      {{255, 1}, 0, 0},        {{126}, n, n},          {{0}, n, 0},        {{250}, n, 0},
      {{254, 2, 4}, n, 0},     {{6, 249, 248}, 23, 23}, {{7, 201}, 0, 0},   {{126, 255}, 18, 18},
  };
  for (const CountCase& c : cases) {
    // Padded rows: the spare bytes hold even values that must not count.
    const int pitch = w + 5;
    // The filler 100 would count under both rules, so reading the 5 spare bytes of each of the 5
    // rows would add 25.
    std::vector<unsigned char> buf((size_t)pitch * h, 100);
    for (int i = 0; i < n; ++i) buf[(size_t)(i / w) * pitch + i % w] = c.values[i % c.values.size()];
    IMG<unsigned char, 1> img(w, h, buf.data(), pitch);
    EXPECT_EQ(numCompPixels(img), c.imageCount) << (int)c.values[0];
    EXPECT_EQ(numCompPixels(buf.data(), pitch, w, h), c.bufferCount) << (int)c.values[0];
  }
}

TEST(MaskCounts, RegionOfTheImageAndEmptyRegions) {
  // 126 in a 4 × 3 block at (2, 1) of a 10 × 6 map of 255.
  IMG<unsigned char, 1> img(10, 6);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 10; ++x) img.row(y)[x] = (x >= 2 && x < 6 && y >= 1 && y < 4) ? 126 : 255;
  EXPECT_EQ(numCompPixels(img), 12);
  // The 3 × 2 region now starts at the block's corner and lies wholly inside it, hence 6 rather
  // than 12.
  img.offsetROI(2, 1);
  img.roiWidth = 3;
  img.roiHeight = 2;
  EXPECT_EQ(numCompPixels(img), 6);
  img.roiWidth = 0;
  EXPECT_EQ(numCompPixels(img), 0);
  // The width is put back first, so that the height alone makes the region empty.
  img.roiWidth = 3;
  img.roiHeight = 0;
  EXPECT_EQ(numCompPixels(img), 0);
  EXPECT_EQ(numCompPixels(img.base, img.pitch, 0, 6), 0);
  EXPECT_EQ(numCompPixels(img.base, img.pitch, 10, 0), 0);
}

// Both sides are odd, so rows alternate between 257 and 256 even pixels, 179807 in total. A row
// skipped or counted twice by a thread would change the sum.
TEST(MaskCounts, LargeMapAcrossThreads) {
  // Enough rows for every thread; a checkerboard of 126 and 255.
  const int w = 513, h = 701;
  std::vector<unsigned char> buf((size_t)w * h);
  int64_t even = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool e = ((x + y) & 1) == 0;
      buf[(size_t)y * w + x] = e ? 126 : 255;
      even += e;
    }
  IMG<unsigned char, 1> img(w, h, buf.data(), w);
  EXPECT_EQ(numCompPixels(img), even);
  EXPECT_EQ(numCompPixels(buf.data(), w, w, h), even);
}
