// Loading: row strides, sample ranges, refusals and damaged input.

#include "ImageIOTestUtil.h"
#include "IOErrors.h"
#include "IOState.h"
#include "PixelLayout.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

using namespace kvtest;

namespace {

// Sample i is i * step reduced by modulo, so with the defaults sample 7 at modulo 256 is 259 % 256
// = 3. Neighbouring samples differ, which makes a shifted row or swapped channel show up and keeps
// the picture from being written as a grey one. Pass 256 for 8-bit files and 65536 for 16-bit
// ones.
std::vector<uint16_t> ramp(int w, int h, int channels, unsigned modulo, unsigned step = 37) {
  std::vector<uint16_t> v(static_cast<size_t>(w) * h * channels);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint16_t>((i * step) % modulo);
  return v;
}

}  // namespace

TEST(ImageLoad, StridesFollowTheRowRule) {
  // The stride is the next multiple of 4 strictly above the packed row, so a row that already ends
  // on a multiple still gets 4 spare bytes. At 8 bits, width 4 packs to 12 bytes and takes 16, and
  // width 5 packs to 15 and also takes 16. At 16 bits, width 2 packs to 12 and takes 16.
  struct Case {
    int depth, width, stride;
  } cases[] = {{8, 4, 16}, {8, 5, 16}, {8, 1, 4}, {8, 8, 28}, {16, 3, 20}, {16, 1, 8}, {16, 2, 16}};
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.depth << "-bit width " << c.width);
    const std::string path = dir.file("s" + std::to_string(c.depth) + "_" + std::to_string(c.width) + ".tif");
    writeImage(path, c.width, 2, c.depth, ramp(c.width, 2, 3, c.depth == 8 ? 256 : 65536, 4099));
    KvImageIO rec{};
    Outcome o = load(path, &rec);
    ASSERT_FALSE(o.threw) << o.text;
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(rec.stride, c.stride);
    EXPECT_EQ(rec.bitsPerChannel, c.depth);
    EXPECT_EQ(rec.width, c.width);
    EXPECT_EQ(rec.height, 2);
    // Exactly one of the two pixel pointers is set, chosen by the depth. The cast gives both
    // branches of the conditional a common pointer type.
    ASSERT_NE(c.depth == 8 ? static_cast<void*>(rec.pixels8) : rec.pixels16, nullptr);
    EXPECT_EQ(c.depth == 8 ? static_cast<void*>(rec.pixels16) : rec.pixels8, nullptr);
    // Row 1 starts one stride after row 0 and carries the file's samples.
    const std::vector<uint16_t> file = readSamples(path);
    for (int x = 0; x < c.width; ++x)
      for (int ch = 0; ch < 3; ++ch) {
        // The file's samples are packed without padding, so row 1 begins at sample width * 3. For
        // width 5, x 2 and channel 1 this is index (5 + 2) * 3 + 1 = 22.
        const unsigned expected = file[(static_cast<size_t>(c.width) + x) * 3 + ch];
        // 16-bit samples are compared with half the file's value, because a load brings them into
        // the range 0..32767.
        EXPECT_EQ(sampleAt(rec, x, 1, ch), c.depth == 8 ? expected : expected >> 1);
      }
  }
}

TEST(ImageLoad, BufferSizesAreComputedIn64Bits) {
  kvio::BufferLayout l{};
  // The packed row is 30000 * 6 = 180000 bytes, already a multiple of 4, so the stride is 180004.
  // The element count is the stride times the number of rows.
  ASSERT_TRUE(kvio::bufferLayout(30000, 30000, 16, &l));
  EXPECT_EQ(l.stride, 180004);
  EXPECT_EQ(l.elements, 180004ull * 30000ull);  // 5.4 G words: beyond 32 bits
  ASSERT_TRUE(kvio::bufferLayout(5, 3, 8, &l));
  EXPECT_EQ(l.elements, 48u);
  // The row alone needs 400000000 * 6 = 2.4 billion bytes, more than a signed 32-bit stride can
  // hold.
  EXPECT_FALSE(kvio::bufferLayout(400000000, 1, 16, &l));  // stride above 32 bits
  // Here the stride still fits, at about 1.8 billion bytes, but multiplied by 2^40 rows it passes
  // 64 bits. The product therefore needs its own overflow check, apart from the one on the stride.
  EXPECT_FALSE(kvio::bufferLayout(300000000, int64_t(1) << 40, 16, &l));
  EXPECT_FALSE(kvio::bufferLayout(10, 10, 12, &l));
}

