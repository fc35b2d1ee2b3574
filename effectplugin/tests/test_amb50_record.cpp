// The main effect's record: fields, derived values and refusals.

#include <cmath>
#include <limits>

#include "plugin_test_support.h"

namespace {

// The map as a step starts it: the main effect's defaults.
QMap<QString, float> defaults() {
  KVAmbrelPlugin plugin(QString{});
  // Returned by value, so the copy outlives the local plug-in and each caller can change its own.
  // An empty library path will do, since the map is read without calling a library.
  return *plugin.libParamsMap(QStringLiteral("m5ambrel"));
}

// A region of w x h full-size pixels seen at decimation dec. The image's own size is cut by
// integer division while the region keeps w and h: 3001 x 2000 at dec 4 is an image of 750 x 500.
KVPImage regionImage(int w, int h, int dec = 1) {
  KVPImage img{};
  img.type = IMTYPE_16S;
  img.numPlane = 3;
  img.width = w / dec;
  img.height = h / dec;
  img.origImInfo = KVROI{dec, 0, 0, w, h};
  return img;
}

// One map value changed from the defaults, and the one record field it should show up in, found by
// byte offset.
struct FieldCase {
  const char* what;
  const char* key;
  float value;
  int w, h;
  size_t offset;
  float expectFloat;  // used for float fields
  int32_t expectInt;  // used when isInt
  bool isInt;
};

TEST(Amb50Record, DerivedAndTruncatedFields) {
  // regions and satRegions turn into the region's longer side divided by the value: 6000 / 100 =
  // 60, and 4500 / 3 = 1500 on the portrait region. A regions result under 8 is raised to 8, as
  // with 400 / 100 = 4 or the negative 6000 / -5. The boosts are carried as reciprocals and amount
  // as 1 minus its value.
  const FieldCase cases[] = {
      {"regions 100 on 6000x4000", "regions", 100.0f, 6000, 4000, 8, 60.0f, 0, false},
      {"regions 100 on 400x300 raised to 8", "regions", 100.0f, 400, 300, 8, 8.0f, 0, false},
      {"negative regions gives 8", "regions", -5.0f, 6000, 4000, 8, 8.0f, 0, false},
      {"satRegions 3 on a portrait region", "satRegions", 3.0f, 3000, 4500, 52, 1500.0f, 0, false},
      {"boost 2 is carried as 0.5", "boost", 2.0f, 64, 48, 36, 0.5f, 0, false},
      {"satBoost 4 is carried as 0.25", "satBoost", 4.0f, 64, 48, 60, 0.25f, 0, false},
      {"amount 0.25 is carried as 0.75", "amount", 0.25f, 64, 48, 72, 0.75f, 0, false},
      {"contrast as read", "contrast", 0.3f, 64, 48, 12, 0.3f, 0, false},
      {"suppression as read", "suppression", 0.6f, 64, 48, 68, 0.6f, 0, false},
      {"suppression past 1 as read", "suppression", 3.5f, 64, 48, 68, 3.5f, 0, false},
      {"mode 2.7 truncated", "mode", 2.7f, 64, 48, 0, 0, 2, true},
      {"mode -0.5 truncated toward zero", "mode", -0.5f, 64, 48, 0, 0, 0, true},
      {"useDenoise 1.9 truncated", "useDenoise", 1.9f, 64, 48, 76, 0, 1, true},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.what);
    QMap<QString, float> map = defaults();
    map[QString::fromLatin1(c.key)] = c.value;
    const KVPImage in = regionImage(c.w, c.h);
    Amb50Params rec;
    ASSERT_EQ(kvBuildAmb50Params(map, &in, &rec), 1);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&rec);
    if (c.isInt) {
      int32_t got;
      std::memcpy(&got, bytes + c.offset, 4);
      EXPECT_EQ(got, c.expectInt);
    } else {
      float got;
      std::memcpy(&got, bytes + c.offset, 4);
      EXPECT_EQ(got, c.expectFloat);
    }
  }
}

