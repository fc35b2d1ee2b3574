// How each identifier calls the library, through the stand-in library: its
// export, context slot and argument order, the toning step's two calls, the
// selective tools' masks, and missing libraries and exports.

#include <string>

#include "plugin_test_support.h"

namespace {

const QStringList& servedIds() {
  static const QStringList ids = KVAmbrelPlugin(QString{}).effectNames();
  return ids;
}

// A step with a base, a layer (input 1), seven masks and one output.
struct SelectiveStep : StepRecords {
  KVPImage layer{};
  KVPImage maskRecords[7]{};
  SelectiveStep() {
    input.images << &layer;
    for (KVPImage& m : maskRecords) input.masks << &m;
  }
};

class EffectCalls : public ::testing::Test {
 protected:
  FakeLibrary fake;
  TestPlugin plugin{QString::fromLocal8Bit(KV_FAKE_IMLIB)};
  SelectiveStep step;

  void SetUp() override { ASSERT_TRUE(fake.ready()); }
  int run(const char* id) {
    plugin.libParamsMap(QString::fromLatin1(id));
    return plugin.applyEffect(QString::fromLatin1(id), &step.io);
  }
  void** slot(int k) { return const_cast<void**>(&plugin.contextSlots()[k]); }
};

TEST_F(EffectCalls, EachIdentifierCallsItsExportWithItsSlotAndArguments) {
  const struct {
    const char* id;
    int which, slot;
    int mask;  // -1: a one-image export; -2: two images without a mask
  } rows[] = {
      {"m5curve", FAKE_CURVING, 1, -1},           {"m5vignette", FAKE_VIGNETTE, 2, -1},
      {"m5border", FAKE_BORDER, 3, -1},           {"m5merge", FAKE_MERGE, 4, -2},
      {"m5diffusion", FAKE_DIFFUSION, 5, -1},     {"m5rgb2gray", FAKE_RGB2GRAY, 6, -1},
      {"m5gray2rgb", FAKE_GRAY2RGB, 7, -1},       {"m5simgrain", FAKE_SIMGRAIN, 8, -1},
      {"m5temperature", FAKE_TEMPERATURE, 9, -1}, {"m5brushout", FAKE_LAYERBLEND, 12, 6},
      {"m5seldodge", FAKE_LAYERBLEND, 13, 1},     {"m5selburn", FAKE_LAYERBLEND, 14, 2},
      {"m5seldetail", FAKE_LAYERBLEND, 15, 4},    {"m5seldodgeadj", FAKE_ADJUSTMENT, 16, -1},
      {"m5selburnadj", FAKE_ADJUSTMENT, 17, -1},  {"m5seldetailadj", FAKE_GDETAILS, 18, -1},
      {"m5selsmoothadj", FAKE_CDETAILS, 19, -1},  {"m5selsmooth", FAKE_LAYERBLEND, 20, 5},
  };
  step.input.progress.range = 700;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.id);
    const int before = fake.call(r.which).count;
    ASSERT_EQ(run(r.id), 1);
    const FakeCall& c = fake.call(r.which);
    EXPECT_EQ(c.count, before + 1);
    EXPECT_EQ(c.slot, slot(r.slot));
    EXPECT_EQ(c.progress, &step.input.progress);
    EXPECT_EQ(c.in, &step.in);
    EXPECT_EQ(c.out, &step.out);
    if (r.mask != -1) {
      EXPECT_EQ(c.second, &step.layer);
      EXPECT_EQ(c.mask, r.mask >= 0 ? &step.maskRecords[r.mask] : nullptr);
    }
    if (r.which == FAKE_CURVING) {
      EXPECT_EQ(c.extra, 3);
    }
    EXPECT_NE(plugin.contextSlots()[r.slot], nullptr);
    // Only the toning step marks its input.
    EXPECT_EQ(step.in.memFlags, 0u);
  }
  // No call site but the main one and the finish has touched those slots.
  EXPECT_EQ(plugin.contextSlots()[SLOT_AMBREL], nullptr);
  EXPECT_EQ(plugin.contextSlots()[SLOT_TONE], nullptr);
  EXPECT_EQ(plugin.contextSlots()[SLOT_TONE_MERGE], nullptr);
  EXPECT_EQ(plugin.contextSlots()[SLOT_FINISH], nullptr);
}

TEST_F(EffectCalls, ToneTonesThenMergesInPlaceOnEveryCall) {
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    step.in.memFlags = KV_MEM_IPP;
    ASSERT_EQ(run("m5tone"), 1);
    const FakeCall& tone = fake.call(FAKE_QUADTONE);
    const FakeCall& merge = fake.call(FAKE_MERGE);
    EXPECT_EQ(tone.count, round);
    EXPECT_EQ(merge.count, round);
    EXPECT_LT(tone.order, merge.order);
    EXPECT_EQ(tone.slot, slot(SLOT_TONE));
    EXPECT_EQ(tone.in, &step.in);
    EXPECT_EQ(tone.out, &step.out);
    EXPECT_EQ(merge.slot, slot(SLOT_TONE_MERGE));
    EXPECT_EQ(merge.progress, &step.input.progress);
    EXPECT_EQ(merge.in, &step.in);
    EXPECT_EQ(merge.second, &step.out);
    EXPECT_EQ(merge.mask, nullptr);
    EXPECT_EQ(merge.out, &step.out);
    // Both calls saw the input marked changed, which it stays.
    EXPECT_EQ(tone.inFlags, KV_MEM_IPP | KV_MEM_CHANGED);
    EXPECT_EQ(merge.inFlags, KV_MEM_IPP | KV_MEM_CHANGED);
    EXPECT_EQ(step.in.memFlags, KV_MEM_IPP | KV_MEM_CHANGED);
  }
}

