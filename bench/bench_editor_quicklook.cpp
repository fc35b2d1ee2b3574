// The quick-look browser over 200 presets: building the browser (header,
// grid of 200 cells, its database connection) with the first fill pass of
// cached thumbnails, and rebuilding the grid from 200 database records.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QPixmap>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>
#include <vector>

#include "bench_qt_app.h"
#include "presets/KVPreviewCache.h"
#include "presets/KVQuickLookWidget.h"
#include "presets/tests/presets_test_support.h"
#include "presetsdb/KVDBModuleEffect.h"

namespace {

constexpr int kPresets = 200;
const QSize kWindow(1600, 1000);

struct Window : QWidget, presetstest::FakeWindow {};

// The window, its database folder and 200 presets whose thumbnails are
// cached, made once.
struct Setup {
  // The application object comes first, since Qt needs one before a QWidget or QPixmap is made.
  Setup() {
    benchEnsureApp();
    QCoreApplication::setOrganizationName(QStringLiteral("KvBench"));
    // setPath affects only QSettings objects made afterwards, so it stays ahead of the window and
    // every browser.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    window = std::make_unique<Window>();
    window->databaseFolder = dir.path() + QLatin1Char('/');
    window->side = 200;
    QPixmap thumbnail(200, 200);
    thumbnail.fill(Qt::darkCyan);
    for (int i = 0; i < kPresets; ++i) {
      auto item = std::make_unique<PresetItem>();
      item->name = QStringLiteral("Preset %1").arg(i);
      // Ids run from 500000 to 500199, clear of the records' 600000 to 600199, so presets and
      // records never share an id.
      item->puid = 500000 + i;
      item->mainWindow = window.get();
      KVPreviewCache::instance()->insert(item->puid, &thumbnail);
      // The list holds plain pointers while owned keeps the objects alive; moving the unique_ptr
      // leaves the preset at the same address, so the pointer taken here stays valid.
      presets << item.get();
      owned.push_back(std::move(item));
    }
  }
  QTemporaryDir dir;
  std::unique_ptr<Window> window;
  std::vector<std::unique_ptr<PresetItem>> owned;
  QVector<PresetItem*> presets;
};

Setup& setup() {
  // Built on the first call, whichever benchmark makes it, and never deleted, so its widget is not
  // destroyed during static destruction at exit.
  static Setup* s = new Setup();
  return *s;
}

void BM_QuickLookBuildAndFirstFill(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) {
    // The browser lives inside the loop body, so each timed pass also includes its destruction.
    KVQuickLookWidget browser(kWindow, s.presets, QStringLiteral("Film Collection"), QStringLiteral("VeltoAmbrel"),
                              s.window.get());
    browser.rePopulateImages();
    benchmark::DoNotOptimize(browser.shownPresets().size());
  }
  state.SetItemsProcessed(state.iterations() * kPresets);
}
BENCHMARK(BM_QuickLookBuildAndFirstFill)->Unit(benchmark::kMillisecond);

void BM_QuickLookRebuildFrom200Records(benchmark::State& state) {
  Setup& s = setup();
  // Starts without presets and outlives the loop, so its construction is not timed.
  KVQuickLookWidget browser(kWindow, {}, QString(), QStringLiteral("VeltoAmbrel"), s.window.get());
  for (auto _ : state) {
    state.PauseTiming();
    QVector<KVDBModuleEffect*> records;
    for (int i = 0; i < kPresets; ++i) {
      auto* r = new KVDBModuleEffect();
      r->effectID = 600000 + i;  // cached after the first rebuild: reused
      r->name = QStringLiteral("Record %1").arg(i);
      r->genre = QStringLiteral("Film Collection");
      r->forAppName = QStringLiteral("VeltoAmbrel");
      // Ratings cycle through 0 to 5: record 7 gets 1.
      r->avgrating = float(i % 6);
      records << r;
    }
    state.ResumeTiming();
    browser.reCreateUI(records);
  }
  state.SetItemsProcessed(state.iterations() * kPresets);
}
BENCHMARK(BM_QuickLookRebuildFrom200Records)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
