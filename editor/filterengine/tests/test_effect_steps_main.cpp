// The main effect end to end: the real plug-in and imaging library of the
// build tree run the shipped, scrambled "Ambrel" script on a small crop of a
// real photograph.

#include <gtest/gtest.h>

#include <QImage>
#include <QSignalSpy>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "engine_test_support.h"
#include "KVEffectParams.h"
#include "kvimlib.h"

namespace {

constexpr int kW = 96, kH = 64;

// Three 16-bit planes (0..32767) of a photograph scaled to kW x kH.
class Photo {
 public:
  Photo() {
    QImage image(QStringLiteral("/usr/share/doc/opencv-doc/examples/data/baboon.jpg"));
    if (image.isNull()) return;
    image = image.scaled(kW, kH, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
    for (int p = 0; p < 3; ++p) m_planes[p].resize(kW * kH);
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        const QRgb c = image.pixel(x, y);
        const int rgb[3] = {qRed(c), qGreen(c), qBlue(c)};
        for (int p = 0; p < 3; ++p) m_planes[p][y * kW + x] = static_cast<int16_t>(rgb[p] * 32767 / 255);
      }
    }
    record.type = IMTYPE_16S;
    record.numPlane = 3;
    for (int p = 0; p < 3; ++p) record.plane[p] = m_planes[p].data();
    record.pitch = kW * 2;
    record.width = kW;
    record.height = kH;
    record.origImInfo = KVROI{1, 0, 0, kW, kH};
  }
  bool loaded() const { return record.plane[0] != nullptr; }

  // Whether an image of the same size holds other samples somewhere.
  bool differsFrom(const KVPImage& other) const {
    for (int p = 0; p < 3; ++p)
      for (int y = 0; y < kH; ++y) {
        const auto* row = reinterpret_cast<const int16_t*>(static_cast<const char*>(other.plane[p]) + y * other.pitch);
        for (int x = 0; x < kW; ++x)
          if (row[x] != m_planes[p][y * kW + x]) return true;
      }
    return false;
  }

  KVPImage record{};

 private:
  std::vector<int16_t> m_planes[3];
};

class MainEffect : public enginetest::MainEffectTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(photo.loaded());
    MainEffectTest::SetUp();
  }
  void TearDown() override {
    if (plugin) plugin->deAlloc(&out);
    MainEffectTest::TearDown();
  }

  int run() {
    engine->setupImageIO({&photo.record}, {}, {&out}, KVROI{1, 0, 0, kW, kH});
    return engine->doFilter(filter);
  }

  Photo photo;
  KVPImage out{};
};

TEST_F(MainEffect, TheScriptDeclaresTheParameterBlocksGroupsWithItsDefaults) {
  const KVFilterParamGroupMap groups = engine->uiGroups();
  // The keys of the parameter block's groups, in declaration order, then
  // the selective groups'.
  QStringList want = {"1Adaptive Exposure", "2Details", "3Color", "4Noise", "5Curve Tool", "6Finish",
                      "7Border", "8Vignette", "9Tone", "10Diffusion", "11Grain", "12Transparency", "13Warmth",
                      "14Dodge", "15Burn", "16Detail", "17Smooth", "18Brush Out"};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(groups.keys(), want);
  // Every group has its own switch, off by default.
  for (const KVFilterParamGroup* g : groups) {
    int switches = 0;
    for (const KVFilterParamDetails& d : g->params)
      if (d.type == "usagecheckbox") {
        ++switches;
        EXPECT_EQ(d.value, 0.0f) << qPrintable(d.name);
      }
    EXPECT_EQ(switches, 1) << qPrintable(g->name);
  }
  EXPECT_EQ(engine->priority(), 0);
  EXPECT_TRUE(engine->filterInfo().allowtuning);
  // The plug-in's defaults agree with the panel's, one to one.
  const QMap<QString, float> plugin = *engine->effectDLLParams(QStringLiteral("m5ambrel"));
  const std::vector<std::pair<const char*, std::pair<const char*, const char*>>> map = {
      {"regions", {"Adaptive Exposure", "Regions"}},
      {"highlight", {"Adaptive Exposure", "Protect Highlights"}}, {"threshold", {"Details", "Threshold"}},
      {"radius", {"Details", "Radius"}}, {"mode", {"Details", "Process Details Independently"}},
      {"satRegions", {"Color", "Color Regions"}}, {"saturation", {"Color", "Saturation"}},
      {"amount", {"Noise", "Amount"}}, {"useDenoise", {"Noise", "Use Velto Hushel"}}};
  for (const auto& entry : map) {
    const KVFilterParamGroup* g = engine->effect()->model().group(entry.second.first);
    ASSERT_NE(g, nullptr);
    const KVFilterParamDetails d = g->params.value(engine->effect()->getKeyForParam(entry.second.second));
    EXPECT_FLOAT_EQ(d.value, plugin.value(entry.first)) << entry.first;
  }
}

