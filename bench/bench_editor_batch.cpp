// A batch run of the bundled sample preset on a 6000 x 4000 16-bit image:
// the whole window road (build, preset file, defaults, type-3 start with
// its effect set-up and the presets loading, the final apply and the
// tear-down) beside the effect's final run alone through a bare engine, so
// that what the window adds shows as the difference. The planes are
// synthetic: reading and writing the TIFF is start-up's part of the run.

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include "bench_editor_env.h"
#include "filterengine/KVEffectLoader.h"
#include "filterengine/KVFiltersAndEffectsModule.h"
#include "kvimlib.h"
#include "mainwindow/KvMainWindow.h"
#include "shell/KvTrace.h"
#include "shell/KvWindowDelegate.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
const char kSample[] = KV_DEFAULT_SHARE_DIR "/Ambrel 5/Presets/Sample/Sample.vpp";
const char kFilters[] = KV_BUILD_SHARE_DIR "/Ambrel 5/Filters";

// An empty data root (installed folders fall back to the build tree), the
// user's locations in test mode and a headless trace.
struct Setting {
  Setting() {
    benchEditorEnvironment(root.path(), QStringLiteral("veltoambrel5-bench"));
    for (int i = 0; i < 3; ++i) planes[i].resize(size_t(kWidth) * kHeight);
    for (size_t i = 0; i < planes[0].size(); ++i) {
      planes[0][i] = int16_t(i % 32768);
      planes[1][i] = int16_t((i / 7) % 32768);
      planes[2][i] = 16000;
    }
  }
  unsigned char* plane(int i) { return reinterpret_cast<unsigned char*>(planes[i].data()); }
  QTemporaryDir root;
  std::vector<int16_t> planes[3];
};

Setting& setting() {
  static Setting s;
  return s;
}

void BM_BatchThroughTheWindow(benchmark::State& state) {
  Setting& s = setting();
  int result = -2;
  double startMs = 0;
  for (auto _ : state) {
    piParam block{};
    KvMainWindow window(s.plane(0), s.plane(1), s.plane(2), kWidth * 2, kWidth, kHeight, 3, &block, false);
    if (window.readPresetFile(QString::fromUtf8(kSample))) {
      window.setDefaultParams();
      QElapsedTimer start;
      start.start();
      const bool started = window.doPreProcessing(3);
      startMs += double(start.nsecsElapsed()) / 1e6;
      if (started) window.okForPixdeck();
    }
    result = window.resultCode;
  }
  if (result != 0) state.SkipWithError("the batch run failed");
  // The type-3 start alone (pre-processing, presets, the effect's set-up).
  state.counters["start_ms"] = startMs / double(state.iterations());
}
BENCHMARK(BM_BatchThroughTheWindow)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_EffectFinalRunAlone(benchmark::State& state) {
  Setting& s = setting();
  // The sample's block, as the window would push it.
  piParam block{};
  {
    KvMainWindow window(s.plane(0), s.plane(1), s.plane(2), kWidth * 2, kWidth, kHeight, 3, &block, false);
    window.readPresetFile(QString::fromUtf8(kSample));
    window.setDefaultParams();
    block = window.params;
  }
  const QFileInfo script(QString::fromUtf8(kFilters) + QStringLiteral("/ambrel.js"));
  KVFiltersAndEffectsModule engine(nullptr, script.absolutePath(), kvDefaultPluginsFolder(), QString(), QString(),
                                   nullptr);
  KVPImage in{};
  in.type = IMTYPE_16S;
  in.numPlane = 3;
  for (int i = 0; i < 3; ++i) in.plane[i] = s.plane(i);
  in.pitch = kWidth * 2;
  in.width = kWidth;
  in.height = kHeight;
  in.origImage = &in;
  in.origImInfo = KVROI{1, 0, 0, kWidth, kHeight};
  int rc = 0;
  for (auto _ : state) {
    KVPImage record{};
    record.origImage = &record;
    record.origImInfo.dec = 1;
    KVPImage* out = &record;
    engine.setupFilter(script);
    KvWindowDelegate::Inst()->updateFEWithParams(&engine, block);
    engine.setFinal();
    engine.setupImageIO({&in}, {}, {out});
    engine.setFinal();
    rc = engine.doFilter(script);
    kvKVPImageReAlloc(out, out->type, 0, 0, 0);
  }
  if (rc != 1) state.SkipWithError("the effect run failed");
}
BENCHMARK(BM_EffectFinalRunAlone)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
