// kvImageReadRGB8: any picture file as 8-bit red, green and blue, its
// failures as texts, and the image a save writes left alone.

#include "ImageIOTestUtil.h"
#include "IOErrors.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace kvtest;

namespace {

// The picture as the rows callback received it.
struct Rows {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // 3 bytes a pixel, rows back to back
  bool refuse = false;
};

uint8_t* giveRows(void* user, int32_t width, int32_t height, int32_t* stride) {
  Rows& r = *static_cast<Rows*>(user);
  if (r.refuse) return nullptr;
  r.width = width;
  r.height = height;
  r.pixels.assign(size_t(width) * height * 3, 0xEE);
  *stride = 3 * width;
  return r.pixels.data();
}

// The text of a failed read, or "read".
std::string readInto(const std::string& path, Rows& rows) {
  const char* failure = kvImageReadRGB8(path.c_str(), giveRows, &rows);
  return failure ? failure : "read";
}

}  // namespace

// Pixel (1, 0) of each file: grey goes to all three samples, other colour
// spaces to sRGB, 16 bits keep their top 8, alpha is dropped.
TEST(ImageReadRGB8, EveryColourSpaceAndDepthArrivesAsEightBitRgb) {
  TempDir dir;
  // Equal samples are written as a grey image.
  for (const char* grey : {"grey.png", "grey.tif"}) writeImage(dir.file(grey), 3, 2, 8, std::vector<uint16_t>(18, 102));
  Magick::InitializeMagick(nullptr);
  Magick::Image cmyk(Magick::Geometry(3, 2), Magick::Color("orange"));
  cmyk.colorSpace(Magick::CMYKColorspace);
  cmyk.write(dir.file("cmyk.tif"));
  // Pixel (1, 0): 16-bit 0x1234, 0xABCD, 0x00FF; 8-bit 0x12, 0xAB, 0x05 at half
  // transparency.
  writeImage(dir.file("rgb16.png"), 3, 2, 16, {0, 0, 0, 0x1234, 0xABCD, 0x00FF, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  writeImage(dir.file("rgba.png"), 3, 2, 8,
             {0, 0, 0, 9, 0x12, 0xAB, 0x05, 128, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6}, 4);
  const struct {
    const char* file;
    int red, green, blue;
    int tolerance;
  } cases[] = {
      {"grey.png", 102, 102, 102, 0}, {"grey.tif", 102, 102, 102, 0}, {"rgb16.png", 0x12, 0xAB, 0x00, 0},
      {"rgba.png", 0x12, 0xAB, 0x05, 0}, {"cmyk.tif", 255, 165, 0, 1},
  };
  for (const char* grey : {"grey.png", "grey.tif"}) {
    KvImageIO probe{};
    ASSERT_EQ(load(dir.file(grey), &probe).result, KVIMAGEIO_NOT_RGB) << grey << " is not a grey file";
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Rows rows;
    ASSERT_EQ(readInto(dir.file(c.file), rows), "read");
    ASSERT_EQ(rows.width, 3);
    ASSERT_EQ(rows.height, 2);
    const uint8_t* p = &rows.pixels[3];
    EXPECT_NEAR(p[0], c.red, c.tolerance);
    EXPECT_NEAR(p[1], c.green, c.tolerance);
    EXPECT_NEAR(p[2], c.blue, c.tolerance);
  }
}

// A failure is a text naming the file and the reason; nothing is thrown,
// and the image a load read is still the one a save writes.
TEST(ImageReadRGB8, FailuresAreTextsAndTheLoadedImageStays) {
  TempDir dir;
  writeImage(dir.file("whole.tif"), 64, 64, 8, std::vector<uint16_t>(64 * 64 * 3, 77));
  std::vector<uint8_t> cut = fileBytes(dir.file("whole.tif"));
  cut.resize(200);
  writeBytes(dir.file("cut.tif"), cut);
  writeImage(dir.file("small.png"), 2, 2, 8, std::vector<uint16_t>(2 * 2 * 3, 10));

  const struct {
    const char* what;
    std::string path;
    bool refuseRows;
    std::vector<std::string> texts;  // each in the failure
  } cases[] = {
      {"a missing file", dir.file("none.png"), false, {dir.file("none.png"), "No such file or directory"}},
      {"a folder", dir.path().string(), false, {"not a regular file"}},
      {"a cut-off file", dir.file("cut.tif"), false, {"cut.tif"}},
      {"no room for the pixels", dir.file("small.png"), true, {kvio::kNoMemory}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rows rows;
    rows.refuse = c.refuseRows;
    const std::string failure = readInto(c.path, rows);
    ASSERT_NE(failure, "read");
    for (const std::string& t : c.texts) EXPECT_NE(failure.find(t), std::string::npos) << failure;
  }
  EXPECT_NE(kvImageReadRGB8(nullptr, giveRows, nullptr), nullptr);

  // Load one picture, read another, save the first.
  std::vector<uint16_t> colours;
  for (int i = 0; i < 4 * 3; ++i) colours.insert(colours.end(), {50, 100, uint16_t(10 * i)});
  writeImage(dir.file("photo.tif"), 4, 3, 8, colours);
  KvImageIO rec{};
  ASSERT_EQ(load(dir.file("photo.tif"), &rec).result, 0);
  Rows other;
  ASSERT_EQ(readInto(dir.file("small.png"), other), "read");
  for (int y = 0; y < rec.height; ++y)
    for (int x = 0; x < 3 * rec.width; ++x) rec.pixels8[y * rec.stride + x] = 200;
  const Outcome saved = save(dir.file("photo.tif"), &rec);
  ASSERT_FALSE(saved.threw) << saved.text;
  const std::vector<uint16_t> samples = readSamples(dir.file("photo.tif"));
  ASSERT_EQ(samples.size(), 4u * 3 * 3);
  for (uint16_t s : samples) EXPECT_EQ(s, 200);
}
