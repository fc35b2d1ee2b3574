// Image records and host images into screen images, with colour profiles.

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "kvimlib.h"
#include "kvimlibScreen.h"
#include "kvutils/iccconvert.h"
#include "src/veltocom.h"

namespace {
// Checks how image records become screen pixels, first without colour management and then through
// ICC profiles. A record is filled by hand, kvKVPImage2QImage writes it into a Screen's buffer,
// and single bytes or the whole buffer are compared. The colour tests also call iccConvertQImage
// and iccConvert directly and take their expected values from Little CMS transforms built on the
// spot. The error text and kvBusyFlag are shared between tests, so the text is cleared before
// checked failures and the flag is put back to 0.
struct RecordDeleter {
  void operator()(KVPImage* p) const { kvKVPImageDestroy(p); }
};
using Rec = std::unique_ptr<KVPImage, RecordDeleter>;

template <typename T>
T& at(KVPImage* img, int plane, int x, int y) {
  // The pitch is in bytes, hence the offset on a char pointer before the cast.
  return reinterpret_cast<T*>(static_cast<char*>(img->plane[plane]) + (size_t)y * img->pitch)[x];
}

struct Screen {
  int w, h, bpl;
  std::vector<uint8_t> px;
  KVQtImage view;
  // Type 68 takes four bytes a pixel, other types one, and rows have no padding. The fill value
  // marks bytes that a conversion did not touch.
  Screen(int w_, int h_, int type, uint8_t fill = 7) : w(w_), h(h_), bpl(w_ * (type == 68 ? 4 : 1)) {
    px.assign((size_t)bpl * h, fill);
    // The view points into px, so px must not be resized and a copied Screen would still show the
    // first one's bytes.
    view = KVQtImage{px.data(), bpl, w, h, type};
  }
  // The pixel size follows the view's current type, so changing qImType later also changes which
  // byte this returns.
  uint8_t* pixel(int x, int y) { return &px[(size_t)y * bpl + (size_t)x * (view.qImType == 68 ? 4 : 1)]; }
};

// An ICC profile in memory: a plain gamma-1.8 RGB profile, distinct from sRGB.
std::vector<unsigned char> makeProfile(double gamma = 1.8) {
  cmsCIExyY white = {0.3127, 0.3290, 1.0};
  cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* g = cmsBuildGamma(nullptr, gamma);
  // One curve serves all three channels. The profile stores its own copies, so the curve is freed
  // once, right after the profile is made.
  cmsToneCurve* curves[3] = {g, g, g};
  cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(g);
  cmsUInt32Number size = 0;
  // With a null buffer Little CMS only reports the size needed; the second call then writes the
  // bytes.
  cmsSaveProfileToMem(p, nullptr, &size);
  std::vector<unsigned char> bytes(size);
  cmsSaveProfileToMem(p, bytes.data(), &size);
  cmsCloseProfile(p);
  return bytes;
}
}  // namespace

TEST(RecordToScreen, SixteenBitSamplesPackTo8Bit) {
  Rec in(kvKVPImageCreate(IMTYPE_16S, 5, 1, 3));
  // 16-bit samples are divided by 128 and cut off, not rounded: 32767 gives 255, 128 gives 1 and
  // 127 gives 0. Negative samples become 0.
  const int16_t samples[5] = {32767, 128, 127, 0, -5};
  const uint8_t expect[5] = {255, 1, 0, 0, 0};
  for (int x = 0; x < 5; ++x) {
    at<int16_t>(in.get(), 0, x, 0) = samples[x];
    at<int16_t>(in.get(), 1, x, 0) = 256;
    at<int16_t>(in.get(), 2, x, 0) = 384;
  }
  Screen s(5, 1, IMTYPE_QIMAGE_8UBGRA);
  ASSERT_EQ(kvKVPImage2QImage(nullptr, in.get(), &s.view), 1);
  for (int x = 0; x < 5; ++x) {
    // Bytes lie in the order blue, green, red, alpha, so plane 0 is found at index 2 and plane 2
    // at index 0. In the other planes 256 / 128 = 2 and 384 / 128 = 3.
    EXPECT_EQ(s.pixel(x, 0)[2], expect[x]);
    EXPECT_EQ(s.pixel(x, 0)[1], 2);
    EXPECT_EQ(s.pixel(x, 0)[0], 3);
    EXPECT_EQ(s.pixel(x, 0)[3], 255);
  }
}

