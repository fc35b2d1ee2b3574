// Steps against the real imaging library, loaded by the plug-in file the
// editor loads or by the plug-in's objects.

#include <QPluginLoader>
#include <cmath>
#include <limits>
#include <string>

#include "kvimlib.h"
#include "plugin_test_support.h"
#include "src/effectb.h"

namespace {

// Runs effect steps against the real imaging library and checks pixels, flags, error texts and the
// parameter record the library keeps. This fixture drives the plug-in file through Qt's loader on
// a small hand-made image; the second one runs a plug-in object on the real library beside another
// on a recording fake, so that the record bytes of both can be compared. In both, a step follows
// the same order: libParamsMap sets the defaults, the test changes values, applyEffect runs, and
// deAlloc gives back the planes the library allocated.
class RealLibrary : public ::testing::Test {
 protected:
  QPluginLoader loader{QString::fromLocal8Bit(KV_PLUGIN_FILE)};
  KVEffectInterface* plugin = nullptr;

  // A row holds 7 samples of 2 bytes, 14 bytes in all, so a pitch of 16 leaves 2 bytes of padding.
  // Code that mistakes the width for the pitch reads shifted rows.
  static constexpr int kW = 7, kH = 5, kPitch = 16;
  std::vector<int16_t> pixels = std::vector<int16_t>(3 * kH * kPitch / 2);
  StepRecords step{kW, kH, 1};

  void SetUp() override {
    plugin = qobject_cast<KVEffectInterface*>(loader.instance());
    ASSERT_NE(plugin, nullptr) << qPrintable(loader.errorString());
    // The remainder keeps samples in 0..32767, so they fit int16_t without turning negative: index
    // 33 gives 32241 and index 34 wraps to 450.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<int16_t>((i * 977) % 32768);
    step.in.pitch = kPitch;
    // Each plane takes 5 rows of 16 bytes, which is 40 samples, so the planes start at samples 0,
    // 40 and 80. The vector keeps owning this memory.
    for (int p = 0; p < 3; ++p) step.in.plane[p] = pixels.data() + p * kH * kPitch / 2;
  }
  // GoogleTest also calls this after a fatal failure in SetUp, when plugin may still be null.
  void TearDown() override {
    if (plugin) plugin->deAlloc(&step.out);
  }
};

TEST_F(RealLibrary, FinishCopiesTheInputAndKeepsItsResult) {
  plugin->libParamsMap(QStringLiteral("m5finish"));
  ASSERT_EQ(plugin->applyEffect(QStringLiteral("m5finish"), &step.io), 1) << qPrintable(plugin->errorString());
  // A reference, so the checks after the second run see the flags that run wrote.
  const KVPImage& out = step.out;
  EXPECT_EQ(out.type, IMTYPE_16S);
  EXPECT_EQ(out.numPlane, 3);
  EXPECT_EQ(out.width, kW);
  EXPECT_EQ(out.height, kH);
  // One of the two ownership flags must be set: the planes are memory the library allocated, not
  // the caller's input planes passed on.
  EXPECT_NE(out.memFlags & (KV_MEM_IPP | KV_MEM_MALLOC), 0u);
  EXPECT_NE(out.memFlags & KV_MEM_CHANGED, 0u);
  // Only the 14 pixel bytes of a row are compared, and each side steps by its own pitch, because
  // the output may be padded differently.
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < kH; ++y)
      ASSERT_EQ(std::memcmp(static_cast<char*>(out.plane[p]) + y * out.pitch,
                            static_cast<char*>(step.in.plane[p]) + y * kPitch, kW * 2),
                0)
          << p << "," << y;

  // The same step again: the library's cached result stands.
  ASSERT_EQ(plugin->applyEffect(QStringLiteral("m5finish"), &step.io), 1);
  // The flag tells later steps whether the image was computed anew; a result served from the cache
  // clears it.
  EXPECT_EQ(out.memFlags & KV_MEM_CHANGED, 0u);

