// The formats the launcher offers are formats this library reads: an RGB
// picture written in each of them loads as that picture, and the file
// starts with the bytes the launcher knows the format by.

#include "ImageIOTestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "../../launchers/Bindora2/ImageFormats.h"

using namespace kvtest;

TEST(LauncherFormats, EveryOfferedFormatLoadsAsTheRgbPictureWritten) {
  TempDir dir;
  const int w = 24, h = 16;
  // Flat colour patches, which every coder keeps within a few levels.
  std::vector<uint16_t> samples(size_t(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = (size_t(y) * w + x) * 3;
      samples[i] = x < w / 2 ? 200 : 40;
      samples[i + 1] = y < h / 2 ? 180 : 60;
      samples[i + 2] = 120;
    }
  for (const KvImageFormat& f : kKvImageFormats) {
    const std::string extension = std::string(f.extensions).substr(0, std::string(f.extensions).find(' '));
    SCOPED_TRACE(f.name);
    const std::string path = dir.file(std::string("picture.") + extension);
    writeImage(path, w, h, 8, samples, 3, {}, f.coder);
    const std::vector<uint8_t> bytes = fileBytes(path);
    EXPECT_EQ(kvImageFormatOf(bytes.data(), std::min(bytes.size(), kKvImageHeadBytes)), &f);

    KvImageIO rec{};
    const Outcome o = load(path, &rec);
    ASSERT_FALSE(o.threw) << o.text;
    ASSERT_EQ(o.result, 0);
    ASSERT_EQ(rec.width, w);
    ASSERT_EQ(rec.height, h);
    int far = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) {
          unsigned got = sampleAt(rec, x, y, c);
          if (rec.bitsPerChannel == 16) got >>= 7;
          far += std::abs(int(got) - int(samples[(size_t(y) * w + x) * 3 + c])) > 24;
        }
    // Lossy coders blur the patch edges a little.
    EXPECT_LT(far, w * h / 8);
  }
}