TEST_F(MainEffect, WithEveryGroupOffTheImageIsOnlyFinished) {
  ASSERT_EQ(run(), KVSTEP_OK) << qPrintable(plugin->errorString());
  ASSERT_NE(out.plane[0], nullptr);
  EXPECT_FALSE(photo.differsFrom(out));
  EXPECT_TRUE(engine->effect()->plugins().contains(QStringLiteral("m5finish")));
}

// A preset's or a batch run's selective groups switched on: without their
// masks (batch and host runs have none) or with empty ones the picture
// stays as it was.
TEST_F(MainEffect, SelectiveGroupsOnChangeNothingWithoutPaint) {
  for (const char* group : {"Dodge", "Burn", "Detail", "Smooth", "Brush Out"})
    set(QLatin1String(group), QStringLiteral("Use ") + group, 1.0f);
  ASSERT_EQ(run(), KVSTEP_OK) << qPrintable(plugin->errorString());
  EXPECT_FALSE(photo.differsFrom(out));
  EXPECT_FALSE(engine->effect()->plugins().contains(QStringLiteral("m5seldodge"))) << "no mask, no step";

  // Empty masks of the window's brushes.
  std::vector<KVPImage*> masks(7, nullptr);
  for (int i : {1, 2, 4, 5, 6}) {
    masks[i] = kvKVPImageCreate(IMTYPE_8U, kW, kH, 1);
    ASSERT_NE(masks[i], nullptr);
    for (int y = 0; y < kH; ++y) std::fill_n(static_cast<uchar*>(masks[i]->plane[0]) + y * masks[i]->pitch, kW, 0);
  }
  engine->setupImageIO({&photo.record}, KVPImageList(masks.begin(), masks.end()), {&out}, KVROI{1, 0, 0, kW, kH});
  ASSERT_EQ(engine->doFilter(filter), KVSTEP_OK) << qPrintable(plugin->errorString());
  EXPECT_FALSE(photo.differsFrom(out));
  for (const char* step : {"m5seldodgeadj", "m5seldodge", "m5selburn", "m5selsmoothadj", "m5seldetail",
                           "m5selsmooth"})
    EXPECT_TRUE(engine->effect()->plugins().contains(QLatin1String(step))) << step;
  // Brush out has no step before it to take the effect out of.
  EXPECT_FALSE(engine->effect()->plugins().contains(QStringLiteral("m5brushout")));
  for (KVPImage* m : masks)
    if (m) kvKVPImageDestroy(m);
}