  // TearDown releases the same record once more, so deAlloc has to leave it in a state it can
  // accept again.
  plugin->deAlloc(&step.out);
  EXPECT_EQ(step.out.plane[0], nullptr);
  EXPECT_EQ(step.out.memFlags & (KV_MEM_IPP | KV_MEM_MALLOC), 0u);
}

TEST_F(RealLibrary, FinishRefusesAnEightBitInputWithItsText) {
  // Only the type field changes and the planes stay as they were, so the refusal comes from the
  // declared type.
  step.in.type = IMTYPE_8U;
  EXPECT_EQ(plugin->applyEffect(QStringLiteral("m5finish"), &step.io), 6);
  EXPECT_TRUE(plugin->errorString().contains(QStringLiteral("kvcFinish - in_p->type != 16S")));
}

TEST_F(RealLibrary, MainEffectStepHandsTheExactRecordAndRenders) {
  // A plug-in object built into the test gives access to contextSlots(), which the interface of
  // the loaded file is not used for here.
  TestPlugin direct(QString::fromLocal8Bit(KV_REAL_IMLIB));
  QMap<QString, float>& map = *direct.libParamsMap(QStringLiteral("m5ambrel"));
  // These values all change on their way into the record, so a value passed on unconverted would
  // show: boost 4 arrives as 0.25, amount 0.125 as 0.875, and mode 1.75 is cut to 1.
  map[QStringLiteral("regions")] = 0.5f;
  map[QStringLiteral("boost")] = 4.0f;
  map[QStringLiteral("amount")] = 0.125f;
  map[QStringLiteral("mode")] = 1.75f;
  step.in.origImInfo = KVROI{1, 0, 0, 6000, 4000};  // the region in the source image

  EXPECT_EQ(direct.applyEffect(QStringLiteral("m5ambrel"), &step.io), 1);

  // The library kept a byte copy of the record it was handed.
  Amb50Params want;
  // The expected record comes from the plug-in's own builder, so the byte comparison below proves
  // delivery only. The four literal checks pin the conversion itself; their numbers are exact in
  // binary, so plain equality works.
  ASSERT_EQ(kvBuildAmb50Params(map, &step.in, &want), 1);
  EXPECT_EQ(want.regions, 12000.0f);
  EXPECT_EQ(want.boost, 0.25f);
  EXPECT_EQ(want.amount, 0.875f);
  EXPECT_EQ(want.mode, 1);
  // The slot is filled by the step, so it can be read only after applyEffect.
  auto* state = static_cast<EffectState*>(direct.contextSlots()[SLOT_AMBREL]);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(bytesOf(state->record(), sizeof(Amb50Params)), bytesOf(&want, sizeof want));

  // The same through the plug-in file.
  plugin->libParamsMap(QStringLiteral("m5ambrel"));
  EXPECT_EQ(plugin->applyEffect(QStringLiteral("m5ambrel"), &step.io), 1);
}

}  // namespace

namespace {

// Every other identifier once through the real library: its export resolves
// with the argument list the plug-in uses, the step succeeds and the library
// keeps the very record bytes the stand-in library receives for the same map
// (the byte tables check those field by field).
class RealLibrarySteps : public ::testing::Test {
 protected:
  static constexpr int kW = 40, kH = 30;
  QLibrary real{QString::fromLocal8Bit(KV_REAL_IMLIB)};
  kvKVPImageReAlloc_t reAlloc = nullptr;
  TestPlugin plugin{QString::fromLocal8Bit(KV_REAL_IMLIB)};
  FakeLibrary fake;
  // Runs the same steps on the recording library, whose last call for each export is read back
  // through fake.
  TestPlugin recorder{QString::fromLocal8Bit(KV_FAKE_IMLIB)};

  // Zeroed records hold no planes yet, so the first reAlloc starts from an empty image.
  KVPImage base{}, layer{}, masks[7]{};
  StepRecords step{kW, kH, 1};