TEST(ImageLoad, SixteenBitSamplesAreHalvedAndEightBitOnesKept) {
  TempDir dir;
  const std::vector<uint16_t> s16 = {65535, 1, 0, 32768, 2, 65534, 257, 40000, 3};
  writeImage(dir.file("a16.tif"), 3, 1, 16, s16);
  KvImageIO rec{};
  ASSERT_EQ(load(dir.file("a16.tif"), &rec).result, 0);
  // Halving rounds down, so 65535 and 65534 both become 32767, and 1 becomes 0 just as 0 does. The
  // lowest bit of a 16-bit file is lost on loading.
  const unsigned halved[] = {32767, 0, 0, 16384, 1, 32767, 128, 20000, 1};
  // The picture is a single row, so i / 3 is the pixel and i % 3 the channel: i = 7 reads pixel 2,
  // channel 1, and expects 40000 / 2 = 20000.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(sampleAt(rec, i / 3, 0, i % 3), halved[i]) << i;

  const std::vector<uint16_t> s8 = {255, 0, 1, 128, 254, 77};
  writeImage(dir.file("a8.png"), 2, 1, 8, s8);
  KvImageIO rec8{};
  ASSERT_EQ(load(dir.file("a8.png"), &rec8).result, 0);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(sampleAt(rec8, i / 3, 0, i % 3), s8[i]) << i;
}

TEST(ImageLoad, PsdSuffixIsRefusedCaseSensitively) {
  TempDir dir;
  KvImageIO rec{};
  Outcome o = load(dir.file("missing.psd"), &rec);  // refused before the file is looked at
  EXPECT_TRUE(o.threw);
  EXPECT_EQ(o.text, kvio::kPsdUnsupported);

  // Only the lower-case suffix is refused by name. The same kind of file under an upper-case
  // suffix goes on to the decoder and loads like any other picture.
  writeImage(dir.file("layers.PSD"), 4, 3, 8, ramp(4, 3, 3, 256), 3, {}, "PSD");
  KvImageIO upper{};
  o = load(dir.file("layers.PSD"), &upper);
  ASSERT_FALSE(o.threw) << o.text;
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(upper.width, 4);
  EXPECT_NE(upper.pixels8, nullptr);

  KvImageIO tiny{};
  o = load(dir.file("psd"), &tiny);  // shorter than the suffix: an ordinary missing file
  EXPECT_TRUE(o.threw);
  EXPECT_NE(o.text, kvio::kPsdUnsupported);
}

