// The planar image record's functions.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kvimlib.h"
#include "kvimlibScreen.h"
#include "platform/ipp_core.h"
#include "src/KVPImageRecord.h"
#include "src/veltocom.h"

namespace {
// Exercises the life of a KVPImage: creation, re-shaping, cloning, region copy, copying, resizing
// and wrapping as matrices. Owned records sit in a Rec, which destroys them at scope end, while
// borrowed ones are filled in by hand over a test's own buffer. The copying functions are expected
// to return 1 on success and -6 on refusal; kvKVPImageReAlloc returns a byte count, 0 for an empty
// shape or -1. The error text, the record count and the injected allocation failures live outside
// the records, so tests clear the text before a call whose message they check and switch the
// failures off afterwards.
struct RecordDeleter {
  // unique_ptr calls the deleter only for a non-null pointer, so destroying null has to be tested
  // by a direct call.
  void operator()(KVPImage* p) const { kvKVPImageDestroy(p); }
};
using Rec = std::unique_ptr<KVPImage, RecordDeleter>;
// A refused creation comes back as an empty Rec, so a test must check it before using it.
Rec make(int type, int w, int h, int n) { return Rec(kvKVPImageCreate(type, w, h, n)); }

// Plain pointer arithmetic with no bounds check. It uses the record's pitch as it stands, so with
// a pitch of 0 every y would land on row 0; use it only on records with a real pitch.
template <typename T>
T& at(KVPImage* img, int plane, int x, int y) {
  // The pitch counts bytes, so the row offset is added to a char pointer before the cast to T.
  return reinterpret_cast<T*>(static_cast<char*>(img->plane[plane]) + (size_t)y * img->pitch)[x];
}

// The plane term makes swapped planes show up, and the modulo keeps samples within 0 to 32767, so
// none is negative.
void fillRamp16(KVPImage* img) {
  for (int p = 0; p < img->numPlane; ++p)
    for (int y = 0; y < img->height; ++y)
      for (int x = 0; x < img->width; ++x) at<int16_t>(img, p, x, y) = (int16_t)((x * 7 + y * 13 + p * 100) % 32768);
}
}  // namespace

TEST(Records, CreateGivesOwnedPaddedPlanes) {
  Rec r = make(IMTYPE_16S, 100, 50, 3);
  ASSERT_TRUE(r);
  // 100 samples of 2 bytes take 200 bytes, and the next multiple of 32 is 224.
  EXPECT_EQ(r->pitch, 224);
  EXPECT_EQ(r->numPlane, 3);
  EXPECT_EQ(r->memFlags, KV_MEM_IPP);
  EXPECT_EQ(r->origImage, r.get());
  EXPECT_EQ(r->origImInfo.dec, 1);
  EXPECT_EQ(r->origImInfo.width, 100);
  EXPECT_EQ(r->origImInfo.height, 50);
  EXPECT_EQ(r->plane[3], nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_EQ((uintptr_t)r->plane[i] % 32, 0u);
  void* p0 = r->plane[0];
  // A marker for the next call: if the same shape caused a fresh allocation, the flag or the plane
  // address would not survive.
  r->memFlags |= KV_MEM_CHANGED;
  // The result is the size of all planes with padding: 224 × 50 × 3 = 33600.
  EXPECT_EQ(kvKVPImageReAlloc(r.get(), IMTYPE_16S, 100, 50, 3), 33600);
  EXPECT_EQ(r->plane[0], p0);
  EXPECT_EQ(r->memFlags, KV_MEM_IPP | KV_MEM_CHANGED);
}

TEST(Records, RefusedArguments) {
  // A zero size is not an error: the record exists but holds no planes, even though three were
  // asked for.
  Rec empty = make(IMTYPE_8U, 0, 0, 3);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->numPlane, 0);
  EXPECT_EQ(empty->plane[0], nullptr);

  // Five planes, a negative width and the unknown type 67 must give null, not a half-built record.
  EXPECT_EQ(kvKVPImageCreate(IMTYPE_8U, 10, 10, 5), nullptr);
  EXPECT_EQ(kvKVPImageCreate(IMTYPE_8U, -1, 10, 1), nullptr);
  EXPECT_EQ(kvKVPImageCreate(67, 10, 10, 1), nullptr);

  Rec r = make(IMTYPE_8U, 10, 10, 1);
  // Remembered so that the refused calls below can be shown to leave the record's pixels and shape
  // alone.
  void* p0 = r->plane[0];
  EXPECT_EQ(kvKVPImageReAlloc(r.get(), IMTYPE_8U, 10, 10, 5), -1);
  EXPECT_EQ(kvKVPImageReAlloc(r.get(), 67, 10, 10, 1), -1);
  EXPECT_EQ(kvKVPImageReAlloc(nullptr, IMTYPE_8U, 10, 10, 1), -1);
  EXPECT_EQ(r->plane[0], p0);
  EXPECT_EQ(r->width, 10);
  kvKVPImageDestroy(nullptr);
}

