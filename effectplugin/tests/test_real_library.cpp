// Steps against the real imaging library, loaded by the plug-in file the
// editor loads.

#include <QPluginLoader>

#include "plugin_test_support.h"
#include "src/effectb.h"

namespace {

class RealLibrary : public ::testing::Test {
 protected:
  QPluginLoader loader{QString::fromLocal8Bit(KV_PLUGIN_FILE)};
  KVEffectInterface* plugin = nullptr;

  static constexpr int kW = 7, kH = 5, kPitch = 16;
  std::vector<int16_t> pixels = std::vector<int16_t>(3 * kH * kPitch / 2);
  StepRecords step{kW, kH, 1};

  void SetUp() override {
    plugin = qobject_cast<KVEffectInterface*>(loader.instance());
    ASSERT_NE(plugin, nullptr) << qPrintable(loader.errorString());
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<int16_t>((i * 977) % 32768);
    step.in.pitch = kPitch;
    for (int p = 0; p < 3; ++p) step.in.plane[p] = pixels.data() + p * kH * kPitch / 2;
  }
  void TearDown() override {
    if (plugin) plugin->deAlloc(&step.out);
  }
};

TEST_F(RealLibrary, FinishCopiesTheInputAndKeepsItsResult) {
  plugin->libParamsMap(QStringLiteral("m5finish"));
  ASSERT_EQ(plugin->applyEffect(QStringLiteral("m5finish"), &step.io), 1) << qPrintable(plugin->errorString());
  const KVPImage& out = step.out;
  EXPECT_EQ(out.type, IMTYPE_16S);
  EXPECT_EQ(out.numPlane, 3);
  EXPECT_EQ(out.width, kW);
  EXPECT_EQ(out.height, kH);
  EXPECT_NE(out.memFlags & (KV_MEM_IPP | KV_MEM_MALLOC), 0u);
  EXPECT_NE(out.memFlags & KV_MEM_CHANGED, 0u);
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < kH; ++y)
      ASSERT_EQ(std::memcmp(static_cast<char*>(out.plane[p]) + y * out.pitch,
                            static_cast<char*>(step.in.plane[p]) + y * kPitch, kW * 2),
                0)
          << p << "," << y;

  // The same step again: the library's cached result stands.
  ASSERT_EQ(plugin->applyEffect(QStringLiteral("m5finish"), &step.io), 1);
  EXPECT_EQ(out.memFlags & KV_MEM_CHANGED, 0u);

  plugin->deAlloc(&step.out);
  EXPECT_EQ(step.out.plane[0], nullptr);
  EXPECT_EQ(step.out.memFlags & (KV_MEM_IPP | KV_MEM_MALLOC), 0u);
}

TEST_F(RealLibrary, FinishRefusesAnEightBitInputWithItsText) {
  step.in.type = IMTYPE_8U;
  EXPECT_EQ(plugin->applyEffect(QStringLiteral("m5finish"), &step.io), 6);
  EXPECT_TRUE(plugin->errorString().contains(QStringLiteral("kvcFinish - in_p->type != 16S")));
}

TEST_F(RealLibrary, MainEffectStepHandsTheExactRecordAndRenders) {
  TestPlugin direct(QString::fromLocal8Bit(KV_REAL_IMLIB));
  QMap<QString, float>& map = *direct.libParamsMap(QStringLiteral("m5ambrel"));
  map[QStringLiteral("regions")] = 0.5f;
  map[QStringLiteral("boost")] = 4.0f;
  map[QStringLiteral("amount")] = 0.125f;
  map[QStringLiteral("mode")] = 1.75f;
  step.in.origImInfo = KVROI{1, 0, 0, 6000, 4000};  // the region in the source image

  EXPECT_EQ(direct.applyEffect(QStringLiteral("m5ambrel"), &step.io), 1);

  // The library kept a byte copy of the record it was handed.
  Amb50Params want;
  ASSERT_EQ(kvBuildAmb50Params(map, &step.in, &want), 1);
  EXPECT_EQ(want.regions, 12000.0f);
  EXPECT_EQ(want.boost, 0.25f);
  EXPECT_EQ(want.amount, 0.875f);
  EXPECT_EQ(want.mode, 1);
  auto* state = static_cast<EffectState*>(direct.contextSlots()[SLOT_AMBREL]);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(bytesOf(state->record(), sizeof(Amb50Params)), bytesOf(&want, sizeof want));

  // The same through the plug-in file.
  plugin->libParamsMap(QStringLiteral("m5ambrel"));
  EXPECT_EQ(plugin->applyEffect(QStringLiteral("m5ambrel"), &step.io), 1);
}

}  // namespace