  void SetUp() override {
    ASSERT_TRUE(real.load()) << qPrintable(real.errorString());
    // resolve() returns an untyped function pointer; the compiler cannot check that this type
    // matches the export.
    reAlloc = reinterpret_cast<kvKVPImageReAlloc_t>(real.resolve("kvKVPImageReAlloc"));
    ASSERT_NE(reAlloc, nullptr);
    ASSERT_TRUE(fake.ready());
    // A base with a ramp in each plane, a flat layer of the same region and
    // masks whose planes the library owns, painted over the left half.
    fill(&base, 3, [](int x, int y, int k) { return 300 * x + 500 * y + 4000 * k; });
    fill(&layer, 3, [](int, int, int) { return 20000; });
    // The masks copy the region of base, so base has to be filled first. Columns 0 to 19 become
    // 255 and columns 20 to 39 become 0.
    for (KVPImage& m : masks) {
      ASSERT_GT(reAlloc(&m, IMTYPE_8U, kW, kH, 1), 0);
      m.origImInfo = base.origImInfo;
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) static_cast<uint8_t*>(m.plane[0])[y * m.pitch + x] = x < kW / 2 ? 255 : 0;
    }
    // The order matters: image 0 is the base and image 1 the layer, and the blending checks below
    // count on it.
    step.input.images = {&base, &layer};
    for (KVPImage& m : masks) step.input.masks << &m;
    step.input.roi = KVROI{1, 0, 0, kW, kH};
  }
  void TearDown() override {
    for (KVPImage* r : {&base, &layer, &step.out}) plugin.deAlloc(r);
    for (KVPImage& m : masks) plugin.deAlloc(&m);
  }

  // A failed ASSERT leaves only this function, not SetUp, but GoogleTest still skips the test body
  // after it.
  template <typename F>
  void fill(KVPImage* img, int planes, F value) {
    ASSERT_GT(reAlloc(img, IMTYPE_16S, kW, kH, planes), 0);
    img->origImInfo = KVROI{1, 0, 0, kW, kH};
    for (int k = 0; k < planes; ++k)
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) sample(img, k, x, y) = static_cast<int16_t>(value(x, y, k));
  }
  // The pitch counts bytes, so the row offset is added to a char pointer before x counts samples.
  // The result is writable even for a const image, since const covers the record and not the
  // pixels it points to.
  static int16_t& sample(const KVPImage* img, int k, int x, int y) {
    return reinterpret_cast<int16_t*>(static_cast<char*>(img->plane[k]) + y * img->pitch)[x];
  }

  // Runs the identifier with the same map values on the real library and
  // on the stand-in; the stand-in's copy of the record of `which`.
  int runBoth(const char* id, const QMap<QString, float>& values, int which, std::vector<unsigned char>* sent) {
    // libParamsMap resets the effect's names to their defaults, so the values are written after
    // it. Names that are not in values keep those defaults.
    for (TestPlugin* p : {&recorder, &plugin}) {
      QMap<QString, float>& map = *p->libParamsMap(QString::fromLatin1(id));
      for (auto v = values.begin(); v != values.end(); ++v) map[v.key()] = v.value();
    }
    // EXPECT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(recorder.applyEffect(QString::fromLatin1(id), &step.io), 1);
    // The record is copied out before the real step, and the real library runs last, so checks on
    // step.out see its result.
    const FakeCall& c = fake.call(which);
    *sent = bytesOf(c.record, static_cast<size_t>(c.recordSize));
    return plugin.applyEffect(QString::fromLatin1(id), &step.io);
  }
  // An empty slot gives an empty vector, so the comparison with the sent bytes fails instead of
  // reading through null.
  std::vector<unsigned char> kept(int slot, size_t size) {
    auto* state = static_cast<EffectState*>(plugin.contextSlots()[slot]);
    return state ? bytesOf(state->record(), size) : std::vector<unsigned char>();
  }
};

