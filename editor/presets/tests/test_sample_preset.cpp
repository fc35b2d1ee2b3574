// The bundled sample preset (share/Ambrel 5/Presets/Sample/Sample.vpp) against the
// main effect's shipped script: it reads into the script's groups, names
// only parameters the script declares, is exactly what the writer writes
// for its recipe, and drives the main effect through the batch road
// (preset texts -> parameter block -> engine) to a visibly changed image.

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "main_effect_engine.h"
#include "preset_file_fixture.h"
#include "presets/PresetReader.h"
#include "presets_test_support.h"
#include "shell/KvWindowDelegate.h"

using namespace presetstest;

namespace {

// Checks the bundled preset from three sides, with the fixture parsing it afresh and starting an
// engine on the script for each test. The first test compares the parsed groups with the groups
// the engine lists. The second sets kRecipe on a snapshot of those groups and compares the
// writer's output with the bundled file. The third carries the parsed texts through a piParam
// block into the engine and measures what the filter does to a photo. A change to the script's
// defaults, to kRecipe or to the preset therefore has to be made in step with the other two.
const QString kSamplePath = QStringLiteral(KV_SHARE_DIR "/Ambrel 5/Presets/Sample/Sample.vpp");
const QString kSampleImage = QStringLiteral(KV_SHARE_DIR "/samples/sample.jpg");

// The sample's values as the panel holds them; every other parameter keeps
// the script's default. Multiples of 1/8 keep the stored texts round.
const struct {
  const char* group;
  const char* param;
  // In the panel's units, not the stored ones: the preset holds thousandths as whole numbers, so
  // 0.5 is stored as "500", 0.125 as "125" and a ticked box as "1000".
  float value;
} kRecipe[] = {
    {"1Adaptive Exposure", "Use Adaptive Exposure", 1},
    {"1Adaptive Exposure", "Adaptive Exposure", 0.5f},
    {"1Adaptive Exposure", "Contrast", 0.125f},
    {"1Adaptive Exposure", "Protect Highlights", 0.125f},
    {"1Adaptive Exposure", "Protect Shadows", 0.125f},
    {"2Details", "Use Details", 1},
    {"2Details", "Strength", 1.25f},
    {"2Details", "Sharpen", 0.5f},
    {"3Color", "Use Color", 1},
    {"3Color", "Adaptive Saturation", 0.25f},
    {"3Color", "Saturation", 1.125f},
};

class SamplePreset : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureApp();
    // A fatal failure in SetUp keeps gtest from running the test body, so the tests use engine and
    // sample without checking them.
    ASSERT_TRUE(main.setUp()) << qPrintable(kvDefaultFiltersFolder());
    // Ownership moves to the fixture here; from now on use engine, not main.engine.
    engine = std::move(main.engine);
    mainEffect = main.effect;

    PresetReader reader(QStringLiteral("VeltoAmbrel"), mainEffect);
    ASSERT_EQ(reader.readFile(kSamplePath), 1) << qPrintable(kSamplePath);
    // The item outlives the reader, which ends with SetUp, and is deleted with the fixture.
    sample.reset(reader.currentPreset());
  }
  // Ends the engine while main, mainEffect and sample still exist. It also runs after a failed
  // SetUp, where resetting an empty pointer does nothing.
  void TearDown() override { engine.reset(); }

  MainEffectEngine main;
  std::unique_ptr<KVFiltersAndEffectsModule> engine;
  QString mainEffect;
  std::unique_ptr<PresetItem> sample;
};

TEST_F(SamplePreset, ReadsIntoTheScriptsGroupsAndNamesOnlyItsParameters) {
  EXPECT_EQ(sample->name, "Sample");
  EXPECT_EQ(sample->filter, mainEffect);
  EXPECT_EQ(sample->collection, "Sample");
  EXPECT_EQ(sample->workflow, "VeltoAmbrel");

  const KVFilterParamGroupMap groups = engine->uiGroups();
  QStringList saved;
  for (auto g = groups.constBegin(); g != groups.constEnd(); ++g)
    if (g.value()->savePreset) saved << g.key();
  // Compares order as well as content, so both maps have to iterate their group names in the same
  // order.
  EXPECT_EQ(sample->paramGroups.keys(), saved);

  for (auto g = sample->paramGroups.constBegin(); g != sample->paramGroups.constEnd(); ++g) {
    const KVFilterParamGroup* group = groups.value(g.key());
    // An unknown group name yields a null pointer, which the loop below would dereference.
    ASSERT_NE(group, nullptr) << qPrintable(g.key());
    QStringList declared;
    for (const KVFilterParamDetails& d : group->params) declared << d.name;
    for (auto p = g.value().constBegin(); p != g.value().constEnd(); ++p) {
      EXPECT_TRUE(declared.contains(p.key())) << qPrintable(g.key() + " / " + p.key());
      EXPECT_EQ(engine->getParamType(g.key(), p.key()).isEmpty(), false) << qPrintable(p.key());
    }
    // The loop above shows that no name is foreign to the script; the equal count shows that none
    // is left out.
    EXPECT_EQ(g.value().size(), declared.size()) << qPrintable(g.key());
  }

  // The look: the first three groups on, the others off.
  for (const char* on : {"Use Adaptive Exposure", "Use Details", "Use Color"}) {
    bool found = false;
    // Searches by parameter name alone, whichever group holds it.
    for (const auto& g : sample->paramGroups)
      if (g.contains(on)) found = g.value(on) == "1000";
    EXPECT_TRUE(found) << on;
  }
  EXPECT_EQ(sample->paramGroups["4Noise"]["Use Noise"], "0");
  EXPECT_EQ(sample->paramGroups["1Adaptive Exposure"]["Adaptive Exposure"], "500");
}

