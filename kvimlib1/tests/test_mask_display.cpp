// Level stretch and alpha display: gain, rounding and saturation of the
// stretch, the keep-odd pass, the six display modes and their colour order,
// and the scratch-image failure.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "kvimlib.h"
#include "kvimlibMask.h"
#include "platform/ipp_core.h"

namespace {
// One map row of the given values with 3 spare bytes of 0xEE.
struct Row {
  std::vector<unsigned char> v;
  explicit Row(std::vector<unsigned char> values) : v(std::move(values)) { v.insert(v.end(), 3, 0xEE); }
  int w() const { return (int)v.size() - 3; }
  int pitch() const { return (int)v.size(); }
  bool spareIntact() const { return v[w()] == 0xEE && v[w() + 1] == 0xEE && v[w() + 2] == 0xEE; }
};

std::vector<unsigned char> stretch(std::vector<unsigned char> values, int high, int low, int keepOdd) {
  Row r(std::move(values));
  EXPECT_EQ(kvScaleAlpha(r.v.data(), r.pitch(), r.w(), 1, (unsigned char)high, (unsigned char)low, keepOdd), 1);
  EXPECT_TRUE(r.spareIntact());
  r.v.resize(r.w());
  return r.v;
}

using Px = std::array<unsigned char, 4>;  // blue, green, red, alpha

// Draws a 1-row map into a row of identical destination pixels.
std::vector<Px> show(const std::vector<unsigned char>& map, Px start, int mode, int high = 255, int low = 0,
                     const unsigned char* rgb = nullptr) {
  static const unsigned char grey[3] = {100, 100, 100};
  std::vector<Px> dst(map.size() + 1, start);  // one spare pixel
  const Px spare = {1, 2, 3, 4};
  dst.back() = spare;
  EXPECT_EQ(kvShowImageAlpha(dst[0].data(), (int)(dst.size() * 4), (int)map.size(), 1, map.data(), (int)map.size(),
                             (unsigned char)high, (unsigned char)low, mode, rgb ? rgb : grey),
            1);
  EXPECT_EQ(dst.back(), spare);
  dst.pop_back();
  return dst;
}
}  // namespace

TEST(MaskStretch, GainRoundingAndSaturation) {
  std::vector<unsigned char> all(256);
  for (int i = 0; i < 256; ++i) all[i] = (unsigned char)i;
  EXPECT_EQ(stretch(all, 255, 0, 0), all);
  EXPECT_EQ(stretch(all, 255, 0, 1), all);

  struct Case {
    int high, low;
    std::vector<unsigned char> in, out;
  } cases[] = {
      {200, 100, {100, 150, 200, 50, 0, 255}, {0, 127, 253, 0, 0, 255}},  // k = 81: 50 × 81 / 32 = 126.56
      {120, 100, {110, 100, 130}, {80, 0, 239}},                          // k limited to 255: 79.69, 239.06
      {100, 100, {100, 101, 104, 150}, {0, 8, 32, 255}},                  // equal levels: gain 255
      {50, 100, {90, 101, 110}, {0, 8, 80}},                              // reversed levels: gain 255
      {254, 0, {127, 254, 255}, {127, 254, 255}},                         // k = 32: identity
  };
  for (const Case& c : cases) EXPECT_EQ(stretch(c.in, c.high, c.low, 0), c.out) << c.high << "/" << c.low;
}

TEST(MaskStretch, KeepOddRestoresHardValuesAndEvensTheRest) {
  EXPECT_EQ(stretch({255, 126, 1, 201, 150, 160}, 200, 100, 1), (std::vector<unsigned char>{255, 66, 1, 201, 126, 152}));
  // Without the flag the same map is stretched throughout.
  EXPECT_EQ(stretch({255, 126, 1, 201}, 200, 100, 0), (std::vector<unsigned char>{255, 66, 0, 255}));
}

TEST(MaskStretch, WholeImageWithPaddedRows) {
  const int w = 300, h = 260, pitch = 304;
  std::vector<unsigned char> map((size_t)pitch * h);
  for (int y = 0; y < h; ++y)
    for (int i = 0; i < pitch; ++i) map[(size_t)y * pitch + i] = i < w ? (unsigned char)((i + y) % 256) : 0xEE;
  ASSERT_EQ(kvScaleAlpha(map.data(), pitch, w, h, 200, 100, 1), 1);
  for (int y = 0; y < h; ++y)
    for (int i = 0; i < pitch; ++i) {
      const int v = (i + y) % 256, got = map[(size_t)y * pitch + i];
      if (i >= w) {
        ASSERT_EQ(got, 0xEE);
      } else if (v & 1) {
        ASSERT_EQ(got, v);
      } else {
        // (v − 100) × 81 / 32, halves to even, saturated, bit 0 cleared.
        const int num = std::max(0, v - 100) * 81;
        int q = num / 32;
        if (num % 32 > 16 || (num % 32 == 16 && (q & 1))) ++q;
        ASSERT_EQ(got, std::min(255, q) & 254) << v;
      }
    }
}

