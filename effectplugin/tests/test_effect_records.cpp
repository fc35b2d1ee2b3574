// The records the adapters hand the library, byte for byte, one table per
// family, through the stand-in library: where each map value lands, what is
// truncated, and that every other byte is zero.

#include <cmath>
#include <limits>
#include <string>

#include "plugin_test_support.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The key is only pointed to, so the string behind it must live until the case has run.
struct Set {
  const char* key;
  float value;
};
// A four-byte field of the expected record: a float, or an int32.
struct Expect {
  size_t offset;
  bool isInt;
  // A double holds every int32 and every float exactly, so one member serves both kinds.
  double value;
};
// One run of an effect and the whole record it should produce. An effect that calls two exports
// needs a case for each, told apart by which.
struct RecordCase {
  const char* what;
  const char* effect;
  int which;  // the stand-in export that receives the record
  size_t size;
  std::vector<Set> sets;
  std::vector<const char*> removed;  // names taken out of the map first
  std::vector<Expect> expects;       // every other byte is 0
};

Expect f(size_t offset, double value) { return {offset, false, value}; }
Expect i(size_t offset, double value) { return {offset, true, value}; }

// Starts from zeros and writes four bytes per entry, so a byte that no entry covers is checked to
// be 0. Each offset plus 4 must stay within size, as nothing here checks it.
std::vector<unsigned char> expectedBytes(size_t size, const std::vector<Expect>& expects) {
  std::vector<unsigned char> bytes(size, 0);
  for (const Expect& e : expects) {
    if (e.isInt) {
      const int32_t v = static_cast<int32_t>(e.value);
      std::memcpy(bytes.data() + e.offset, &v, 4);
    } else {
      const float v = static_cast<float>(e.value);
      std::memcpy(bytes.data() + e.offset, &v, 4);
    }
  }
  return bytes;
}

class EffectRecords : public ::testing::Test {
 protected:
  FakeLibrary fake;
  TestPlugin plugin{QString::fromLocal8Bit(KV_FAKE_IMLIB)};
  StepRecords step;
  KVPImage layer{};

  void SetUp() override {
    ASSERT_TRUE(fake.ready());
    // Appended after the base image, so it is input 1, the second image of the merge and blend
    // calls.
    step.input.images << &layer;
  }

  // Publishes the effect's names, writes the case's values and runs it.
  int run(const char* effect, const std::vector<Set>& sets, const std::vector<const char*>& removed = {}) {
    // Each case starts from the effect's defaults, not from what the case before wrote. The
    // vignette table depends on this: its all-zero case follows two that set values.
    QMap<QString, float>& map = *plugin.libParamsMap(QString::fromLatin1(effect));
    for (const char* key : removed) map.remove(QString::fromLatin1(key));
    for (const Set& s : sets) map[QString::fromLatin1(s.key)] = s.value;
    return plugin.applyEffect(QString::fromLatin1(effect), &step.io);
  }

  void check(const std::vector<RecordCase>& cases) {
    for (const RecordCase& c : cases) {
      SCOPED_TRACE(c.what);
      const int before = fake.call(c.which).count;
      ASSERT_EQ(run(c.effect, c.sets, c.removed), 1);
      const FakeCall& call = fake.call(c.which);
      ASSERT_EQ(call.count, before + 1);
      // Checked before the bytes are copied, so that c.size bytes are read only from a record of
      // that size.
      ASSERT_EQ(call.recordSize, static_cast<int>(c.size));
      const std::vector<unsigned char> got = bytesOf(call.record, c.size), want = expectedBytes(c.size, c.expects);
      // Stops at the first byte that differs and names it; dividing by 4 gives the field in a
      // record of four-byte fields.
      for (size_t b = 0; b < c.size; ++b) ASSERT_EQ(got[b], want[b]) << "byte " << b;
    }
  }
};