// The load refuses every image that is not RGB, allocates nothing for it,
// and names its colour space for the caller's message; an RGB load after
// it leaves no name behind.
TEST(ImageLoad, ImagesThatAreNotRgbGiveThreeWithoutBufferAndTheirColourSpace) {
  TempDir dir;
  // ImageMagick has to be initialised before the first Magick++ object is made, and this test
  // builds its images directly.
  Magick::InitializeMagick(nullptr);
  {
    Magick::Image grey(Magick::Geometry(6, 4), Magick::Color("gray40"));
    grey.type(Magick::GrayscaleType);
    grey.depth(8);
    grey.write(dir.file("grey.tif"));
    grey.write(dir.file("grey.jpg"));
    Magick::Image cmyk(Magick::Geometry(6, 4), Magick::Color("orange"));
    cmyk.colorSpace(Magick::CMYKColorspace);
    cmyk.depth(8);
    cmyk.write(dir.file("cmyk.tif"));
    cmyk.write(dir.file("cmyk.jpg"));
    Magick::Image lab(Magick::Geometry(6, 4), Magick::Color("orange"));
    lab.colorSpace(Magick::LabColorspace);
    lab.depth(8);
    lab.write(dir.file("lab.tif"));
  }
  const struct {
    const char* file;
    const char* space;
  } cases[] = {{"grey.tif", "grey"}, {"grey.jpg", "grey"}, {"cmyk.tif", "CMYK"}, {"cmyk.jpg", "CMYK"},
               {"lab.tif", "CIELab"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    KvImageIO rec{};
    Outcome o = load(dir.file(c.file), &rec);
    ASSERT_FALSE(o.threw) << o.text;
    EXPECT_EQ(o.result, KVIMAGEIO_NOT_RGB);
    // The name is kept between calls, so it has to be read before the next load replaces or clears
    // it.
    EXPECT_EQ(std::string(kvImageColorSpace()), c.space);
    EXPECT_EQ(rec.pixels8, nullptr);
    EXPECT_EQ(rec.pixels16, nullptr);
    // Width and height are filled in even for a refused image, while the stride stays 0. A caller
    // must go by the result and the pixel pointers, not by the size.
    EXPECT_EQ(rec.stride, 0);
    EXPECT_EQ(rec.width, 6);
    EXPECT_EQ(rec.height, 4);
  }
  writeImage(dir.file("rgb.tif"), 2, 2, 8, ramp(2, 2, 3, 256));
  KvImageIO rec{};
  ASSERT_EQ(load(dir.file("rgb.tif"), &rec).result, 0);
  EXPECT_EQ(std::string(kvImageColorSpace()), "");
}

TEST(ImageLoad, OtherDepthsAreRefused) {
  TempDir dir;
  // A 12-bit portable pixmap: maximum sample 4095.
  std::string ppm = "P6\n2 1\n4095\n";
  // With a maximum above 255, a portable pixmap stores each sample in two bytes, high byte first.
  // The 12 bytes are thus 2 pixels of 3 samples, beginning with 0x0fff = 4095, 0x0010 = 16 and
  // 0x0800 = 2048.
  const uint8_t samples[] = {0x0f, 0xff, 0x00, 0x10, 0x08, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05};
  // The length is passed explicitly because the samples contain zero bytes, which would end a C
  // string early.
  ppm.append(reinterpret_cast<const char*>(samples), sizeof samples);
  writeBytes(dir.file("deep.ppm"), {ppm.begin(), ppm.end()});
  KvImageIO rec{};
  testing::internal::CaptureStderr();
  Outcome o = load(dir.file("deep.ppm"), &rec);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(o.threw);
  EXPECT_EQ(o.text, kvio::kLoadDepth);
  EXPECT_NE(err.find("Input image channel depth unsupported\n"), std::string::npos) << err;
  // The depth found in the file is stored before the refusal, so a nonzero depth in the record
  // does not mean that pixels were loaded.
  EXPECT_EQ(rec.bitsPerChannel, 12);
  EXPECT_EQ(rec.pixels8, nullptr);
  EXPECT_EQ(rec.pixels16, nullptr);
}

TEST(ImageLoad, FailedBufferAllocationArrivesAsTheMemoryText) {
  TempDir dir;
  writeImage(dir.file("m.tif"), 8, 8, 16, ramp(8, 8, 3, 65536));
  kvio::failNextBufferAllocs(1);
  KvImageIO rec{};
  Outcome o = load(dir.file("m.tif"), &rec);
  // The count is set back before the checks, so that a failure which was not used up cannot reach
  // a later allocation in the same process.
  kvio::failNextBufferAllocs(0);
  EXPECT_TRUE(o.threw);
  EXPECT_EQ(o.text, "Not enough memory to load image!!");
  EXPECT_EQ(rec.pixels16, nullptr);

  KvImageIO again{};
  // The same file loads right after the failure, so a failed allocation leaves nothing behind that
  // blocks the next load.
  EXPECT_EQ(load(dir.file("m.tif"), &again).result, 0);
}

constexpr const char* kPolicyRefusal =
    "this kind of file is not read here (attempt to perform an operation not allowed by the security policy)";

TEST(ImageLoad, MissingDamagedAndHostileFilesThrowTexts) {
  TempDir dir;
  std::vector<uint8_t> noise(3000);
  // The bytes follow a fixed formula, so each run sees the same file. It begins with 1 and 223
  // (7932 >> 3 = 991, low byte 223), which is no TIFF byte order mark.
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>((i * 7919u + 13u) >> 3);
  writeBytes(dir.file("noise.tif"), noise);
  writeBytes(dir.file("empty.png"), {});
  // A TIFF cut after its header and part of its strips.
  writeImage(dir.file("whole.tif"), 64, 64, 8, ramp(64, 64, 3, 256));
  std::vector<uint8_t> cut = fileBytes(dir.file("whole.tif"));
  // The header survives, but the directory it points to lies beyond byte 200. That is why the
  // expected reason below speaks of the directory count.
  cut.resize(200);
  writeBytes(dir.file("cut.tif"), cut);
  // Script and text formats that ImageMagick picks by the file name.
  const std::string mvg = "push graphic-context\nviewbox 0 0 8 8\nimage over 0,0 8,8 'text:/etc/passwd'\n";
  writeBytes(dir.file("drawing.mvg"), {mvg.begin(), mvg.end()});
  // The script reads a picture that exists and writes to a folder that is there, so running it
  // would leave written.png behind. The check after the loop relies on this.
  const std::string msl = "<?xml version=\"1.0\"?>\n<image>\n<read filename=\"" + dir.file("whole.tif") +
                          "\"/>\n<write filename=\"" + dir.file("written.png") + "\"/>\n</image>\n";
  writeBytes(dir.file("script.msl"), {msl.begin(), msl.end()});
  const std::string txt = "# ImageMagick pixel enumeration: 2,1,255,srgb\n0,0: (255,0,0)\n1,0: (0,255,0)\n";
  writeBytes(dir.file("pixels.txt"), {txt.begin(), txt.end()});
  const std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"8\" "
      "height=\"8\"><image xlink:href=\"text:/etc/passwd\" width=\"8\" height=\"8\"/></svg>";
  writeBytes(dir.file("vector.svg"), {svg.begin(), svg.end()});

  // A photo this user may not read (root reads any, so it runs as nobody).
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  writeImage(dir.file("private.tif"), 4, 4, 8, ramp(4, 4, 3, 256));
  ASSERT_EQ(::chmod(dir.file("private.tif").c_str(), 0), 0);

  // Each text names the file and the reason in words, without the decoder's
  // source location.
  const auto unread = [](const std::string& path, const std::string& reason) {
    return "unable to read image `" + path + "': " + reason;
  };
  // An empty text means that the reason is not fixed: such a case only has to begin with the words
  // for an unreadable image.
  struct Case {
    std::string path, text;
  } cases[] = {{dir.file("none.tif"), "unable to open image `" + dir.file("none.tif") + "': No such file or directory"},
               {dir.path().string(), "unable to open image `" + dir.path().string() + "': not a regular file"},
               {dir.file("private.tif"), "unable to open image `" + dir.file("private.tif") + "': Permission denied"},
               {dir.file("noise.tif"), unread(dir.file("noise.tif"), "the file is not an image")},
               {dir.file("empty.png"), unread(dir.file("empty.png"), "the file is empty")},
               {dir.file("cut.tif"),
                unread(dir.file("cut.tif"), "the file is damaged or cut short (Can not read TIFF directory count)")},
               // only ever read when named explicitly
               {dir.file("drawing.mvg"), unread(dir.file("drawing.mvg"), "the file is not an image")},
               {dir.file("script.msl"), unread(dir.file("script.msl"), kPolicyRefusal)},
               {dir.file("pixels.txt"), unread(dir.file("pixels.txt"), kPolicyRefusal)},
               {dir.file("vector.svg"), ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The lambda returns the first mismatch as text and an empty string when all is well, so the
    // result can be checked outside the unprivileged run.
    const std::string problem = runUnprivileged([&]() -> std::string {
      KvImageIO rec{};
      testing::internal::CaptureStderr();
      const Outcome o = load(c.path, &rec);
      // The capture ends before any of the returns below. GoogleTest allows one stderr capture at
      // a time, so an early return with it still open would break the next case.
      const std::string err = testing::internal::GetCapturedStderr();
      if (!o.threw) return "result " + std::to_string(o.result);
      // The number 22 is the length of the prefix, including its opening quote. Change both
      // together.
      if (!c.text.empty() ? o.text != c.text : o.text.compare(0, 22, "unable to read image `") != 0)
        return "text: " + o.text;
      // ImageMagick puts " @ " between its message and the place in its source that raised it.
      if (o.text.find(" @ ") != std::string::npos) return "a source location: " + o.text;
      if (!err.empty()) return "also on stderr: " + err;
      if (rec.pixels8 || rec.pixels16) return "pixels handed out";
      return "";
    });
    EXPECT_EQ(problem, "");
  }
  EXPECT_FALSE(fs::exists(dir.file("written.png")));
}

namespace {

// A 2 x 2 8-bit RGB TIFF with one private tag the reader does not know, which
// it reports as a warning while reading every pixel.
std::vector<uint8_t> tiffWithUnknownTag(const std::vector<uint8_t>& rgb) {
  // "II" marks little-endian numbers, 42 is the TIFF signature, and the last four bytes say that
  // the directory starts at offset 8, right behind this header.
  std::vector<uint8_t> out = {'I', 'I', 42, 0, 8, 0, 0, 0};
  // The low byte goes first, to match the header: 65000 = 0xfde8 is written as 0xe8, 0xfd.
  auto put16 = [&out](unsigned v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto put32 = [&](unsigned v) {
    put16(v & 0xffff);
    put16(v >> 16);
  };
  // The directory takes a 2-byte count, 12 bytes an entry and a 4-byte link. So bitsAt is 8 + 2 +
  // 132 + 4 = 146 and pixelsAt is 152. A new entry needs the count raised, or both offsets go
  // wrong.
  const unsigned entries = 11, bitsAt = 8 + 2 + entries * 12 + 4, pixelsAt = bitsAt + 6;
  // tag, type (3 short, 4 long), value
  const unsigned ifd[entries][3] = {{256, 3, 2},        {257, 3, 2},   {258, 3, bitsAt}, {259, 3, 1},
                                    {262, 3, 2},        {273, 4, pixelsAt}, {277, 3, 3}, {278, 3, 2},
                                    {279, 4, static_cast<unsigned>(rgb.size())}, {284, 3, 1}, {65000, 3, 7}};
  put16(entries);
  for (const auto& e : ifd) {
    put16(e[0]);
    put16(e[1]);
    // Tag 258, bits per sample, has one value for each of the three channels; the other entries
    // have a single value.
    put32(e[0] == 258 ? 3 : 1);
    // A single short sits in the first two bytes of the 4-byte value field and the rest is zero.
    // Three shorts need 6 bytes and do not fit, so tag 258 holds an offset instead.
    if (e[1] == 3 && e[0] != 258) {
      put16(e[2]);
      put16(0);
    } else {
      put32(e[2]);
    }
  }
  // A zero link says that no further directory follows.
  put32(0);
  for (int i = 0; i < 3; ++i) put16(8);
  out.insert(out.end(), rgb.begin(), rgb.end());
  return out;
}

}  // namespace

// A warning about damaged data (a JPEG cut short, whose missing rows the
// decoder fills in) refuses the file with the reader's reason, said once (in
// the thrown text); any other warning goes to stderr in one line and the
// picture is kept.
TEST(ImageLoad, DamagedDataIsRefusedAndOtherWarningsOnlyReported) {
  TempDir dir;
  std::vector<uint8_t> jpeg = fileBytes(photo("baboon.jpg"));
  // The third that is kept is then more than 13333 bytes, enough for the decoder to start on the
  // picture and run out of data later.
  ASSERT_GT(jpeg.size(), 40000u);
  jpeg.resize(jpeg.size() / 3);
  writeBytes(dir.file("truncated.jpg"), jpeg);
  const std::vector<uint8_t> rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 250, 240, 230};
  writeBytes(dir.file("tagged.tif"), tiffWithUnknownTag(rgb));

  struct Case {
    const char* name;
    std::string text, err;  // thrown (empty: loaded) and on stderr
  } cases[] = {
      {"truncated.jpg",
       "unable to read image `" + dir.file("truncated.jpg") +
           "': the file is damaged or cut short (Premature end of JPEG file)",
       ""},
      {"tagged.tif", "",
       "kvImageIO: warning on reading `" + dir.file("tagged.tif") +
           "': Unknown field with tag 65000 (0xfde8) encountered\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KvImageIO rec{};
    testing::internal::CaptureStderr();
    Outcome o = load(dir.file(c.name), &rec);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, c.err);
    EXPECT_EQ(o.text, c.text);
    if (o.threw) {
      EXPECT_EQ(rec.pixels8, nullptr);
      // Nothing is left loaded for a save to write over the damaged file.
      EXPECT_TRUE(save(dir.file(c.name), &rec).threw);
    } else {
      // Both checks stop the test on failure, since the loop below reads through the pixel
      // pointer.
      ASSERT_EQ(o.result, 0);
      ASSERT_NE(rec.pixels8, nullptr);
      // Pixel i lies at column i % 2 and row i / 2, so i = 3 is the lower right one, with 250, 240
      // and 230.
      for (int i = 0; i < 4; ++i)
        for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(sampleAt(rec, i % 2, i / 2, ch), rgb[i * 3 + ch]);
    }
  }
}