TEST(RecordToScreen, OnlyTheOverlapIsWritten) {
  Rec in(kvKVPImageCreate(IMTYPE_8U, 3, 2, 1));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) at<uint8_t>(in.get(), 0, x, y) = 100;
  Screen big(5, 4, IMTYPE_QIMAGE_8UBGRA);
  ASSERT_EQ(kvKVPImage2QImage(nullptr, in.get(), &big.view), 1);
  EXPECT_EQ(big.pixel(2, 1)[0], 100);
  // Column 3 and row 2 lie just outside the 3 × 2 record, so they must keep the fill value 7.
  EXPECT_EQ(big.pixel(3, 1)[0], 7);
  EXPECT_EQ(big.pixel(0, 2)[0], 7);
  Screen small(2, 1, IMTYPE_QIMAGE_8UBGRA);
  // A target smaller than the record takes the part that fits, and the call still succeeds.
  ASSERT_EQ(kvKVPImage2QImage(nullptr, in.get(), &small.view), 1);
  EXPECT_EQ(small.pixel(1, 0)[2], 100);
}

TEST(RecordToScreen, GreyPlaneStaysGreyEvenWithProfiles) {
  Rec in(kvKVPImageCreate(IMTYPE_8U, 2, 1, 1));
  at<uint8_t>(in.get(), 0, 0, 0) = 10;
  at<uint8_t>(in.get(), 0, 1, 0) = 200;
  auto prof = makeProfile();
  // A source profile is supplied, yet the grey value must reach all three colour bytes unchanged.
  KVICCInfo icc{prof.data(), (int)prof.size(), nullptr, 0};
  Screen s(2, 1, IMTYPE_QIMAGE_8UBGRA);
  ASSERT_EQ(kvKVPImage2QImage(&icc, in.get(), &s.view), 1);
  EXPECT_EQ(s.pixel(1, 0)[0], 200);
  EXPECT_EQ(s.pixel(1, 0)[1], 200);
  EXPECT_EQ(s.pixel(1, 0)[2], 200);
}

TEST(RecordToScreen, OneBytePerPixelTargets) {
  Rec rgb(kvKVPImageCreate(IMTYPE_16S, 2, 1, 3));
  at<int16_t>(rgb.get(), 0, 0, 0) = 32767;
  // With plane 1 at 0 a weighted mix of the planes could not reach 255, so the expected 255 shows
  // that plane 0 alone is used. The second pixel gives 1280 / 128 = 10.
  at<int16_t>(rgb.get(), 1, 0, 0) = 0;
  at<int16_t>(rgb.get(), 0, 1, 0) = 1280;
  Screen s(2, 1, IMTYPE_QIMAGE_8UC1);
  ASSERT_EQ(kvKVPImage2QImage(nullptr, rgb.get(), &s.view), 1);
  EXPECT_EQ(s.px[0], 255);
  EXPECT_EQ(s.px[1], 10);
  Rec grey(kvKVPImageCreate(IMTYPE_8U, 2, 1, 1));
  at<uint8_t>(grey.get(), 0, 1, 0) = 42;
  ASSERT_EQ(kvKVPImage2QImage(nullptr, grey.get(), &s.view), 1);
  // An 8-bit sample is copied as it is, without the division by 128.
  EXPECT_EQ(s.px[1], 42);
}

TEST(RecordToScreen, RefusedRecordsAndTargets) {
  const char* text = "kvKVPImage2QImage - not valid kvpimage,  contact Orlan if you need to support other format too!";
  Rec two(kvKVPImageCreate(IMTYPE_16S, 2, 2, 2));
  Rec three8(kvKVPImageCreate(IMTYPE_8U, 2, 2, 3));
  Screen s(2, 2, IMTYPE_QIMAGE_8UBGRA);
  // Neither two 16-bit planes nor three 8-bit planes are accepted, although one 8-bit plane and
  // three 16-bit planes are.
  for (KVPImage* r : {two.get(), three8.get()}) {
    clearErrMsg();
    EXPECT_EQ(kvKVPImage2QImage(nullptr, r, &s.view), -6);
    // rfind with position 0 matches only at the start, so the message may go on after this text.
    EXPECT_EQ(std::string(getErrMsg()).rfind(text, 0), 0u);
  }
  Screen bad(2, 2, IMTYPE_QIMAGE_8UBGRA);
  bad.view.qImType = 66;
  clearErrMsg();
  // This record would be refused as well, yet the text about the target's type must appear, so the
  // record's fault must not hide it.
  EXPECT_EQ(kvKVPImage2QImage(nullptr, three8.get(), &bad.view), -6);
  EXPECT_NE(std::string(getErrMsg()).find("IMTYPE_QIMAGE_8UBGRA != qImOut_p->qImType  &&"), std::string::npos);
  EXPECT_EQ(kvKVPImage2QImage(nullptr, nullptr, &s.view), -6);
}