TEST_F(EffectRecords, Vignette) {
  // Each name gets its own value; within each group of four the record
  // runs left, top, right, bottom.
  const char* const names[] = {"strengthLeft",       "strengthTop",        "strengthRight",
                               "strengthBottom",     "sizeLeft",           "sizeTop",
                               "sizeRight",          "sizeBottom",         "transitionLeft",
                               "transitionTop",      "transitionRight",    "transitionBottom",
                               "vignettePosX",       "vignettePosY",       "vignetteStrength",
                               "vignetteSize",       "vignetteRoundness",  "vignetteFreeParam1",
                               "vignetteFreeParam2", "vignetteFreeParam3", "vignetteFreeParam4",
                               "vignetteFreeParam5", "vignetteFreeParam6"};
  // 23 floats of 4 bytes make the 92 bytes, in the order of the names above.
  RecordCase all{"all 23 values", "m5vignette", FAKE_VIGNETTE, 92, {}, {}, {}};
  for (size_t k = 0; k < std::size(names); ++k) {
    // Steps of 0.125 from -0.875 to 1.875 are exact in binary and all different, so two swapped
    // fields would show.
    const float value = 0.125f * (k + 1) - 1.0f;
    all.sets.push_back({names[k], value});
    // Only k = 7, sizeBottom, gives 0, and the expected record already holds zeros there.
    if (value != 0.0f) all.expects.push_back(f(4 * k, value));
  }
  check({
      all,
      {"right and top edges",
       "m5vignette",
       FAKE_VIGNETTE,
       92,
       {{"strengthRight", 0.5f}, {"strengthTop", 0.25f}, {"vignetteStrength", -0.7f}, {"vignetteSize", 0.6f}},
       {},
       {f(8, 0.5), f(4, 0.25), f(56, -0.7), f(60, 0.6)}},
      {"the defaults give 92 zero bytes", "m5vignette", FAKE_VIGNETTE, 92, {}, {}, {}},
      {"a missing name reads as 0",
       "m5vignette",
       FAKE_VIGNETTE,
       92,
       {{"vignetteFreeParam5", 2.0f}},
       {"vignetteFreeParam6"},
       {f(84, 2.0)}},
  });
  // Only the fourth free value changed: the record differs, so the library
  // would recompute.
  const std::vector<unsigned char> before = bytesOf(fake.call(FAKE_VIGNETTE).record, 92);
  // The last case above ran with vignetteFreeParam5 at 2 and a missing vignetteFreeParam6 that
  // read as 0, the same as its default. The two records can therefore differ only at offset 80.
  ASSERT_EQ(run("m5vignette", {{"vignetteFreeParam5", 2.0f}, {"vignetteFreeParam4", 0.001f}}), 1);
  EXPECT_NE(bytesOf(fake.call(FAKE_VIGNETTE).record, 92), before);
}

TEST_F(EffectRecords, Tone) {
  // "c<i>Hue", "c<i>Sat", "c<i>Val", "c<i>Pos" of colour i in groups of four.
  const char* const kinds[] = {"Hue", "Sat", "Val", "Pos"};
  // Holds the built names for as long as the sets point into them. A fixed array never moves its
  // strings, while a growing vector could move them and leave the c_str() pointers dangling.
  std::string keys[16];
  std::vector<Set> sets;
  std::vector<Expect> expects;
  for (int kind = 0; kind < 4; ++kind)
    for (int c = 1; c <= 4; ++c) {
      // The record runs by kind first and colour second: c3Val has kind 2 and c 3, so k is 10, its
      // offset 40 and its value about 0.55.
      const int k = 4 * kind + c - 1;
      keys[k] = "c" + std::to_string(c) + kinds[kind];
      const float value = 0.05f * (k + 1);
      sets.push_back({keys[k].c_str(), value});
      expects.push_back(f(4 * k, value));
    }
  sets.push_back({"numOfColors", 2.9f});
  sets.push_back({"balance", -0.3f});
  sets.push_back({"toneStrength", 0.35f});
  // 2.9 is cut to 2, not rounded to 3.
  expects.push_back(i(64, 2));
  expects.push_back(f(68, -0.3));
  // The first two cases use the same sets, because one toning step fills both records: the 72
  // bytes for the toning call and the 4 bytes for the merge after it.
  check({
      {"quad-tone record", "m5tone", FAKE_QUADTONE, 72, sets, {}, expects},
      {"merge record holds toneStrength", "m5tone", FAKE_MERGE, 4, sets, {}, {f(0, 0.35)}},
      {"numOfColors -3.7 truncated toward zero",
       "m5tone",
       FAKE_QUADTONE,
       72,
       {{"numOfColors", -3.7f}},
       {},
       {i(64, -3)}},
      {"toneStrength absent gives 0", "m5tone", FAKE_MERGE, 4, {}, {"toneStrength"}, {}},
  });
}