TEST_F(RealLibrarySteps, EachIdentifierRunsWithItsExactRecord) {
  const QPolygon curve(QVector<QPoint>{QPoint(0, 10), QPoint(128, 160), QPoint(255, 250)});
  // The curve is not part of the parameter map, so it has to be set on both plug-ins for their
  // records to match.
  plugin.setCurve(curve, KVCURVE_MODE_PANEL);
  recorder.setCurve(curve, KVCURVE_MODE_PANEL);
  // Records are compared as bytes, so a NaN cannot spoil the comparison by being unequal to
  // itself.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* id;
    const char* exportName;
    QMap<QString, float> values;
    // The fake's record index, the plug-in's context slot and the expected number of output
    // planes. The five blenders share one export and one index but keep separate slots, which is
    // why both columns exist.
    int which, slot, planes;
  } rows[] = {
      {"m5curve", "kvbCurving", {}, FAKE_CURVING, SLOT_CURVE, 3},
      {"m5vignette", "kvbBurnEdgeAndVignette",
       {{"strengthLeft", 0.5f}, {"sizeLeft", 0.2f}, {"transitionLeft", 0.3f}, {"vignetteStrength", -0.5f},
        {"vignetteSize", 0.5f}, {"vignettePosX", 0.5f}, {"vignettePosY", 0.5f}, {"vignetteRoundness", 0.5f},
        {"vignetteFreeParam1", 0.3f}},
       FAKE_VIGNETTE, SLOT_VIGNETTE, 3},
      {"m5border", "kvbAddBorder",
       {{"borderSize", 0.5f}, {"rValue", 32000.7f}, {"gValue", 100.0f}, {"bValue", 5000.5f}},
       FAKE_BORDER, SLOT_BORDER, 3},
      {"m5merge", "kvbMergeBrush", {{"opacity", 0.4f}}, FAKE_MERGE, SLOT_MERGE, 3},
      {"m5diffusion", "kvcDiffusion",
       {{"softness", 0.3f}, {"lightLevel", 0.5f}, {"darkLevel", 0.2f}, {"diffusionLevel", 0.5f}, {"type", 1.0f}},
       FAKE_DIFFUSION, SLOT_DIFFUSION, 3},
      {"m5simgrain", "kvcAddSimGrain",
       {{"density", 0.5f}, {"size", 0.5f}, {"contrast", 0.5f}, {"softness", 0.2f}, {"colorful", 1.0f}},
       FAKE_SIMGRAIN, SLOT_SIMGRAIN, 3},
      {"m5temperature", "kvcTemperature", {{"saturation", 5000.0f}}, FAKE_TEMPERATURE, SLOT_TEMPERATURE, 3},
      {"m5seldodgeadj", "kvcAdjustment", {{"brightness", 0.2f}, {"contrast", 0.1f}}, FAKE_ADJUSTMENT,
       SLOT_SELDODGEADJ, 3},
      {"m5selburnadj", "kvcAdjustment", {{"brightness", -0.2f}, {"saturation", 0.5f}}, FAKE_ADJUSTMENT,
       SLOT_SELBURNADJ, 3},
      {"m5seldetailadj", "kvgDetails", {{"detailL1", 0.5f}}, FAKE_GDETAILS, SLOT_SELDETAILADJ, 3},
      {"m5selsmoothadj", "kvcDetails", {{"detailL1", -0.5f}, {"detailL2", 0.1f}}, FAKE_CDETAILS,
       SLOT_SELSMOOTHADJ, 3},
      {"m5seldodge", "kvbLayerBlend", {{"opacity", 0.8f}}, FAKE_LAYERBLEND, SLOT_SELDODGE, 3},
      {"m5selburn", "kvbLayerBlend", {{"opacity", 0.8f}, {"invertMask", nan}}, FAKE_LAYERBLEND, SLOT_SELBURN, 3},
      {"m5seldetail", "kvbLayerBlend", {{"opacity", 0.5f}, {"layerMode", 2.0f}}, FAKE_LAYERBLEND,
       SLOT_SELDETAIL, 3},
      {"m5selsmooth", "kvbLayerBlend", {{"opacity", 0.5f}}, FAKE_LAYERBLEND, SLOT_SELSMOOTH, 3},
      {"m5brushout", "kvbLayerBlend", {{"opacity", 1.0f}}, FAKE_LAYERBLEND, SLOT_BRUSHOUT, 3},
      {"m5rgb2gray", "kvRGB2Gray", {{"filterHue", 120.0f}, {"filterStrength", 0.5f}, {"gain", 1.0f}, {"mode", 1.0f}},
       FAKE_RGB2GRAY, SLOT_RGB2GRAY, 1},
  };
  // All rows use the same plug-ins and the same step, so each output replaces the one before.
  // m5rgb2gray must stay the last row: its single plane is still in step.out after the loop and
  // becomes the input of the step back to colour.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.id);
    std::vector<unsigned char> sent;
    const int result = runBoth(r.id, r.values, r.which, &sent);
    // Every export is built: a missing one (step result 5) fails here.
    EXPECT_NE(real.resolve(r.exportName), nullptr) << r.exportName;
    ASSERT_EQ(result, 1) << qPrintable(plugin.errorString());
    EXPECT_EQ(kept(r.slot, sent.size()), sent);
    EXPECT_EQ(step.out.numPlane, r.planes);
    EXPECT_EQ(step.out.width, kW);
    EXPECT_EQ(step.out.height, kH);
    EXPECT_NE(step.out.memFlags & KV_MEM_CHANGED, 0u);
    if (std::string(r.id) == "m5merge") {  // input 0 weighted 0.4, input 1 0.6
      // Worked through: the base sample is 300 * 7 + 500 * 3 + 4000 * 2 = 11600, so the result is
      // 12000 + 4640 = 16640.
      EXPECT_EQ(sample(&step.out, 2, 7, 3), (int)std::trunc(20000 * 0.6f + sample(&base, 2, 7, 3) * 0.4f));
    }
    if (std::string(r.id) == "m5brushout") {  // the layer where mask element 6 is painted
      EXPECT_EQ(sample(&step.out, 1, 3, 9), 20000);
      // Column 37 lies in the unpainted half, where the base value 300 * 37 + 500 * 9 + 4000 =
      // 19600 differs from the layer's 20000.
      EXPECT_EQ(sample(&step.out, 1, kW - 3, 9), sample(&base, 1, kW - 3, 9));
    }
  }

  // The grey plane back to three planes.
  KVPImage grey = step.out;  // takes over the grey output's planes
  // The copy above took only the plane pointers. Clearing the record leaves grey as their one
  // holder; otherwise TearDown would release the same planes again.
  step.out = KVPImage{};
  StepRecords back{kW, kH, 1};
  back.input.images = {&grey};
  std::vector<unsigned char> sent;
  QMap<QString, float> values{{QStringLiteral("colorFromOrigImage"), 0.0f}};
  // Assigning through the returned pointer replaces the whole map, so the values and names left by
  // the rows above are gone too.
  for (TestPlugin* p : {&recorder, &plugin}) *p->libParamsMap(QStringLiteral("m5gray2rgb")) = values;
  ASSERT_EQ(recorder.applyEffect(QStringLiteral("m5gray2rgb"), &back.io), 1);
  sent = bytesOf(fake.call(FAKE_GRAY2RGB).record, 4);
  ASSERT_EQ(plugin.applyEffect(QStringLiteral("m5gray2rgb"), &back.io), 1) << qPrintable(plugin.errorString());
  EXPECT_EQ(kept(SLOT_GRAY2RGB, 4), sent);
  EXPECT_EQ(back.out.numPlane, 3);
  EXPECT_EQ(sample(&back.out, 0, 11, 7), sample(&grey, 0, 11, 7));
  // The fixture does not know these two records, so they are released here, before the plug-in
  // goes away.
  plugin.deAlloc(&back.out);
  plugin.deAlloc(&grey);
}