TEST(Records, ReallocToZeroFreesOwnedButNotBorrowedPlanes) {
  Rec owned = make(IMTYPE_8U, 16, 16, 1);
  // Taken after creation, so giving up the planes shows as a drop of exactly one.
  const int count = kvImageCount();
  EXPECT_EQ(kvKVPImageReAlloc(owned.get(), IMTYPE_8U, 0, 16, 1), 0);
  EXPECT_EQ(owned->plane[0], nullptr);
  EXPECT_EQ(owned->origImage, nullptr);
  EXPECT_EQ(kvImageCount(), count - 1);

  std::vector<uint8_t> buf(64, 7);
  // Value initialisation leaves memFlags at 0, which marks the planes as the caller's: the record
  // may forget them but must not free them.
  KVPImage borrowed{};
  borrowed.type = IMTYPE_8U;
  borrowed.numPlane = 1;
  borrowed.plane[0] = buf.data();
  borrowed.pitch = 8;
  borrowed.width = 8;
  borrowed.height = 8;
  EXPECT_EQ(kvKVPImageReAlloc(&borrowed, IMTYPE_8U, 0, 0, 1), 0);
  EXPECT_EQ(borrowed.plane[0], nullptr);
  // The two kinds end differently: an emptied owned record has a null origImage, a borrowing one
  // points at itself.
  EXPECT_EQ(borrowed.origImage, &borrowed);
  EXPECT_EQ(buf[0], 7);
  EXPECT_EQ(kvImageCount(), count - 1);
}

TEST(Records, InjectedAllocationFailureReturnsMinusOneAndLeaksNothing) {
  const int count = kvImageCount();
  KVPImage rec{};
  rec.origImInfo.dec = 1;
  clearErrMsg();
  // Plane 0 succeeds, plane 1 fails: plane 0 is released again and the
  // record is left empty.
  kvPlatformFailNextAllocs(1, 1);
  EXPECT_EQ(kvKVPImageReAlloc(&rec, IMTYPE_16S, 32, 32, 3), -1);
  // Switches the injection off before anything else allocates.
  kvPlatformFailNextAllocs(0);
  EXPECT_EQ(rec.numPlane, 0);
  EXPECT_EQ(rec.plane[0], nullptr);
  EXPECT_EQ(rec.memFlags, 0u);
  EXPECT_EQ(kvImageCount(), count);
  EXPECT_NE(std::string(getErrMsg()).find("kvKVPImageReAlloc allocate error"), std::string::npos);
  // Without a second argument the very first allocation fails, so creation must return null and
  // leave nothing counted.
  kvPlatformFailNextAllocs(1);
  EXPECT_EQ(kvKVPImageCreate(IMTYPE_8U, 8, 8, 1), nullptr);
  kvPlatformFailNextAllocs(0);
  EXPECT_EQ(kvImageCount(), count);
}