TEST_F(MainEffect, RendersFromTheShippedScriptAndASecondEqualRunHitsTheCache) {
  EXPECT_EQ(engine->filterName(), "Ambrel");
  EXPECT_EQ(engine->filterInfo().effectsused, QStringList({"m5ambrel"}));
  set("Adaptive Exposure", "Use Adaptive Exposure", 1.0f);
  set("Adaptive Exposure", "Adaptive Exposure", 0.6f);
  set("Adaptive Exposure", "Contrast", 0.4f);
  set("Color", "Use Color", 1.0f);
  set("Color", "Saturation", 1.5f);

  ASSERT_EQ(run(), KVSTEP_OK) << qPrintable(plugin->errorString());
  EXPECT_TRUE(capture.boxes().empty());
  ASSERT_NE(out.plane[0], nullptr);
  EXPECT_EQ(out.type, IMTYPE_16S);
  EXPECT_EQ(out.numPlane, 3);
  EXPECT_EQ(out.width, kW);
  EXPECT_EQ(out.height, kH);
  EXPECT_NE(out.memFlags & KV_MEM_CHANGED, 0u);
  EXPECT_TRUE(photo.differsFrom(out));
  EXPECT_EQ(engine->effect()->stepCount(), 0);

  ASSERT_EQ(run(), KVSTEP_OK) << qPrintable(plugin->errorString());
  EXPECT_EQ(out.memFlags & KV_MEM_CHANGED, 0u);  // the library's cached result stands
  EXPECT_TRUE(photo.differsFrom(out));
}

// Preview runs keep the intermediate step outputs: the further groups run
// on the main step's output, and an equal second run gives the same image.
TEST_F(MainEffect, FurtherGroupsChainOnTheMainStepRunAfterRun) {
  set("Adaptive Exposure", "Use Adaptive Exposure", 1.0f);
  set("Adaptive Exposure", "Adaptive Exposure", 0.6f);
  set("Vignette", "Use Vignette", 1.0f);
  set("Vignette", "Vignette Strength", -0.8f);
  set("Vignette", "Vignette Size", 0.5f);
  set("Vignette", "Vignette Transition", 0.0f);
  set("Vignette", "Vignette Curvature", 0.0f);
  set("Border", "Use Border", 1.0f);
  set("Border", "Size", 0.5f);  // 64 / 16 * 2 = 8 pixels wide
  engine->updateParamValue(QStringLiteral("7Border"), QStringLiteral("Tool"), QStringLiteral("RGB(0, 0, 0)"));

  ASSERT_EQ(run(), KVSTEP_OK) << qPrintable(plugin->errorString());
  EXPECT_TRUE(capture.boxes().empty());
  for (const char* effect : {"m5ambrel", "m5vignette", "m5border"})
    EXPECT_TRUE(engine->effect()->plugins().contains(QLatin1String(effect))) << effect;
  EXPECT_EQ(engine->effect()->stepCount(), 0);
  const auto sample = [this](int p, int x, int y) {
    return reinterpret_cast<const int16_t*>(static_cast<const char*>(out.plane[p]) + y * out.pitch)[x];
  };
  std::vector<int16_t> first;
  for (int p = 0; p < 3; ++p) {
    EXPECT_EQ(sample(p, 0, 0), 0);
    EXPECT_EQ(sample(p, kW - 4, kH - 4), 0);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) first.push_back(sample(p, x, y));
  }
  // The vignette darkened the main step's output near the frame.
  set("Vignette", "Use Vignette", 0.0f);
  engine->effect()->clearCashedImages();
  ASSERT_EQ(run(), KVSTEP_OK);
  const int at = 10 * kW + 10;  // inside the frame, outside the vignette's ellipse
  const int withVignette = first[at] + first[kW * kH + at] + first[2 * kW * kH + at];
  EXPECT_GT(sample(0, 10, 10) + sample(1, 10, 10) + sample(2, 10, 10), 1.1 * withVignette);
  EXPECT_EQ(sample(0, 0, 0), 0);

  set("Vignette", "Use Vignette", 1.0f);
  ASSERT_EQ(run(), KVSTEP_OK);
  std::vector<int16_t> second;
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) second.push_back(sample(p, x, y));
  EXPECT_EQ(first, second);
}