TEST_F(EffectRecords, Border) {
  // Truncation goes toward zero, so borderType -1.5 gives -1 and gValue 0.99 gives 0. That is why
  // the first case lists nothing for offset 24.
  check({
      {"types, seed and colour truncated",
       "m5border",
       FAKE_BORDER,
       32,
       {{"borderType", -1.5f},
        {"borderSize", 0.2f},
        {"borderSpread", 0.3f},
        {"borderClean", 0.4f},
        {"borderSeed", 12345.7f},
        {"rValue", 254.9f},
        {"gValue", 0.99f},
        {"bValue", 32767.5f}},
       {},
       {i(0, -1), f(4, 0.2), f(8, 0.3), f(12, 0.4), i(16, 12345), i(20, 254), i(28, 32767)}},
      {"only the size", "m5border", FAKE_BORDER, 32, {{"borderSize", 0.25f}}, {}, {f(4, 0.25)}},
  });
  // The seed alone changes the record.
  const std::vector<unsigned char> before = bytesOf(fake.call(FAKE_BORDER).record, 32);
  // Compared with the size-only case above, which had the same borderSize, so the only difference
  // is the int32 at offset 16.
  ASSERT_EQ(run("m5border", {{"borderSize", 0.25f}, {"borderSeed", 1.0f}}), 1);
  EXPECT_NE(bytesOf(fake.call(FAKE_BORDER).record, 32), before);
}

TEST_F(EffectRecords, OtherEffects) {
  // In the grey record the 6156 bytes between filterStrength at offset 4 and gain at 6164 must all
  // be 0. The temperature case gives saturation a value of 5200 to show that the two are placed by
  // name and not exchanged by size.
  check({
      {"diffusion: the levels three times each, type truncated",
       "m5diffusion",
       FAKE_DIFFUSION,
       36,
       {{"softness", 0.4f}, {"lightLevel", 0.3f}, {"darkLevel", 0.7f}, {"diffusionLevel", 0.9f}, {"type", 1.8f}},
       {},
       {f(0, 0.4), f(4, 0.3), f(8, 0.3), f(12, 0.3), f(16, 0.7), f(20, 0.7), f(24, 0.7), f(28, 0.9), i(32, 1)}},
      {"grey: reserved blocks zero, mode truncated",
       "m5rgb2gray",
       FAKE_RGB2GRAY,
       6172,
       {{"filterHue", 120.0f}, {"filterStrength", 0.8f}, {"gain", 1.5f}, {"mode", 2.5f}},
       {},
       {f(0, 120), f(4, 0.8), f(6164, 1.5), i(6168, 2)}},
      {"colour from the grey plane", "m5gray2rgb", FAKE_GRAY2RGB, 4, {{"colorFromOrigImage", 0.6f}}, {}, {f(0, 0.6)}},
      {"temperature: both values where the map holds them",
       "m5temperature",
       FAKE_TEMPERATURE,
       8,
       {{"temperature", 0.2f}, {"saturation", 5200.0f}},
       {},
       {f(0, 0.2), f(4, 5200)}},
      {"simulated grain",
       "m5simgrain",
       FAKE_SIMGRAIN,
       20,
       {{"density", 0.5f}, {"size", 0.25f}, {"contrast", 0.75f}, {"softness", 0.1f}, {"colorful", 1.0f}},
       {},
       {f(0, 0.5), f(4, 0.25), f(8, 0.75), f(12, 0.1), f(16, 1.0)}},
      {"merge", "m5merge", FAKE_MERGE, 4, {{"opacity", 0.4f}}, {}, {f(0, 0.4)}},
  });
}