TEST(Records, CloneCopiesShapeOriginAndPixels) {
  // 33 samples take 66 bytes, which is no multiple of 32, so the rows carry padding that a clone
  // must step over.
  Rec in = make(IMTYPE_16S, 33, 17, 3);
  fillRamp16(in.get());
  in->origImInfo = KVROI{2, 10, 20, 400, 300};
  // Starts with another type, no size and another plane count, so the clone has to re-shape the
  // output by itself.
  Rec out = make(IMTYPE_8U, 0, 0, 1);
  ASSERT_EQ(kvKVPImageClone(in.get(), out.get(), 0), 1);
  EXPECT_EQ(out->width, 33);
  EXPECT_EQ(out->origImInfo.x, 10);
  EXPECT_EQ(out->origImInfo.dec, 2);
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < 17; ++y)
      for (int x = 0; x < 33; ++x) ASSERT_EQ(at<int16_t>(out.get(), p, x, y), at<int16_t>(in.get(), p, x, y));
  // An unchanged shape keeps the planes.
  void* p0 = out->plane[0];
  ASSERT_EQ(kvKVPImageClone(in.get(), out.get(), 1), 1);
  EXPECT_EQ(out->plane[0], p0);
  // In place is a no-op copy.
  EXPECT_EQ(kvKVPImageClone(in.get(), in.get(), 0), 1);
}

TEST(Records, CloneFailures) {
  struct Case {
    int type, width, numPlane;
    const char* text;
  } cases[] = {
      {0, 8, 1, "incompatible type"},
      {IMTYPE_8U, 0, 0,
       "KVPImClone - 0 >= kvKVPImageReAlloc(out_p, in_p->type,in_p->width,in_p->height,in_p->numPlane)"},
  };
  // A type of 0 is refused by its own check. The second case has a valid type but an empty shape:
  // kvKVPImageReAlloc returns 0 for it, which is fine for a direct caller but counts as failure in
  // the clone.
  for (const auto& c : cases) {
    // No plane pointers are set, so both refusals must come before a pixel is read.
    KVPImage in{};
    in.type = c.type;
    in.width = c.width;
    in.height = c.width;
    in.numPlane = c.numPlane;
    KVPImage out{};
    clearErrMsg();
    EXPECT_EQ(kvKVPImageClone(&in, &out, 1), -6);
    EXPECT_NE(std::string(getErrMsg()).find(c.text), std::string::npos) << c.text;
  }
  clearErrMsg();
  EXPECT_EQ(kvKVPImageClone(nullptr, nullptr, 0), -6);
  EXPECT_NE(std::string(getErrMsg()).find("KVPImClone - !in_p || !out_p"), std::string::npos);
}

TEST(Records, RoiCopyComposesOriginAndAveragesBlocks) {
  Rec in = make(IMTYPE_16S, 400, 300, 3);
  fillRamp16(in.get());
  in->origImInfo = KVROI{2, 10, 20, 4000, 3000};
  Rec out = make(IMTYPE_16S, 0, 0, 3);
  // The fields are decimation, x, y, width and height, the last four in pixels of the input. Width
  // gives 200 / 2 = 100 and height 101 / 2 = 50, so the odd last row is dropped.
  const KVROI region{2, 100, 40, 200, 101};
  ASSERT_EQ(kvKVPImageROIcopy(in.get(), &region, out.get()), 1);
  EXPECT_EQ(out->width, 100);
  EXPECT_EQ(out->height, 50);
  // Decimations multiply, 2 × 2 = 4. Offsets are scaled by the input's decimation and added to its
  // origin: x is 10 + 100 × 2 = 210 and y is 20 + 40 × 2 = 100. The full original size passes
  // through unchanged.
  EXPECT_EQ(out->origImInfo.dec, 4);
  EXPECT_EQ(out->origImInfo.x, 210);
  EXPECT_EQ(out->origImInfo.y, 100);
  EXPECT_EQ(out->origImInfo.width, 4000);
  EXPECT_EQ(out->origImInfo.height, 3000);
  EXPECT_EQ(out->origImage, in->origImage);
  // Each output pixel is the mean of its 2 × 2 source block.
  for (int y = 0; y < 50; y += 7)
    for (int x = 0; x < 100; x += 9) {
      const int sx = 100 + 2 * x, sy = 40 + 2 * y;
      const double mean = (at<int16_t>(in.get(), 1, sx, sy) + at<int16_t>(in.get(), 1, sx + 1, sy) +
                           at<int16_t>(in.get(), 1, sx, sy + 1) + at<int16_t>(in.get(), 1, sx + 1, sy + 1)) /
                          4.0;
      // On this ramp a block holds v, v + 7, v + 13 and v + 20, so its mean is the whole number v
      // + 10. For output (0, 0), v is 700 + 520 + 100 = 1320 and the result must be 1330; a
      // tolerance of 0.5 admits no other integer.
      EXPECT_NEAR(at<int16_t>(out.get(), 1, x, y), mean, 0.5) << x << "," << y;
    }
}