TEST_F(SamplePreset, IsWhatTheWriterWritesForItsRecipe) {
  const KVFilterParamGroupMap snapshot = engine->uiGroupsSnapshot();
  for (const auto& r : kRecipe) {
    KVFilterParamGroup* g = snapshot.value(r.group);
    ASSERT_NE(g, nullptr) << r.group;
    bool set = false;
    for (KVFilterParamDetails& d : g->params)
      if (d.name == QLatin1String(r.param)) {
        // Only the recipe's parameters change; the others go to the writer with the values the
        // snapshot came with.
        d.value = r.value;
        set = true;
      }
    // Without this check a recipe row whose name the script doesn't declare would be skipped
    // silently and show up only as a byte difference.
    EXPECT_TRUE(set) << r.param;
  }
  PresetItem item;
  copyDescription(*sample, item);
  item.filter = mainEffect;
  item.setParamsMap(snapshot);

  QTemporaryDir dir;
  const QString path = dir.filePath("Sample.vpp");
  PresetWriter writer;
  // The comparison is byte for byte, so puid and locale have to be those of the bundled preset.
  writer.setStamp(fixedStamp(sample->puid, sample->locale));
  ASSERT_TRUE(writer.writeXmlFile(path, &item));
  qDeleteAll(snapshot);
  const QByteArray written = readAll(path);
  const QByteArray shipped = readAll(kSamplePath);
  // The temporary folder is deleted when the test returns, so on a difference the written bytes
  // are kept outside it for comparing by hand.
  if (written != shipped) writeAll(QDir::temp().filePath("Sample.vpp.written"), written);
  EXPECT_EQ(written.toStdString(), shipped.toStdString()) << "the writer's file is in " << qPrintable(QDir::tempPath());
}

// Three 16-bit planes (0..32767) of the sample image scaled to w x h.
struct Planes {
  Planes(const QImage& source, int w, int h) {
    const QImage image = source.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_RGB32);
    // Sized before the record takes their addresses: resizing a vector later, or copying the
    // struct, would leave the record pointing at the wrong memory.
    for (auto& p : planes) p.resize(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const QRgb c = image.pixel(x, y);
        const int rgb[3] = {qRed(c), qGreen(c), qBlue(c)};
        // Multiplies before dividing to keep precision: 255 gives 32767 and 128 gives 16447, the
        // fraction being dropped.
        for (int p = 0; p < 3; ++p) planes[p][y * w + x] = static_cast<int16_t>(rgb[p] * 32767 / 255);
      }
    record.type = IMTYPE_16S;
    record.numPlane = 3;
    for (int p = 0; p < 3; ++p) record.plane[p] = planes[p].data();
    // In bytes, two per sample: a width of 128 gives 256.
    record.pitch = w * 2;
    record.width = w;
    record.height = h;
    record.origImInfo = KVROI{1, 0, 0, w, h};
  }
  std::vector<int16_t> planes[3];
  KVPImage record{};
};

TEST_F(SamplePreset, DrivesTheMainEffectThroughTheParameterBlock) {
  const QImage image(kSampleImage);
  ASSERT_FALSE(image.isNull()) << qPrintable(kSampleImage);
  EXPECT_LE(image.width(), 640);
  KVEffectInterface* plugin = engine->getPluginForEffect(QStringLiteral("m5ambrel"));
  ASSERT_NE(plugin, nullptr) << qPrintable(kvDefaultPluginsFolder());

  // The batch road: preset texts into the block, the block into the engine.
  piParam block;
  // Keeps stack leftovers out of fields the preset doesn't fill.
  std::memset(&block, 0, sizeof block);
  KvWindowDelegate::Inst()->setParamsFromPreset(sample->paramGroups, &block);
  EXPECT_EQ(block.useAdaptiveExposure, 1);
  EXPECT_DOUBLE_EQ(block.adaptiveExposure, 0.5);
  // No kRecipe row sets this, so it shows that values outside the recipe reach the block too.
  EXPECT_DOUBLE_EQ(block.regions, 4.0);
  EXPECT_EQ(block.useNoise, 0);
  KvWindowDelegate::Inst()->updateFEWithParams(engine.get(), block);

  constexpr int kW = 128, kH = 120;
  Planes in(image, kW, kH);
  KVPImage out{};
  engine->setupImageIO({&in.record}, {}, {&out}, KVROI{1, 0, 0, kW, kH});
  ASSERT_EQ(engine->doFilter(engine->getFilterMap().value(mainEffect)), KVSTEP_OK) << qPrintable(plugin->errorString());
  ASSERT_NE(out.plane[0], nullptr);
  ASSERT_EQ(out.width, kW);

  // Visible but not wild: a clear mean change, no plane pushed to an end.
  double diff = 0;
  int clipped = 0;
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < kH; ++y) {
      // The pitch counts bytes, so the row offset is added to a char pointer before the cast to
      // samples.
      const auto* row = reinterpret_cast<const int16_t*>(static_cast<const char*>(out.plane[p]) + y * out.pitch);
      for (int x = 0; x < kW; ++x) {
        diff += std::abs(row[x] - in.planes[p][y * kW + x]);
        if (row[x] <= 0 || row[x] >= 32767) ++clipped;
      }
    }
  // The mean per sample, over 3 * 128 * 120 = 46080 samples.
  diff /= 3.0 * kW * kH;
  EXPECT_GT(diff, 300.0);   // about 1 % of the range
  EXPECT_LT(diff, 6000.0);  // under a fifth of it
  // At most one sample in twenty may sit at an end of the range: 46080 / 20 = 2304.
  EXPECT_LT(clipped, 3 * kW * kH / 20);
  // The output planes are given back through the plugin, after the last read of them.
  plugin->deAlloc(&out);
}

}  // namespace