TEST_F(RealLibrarySteps, ToneRunsBothStepsEveryTime) {
  const QMap<QString, float> values{{QStringLiteral("c1Hue"), 0.2f}, {QStringLiteral("c2Hue"), 1.0f},
                                    {QStringLiteral("c1Sat"), 0.1f}, {QStringLiteral("c2Sat"), 0.8f},
                                    {QStringLiteral("c1Val"), 0.4f}, {QStringLiteral("c2Val"), 0.5f},
                                    {QStringLiteral("c2Pos"), 1.0f}, {QStringLiteral("numOfColors"), 2.9f},
                                    {QStringLiteral("toneStrength"), 0.25f}};
  std::vector<unsigned char> sent;
  // The step makes two library calls; this returns the record of the first, 72 bytes long, and the
  // merge record is fetched separately below.
  ASSERT_EQ(runBoth("m5tone", values, FAKE_QUADTONE, &sent), 1) << qPrintable(plugin.errorString());
  EXPECT_EQ(kept(SLOT_TONE, 72), sent);
  EXPECT_EQ(kept(SLOT_TONE_MERGE, 4), bytesOf(fake.call(FAKE_MERGE).record, 4));
  // The step sets the flag on the caller's own input record, which is what forces the second run
  // to compute again.
  EXPECT_NE(base.memFlags & KV_MEM_CHANGED, 0u);
  // Row 0 of plane 1 is copied, since the second run writes its result into the same output
  // record.
  const std::vector<int16_t> first(static_cast<int16_t*>(step.out.plane[1]),
                                   static_cast<int16_t*>(step.out.plane[1]) + kW);
  // Again with the same values: both steps compute afresh (the input is
  // marked changed), and give the same image.
  ASSERT_EQ(plugin.applyEffect(QStringLiteral("m5tone"), &step.io), 1);
  EXPECT_NE(step.out.memFlags & KV_MEM_CHANGED, 0u);
  EXPECT_EQ(std::vector<int16_t>(static_cast<int16_t*>(step.out.plane[1]),
                                 static_cast<int16_t*>(step.out.plane[1]) + kW),
            first);
}