TEST(Records, RoiCopyAtDecimationOneCopiesTheRectangle) {
  Rec in = make(IMTYPE_8U, 40, 30, 1);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) at<uint8_t>(in.get(), 0, x, y) = (uint8_t)(x + 3 * y);
  Rec out = make(IMTYPE_8U, 0, 0, 1);
  const KVROI region{1, 5, 6, 10, 12};
  ASSERT_EQ(kvKVPImageROIcopy(in.get(), &region, out.get()), 1);
  ASSERT_EQ(out->width, 10);
  ASSERT_EQ(out->height, 12);
  // Output (0, 0) comes from input (5, 6), so it holds 5 + 18 = 23.
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 10; ++x) ASSERT_EQ(at<uint8_t>(out.get(), 0, x, y), (uint8_t)(x + 5 + 3 * (y + 6)));
}

TEST(Records, RoiCopyRefusals) {
  Rec in = make(IMTYPE_8U, 40, 30, 1);
  Rec out = make(IMTYPE_8U, 0, 0, 1);
  // Lies inside the 40 × 30 input, so in the calls that pass it with a null argument the null is
  // the reason for refusal.
  const KVROI good{1, 0, 0, 10, 10};
  const struct {
    KVROI region;
    const char* text;
  } cases[] = {
      {{0, 0, 0, 10, 10}, "inRoi_p->dec < 1"},
      {{1, 35, 0, 10, 10}, "outside"},
      {{1, -1, 0, 10, 10}, "outside"},
      {{4, 0, 0, 3, 10}, "0 >= kvKVPImageReAlloc"},
  };
  // The second region ends at column 35 + 10 = 45, past the width of 40. The last lies inside the
  // image, but 3 / 4 leaves a width of 0, so it fails only when the output is re-shaped.
  for (const auto& c : cases) {
    clearErrMsg();
    EXPECT_EQ(kvKVPImageROIcopy(in.get(), &c.region, out.get()), -6);
    EXPECT_NE(std::string(getErrMsg()).find(c.text), std::string::npos) << c.text;
  }
  EXPECT_EQ(kvKVPImageROIcopy(nullptr, &good, out.get()), -6);
  EXPECT_EQ(kvKVPImageROIcopy(in.get(), nullptr, out.get()), -6);
  EXPECT_EQ(kvKVPImageROIcopy(in.get(), &good, nullptr), -6);
  Rec two = make(IMTYPE_8U, 8, 8, 2);
  EXPECT_EQ(kvKVPImageROIcopy(two.get(), &good, out.get()), -6);
}

TEST(Records, CopyImageSaturatesAndChecksPlanes) {
  Rec in = make(IMTYPE_16S, 12, 9, 3);
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 12; ++x) at<int16_t>(in.get(), p, x, y) = (x == 0 ? 32767 : (int16_t)(x * 10));
  in->origImInfo = KVROI{3, 1, 2, 100, 90};
  Rec out = make(IMTYPE_8U, 12, 9, 3);
  ASSERT_EQ(kvCopyImage(nullptr, in.get(), out.get()), 1);
  // Samples are converted by value and clamped, not scaled down: 32767 becomes 255 and 50 stays
  // 50.
  EXPECT_EQ(at<uint8_t>(out.get(), 2, 0, 4), 255);
  EXPECT_EQ(at<uint8_t>(out.get(), 2, 5, 4), 50);
  EXPECT_EQ(out->origImInfo.dec, 3);

  Rec one = make(IMTYPE_8U, 12, 9, 1);
  // A marker that shows the refused copy wrote nothing to this pixel.
  at<uint8_t>(one.get(), 0, 0, 0) = 9;
  clearErrMsg();
  EXPECT_EQ(kvCopyImage(nullptr, in.get(), one.get()), -6);
  EXPECT_NE(std::string(getErrMsg()).find("kvCopyImage - in_p->numPlane != out_p->numPlane"), std::string::npos);
  EXPECT_EQ(at<uint8_t>(one.get(), 0, 0, 0), 9);
}

