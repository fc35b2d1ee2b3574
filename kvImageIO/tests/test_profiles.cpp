// Embedded ICC profiles and the colour conversion around loads and saves.

#include "ImageIOTestUtil.h"

#include <gtest/gtest.h>

#include <magick/profile.h>

#include <cstdlib>
#include <cstring>

using namespace kvtest;

namespace {

// Colours well inside sRGB's gamut, so a round trip through it is close.
std::vector<uint16_t> midtones(int w, int h, int depth) {
  std::vector<uint16_t> v(static_cast<size_t>(w) * h * 3);
  for (size_t i = 0; i < v.size(); ++i) {
    // The values stay within 70..179. The 16-bit form scales them by 257 and adds a small offset
    // to use the low bits: i = 1 gives 123 at 8 bits and 123 * 257 + 31 = 31642 at 16.
    const unsigned s8 = 70 + (i * 53) % 110;
    v[i] = static_cast<uint16_t>(depth == 8 ? s8 : s8 * 257 + (i * 31) % 250);
  }
  return v;
}

// Reads sample by sample and leaves out the spare bytes at the row ends, so the result can be
// compared directly with the packed samples given to writeImage.
std::vector<uint16_t> recordSamples(const KvImageIO& rec) {
  std::vector<uint16_t> v;
  for (int y = 0; y < rec.height; ++y)
    for (int x = 0; x < rec.width; ++x)
      for (int c = 0; c < 3; ++c) v.push_back(static_cast<uint16_t>(sampleAt(rec, x, y, c)));
  return v;
}

int maxDifference(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
  // Vectors of different length start at a huge difference, so they can never pass as close, even
  // if their common part agrees.
  int worst = a.size() == b.size() ? 0 : 1 << 30;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

}  // namespace

TEST(ImageProfiles, NoProfileGivesZeroAndNull) {
  TempDir dir;
  writeImage(dir.file("plain.tif"), 3, 3, 8, midtones(3, 3, 8));
  for (int useProfiles : {0, 1}) {
    KvImageIO rec{};
    ASSERT_EQ(load(dir.file("plain.tif"), &rec, useProfiles).result, 0);
    EXPECT_EQ(rec.iccLength, 0u);
    EXPECT_EQ(rec.iccData, nullptr);
    // Without a file profile nothing is converted.
    EXPECT_EQ(recordSamples(rec), midtones(3, 3, 8));
  }
}

TEST(ImageProfiles, EmbeddedProfileBytesAreHandedOver) {
  TempDir dir;
  const std::vector<uint8_t> icc = wideGamutProfile();
  writeImage(dir.file("wide8.tif"), 4, 2, 8, midtones(4, 2, 8), 3, icc);
  writeImage(dir.file("wide16.tif"), 4, 2, 16, midtones(4, 2, 16), 3, icc);
  Magick::Image photoImage(photo("fruits.jpg"));
  photoImage.resize(Magick::Geometry(64, 48));
  photoImage.iccColorProfile(Magick::Blob(icc.data(), icc.size()));
  photoImage.write(dir.file("fruits.jpg"));
  for (const char* name : {"wide8.tif", "wide16.tif", "fruits.jpg"}) {
    SCOPED_TRACE(name);
    KvImageIO rec{};
    ASSERT_EQ(load(dir.file(name), &rec).result, 0);
    // The length must match before the bytes are compared, because memcmp reads icc.size() bytes
    // from the record.
    ASSERT_EQ(rec.iccLength, icc.size());
    ASSERT_NE(rec.iccData, nullptr);
    EXPECT_EQ(std::memcmp(rec.iccData, icc.data(), icc.size()), 0);
  }
}

TEST(ImageProfiles, ConversionToSrgbAndBackOnRequest) {
  TempDir dir;
  const std::vector<uint8_t> icc = wideGamutProfile();
  const int w = 9, h = 4;
  for (int depth : {8, 16}) {
    SCOPED_TRACE(depth);
    const std::string path = dir.file("c" + std::to_string(depth) + ".tif");
    const std::vector<uint16_t> file = midtones(w, h, depth);
    writeImage(path, w, h, depth, file, 3, icc);

    KvImageIO rec{};
    ASSERT_EQ(load(path, &rec, 1).result, 0);
    // The expected colours are converted at the file's full range and halved afterwards. Halving
    // first would lose a bit before the conversion and give other roundings.
    std::vector<uint16_t> expected = lcmsConvert(file, depth, icc, {});
    if (depth == 16)
      for (auto& v : expected) v = static_cast<uint16_t>(v >> 1);
    EXPECT_EQ(recordSamples(rec), expected);
    // For 8 bits this makes sure that the profile really moves the colours. If it did not, the
    // equality above would also hold for a load that converted nothing.
    EXPECT_GT(maxDifference(expected, depth == 8 ? file : std::vector<uint16_t>()), 0);

    // Saving with conversion goes back to the file's profile, which it keeps.
    ASSERT_FALSE(save(path, &rec, 1).threw);
    // The way back cannot be exact, since samples are rounded in each conversion and 16-bit ones
    // also lose their lowest bit. The limit of 256 at 16 bits is about one 8-bit level.
    EXPECT_LE(maxDifference(readSamples(path), file), depth == 8 ? 2 : 256);
    KvImageIO again{};
    ASSERT_EQ(load(path, &again).result, 0);
    ASSERT_EQ(again.iccLength, icc.size());
    EXPECT_EQ(std::memcmp(again.iccData, icc.data(), icc.size()), 0);
  }
}

TEST(ImageProfiles, UnreadableProfileLeavesColoursAlone) {
  TempDir dir;
  const std::string path = dir.file("bad.tif");
  writeImage(path, 3, 2, 8, midtones(3, 2, 8));
  {
    Magick::Image image(path);
    std::vector<uint8_t> junk(200, 0x5a);
    MagickCore::StringInfo* info = MagickCore::AcquireStringInfo(junk.size());
    MagickCore::SetStringInfoDatum(info, junk.data());
    // SetImageProfile keeps a copy of its own, so the string made here still has to be destroyed
    // below.
    MagickCore::SetImageProfile(image.image(), "icc", info);
    MagickCore::DestroyStringInfo(info);
    image.write(path);
  }
  KvImageIO rec{};
  testing::internal::CaptureStderr();
  Outcome o = load(path, &rec, 1);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(o.threw) << o.text;
  // The bytes are handed over as they are in the file, even though no conversion can be made from
  // them.
  EXPECT_EQ(rec.iccLength, 200u);
  EXPECT_EQ(recordSamples(rec), midtones(3, 2, 8));
  EXPECT_NE(err.find("colour profile"), std::string::npos) << err;
  // The save is captured only to keep its output out of the test log; the capture must still be
  // closed afterwards.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(save(path, &rec, 1).threw);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(readSamples(path), midtones(3, 2, 8));
}

TEST(ImageProfiles, SixteenBitRangeConversionWithoutProfiles) {
  // A record of the caller's own: rows 16 bytes apart (2 pixels + 4 spare).
  alignas(4) uint16_t pixels[2 * 8] = {};
  const uint16_t fileRange[] = {65535, 1, 0, 32768, 2, 65534};
  for (int y = 0; y < 2; ++y) {
    std::memcpy(pixels + y * 8, fileRange, sizeof fileRange);
    pixels[y * 8 + 6] = 0xabcd;  // spare samples stay as they are
  }
  KvImageIO rec{};
  rec.pixels16 = pixels;
  // The stride counts bytes, while the array is indexed in 16-bit samples: 16 bytes are the 8
  // samples a row used above.
  rec.stride = 16;
  rec.width = 2;
  rec.height = 2;
  rec.bitsPerChannel = 16;

  // With false as the second argument the samples go from the file's range to 0..32767; with true,
  // further down, they go back.
  convertICCProfile(&rec, false, false);
  const uint16_t halved[] = {32767, 0, 0, 16384, 1, 32767};
  for (int y = 0; y < 2; ++y) {
    EXPECT_EQ(std::memcmp(pixels + y * 8, halved, sizeof halved), 0);
    EXPECT_EQ(pixels[y * 8 + 6], 0xabcd);
  }
  // A value above 32767 is limited before doubling, so 40000 comes out as 65534. Doubled as it
  // stands, it would be 80000 and not fit in 16 bits.
  pixels[1] = 40000;
  convertICCProfile(&rec, true, false);
  const uint16_t doubled[] = {65534, 65534, 0, 32768, 2, 65534};
  EXPECT_EQ(std::memcmp(pixels, doubled, sizeof doubled), 0);

  rec.bitsPerChannel = 8;  // 8 bits without profiles: untouched
  rec.pixels8 = reinterpret_cast<uint8_t*>(pixels);
  convertICCProfile(&rec, false, false);
  EXPECT_EQ(std::memcmp(pixels, doubled, sizeof doubled), 0);
}