TEST_F(RealLibrarySteps, BlenderWithoutItsMaskGivesTheBaseAndLayerMakersDiffer) {
  // Leaves mask elements 0 to 5 and drops element 6, the one m5brushout reads. With that mask,
  // opacity 1 would show the layer in the left half.
  step.input.masks.resize(6);
  QMap<QString, float>& map = *plugin.libParamsMap(QStringLiteral("m5brushout"));
  map[QStringLiteral("opacity")] = 1.0f;
  ASSERT_EQ(plugin.applyEffect(QStringLiteral("m5brushout"), &step.io), 1);
  // Every seventh row and fifth column suffices: columns 0 to 15 fall in the half that the mask
  // would have painted.
  for (int k = 0; k < 3; ++k)
    for (int y = 0; y < kH; y += 7)
      for (int x = 0; x < kW; x += 5) ASSERT_EQ(sample(&step.out, k, x, y), sample(&base, k, x, y)) << k;

  // The same detail values through the two detail layer makers: two
  // exports, two images.
  KVPImage other{};
  // A second set of records keeps both results alive at once for the comparison; its output goes
  // to other.
  StepRecords second{kW, kH, 1};
  second.input.images = {&base};
  second.output.images = {&other};
  // Both identifiers share one map and the same names, so the second pass resets detailL1 and sets
  // it to 0.6 again. Both steps below therefore read equal values.
  for (const char* id : {"m5seldetailadj", "m5selsmoothadj"}) {
    (*plugin.libParamsMap(QString::fromLatin1(id)))[QStringLiteral("detailL1")] = 0.6f;
  }
  ASSERT_EQ(plugin.applyEffect(QStringLiteral("m5seldetailadj"), &step.io), 1);
  ASSERT_EQ(plugin.applyEffect(QStringLiteral("m5selsmoothadj"), &second.io), 1);
  // The loops stop at the first sample that differs; one is enough to show that the two exports
  // are not interchangeable.
  bool differ = false;
  for (int k = 0; k < 3 && !differ; ++k)
    for (int y = 0; y < kH && !differ; ++y)
      for (int x = 0; x < kW && !differ; ++x) differ = sample(&step.out, k, x, y) != sample(&other, k, x, y);
  EXPECT_TRUE(differ);
  plugin.deAlloc(&other);
}

}  // namespace