TEST(Records, ResizeAndItsRefusals) {
  Rec in = make(IMTYPE_16S, 60, 40, 3);
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 60; ++x) at<int16_t>(in.get(), p, x, y) = 12345;
  Rec out = make(IMTYPE_16S, 0, 0, 3);
  ASSERT_EQ(kvKVPImageResize(in.get(), out.get(), 31, 17), 1);
  EXPECT_EQ(out->width, 31);
  // The resized picture counts as an original of its own size, unlike a region copy, which keeps
  // the size of its source's original.
  EXPECT_EQ(out->origImInfo.width, 31);
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < 17; ++y)
      for (int x = 0; x < 31; ++x) ASSERT_EQ(at<int16_t>(out.get(), p, x, y), 12345);

  clearErrMsg();
  // One side of 1 is enough for refusal, however large the other is.
  EXPECT_EQ(kvKVPImageResize(in.get(), out.get(), 1, 500), -6);
  EXPECT_NE(std::string(getErrMsg()).find("kvKVPImageResize - outWidth <=1 || outHeight<=1"), std::string::npos);
  KVPImage empty{};
  empty.type = IMTYPE_8U;
  EXPECT_EQ(kvKVPImageResize(&empty, out.get(), 10, 10), -6);
  EXPECT_EQ(kvKVPImageResize(nullptr, out.get(), 10, 10), -6);
}

TEST(Records, WrapPlanesAsMatsSharesMemory) {
  Rec r = make(IMTYPE_8U, 10, 4, 3);
  std::vector<cv::Mat> mats;
  EXPECT_EQ(wrapPlanesAsMats(r.get(), mats), 0);
  ASSERT_EQ(mats.size(), 3u);
  EXPECT_EQ(mats[1].type(), CV_8UC1);
  // The matrix must step by the padded pitch, not by the 10 bytes of a row, or later rows would be
  // read from the wrong place.
  EXPECT_EQ(mats[1].step, (size_t)r->pitch);
  // Mat::at takes row then column, so (3, 9) is the pixel at x = 9, y = 3 below.
  mats[2].at<uint8_t>(3, 9) = 77;
  EXPECT_EQ(at<uint8_t>(r.get(), 2, 9, 3), 77);
}

namespace {
// A borrowing record over three packed 16-bit planes, with the given pitch
// (0: rows packed at width × 2).
struct Packed {
  // The record's planes point into this buffer and origImage points at rec itself, so a Packed
  // must stay where it was built: a copy would still refer to the first one, and resizing the
  // buffer would leave the planes dangling.
  std::vector<int16_t> buf;
  KVPImage rec{};
  Packed(int w, int h, int pitch) : buf((size_t)3 * w * h) {
    // For the 13 × 9 planes used below there are 351 samples, the largest 350 × 37 = 12950, so no
    // value repeats and a misplaced row cannot match by chance.
    for (size_t i = 0; i < buf.size(); ++i) buf[i] = (int16_t)((i * 37) % 32768);
    rec.type = IMTYPE_16S;
    rec.numPlane = 3;
    for (int p = 0; p < 3; ++p) rec.plane[p] = buf.data() + (size_t)p * w * h;
    rec.pitch = pitch;
    rec.width = w;
    rec.height = h;
    rec.origImage = &rec;
    rec.origImInfo = KVROI{1, 0, 0, w, h};
  }
};

// The samples of an owned record, row by row at its own pitch.
std::vector<int16_t> samplesOf(KVPImage* r) {
  // Padding is left out, so records with different pitches can be compared.
  std::vector<int16_t> v;
  for (int p = 0; p < r->numPlane; ++p)
    for (int y = 0; y < r->height; ++y)
      for (int x = 0; x < r->width; ++x) v.push_back(at<int16_t>(r, p, x, y));
  return v;
}
}  // namespace