// The Suppression slider reaches past its former maximum of 1: every value
// (one a shipped preset stores, the former maximum and the wider range),
// set the way a preset or a host's block sets it, reaches the full denoiser
// as it stands. The picture equals the library's own run with that value in
// the record the plug-in builds from its defaults, and past 1 it differs
// from the picture at 1 (a value cut back to the old range would not).
TEST_F(MainEffect, TheWiderSuppressionReachesTheDenoiserUnchanged) {
  const KVFilterParamGroup* noise = engine->effect()->model().group(QStringLiteral("Noise"));
  ASSERT_NE(noise, nullptr);
  const KVFilterParamDetails slider = noise->params.value(engine->effect()->getKeyForParam(QStringLiteral("Suppression")));
  EXPECT_EQ(slider.min, 0.0f);
  EXPECT_EQ(slider.max, 4.0f);
  EXPECT_EQ(slider.value, 0.0f);

  auto samples = [](const KVPImage& img) {
    std::vector<int16_t> v;
    for (int p = 0; p < 3; ++p)
      for (int y = 0; y < img.height; ++y) {
        const auto* row = reinterpret_cast<const int16_t*>(static_cast<const char*>(img.plane[p]) + y * img.pitch);
        v.insert(v.end(), row, row + img.width);
      }
    return v;
  };
  // The library called directly with the plug-in's record: its defaults,
  // the regions from the longer side, Amount 1 (nothing put back).
  auto direct = [&](float suppression) {
    Amb50Params p{};
    p.regions = kW / 4.0f;
    p.highlight = 0.02f;
    p.shadow = 0.02f;
    p.threshold = 0.15f;
    p.radius = 25;
    p.boost = 1;
    p.strength = 1;
    p.sharpen = 1;
    p.satRegions = kW;
    p.saturation = 1;
    p.satBoost = 1;
    p.suppression = suppression;
    p.amount = 0;
    p.useDenoise = 1;
    KVPImage* o = kvKVPImageCreate(IMTYPE_16S, 0, 0, 3);
    void* slot = nullptr;
    EXPECT_EQ(kvAmbrelAmb50(&slot, nullptr, &photo.record, o, &p), 1);
    // The effect state: its destroy callback (or none) first, malloc'd.
    if (slot) {
      if (void (*destroy)(void*) = *static_cast<void (**)(void*)>(slot)) destroy(slot);
      std::free(slot);
    }
    std::vector<int16_t> v = samples(*o);
    kvKVPImageDestroy(o);
    return v;
  };

  set("Noise", "Use Noise", 1.0f);
  set("Noise", "Use Velto Hushel", 1.0f);
  set("Noise", "Amount", 1.0f);
  std::vector<int16_t> atOne;
  for (const double value : {0.7, 1.0, 2.5, 4.0}) {
    SCOPED_TRACE(value);
    engine->updateParamValue(QStringLiteral("4Noise"), QStringLiteral("Suppression"), value);
    engine->effect()->clearCashedImages();
    ASSERT_EQ(run(), KVSTEP_OK) << qPrintable(plugin->errorString());
    EXPECT_TRUE(engine->effect()->plugins().contains(QStringLiteral("m5ambrel")));
    const std::vector<int16_t> got = samples(out);
    EXPECT_EQ(got, direct((float)value));
    if (value == 1.0) atOne = got;
    if (value > 1.0) {
      EXPECT_NE(got, atOne);
    }
  }
}

TEST_F(MainEffect, ACancelDuringTheStepGives14) {
  set("Adaptive Exposure", "Use Adaptive Exposure", 1.0f);
  set("Adaptive Exposure", "Adaptive Exposure", 0.3f);
  QObject::connect(engine.get(), &KVFiltersAndEffectsModule::updateProgressBar,
                   [this](int, int) { engine->updateFEState(KVFE_EVENT_CANCEL); });
  QSignalSpy info(engine.get(), &KVFiltersAndEffectsModule::showUserInfo);
  EXPECT_EQ(run(), KVSTEP_CANCELLED);
  EXPECT_GE(info.size(), 1);
  EXPECT_EQ(engine->feState(), KVFE_STATE_READY);
}

}  // namespace