TEST(RecordToScreen, LeavesTheBusyFlagAsFound) {
  Rec in(kvKVPImageCreate(IMTYPE_8U, 2, 2, 1));
  Screen s(2, 2, IMTYPE_QIMAGE_8UBGRA);
  // Set as if other work were under way: the conversion must not clear a flag that it did not
  // raise.
  kvBusyFlag = 1;
  EXPECT_EQ(kvKVPImage2QImage(nullptr, in.get(), &s.view), 1);
  EXPECT_EQ(kvBusyFlag.load(), 1);
  kvBusyFlag = 0;
}

TEST(ColourStep, MissingProfilesLeavePixelsAndDisplayProfileMatchesLcms) {
  Rec in(kvKVPImageCreate(IMTYPE_16S, 16, 4, 3));
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 16; ++x) at<int16_t>(in.get(), p, x, y) = (int16_t)((x * 2000 + y * 500 + p * 7000) % 32768);
  Screen plain(16, 4, IMTYPE_QIMAGE_8UBGRA);
  ASSERT_EQ(kvKVPImage2QImage(nullptr, in.get(), &plain.view), 1);

  // Profile information without any profile must act like a null pointer: the pixels stay the
  // same.
  KVICCInfo none{nullptr, 0, nullptr, 0};
  Screen s1(16, 4, IMTYPE_QIMAGE_8UBGRA);
  ASSERT_EQ(kvKVPImage2QImage(&none, in.get(), &s1.view), 1);
  EXPECT_EQ(s1.px, plain.px);

  auto prof = makeProfile();
  // Only the display side is given; the missing source profile is taken as sRGB, which the direct
  // transform below copies.
  KVICCInfo disp{nullptr, 0, prof.data(), (int)prof.size()};
  Screen s2(16, 4, IMTYPE_QIMAGE_8UBGRA);
  ASSERT_EQ(kvKVPImage2QImage(&disp, in.get(), &s2.view), 1);
  // The same bytes through a direct sRGB -> profile transform.
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE dst = cmsOpenProfileFromMem(prof.data(), (cmsUInt32Number)prof.size());
  // Little CMS leaves alpha alone unless told to copy it. The output buffer starts at zero, so
  // without the copy flag its alpha would be 0 against the screen's 255.
  cmsHTRANSFORM xf = cmsCreateTransform(srgb, TYPE_BGRA_8, dst, TYPE_BGRA_8, INTENT_RELATIVE_COLORIMETRIC,
                                        cmsFLAGS_NOCACHE | cmsFLAGS_COPY_ALPHA);
  std::vector<uint8_t> expect(plain.px.size());
  // The last argument counts pixels, not bytes: 16 × 4 = 64.
  cmsDoTransform(xf, plain.px.data(), expect.data(), 16 * 4);
  cmsDeleteTransform(xf);
  cmsCloseProfile(dst);
  cmsCloseProfile(srgb);
  int diff = 0;
  for (size_t i = 0; i < expect.size(); ++i) diff = std::max(diff, std::abs(expect[i] - s2.px[i]));
  EXPECT_LE(diff, 1);
  // Rules out a conversion that did nothing, which the closeness check alone might let through.
  EXPECT_NE(s2.px, plain.px);
}

TEST(ColourStep, AnotherProfileInTheSameBufferConvertsWithItsOwnColours) {
  // Pixels through sRGB -> profile, directly with Little CMS.
  auto direct = [](const std::vector<unsigned char>& prof, std::vector<uint8_t> px) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE dst = cmsOpenProfileFromMem(prof.data(), (cmsUInt32Number)prof.size());
    cmsHTRANSFORM xf = cmsCreateTransform(srgb, TYPE_BGRA_8, dst, TYPE_BGRA_8, INTENT_RELATIVE_COLORIMETRIC,
                                          cmsFLAGS_NOCACHE | cmsFLAGS_COPY_ALPHA);
    cmsDoTransform(xf, px.data(), px.data(), (cmsUInt32Number)(px.size() / 4));
    cmsDeleteTransform(xf);
    cmsCloseProfile(dst);
    cmsCloseProfile(srgb);
    return px;
  };
  std::vector<uint8_t> px;
  for (int i = 0; i < 64; ++i) px.insert(px.end(), {uint8_t(4 * i), uint8_t(255 - 3 * i), uint8_t(90 + i), 255});
  std::vector<unsigned char> buffer = makeProfile(1.8);
  const std::vector<unsigned char> second = makeProfile(2.6);
  // Both profiles must have the same length, so that in the second round the address and size are
  // unchanged and only the bytes differ. A transform remembered by pointer and size would then
  // give the first profile's colours.
  ASSERT_EQ(second.size(), buffer.size());
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::vector<uint8_t> converted = px;
    ASSERT_EQ(iccConvertQImage(nullptr, 0, buffer.data(), (int)buffer.size(), converted.data(), 4 * 16, 16, 4), 1);
    const std::vector<uint8_t> expect = direct(buffer, px);
    int diff = 0;
    for (size_t i = 0; i < px.size(); ++i) diff = std::max(diff, std::abs(expect[i] - converted[i]));
    EXPECT_LE(diff, 1);
    // The next round: the other profile's bytes where the first lay.
    std::copy(second.begin(), second.end(), buffer.begin());
  }
}