TEST(MaskDisplay, OverlayTintsByStrokeCode) {
  const Px white = {255, 255, 255, 255};
  const auto d = show({255, 126, 1, 201, 0}, white, 1);
  EXPECT_EQ(d[0], (Px{223, 255, 223, 223}));  // keep: green
  EXPECT_EQ(d[1], (Px{255, 223, 223, 223}));  // free: blue
  EXPECT_EQ(d[2], (Px{223, 223, 255, 223}));  // cut: red
  EXPECT_EQ(d[3], (Px{223, 255, 255, 223}));  // painted level: red and green
  EXPECT_EQ(d[4], (Px{255, 223, 223, 223}));
  const auto dark = show({255}, Px{8, 16, 100, 0}, 1);
  EXPECT_EQ(dark[0], (Px{7, 99, 88, 0}));  // 7/8 rounded, then + 85
}

TEST(MaskDisplay, CodeColoursAndGrey) {
  const auto codes = show({0, 255, 126, 1}, Px{9, 9, 9, 9}, 2);
  EXPECT_EQ(codes[0], (Px{0, 0, 255, 255}));
  EXPECT_EQ(codes[1], (Px{0, 255, 0, 255}));
  EXPECT_EQ(codes[2], (Px{255, 0, 0, 255}));
  EXPECT_EQ(codes[3], (Px{255, 0, 0, 255}));

  const auto grey = show({77, 0, 255}, Px{9, 9, 9, 9}, 5);
  EXPECT_EQ(grey[0], (Px{77, 77, 77, 255}));
  EXPECT_EQ(grey[1], (Px{0, 0, 0, 255}));
  EXPECT_EQ(grey[2], (Px{255, 255, 255, 255}));
  // The grey picture shows the stretched map; the map itself is unchanged.
  std::vector<unsigned char> map = {150, 201};
  const auto stretched = show(map, Px{9, 9, 9, 9}, 5, 200, 100);
  EXPECT_EQ(stretched[0], (Px{127, 127, 127, 255}));
  EXPECT_EQ(stretched[1], (Px{255, 255, 255, 255}));
  EXPECT_EQ(map, (std::vector<unsigned char>{150, 201}));
}

TEST(MaskDisplay, BlendModesAndColourOrder) {
  const unsigned char rgb[3] = {10, 20, 30};  // red, green, blue
  const Px pic = {200, 100, 40, 7};
  // Image over the colour (3 and 6): image × α / 256 + colour × (255 − α) / 256.
  for (int mode : {3, 6}) {
    const auto d = show({255, 0, 128}, pic, mode, 255, 0, rgb);
    EXPECT_EQ(d[0], (Px{199, 100, 40, 255})) << mode;  // 200 × 255 / 256 = 199.2
    EXPECT_EQ(d[1], (Px{30, 20, 10, 255})) << mode;    // 30 × 255 / 256 = 29.9
    EXPECT_EQ(d[2], (Px{115, 60, 25, 255})) << mode;   // 100 + 14.9; 50 + 9.9; 20 + 5.0
  }
  // Colour over the image (4).
  const auto d = show({255, 0, 128}, pic, 4, 255, 0, rgb);
  EXPECT_EQ(d[0], (Px{30, 20, 10, 255}));
  EXPECT_EQ(d[1], (Px{199, 100, 40, 255}));
  EXPECT_EQ(d[2], (Px{114, 60, 25, 255}));  // 200 × 127 / 256 = 99.2 + 15
  // Each product rounded on its own: 255 × 128 / 256 = 127.5 -> 128 (halves to even),
  // 255 × 127 / 256 = 126.50 -> 127.
  const unsigned char white[3] = {255, 255, 255};
  EXPECT_EQ(show({128}, Px{255, 255, 255, 0}, 3, 255, 0, white)[0], (Px{255, 255, 255, 255}));
  EXPECT_EQ(show({128}, Px{255, 255, 255, 0}, 3, 255, 0, rgb)[0], (Px{143, 138, 133, 255}));
}

TEST(MaskDisplay, OtherModesDrawNothing) {
  for (int mode : {0, 7, -1, 100}) {
    const auto d = show({0, 255, 126}, Px{1, 2, 3, 4}, mode);
    for (const Px& p : d) EXPECT_EQ(p, (Px{1, 2, 3, 4})) << mode;
  }
}

TEST(MaskDisplay, ScratchImageThatCannotBeHadGivesMinusSix) {
  std::vector<unsigned char> map(16 * 8, 77), dst(16 * 8 * 4, 9);
  // Both the aligned allocation and the plain fallback of the scratch fail.
  clearErrMsg();
  kvPlatformFailNextAllocs(2);
  EXPECT_EQ(kvShowImageAlpha(dst.data(), 64, 16, 8, map.data(), 16, 255, 0, 5, nullptr), -6);
  kvPlatformFailNextAllocs(0);
  EXPECT_NE(std::string(getErrMsg()).find("Out of System Memory !! "), std::string::npos);
  EXPECT_EQ(dst, std::vector<unsigned char>(16 * 8 * 4, 9));

  clearErrMsg();
  kvPlatformFailNextAllocs(2);
  EXPECT_EQ(kvScaleAlpha(map.data(), 16, 16, 8, 200, 100, 1), -6);
  kvPlatformFailNextAllocs(0);
  EXPECT_NE(std::string(getErrMsg()).find("Please close unused applications"), std::string::npos);
  EXPECT_EQ(map, std::vector<unsigned char>(16 * 8, 77));
}
