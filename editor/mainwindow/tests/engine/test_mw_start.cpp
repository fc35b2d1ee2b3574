// Start types and the final apply against a recording engine: batch with a
// preset file, host run mode 0, the interactive types, an empty effect
// list and a failing engine.

#include <gtest/gtest.h>

#include <QSettings>

#include <cstring>

#include "engine_test_support.h"
#include "shell/KvWindowDelegate.h"

using namespace mwengine;
using Access = KvMainWindowTestAccess;

namespace {

const QByteArray kGoodPreset =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root><VeltoLabs><VeltoAmbrel Version=\"5.1.0\" FILTER=\"Ambrel\">"
    "<Look NAME=\"Look\">"
    "<Parameters PARAM_GROUP=\"1Adaptive Exposure\" Use_Adaptive_Exposure=\"1000\" Adaptive_Exposure=\"750\" "
    "Regions=\"3000\"/>"
    "<Parameters PARAM_GROUP=\"3Color\" Use_Color=\"1000\" Saturation=\"1500\"/>"
    "</Look></VeltoAmbrel></VeltoLabs></root>\n";

FakeEffect secondEffect() {
  FakeEffect e;
  e.name = QStringLiteral("Second");
  e.priority = 1;
  return e;
}

// What pushing the block into a freshly set-up main effect sends.
QStringList pushesOf(const piParam& block) {
  FakeEngine reference;
  reference.addEffect(WindowFixture::mainEffect());
  reference.setupFilter(QFileInfo(QStringLiteral("/fake/Ambrel.js")));
  KvWindowDelegate::Inst()->updateFEWithParams(&reference, block);
  return reference.pushes;
}

bool planesInverted(const WindowFixture& f) {
  for (int i = 0; i < 3; ++i)
    for (size_t k = 0; k < f.original[i].size(); ++k)
      if (f.planes->data[i][k] != int16_t(32767 - f.original[i][k])) return false;
  return true;
}

bool settingsWritten() { return QSettings().contains(QStringLiteral("brushSize")); }

// Start-up's batch road: the preset file, the defaults, type 3, the apply.
void runBatch(WindowFixture& f, const QString& path) {
  if (!f.window->readPresetFile(path)) return;
  f.window->setDefaultParams();
  if (f.window->doPreProcessing(3)) f.window->okForPixdeck();
}

TEST(MainWindowStart, BatchPushesExactlyThePresetBlockIntoEffectZero) {
  for (bool fromOutside : {false, true}) {
    SCOPED_TRACE(fromOutside ? "parameters-from-outside set" : "flag clear");
    WindowFixture f;
    f.build(false);
    FakeEngine* fe = f.useFakeEngine({secondEffect(), WindowFixture::mainEffect()});
    f.window->paramsFromHost = fromOutside;
    runBatch(f, f.writeFile(QStringLiteral("look.vpp"), kGoodPreset));

    piParam expected{};
    std::memset(&expected, 0, sizeof expected);
    KvWindowDelegate::Inst()->setParamsFromPreset(Access::presetValues(*f.window), &expected);
    EXPECT_EQ(expected.useColor, 1);
    EXPECT_DOUBLE_EQ(expected.saturation, 1.5);

    EXPECT_EQ(f.window->resultCode, 0);
    EXPECT_TRUE(f.window->isNoUI());
    // Effect zero is set up once: its panel and defaults serve the run.
    EXPECT_EQ(fe->setups(), 1);
    EXPECT_EQ(fe->panelBuilds, 1);
    EXPECT_EQ(fe->calls.filter(QStringLiteral("setupFilter")), QStringList{QStringLiteral("setupFilter Ambrel")});
    EXPECT_EQ(fe->previewRuns(), 0);
    EXPECT_EQ(fe->finalRuns(), 1);
    // The block, then the preset's own values by control kind, as a click
    // on the preset applies them.
    EXPECT_EQ(fe->finalPushes, pushesOf(expected) + QStringList({"1Adaptive Exposure|Adaptive Exposure=0.75",
                                                                  "1Adaptive Exposure|Regions=3",
                                                                  "1Adaptive Exposure|Use Adaptive Exposure=1",
                                                                  "3Color|Saturation=1.5", "3Color|Use Color=1"}));
    EXPECT_EQ(std::memcmp(&f.window->params, &expected, sizeof expected), 0);
    EXPECT_TRUE(planesInverted(f));
    EXPECT_FALSE(settingsWritten());
    EXPECT_EQ(f.reports(kvErrApplyFailed), 0);
  }
}

TEST(MainWindowStart, BatchWithAnUnreadablePresetRunsNothing) {
  const struct {
    const char* what;
    const char* file;
    QByteArray text;
  } rows[] = {
      {"missing file", nullptr, {}},
      {"broken before the first group", "broken.vpp", "<root><VeltoAmbrel Version=\"5.1.0\"><Look <Parameters"},
      {"version 1.0", "old.vpp", QByteArray(kGoodPreset).replace("5.1.0", "1.0")},
  };
  for (bool fromOutside : {false, true})
    for (const auto& row : rows) {
      SCOPED_TRACE(row.what);
      WindowFixture f;
      f.build(false);
      FakeEngine* fe = f.useFakeEngine({WindowFixture::mainEffect()});
      f.window->paramsFromHost = fromOutside;
      const QString path = row.file ? f.writeFile(QLatin1String(row.file), row.text) : f.dir.path() + QStringLiteral("/none.vpp");
      runBatch(f, path);
      EXPECT_EQ(f.window->resultCode, -1);
      EXPECT_EQ(fe->setups(), 0);
      EXPECT_EQ(fe->finalRuns() + fe->previewRuns(), 0);
      EXPECT_TRUE(f.planesUnchanged());
      EXPECT_EQ(f.reports(kvErrApplyFailed), 1);
      EXPECT_TRUE(f.trace.contents().contains(path.toUtf8()));
    }
}

piParam hostBlock() {
  piParam block{};
  std::memset(&block, 0, sizeof block);
  block.useAdaptiveExposure = 1;
  block.adaptiveExposure = 0.25;
  block.regions = 5;
  block.useColor = 1;
  block.saturation = 1.25;
  return block;
}

TEST(MainWindowStart, HostModeZeroSetsUpEffectZeroPushesTheBlockAndRendersTwice) {
  piParam block = hostBlock();
  WindowFixture f;
  f.build(true, &block);
  FakeEngine* fe = f.useFakeEngine({secondEffect(), WindowFixture::mainEffect()});
  f.window->paramsFromHost = true;
  ASSERT_TRUE(f.window->doPreProcessing(0));
  EXPECT_TRUE(f.window->isReady());
  EXPECT_EQ(fe->calls.first(), QStringLiteral("setupFilter Ambrel"));
  ASSERT_EQ(fe->previewRuns(), 1);
  // The preview came back through the image data: the view shows it.
  EXPECT_EQ(Access::viewMode(*f.window, 0), 3);
  f.window->okClicked();
  const QStringList runs = fe->calls.filter(QStringLiteral("doFilter"));
  EXPECT_EQ(runs, (QStringList{QStringLiteral("doFilter preview 1"), QStringLiteral("doFilter final 1")}));
  // The block went in before the preview, and again, unchanged by the
  // preview's read-back, before the final run.
  EXPECT_EQ(fe->finalPushes, pushesOf(block) + pushesOf(block));
  EXPECT_EQ(f.window->resultCode, 0);
  EXPECT_TRUE(planesInverted(f));
  EXPECT_FALSE(settingsWritten());
}

TEST(MainWindowStart, HostModeZeroWithAFailingEngineReports2008AndKeepsThePlanes) {
  piParam block = hostBlock();
  WindowFixture f;
  f.build(true, &block);
  FakeEngine* fe = f.useFakeEngine({WindowFixture::mainEffect()});
  fe->result = 6;
  f.window->paramsFromHost = true;
  ASSERT_TRUE(f.window->doPreProcessing(0));
  f.window->okClicked();
  EXPECT_EQ(fe->finalRuns(), 1);
  EXPECT_EQ(f.window->resultCode, -1);
  EXPECT_EQ(f.reports(kvErrApplyFailed), 1);
  EXPECT_TRUE(f.trace.contents().contains("KQ-MainWindow::okClicked(), ImProc Trace"));
  EXPECT_TRUE(f.planesUnchanged());
}

TEST(MainWindowStart, AnEmptyEffectListGivesMinusOneAndNoEffectInstalled) {
  for (int type : {0, 1, 3}) {
    SCOPED_TRACE(type);
    WindowFixture f;
    f.build(type == 0);
    FakeEngine* fe = f.useFakeEngine({});
    EXPECT_FALSE(f.window->doPreProcessing(type));
    EXPECT_EQ(f.window->resultCode, -1);
    EXPECT_EQ(f.reports(kvErrApplyFailed), 1);
    EXPECT_TRUE(f.trace.contents().contains("no effect installed"));
    EXPECT_EQ(fe->setups() + fe->finalRuns(), 0);
    EXPECT_TRUE(f.planesUnchanged());
  }
}

TEST(MainWindowStart, EachTypeSetsTheFirstEffectUpOnceAndRendersOnlyWhenAsked) {
  // The effect is set up and its panel built once; a start with the
  // engine at its defaults records the first selection's undo point.
  const struct {
    int type;
    bool fromOutside;
    int previews;
    int undoPoints;
  } rows[] = {{1, false, 0, 1}, {1, true, 1, 0}, {2, false, 1, 1}, {2, true, 2, 0}, {3, false, 0, 1}, {3, true, 0, 1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "type " << row.type << " outside " << row.fromOutside);
    piParam block = hostBlock();
    WindowFixture f;
    f.build(false, &block);
    FakeEngine* fe = f.useFakeEngine({secondEffect(), WindowFixture::mainEffect()});
    f.window->paramsFromHost = row.fromOutside;
    int undoPoints = 0;
    QObject::connect(f.window.get(), &KvMainWindow::requestUndoRedo, [&](int cmd, int type) {
      if (cmd == 1 && type == 0) ++undoPoints;
    });
    ASSERT_TRUE(f.window->doPreProcessing(row.type));
    EXPECT_TRUE(f.window->isReady());
    EXPECT_EQ(f.window->isNoUI(), row.type == 3);
    EXPECT_EQ(f.window->currentFilter, QStringLiteral("Ambrel"));
    EXPECT_EQ(fe->setups(), 1);
    EXPECT_EQ(fe->panelBuilds, 1);
    EXPECT_EQ(fe->previewRuns(), row.previews);
    EXPECT_EQ(fe->finalRuns(), 0);
    EXPECT_EQ(undoPoints, row.undoPoints);
  }
}

TEST(MainWindowStart, OkWritesSettingsInteractivelyAndApplyForPixdeckNever) {
  for (bool viaOk : {true, false}) {
    SCOPED_TRACE(viaOk ? "okClicked" : "okForPixdeck");
    WindowFixture f;
    f.build(false);
    FakeEngine* fe = f.useFakeEngine({WindowFixture::mainEffect()});
    ASSERT_TRUE(f.window->doPreProcessing(1));
    if (viaOk)
      f.window->okClicked();
    else
      f.window->okForPixdeck();
    EXPECT_EQ(fe->finalRuns(), 1);
    EXPECT_EQ(f.window->resultCode, 0);
    EXPECT_EQ(settingsWritten(), viaOk);
    // The screens' pixels are gone; the image objects stay for whoever
    // still points at them.
    ASSERT_NE(Access::viewImage(*f.window, 0), nullptr);
    EXPECT_TRUE(Access::viewImage(*f.window, 0)->isNull());
  }
}

// OK asks start-up's check first (file mode: can the photo be saved?): a
// refusal renders nothing and leaves the window open as it was, screens
// included, so the user can cancel or press OK again once the photo can be
// written. The road without interface asks nothing.
TEST(MainWindowStart, OkRefusedByTheCheckRendersNothingAndKeepsTheWindowOpen) {
  WindowFixture f;
  f.build(false);
  FakeEngine* fe = f.useFakeEngine({WindowFixture::mainEffect()});
  ASSERT_TRUE(f.window->doPreProcessing(1));
  f.window->show();
  bool allow = false;
  int asked = 0;
  f.window->okCheck = [&] {
    ++asked;
    return allow;
  };
  f.window->okClicked();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(fe->finalRuns(), 0);
  EXPECT_EQ(f.window->resultCode, -1);
  EXPECT_TRUE(f.window->isVisible());
  EXPECT_FALSE(settingsWritten());
  ASSERT_NE(Access::viewImage(*f.window, 0), nullptr);
  EXPECT_FALSE(Access::viewImage(*f.window, 0)->isNull()) << "the screens went with a refused OK";
  EXPECT_TRUE(f.planesUnchanged());

  allow = true;
  f.window->okClicked();
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(fe->finalRuns(), 1);
  EXPECT_EQ(f.window->resultCode, 0);
  EXPECT_FALSE(f.window->isVisible());

  WindowFixture batch;
  batch.build(false);
  FakeEngine* be = batch.useFakeEngine({WindowFixture::mainEffect()});
  ASSERT_TRUE(batch.window->doPreProcessing(3));
  batch.window->okCheck = [&] {
    ++asked;
    return false;
  };
  batch.window->okForPixdeck();
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(be->finalRuns(), 1);
}

// A run that succeeds but whose result cannot go into the caller's planes
// must not end as applied: the caller would keep its unchanged planes as
// the processed image.
TEST(MainWindowStart, RefusedHandBackIsAFailedApply) {
  for (bool viaOk : {true, false}) {
    SCOPED_TRACE(viaOk ? "okClicked" : "okForPixdeck");
    WindowFixture f;
    f.build(false);
    FakeEngine* fe = f.useFakeEngine({WindowFixture::mainEffect()});
    ASSERT_TRUE(f.window->doPreProcessing(1));
    fe->narrowerOutput = true;
    if (viaOk)
      f.window->okClicked();
    else
      f.window->okForPixdeck();
    EXPECT_EQ(fe->finalRuns(), 1);
    EXPECT_EQ(f.window->resultCode, -1);
    EXPECT_TRUE(f.planesUnchanged());
  }
}

TEST(MainWindowStart, CancelGivesOneAndClosingIsCancel) {
  WindowFixture f;
  f.build(false);
  f.useFakeEngine({WindowFixture::mainEffect()});
  ASSERT_TRUE(f.window->doPreProcessing(1));
  f.window->show();
  EXPECT_TRUE(f.window->close());
  EXPECT_EQ(f.window->resultCode, 1);
  EXPECT_TRUE(settingsWritten());
}

}  // namespace