TEST_F(EffectCalls, ToneStopsAfterAToningStepThatDidNotSucceed) {
  const struct {
    int tone, merge, step;
    bool merged;
  } cases[] = {{0, 1, 14, false}, {-6, 1, 6, false}, {2, 1, 6, false}, {1, 0, 14, true}, {1, -6, 6, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.tone) + " " + std::to_string(c.merge));
    fake.setResult(FAKE_QUADTONE, c.tone);
    fake.setResult(FAKE_MERGE, c.merge);
    const int merges = fake.call(FAKE_MERGE).count;
    EXPECT_EQ(run("m5tone"), c.step);
    EXPECT_EQ(fake.call(FAKE_MERGE).count, merges + (c.merged ? 1 : 0));
  }
}

TEST_F(EffectCalls, MissingListElementsArePassedAsNull) {
  // Six masks: the brush-out's element 6 is missing; a null entry is the same.
  step.input.masks.resize(6);
  ASSERT_EQ(run("m5brushout"), 1);
  EXPECT_EQ(fake.call(FAKE_LAYERBLEND).mask, nullptr);
  step.input.masks.resize(7);
  ASSERT_EQ(run("m5brushout"), 1);
  EXPECT_EQ(fake.call(FAKE_LAYERBLEND).mask, nullptr);
  step.input.masks.clear();
  ASSERT_EQ(run("m5seldodge"), 1);
  EXPECT_EQ(fake.call(FAKE_LAYERBLEND).mask, nullptr);

  // One input: the blender's layer and the merge's second image are null.
  step.input.images.resize(1);
  ASSERT_EQ(run("m5selburn"), 1);
  EXPECT_EQ(fake.call(FAKE_LAYERBLEND).second, nullptr);
  ASSERT_EQ(run("m5merge"), 1);
  EXPECT_EQ(fake.call(FAKE_MERGE).second, nullptr);

  // No images and no input record at all: everything null, nothing read
  // past a list.
  KVEffectPluginOutput noOutputs;
  KVEffectPluginIO bare{nullptr, &noOutputs};
  for (const QString& id : servedIds()) {
    SCOPED_TRACE(qPrintable(id));
    plugin.libParamsMap(id);
    EXPECT_EQ(plugin.applyEffect(id, &bare), 1);
  }
  const FakeCall& blend = fake.call(FAKE_LAYERBLEND);
  EXPECT_EQ(blend.in, nullptr);
  EXPECT_EQ(blend.second, nullptr);
  EXPECT_EQ(blend.mask, nullptr);
  EXPECT_EQ(blend.out, nullptr);
  EXPECT_EQ(blend.progress, nullptr);
  EXPECT_EQ(fieldAt<int32_t>(blend.record, 24), 0);  // no region
}

TEST(EffectCallsLibrary, WithoutTheLibraryEveryIdentifierGives4BeforeTheMapIsRead) {
  TestPlugin plugin(QStringLiteral("/nonexistent/libkviAmbrel50.so"));
  StepRecords step;
  for (const QString& id : servedIds()) {
    SCOPED_TRACE(qPrintable(id));
    // A truncated field without an int32 form would give 6 if a record
    // were built.
    QMap<QString, float>& map = *plugin.libParamsMap(id);
    for (const char* key : {"numOfColors", "borderType", "type", "mode", "useDenoise"})
      if (map.contains(QString::fromLatin1(key))) map[QString::fromLatin1(key)] = 3e9f;
    EXPECT_EQ(plugin.applyEffect(id, &step.io), 4);
  }
}

TEST(EffectCallsLibrary, WithoutOneExportOnlyItsIdentifiersGive5) {
  const struct {
    const char* path;
    QStringList missing;
  } libraries[] = {{KV_FAKE_IMLIB_NODETAILS, {"m5seldetailadj"}}, {KV_FAKE_IMLIB_NOMERGE, {"m5merge", "m5tone"}}};
  for (const auto& l : libraries) {
    SCOPED_TRACE(l.path);
    FakeLibrary fake(l.path);
    ASSERT_TRUE(fake.ready());
    TestPlugin plugin(QString::fromLocal8Bit(l.path));
    SelectiveStep step;
    for (const QString& id : servedIds()) {
      SCOPED_TRACE(qPrintable(id));
      plugin.libParamsMap(id);
      EXPECT_EQ(plugin.applyEffect(id, &step.io), l.missing.contains(id) ? 5 : 1);
    }
    EXPECT_EQ(fake.call(FAKE_CDETAILS).count, 1);  // the other detail layer maker
    EXPECT_EQ(plugin.contextSlots()[SLOT_SELDETAILADJ] != nullptr, !l.missing.contains("m5seldetailadj"));
    // The toning step looks for the merge only after its toning call.
    EXPECT_EQ(fake.call(FAKE_QUADTONE).count, 1);
    EXPECT_NE(plugin.contextSlots()[SLOT_TONE], nullptr);
    EXPECT_EQ(plugin.contextSlots()[SLOT_TONE_MERGE] != nullptr, !l.missing.contains("m5tone"));
  }
}

}  // namespace
