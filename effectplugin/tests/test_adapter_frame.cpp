// The adapter frame and the interface operations against the stand-in
// library: result mapping, unload requests, slots, refusals before the call.

#include "plugin_test_support.h"

namespace {

class AdapterFrame : public ::testing::Test {
 protected:
  FakeLibrary fake;
  TestPlugin plugin{QString::fromLocal8Bit(KV_FAKE_IMLIB)};
  StepRecords step;
  QMap<QString, float>* map = nullptr;

  void SetUp() override {
    ASSERT_TRUE(fake.ready());
    map = plugin.libParamsMap(QStringLiteral("m5ambrel"));
  }
};

TEST_F(AdapterFrame, LibraryResultsMapToStepResults) {
  const struct {
    int library, step;
  } cases[] = {{1, 1}, {0, 14}, {-6, 6}, {2, 6}, {-1000, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.library);
    fake.setResult(FAKE_AMB50, c.library);
    EXPECT_EQ(plugin.applyEffect(QStringLiteral("m5ambrel"), &step.io), c.step);
    fake.setResult(FAKE_FINISH, c.library);
    EXPECT_EQ(plugin.applyEffect(QStringLiteral("m5finish"), &step.io), c.step);
  }
  // After every unload request the library is still mapped: the state it put
  // in the slot is the one it finds on the next call.
  EXPECT_EQ(fake.call(FAKE_AMB50).count, 5);
  EXPECT_NE(plugin.contextSlots()[SLOT_AMBREL], nullptr);
  EXPECT_TRUE(QLibrary(plugin.imagingLibraryPath()).isLoaded());
}

TEST_F(AdapterFrame, EveryResultButOneRequestsAnUnload) {
  // A library no other handle holds, so an unload request really unloads it.
  for (int result : {1, 0, -6, 2}) {
    SCOPED_TRACE(result);
    QLibrary lib(QString::fromLocal8Bit(KV_FAKE_IMLIB_SPARE));
    ASSERT_TRUE(lib.load());
    KVAmbrelPlugin::handleImProcReturnCode(result, &lib);
    EXPECT_EQ(lib.isLoaded(), result == 1);
    lib.unload();
  }
}

TEST(AdapterFrameLibrary, LibraryStaysLoadedAfterAnUnloadRequestWhileThePluginLives) {
  // The spare stand-in answers 0 until told otherwise, and nothing else in
  // the test holds it: every call ends with an unload request.
  const QString path = QString::fromLocal8Bit(KV_FAKE_IMLIB_SPARE);
  {
    TestPlugin plugin(path);
    StepRecords step;
    EXPECT_EQ(plugin.applyEffect(QStringLiteral("m5finish"), &step.io), 14);
    void* state = plugin.contextSlots()[SLOT_FINISH];
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(QLibrary(path).isLoaded());
    EXPECT_EQ(plugin.applyEffect(QStringLiteral("m5finish"), &step.io), 14);
    EXPECT_EQ(plugin.contextSlots()[SLOT_FINISH], state);
    EXPECT_TRUE(QLibrary(path).isLoaded());
  }
  // The plug-in's own hold ends with it.
  EXPECT_FALSE(QLibrary(path).isLoaded());
}

TEST_F(AdapterFrame, MainEffectCallGetsItsSlotProgressImagesAndRecord) {
  step.input.progress.range = 500;
  (*map)[QStringLiteral("regions")] = 16.0f;
  ASSERT_EQ(plugin.applyEffect(QStringLiteral("m5ambrel"), &step.io), 1);
  const FakeCall& c = fake.call(FAKE_AMB50);
  EXPECT_EQ(c.slot, const_cast<void**>(&plugin.contextSlots()[SLOT_AMBREL]));
  EXPECT_EQ(c.progress, &step.input.progress);
  EXPECT_EQ(c.in, &step.in);
  EXPECT_EQ(c.out, &step.out);
  Amb50Params want;
  ASSERT_EQ(kvBuildAmb50Params(*map, &step.in, &want), 1);
  EXPECT_EQ(bytesOf(c.record, 80), bytesOf(&want, sizeof want));
  EXPECT_EQ(want.regions, 8.0f);  // 64 / 16 raised to 8

  // The slot is the same on every call and is filled by the library only.
  void** first = c.slot;
  ASSERT_EQ(plugin.applyEffect(QStringLiteral("m5ambrel"), &step.io), 1);
  EXPECT_EQ(fake.call(FAKE_AMB50).slot, first);
  EXPECT_NE(plugin.contextSlots()[SLOT_AMBREL], nullptr);
  EXPECT_EQ(plugin.contextSlots()[SLOT_FINISH], nullptr);
}

TEST_F(AdapterFrame, FinishPassesNoProgressAndAZeroRecord) {
  ASSERT_EQ(plugin.applyEffect(QStringLiteral("m5finish"), &step.io), 1);
  const FakeCall& c = fake.call(FAKE_FINISH);
  EXPECT_EQ(c.slot, const_cast<void**>(&plugin.contextSlots()[SLOT_FINISH]));
  EXPECT_EQ(c.recordSize, 4);
  EXPECT_EQ(bytesOf(c.record, 4), std::vector<unsigned char>(4, 0));
  EXPECT_EQ(c.in, &step.in);
  EXPECT_EQ(c.out, &step.out);
}

TEST_F(AdapterFrame, ZeroDivisorIsRefusedWithoutACall) {
  for (const char* key : {"regions", "satRegions", "boost", "satBoost"}) {
    SCOPED_TRACE(key);
    plugin.libParamsMap(QStringLiteral("m5ambrel"));
    (*map)[QString::fromLatin1(key)] = 0.0f;
    EXPECT_EQ(plugin.applyEffect(QStringLiteral("m5ambrel"), &step.io), 6);
  }
  EXPECT_EQ(fake.call(FAKE_AMB50).count, 0);
}

TEST_F(AdapterFrame, MissingListElementsArePassedAsNull) {
  StepRecords empty;
  empty.input.images.clear();
  empty.output.images.clear();
  fake.setResult(FAKE_AMB50, -6);
  EXPECT_EQ(plugin.applyEffect(QStringLiteral("m5ambrel"), &empty.io), 6);
  EXPECT_EQ(fake.call(FAKE_AMB50).in, nullptr);
  EXPECT_EQ(fake.call(FAKE_AMB50).out, nullptr);
  EXPECT_EQ(plugin.applyEffect(QStringLiteral("m5finish"), &empty.io), 1);
  EXPECT_EQ(fake.call(FAKE_FINISH).in, nullptr);
}

TEST(AdapterFrameLibrary, NoLibraryGives4AndAMissingExportGives5BeforeTheMapIsRead) {
  // A zero divisor in the map would give 6 if the record were built.
  const struct {
    const char* path;
    const char* effect;
    int step;
  } cases[] = {{"/nonexistent/libkviAmbrel50.so", "m5ambrel", 4},
               {"/nonexistent/libkviAmbrel50.so", "m5finish", 4},
               {KV_FAKE_IMLIB_PARTIAL, "m5ambrel", 5},
               {KV_FAKE_IMLIB_PARTIAL, "m5finish", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.effect);
    FakeLibrary partial(KV_FAKE_IMLIB_PARTIAL);
    TestPlugin plugin(QString::fromLocal8Bit(c.path));
    (*plugin.libParamsMap(QStringLiteral("m5ambrel")))[QStringLiteral("boost")] = 0.0f;
    StepRecords step;
    EXPECT_EQ(plugin.applyEffect(QString::fromLatin1(c.effect), &step.io), c.step);
  }
}

TEST_F(AdapterFrame, ApplyEffectMatchesExactlyAndServesNoLayerBlend) {
  for (const char* id : {"M5AMBREL", "m5Ambrel", "m5ambrel ", "m5layerblend", "", "m5nothing"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(plugin.applyEffect(QString::fromLatin1(id), &step.io), 0);
  }
  EXPECT_EQ(fake.call(FAKE_AMB50).count, 0);
  EXPECT_EQ(step.out.plane[0], nullptr);
  EXPECT_EQ(step.out.width, 0);
  // Every listed identifier is served.
  for (const QString& id : plugin.effectNames()) EXPECT_NE(plugin.applyEffect(id, &step.io), 0) << qPrintable(id);
}

TEST_F(AdapterFrame, ErrorStringIsTheRingAsLatin1AndDeAllocReleasesThePlanes) {
  EXPECT_EQ(plugin.errorString(), QString::fromUtf8("fake ring \xc3\xa9"));
  KVPImage rec{};
  plugin.deAlloc(&rec);
  const FakeCall& c = fake.call(FAKE_REALLOC);
  EXPECT_EQ(c.count, 1);
  EXPECT_EQ(c.in, &rec);
  EXPECT_EQ(c.reAllocType, IMTYPE_16S);
  EXPECT_EQ(c.reAllocWidth, 0);
  EXPECT_EQ(c.reAllocHeight, 0);
  EXPECT_EQ(c.reAllocPlanes, 0);
}

TEST(AdapterFrameLibrary, WithoutTheLibraryOperationsDoNothing) {
  TestPlugin plugin(QStringLiteral("/nonexistent/libkviAmbrel50.so"));
  EXPECT_EQ(plugin.errorString(), QString());
  KVPImage rec{};
  rec.width = 5;
  plugin.deAlloc(&rec);
  EXPECT_EQ(rec.width, 5);
  unsigned char pixels[4] = {};
  KVQtImage view{pixels, 4, 1, 1, IMTYPE_QIMAGE_8UBGRA};
  EXPECT_EQ(plugin.uiFeedbackImage(&view, KVUI_FEEDBACK_MAIN), 1);
  EXPECT_EQ(view.width, 1);
  EXPECT_EQ(view.height, 1);
}

TEST_F(AdapterFrame, FeedbackImageKindsAndCapacity) {
  std::vector<unsigned char> pixels(101 * 101 * 4);
  KVQtImage view{pixels.data(), 101 * 4, 101, 101, IMTYPE_QIMAGE_8UBGRA};

  // Another kind: answered at once, the library is not asked.
  EXPECT_EQ(plugin.uiFeedbackImage(&view, static_cast<KVUIFeedbackImageType>(1)), 1);
  EXPECT_EQ(fake.call(FAKE_TOSCREEN).count, 0);

  // Larger than the caller's buffer, in either direction: refused, untouched.
  for (auto size : {std::make_pair(102, 50), std::make_pair(50, 102)}) {
    plugin.feedbackImage().width = size.first;
    plugin.feedbackImage().height = size.second;
    const KVQtImage before = view;
    EXPECT_EQ(plugin.uiFeedbackImage(&view, KVUI_FEEDBACK_MAIN), 6);
    EXPECT_EQ(std::memcmp(&view, &before, sizeof view), 0);
  }
  EXPECT_EQ(fake.call(FAKE_TOSCREEN).count, 0);

  // The empty feedback image fits: size 0, converted without profile, the
  // library's refusal mapped to 6.
  plugin.feedbackImage() = KVPImage{};
  fake.setResult(FAKE_TOSCREEN, -6);
  EXPECT_EQ(plugin.uiFeedbackImage(&view, KVUI_FEEDBACK_MAIN), 6);
  EXPECT_EQ(view.width, 0);
  EXPECT_EQ(view.height, 0);
  EXPECT_EQ(view.data, pixels.data());
  EXPECT_EQ(view.bytesPerLine, 101 * 4);
  EXPECT_EQ(fake.call(FAKE_TOSCREEN).in, &plugin.feedbackImage());
  EXPECT_EQ(fake.call(FAKE_TOSCREEN).icc, nullptr);

  // A fitting image converted successfully.
  plugin.feedbackImage().width = 101;
  plugin.feedbackImage().height = 40;
  view.width = view.height = 101;
  fake.setResult(FAKE_TOSCREEN, 1);
  EXPECT_EQ(plugin.uiFeedbackImage(&view, KVUI_FEEDBACK_MAIN), 1);
  EXPECT_EQ(view.width, 101);
  EXPECT_EQ(view.height, 40);
  plugin.feedbackImage() = KVPImage{};
}

TEST_F(AdapterFrame, SmallOperations) {
  EXPECT_EQ(plugin.requirements(), 1);
  EXPECT_FALSE(plugin.hasAdjustableMaskOutput(QStringLiteral("m5ambrel")));
  plugin.setMaskFilename(QStringLiteral("/tmp/mask.png"));
  plugin.updateParamValue(QStringLiteral("radius"), 3.0);
  EXPECT_EQ(map->value(QStringLiteral("radius")), 25.0f);
  for (int event : {1, 2, 3, 4, 0, 99}) plugin.updateEvent(static_cast<KVQPluginUpdateEventType>(event));
  plugin.setCurve(QPolygon(QVector<QPoint>{QPoint(0, 0), QPoint(255, 255)}), KVCURVE_MODE_PANEL);
  plugin.setPath(QStringLiteral("/grain"), KVQPLUGIN_PATH_GRAIN);
  // None of them reaches the library or changes a step.
  EXPECT_EQ(plugin.applyEffect(QStringLiteral("m5ambrel"), &step.io), 1);
  for (int i = 0; i < FAKE_EXPORTS; ++i) {
    if (i == FAKE_AMB50) continue;
    EXPECT_EQ(fake.call(i).count, 0) << i;
  }
}

}  // namespace