TEST_F(EffectRecords, Selective) {
  step.input.roi = KVROI{1, 100, 50, 400, 300};
  // The step's region goes into the blend record as five int32 values from offset 12, in the order
  // of the KVROI above. The layer makers' records further down have no room for it: they are 12 or
  // 8 bytes long.
  const std::vector<Expect> roi = {i(12, 1), i(16, 100), i(20, 50), i(24, 400), i(28, 300)};
  // layerMode is set to 2, yet no entry covers offset 0, so the first four bytes are expected to
  // stay 0 whatever the map says.
  auto blend = [&](const char* what, float invert, bool inverted) {
    std::vector<Expect> e = roi;
    e.push_back(f(4, 0.7));
    // Written as a little-endian int32, 1 gives the bytes 1, 0, 0, 0, which checks the flag and
    // the three bytes after it together.
    if (inverted) e.push_back(i(8, 1));  // one byte; bytes 9 to 11 stay 0
    return RecordCase{
        what, "m5seldodge", FAKE_LAYERBLEND, 32, {{"layerMode", 2.0f}, {"opacity", 0.7f}, {"invertMask", invert}}, {},
        e};
  };
  // The flag is set by any value that does not equal 0, so 0.5 is not truncated to 0 first, and
  // NaN, which equals nothing, sets it too.
  check({
      blend("invertMask 0.5", 0.5f, true),
      blend("invertMask -1", -1.0f, true),
      blend("invertMask 0", 0.0f, false),
      blend("invertMask NaN counts as not 0", kNaN, true),
      {"dodge layer",
       "m5seldodgeadj",
       FAKE_ADJUSTMENT,
       12,
       {{"brightness", 0.2f}, {"contrast", -0.1f}, {"saturation", 0.3f}},
       {},
       {f(0, 0.2), f(4, -0.1), f(8, 0.3)}},
      {"burn layer", "m5selburnadj", FAKE_ADJUSTMENT, 12, {{"brightness", -0.2f}}, {}, {f(0, -0.2)}},
      {"detail layer",
       "m5seldetailadj",
       FAKE_GDETAILS,
       8,
       {{"detailL1", 0.6f}, {"detailL2", 0.2f}},
       {},
       {f(0, 0.6), f(4, 0.2)}},
      {"smooth layer", "m5selsmoothadj", FAKE_CDETAILS, 8, {{"detailL1", -0.6f}}, {}, {f(0, -0.6)}},
  });
}

TEST_F(EffectRecords, ValuesWithoutAnInt32FormAreRefusedBeforeTheCall) {
  const struct {
    const char* effect;
    const char* key;
    int which;
  } fields[] = {{"m5tone", "numOfColors", FAKE_QUADTONE}, {"m5border", "borderType", FAKE_BORDER},
                {"m5border", "borderSeed", FAKE_BORDER},  {"m5border", "rValue", FAKE_BORDER},
                {"m5border", "gValue", FAKE_BORDER},      {"m5border", "bValue", FAKE_BORDER},
                {"m5diffusion", "type", FAKE_DIFFUSION},  {"m5rgb2gray", "mode", FAKE_RGB2GRAY}};
  for (const auto& field : fields)
    for (float value : {kNaN, 3e9f, -3e9f, std::numeric_limits<float>::infinity()}) {
      // The effect, key and value are all named because the same check runs 32 times, for eight
      // fields and four values.
      SCOPED_TRACE(std::string(field.effect) + " " + field.key + " " + std::to_string(value));
      EXPECT_EQ(run(field.effect, {{field.key, value}}), 6);
      // The count is 0 and not merely unchanged: no border, toning, diffusion or grey call
      // succeeds before this loop ends.
      EXPECT_EQ(fake.call(field.which).count, 0);
    }
  // The largest value below 2^31 that a float holds still has an int32 form.
  EXPECT_EQ(run("m5border", {{"borderSeed", 2147483520.0f}}), 1);
  // 2147483520 is 2^31 - 128. Floats in this range lie 128 apart, so the next one up is 2^31
  // itself, which no int32 holds.
  EXPECT_EQ(fieldAt<int32_t>(fake.call(FAKE_BORDER).record, 16), 2147483520);
}