// A pitch of 0 means rows packed at width × sample size in every record
// function: each gives the same result on it as on the same planes with the
// packed pitch written out.
TEST(Records, PitchZeroMeansPackedRowsEverywhere) {
  const int w = 13, h = 9;
  // The packed pitch is 13 × 2 = 26 bytes, which is no multiple of 32, so assuming padded rows
  // would give other pixels.
  Packed zero(w, h, 0), explicitPitch(w, h, w * 2);
  // Each operation returns its samples by value, because its output record is destroyed when the
  // lambda ends.
  const std::vector<std::pair<const char*, std::function<std::vector<int16_t>(KVPImage*)>>> ops = {
      {"clone", [](KVPImage* in) {
         Rec out = make(IMTYPE_16S, 0, 0, 3);
         EXPECT_EQ(kvKVPImageClone(in, out.get(), 0), 1);
         return samplesOf(out.get());
       }},
      {"region copy", [](KVPImage* in) {
         Rec out = make(IMTYPE_16S, 0, 0, 3);
         const KVROI r{1, 2, 3, 8, 5};
         EXPECT_EQ(kvKVPImageROIcopy(in, &r, out.get()), 1);
         return samplesOf(out.get());
       }},
      {"decimated region copy", [](KVPImage* in) {
         Rec out = make(IMTYPE_16S, 0, 0, 3);
         // Reaches exactly to the last column and row, 1 + 12 = 13 and 1 + 8 = 9, and gives 6 × 4
         // output pixels.
         const KVROI r{2, 1, 1, 12, 8};
         EXPECT_EQ(kvKVPImageROIcopy(in, &r, out.get()), 1);
         return samplesOf(out.get());
       }},
      {"resize", [](KVPImage* in) {
         Rec out = make(IMTYPE_16S, 0, 0, 3);
         EXPECT_EQ(kvKVPImageResize(in, out.get(), 7, 5), 1);
         return samplesOf(out.get());
       }},
      {"copy", [](KVPImage* in) {
         // Here the output already has its full shape, where the operations above start from an
         // empty one.
         Rec out = make(IMTYPE_16S, in->width, in->height, 3);
         EXPECT_EQ(kvCopyImage(nullptr, in, out.get()), 1);
         return samplesOf(out.get());
       }},
      {"screen image", [](KVPImage* in) {
         std::vector<uint8_t> px((size_t)in->width * in->height * 4);
         KVQtImage q{px.data(), in->width * 4, in->width, in->height, IMTYPE_QIMAGE_8UBGRA};
         EXPECT_EQ(kvKVPImage2QImage(nullptr, in, &q), 1);
         // Bytes are widened to 16 bits only to fit the common return type.
         return std::vector<int16_t>(px.begin(), px.end());
       }},
  };
  for (const auto& op : ops) EXPECT_EQ(op.second(&zero.rec), op.second(&explicitPitch.rec)) << op.first;

  // The clone holds the packed pixels, and cloning into a pitch-0 record of
  // the same shape writes its packed rows.
  Rec cloned = make(IMTYPE_16S, 0, 0, 3);
  ASSERT_EQ(kvKVPImageClone(&zero.rec, cloned.get(), 0), 1);
  EXPECT_EQ(samplesOf(cloned.get()), zero.buf);
  Packed target(w, h, 0);
  // Cleared first, so a match afterwards can only come from the clone's writes.
  std::fill(target.buf.begin(), target.buf.end(), 0);
  ASSERT_EQ(kvKVPImageClone(cloned.get(), &target.rec, 0), 1);
  EXPECT_EQ(target.buf, zero.buf);
  // A pitch still at 0 shows that the record was written in place and not given new, padded
  // planes.
  EXPECT_EQ(target.rec.pitch, 0);

  // An unchanged shape keeps the borrowed planes and reports their size.
  EXPECT_EQ(kvKVPImageReAlloc(&zero.rec, IMTYPE_16S, w, h, 3), w * 2 * h * 3);
  EXPECT_EQ(zero.rec.plane[0], zero.buf.data());
  EXPECT_EQ(zero.rec.memFlags, 0u);
}
