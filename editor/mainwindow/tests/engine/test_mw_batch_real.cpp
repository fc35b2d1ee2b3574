// The batch road end to end: a window built headless on a small 16-bit
// image with its own filter engine, the main effect's script from the
// build tree and the real effect plug-in; the bundled sample preset is
// applied and lands in the caller's planes.

#include <gtest/gtest.h>

#include <QFileInfo>

#include "engine_test_support.h"

using namespace mwengine;
using Access = KvMainWindowTestAccess;

namespace {

const QString kSample = QStringLiteral(KV_SHARE_DIR "/Ambrel 5/Presets/Sample/Sample.vpp");

bool installed() { return mainEffectBuilt(); }

void runBatch(WindowFixture& f, const QString& path) {
  if (!f.window->readPresetFile(path)) return;
  f.window->setDefaultParams();
  if (f.window->doPreProcessing(3)) f.window->okForPixdeck();
}

TEST(MainWindowBatchReal, TheSamplePresetChangesThePlanes) {
  ASSERT_TRUE(installed()) << "the main effect's script and the plug-in are built with the project";
  ASSERT_TRUE(QFileInfo(kSample).exists());
  for (bool fromOutside : {false, true}) {
    SCOPED_TRACE(fromOutside ? "parameters-from-outside set" : "flag clear");
    WindowFixture f(64, 48);
    f.build(false);
    ASSERT_NE(Access::effectsList(*f.window), nullptr);
    ASSERT_GT(Access::effectsList(*f.window)->count(), 0);
    f.window->paramsFromHost = fromOutside;
    runBatch(f, kSample);
    EXPECT_EQ(f.window->currentFilter, QStringLiteral("Ambrel"));
    EXPECT_EQ(f.window->params.useAdaptiveExposure, 1);
    EXPECT_EQ(f.window->params.useColor, 1);
    EXPECT_EQ(f.reports(kvErrApplyFailed), 0) << f.trace.contents().toStdString();
    EXPECT_EQ(f.window->resultCode, 0);
    EXPECT_FALSE(f.planesUnchanged());
  }
}

TEST(MainWindowBatchReal, AMissingOrEmptyPresetRunsNothing) {
  ASSERT_TRUE(installed());
  for (const char* name : {"missing.vpp", "empty.vpp"}) {
    SCOPED_TRACE(name);
    WindowFixture f(64, 48);
    const QString path = QLatin1String(name) == QLatin1String("empty.vpp")
                             ? f.writeFile(QStringLiteral("empty.vpp"), QByteArray())
                             : f.dir.path() + QLatin1Char('/') + QLatin1String(name);
    f.build(false);
    runBatch(f, path);
    EXPECT_EQ(f.window->resultCode, -1);
    EXPECT_FALSE(f.window->isReady());
    EXPECT_TRUE(f.window->currentFilter.isEmpty());
    EXPECT_TRUE(f.planesUnchanged());
    EXPECT_EQ(f.reports(kvErrApplyFailed), 1);
  }
}

}  // namespace