TEST_F(EffectRecords, CurveFromTheStoredPoints) {
  // The curve comes from the points stored by setCurve and not from the map, so this helper calls
  // applyEffect directly instead of run.
  auto curveRecord = [&](const QVector<QPoint>& points) {
    plugin.setCurve(QPolygon(points), KVCURVE_MODE_PANEL);
    EXPECT_EQ(plugin.applyEffect(QStringLiteral("m5curve"), &step.io), 1);
    return fake.call(FAKE_CURVING);
  };
  // Each curve has 256 int16 levels, 512 bytes, so the three fill bytes 0 to 1535. Their values
  // follow in the same layout from 1536, the three int32 point counts from 3072 and the mask at
  // 3084. Point 1 of curve 2 has its level at 1026 and its value at 2562.
  auto level = [](const FakeCall& c, int curve, int j) { return fieldAt<int16_t>(c.record, 512 * curve + 2 * j); };
  auto value = [](const FakeCall& c, int curve, int j) {
    return fieldAt<int16_t>(c.record, 1536 + 512 * curve + 2 * j);
  };

  // Before any curve is stored: no points, mask 7.
  {
    // This block has to run first, because the plug-in keeps a stored curve for later steps.
    ASSERT_EQ(plugin.applyEffect(QStringLiteral("m5curve"), &step.io), 1);
    const FakeCall& c = fake.call(FAKE_CURVING);
    EXPECT_EQ(c.recordSize, 3088);
    EXPECT_EQ(bytesOf(c.record, 3084), std::vector<unsigned char>(3084, 0));
    EXPECT_EQ(fieldAt<int32_t>(c.record, 3084), 7);
  }

  {
    // Coordinates are scaled by 128: 128 gives 16384, 160 gives 20480 and 255 gives 32640. The one
    // set of points is written to all three curves.
    const FakeCall c = curveRecord({QPoint(0, 0), QPoint(128, 160), QPoint(255, 255)});
    for (int curve = 0; curve < 3; ++curve) {
      SCOPED_TRACE(curve);
      EXPECT_EQ(level(c, curve, 0), 0);
      EXPECT_EQ(level(c, curve, 1), 16384);
      EXPECT_EQ(level(c, curve, 2), 32640);
      EXPECT_EQ(value(c, curve, 0), 0);
      EXPECT_EQ(value(c, curve, 1), 20480);
      EXPECT_EQ(value(c, curve, 2), 32640);
      EXPECT_EQ(fieldAt<int32_t>(c.record, 3072 + 4 * curve), 3);
      // The bitwise or is 0 only when both numbers are 0, so one check covers the unused level and
      // value.
      for (int j = 3; j < 256; ++j) ASSERT_EQ(level(c, curve, j) | value(c, curve, j), 0) << j;
    }
    EXPECT_EQ(fieldAt<int32_t>(c.record, 3084), 7);
    EXPECT_EQ(c.extra, 3);
  }

  // Coordinates outside the control's range are clamped (x 128 would wrap).
  {
    // 300 and 256 become 255, so 32640; -5 and -1 become 0. Unclamped, 256 x 128 = 32768 is one
    // more than an int16 holds.
    const FakeCall c = curveRecord({QPoint(300, -5), QPoint(-1, 256)});
    EXPECT_EQ(level(c, 0, 0), 32640);
    EXPECT_EQ(value(c, 0, 0), 0);
    EXPECT_EQ(level(c, 2, 1), 0);
    EXPECT_EQ(value(c, 2, 1), 32640);
  }

  // The record holds 256 points a curve: 256 are carried, more are refused.
  QVector<QPoint> points;
  for (int j = 0; j < 256; ++j) points << QPoint(j, 255 - j);
  {
    const FakeCall c = curveRecord(points);
    EXPECT_EQ(fieldAt<int32_t>(c.record, 3072), 256);
    // The last point sits in the last slot of its curve, at byte 1022, directly before the levels
    // of curve 2.
    EXPECT_EQ(level(c, 1, 255), 255 * 128);
    EXPECT_EQ(value(c, 1, 255), 0);
  }
  // Taken after the full curve was accepted, so the check at the end shows that neither longer
  // curve reached the library.
  const int calls = fake.call(FAKE_CURVING).count;
  // 257 is the first size that does not fit. The same vector grows from one round to the next.
  for (int total : {257, 300}) {
    SCOPED_TRACE(total);
    while (points.size() < total) points << QPoint(255, 255);
    plugin.setCurve(QPolygon(points), KVCURVE_MODE_PANEL);
    EXPECT_EQ(plugin.applyEffect(QStringLiteral("m5curve"), &step.io), 6);
  }
  EXPECT_EQ(fake.call(FAKE_CURVING).count, calls);
}

}  // namespace