TEST(Amb50Record, DefaultsOnALargeRegion) {
  const KVPImage in = regionImage(6000, 4000);
  Amb50Params rec;
  std::memset(&rec, 0xAB, sizeof rec);  // every byte is rewritten
  ASSERT_EQ(kvBuildAmb50Params(defaults(), &in, &rec), 1);
  Amb50Params want;
  // Fields not set below are expected to be 0, mode and useDenoise included, and clearing the
  // whole struct lets the comparison run over raw bytes.
  std::memset(&want, 0, sizeof want);
  // The default divisors are 4 and 1: 6000 / 4 = 1500 here, 6000 / 1 = 6000 for satRegions.
  want.regions = 1500.0f;
  want.highlight = 0.02f;
  want.shadow = 0.02f;
  want.threshold = 0.15f;
  want.radius = 25.0f;
  want.boost = 1.0f;
  want.strength = 1.0f;
  want.sharpen = 1.0f;
  want.satRegions = 6000.0f;
  want.saturation = 1.0f;
  want.satBoost = 1.0f;
  want.amount = 1.0f - 0.75f;
  EXPECT_EQ(bytesOf(&rec, sizeof rec), bytesOf(&want, sizeof want));
  EXPECT_EQ(rec.amount, 0.25f);
}

TEST(Amb50Record, PreviewAndFullSizeOfOneRegionGiveEqualBytes) {
  QMap<QString, float> map = defaults();
  map[QStringLiteral("regions")] = 7.0f;
  map[QStringLiteral("satRegions")] = 3.0f;
  const KVPImage full = regionImage(3001, 2000, 1);
  // The preview's own width is 750, and 750 x 4 gives 3000, not 3001. The bytes agree only if the
  // fields come from the region and not from the scaled-up image size.
  const KVPImage preview = regionImage(3001, 2000, 4);
  Amb50Params a, b;
  ASSERT_EQ(kvBuildAmb50Params(map, &full, &a), 1);
  ASSERT_EQ(kvBuildAmb50Params(map, &preview, &b), 1);
  EXPECT_EQ(bytesOf(&a, sizeof a), bytesOf(&b, sizeof b));
  EXPECT_EQ(a.regions, 3001.0f / 7.0f);
}

TEST(Amb50Record, ValuesWithoutAFiniteFieldAreRefused) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A zero divisor has no finite quotient, a NaN or an infinity is not accepted in a float field,
  // and a truncated field also needs an int32 form, which 3e9 lacks.
  const struct {
    const char* key;
    float value;
  } cases[] = {{"regions", 0.0f}, {"satRegions", 0.0f}, {"boost", 0.0f},      {"satBoost", 0.0f},
               {"contrast", nan}, {"radius", inf},      {"mode", nan},        {"mode", 3e9f},
               {"useDenoise", -inf}, {"amount", inf}};
  const KVPImage in = regionImage(640, 480);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    QMap<QString, float> map = defaults();
    map[QString::fromLatin1(c.key)] = c.value;
    Amb50Params rec;
    EXPECT_EQ(kvBuildAmb50Params(map, &in, &rec), 6);
  }
}

TEST(Amb50Record, AbsentKeysReadAsZeroAndAMissingInputAsAnEmptyRegion) {
  // The four divisors have to be present: an absent one would read as 0 and the record would be
  // refused.
  QMap<QString, float> map;
  map[QStringLiteral("boost")] = 1.0f;
  map[QStringLiteral("satBoost")] = 1.0f;
  map[QStringLiteral("regions")] = 4.0f;
  map[QStringLiteral("satRegions")] = 4.0f;
  Amb50Params rec;
  ASSERT_EQ(kvBuildAmb50Params(map, nullptr, &rec), 1);
  // The empty region gives 0 / 4 = 0, raised to 8; the absent amount below gives 1 - 0 = 1.
  EXPECT_EQ(rec.regions, 8.0f);
  EXPECT_EQ(rec.amount, 1.0f);
  EXPECT_EQ(rec.radius, 0.0f);
  EXPECT_EQ(map.size(), 4);  // reading adds no key
}

}  // namespace