TEST(ColourStep, AnSrgbDisplayGivesWhatLittleCmsGives) {
  // The display's sRGB profile made elsewhere (its own creation time) and
  // the library's sRGB for the missing source profile.
  cmsHPROFILE made = cmsCreate_sRGBProfile();
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(made, nullptr, &size);
  std::vector<unsigned char> srgb(size);
  cmsSaveProfileToMem(made, srgb.data(), &size);
  cmsCloseProfile(made);
  std::vector<uint8_t> px;
  for (int i = 0; i < 256; ++i) px.insert(px.end(), {uint8_t(i), uint8_t(255 - i), uint8_t((7 * i) & 255), 255});
  std::vector<uint8_t> expect = px;
  cmsHPROFILE a = cmsCreate_sRGBProfile();
  cmsHPROFILE b = cmsOpenProfileFromMem(srgb.data(), size);
  // No alpha flag is needed here: the pixels are converted in place in a copy that already holds
  // alpha 255.
  cmsHTRANSFORM xf = cmsCreateTransform(a, TYPE_BGRA_8, b, TYPE_BGRA_8, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
  cmsDoTransform(xf, expect.data(), expect.data(), 256);
  cmsDeleteTransform(xf);
  cmsCloseProfile(b);
  cmsCloseProfile(a);
  // The second round repeats the call with the same profile, so a transform kept from the first
  // must give the same bytes.
  for (int round = 0; round < 2; ++round) {
    std::vector<uint8_t> converted = px;
    ASSERT_EQ(iccConvertQImage(nullptr, 0, srgb.data(), (int)srgb.size(), converted.data(), 4 * 64, 64, 4), 1);
    // Compared exactly, without the tolerance of one level used in the tests above.
    EXPECT_EQ(converted, expect) << round;
  }
}

TEST(ColourStep, UnreadableProfileFailsAndKeepsConvertedPixels) {
  std::vector<unsigned char> junk(200, 0x5a);
  std::vector<uint8_t> px(4 * 4, 9);
  // Here failure is 0, not -6, and the pixels must keep their value of 9.
  EXPECT_EQ(iccConvertQImage(junk.data(), (int)junk.size(), nullptr, 0, px.data(), 16, 4, 1), 0);
  for (uint8_t v : px) EXPECT_EQ(v, 9);

  Rec in(kvKVPImageCreate(IMTYPE_16S, 4, 1, 3));
  Screen s(4, 1, IMTYPE_QIMAGE_8UBGRA);
  KVICCInfo icc{junk.data(), (int)junk.size(), nullptr, 0};
  clearErrMsg();
  // The record function turns the converter's 0 into its own -6 and names the failed step at the
  // start of the message.
  EXPECT_EQ(kvKVPImage2QImage(&icc, in.get(), &s.view), -6);
  EXPECT_EQ(std::string(getErrMsg()).rfind("kvKVPImage2QImage - rc= iccConvertQImage", 0), 0u);
}

TEST(ColourStep, SixteenBitRowsRoundTripThroughTheSameProfile) {
  auto prof = makeProfile();
  std::vector<uint16_t> row = {0, 16384, 32767, 40000, 100, 200};
  // The six samples are two RGB pixels in a single row of 12 bytes, converted in place.
  EXPECT_EQ(iccConvert(prof.data(), (int)prof.size(), prof.data(), (int)prof.size(),
                       reinterpret_cast<unsigned char*>(row.data()), 0, 12, 2, 1),
            1);
  // Samples above 32767 are limited to it, so 40000 comes back as 32767. The others return to
  // their own values, within 2 for rounding on the way through the profile and back.
  const int expect[] = {0, 16384, 32767, 32767, 100, 200};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(row[i], expect[i], 2) << i;
}
