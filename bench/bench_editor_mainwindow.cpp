// Building and tearing down the main window on a 6000 x 4000 16-bit image,
// headless and with the interface (the window is not shown). Apart from the
// view image and the default mask no image-sized work is expected at build
// time beyond the image data's first screen image.

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include "bench_editor_env.h"
#include "mainwindow/KvMainWindow.h"
#include "shell/KvTrace.h"

namespace {

struct Setting {
  Setting() {
    benchEditorEnvironment(root.path(), QStringLiteral("veltoambrel5"));
    for (const char* sub : {"Ambrel 5/Filters", "Ambrel 5/Masks", "Ambrel 5/Grain", "Common/lib"})
      QDir().mkpath(root.path() + QLatin1Char('/') + QLatin1String(sub));
    const QDir built(QStringLiteral(KV_BUILD_SHARE_DIR "/Ambrel 5/Filters"));
    for (const QFileInfo& f : built.entryInfoList(QDir::Files))
      QFile::copy(f.absoluteFilePath(), root.path() + QStringLiteral("/Ambrel 5/Filters/") + f.fileName());
    QSettings().setValue(QStringLiteral("KV_SHOW_FIRST_TIME_UI"), true);
  }
  QTemporaryDir root;
};

void BM_MainWindowBuildTearDown(benchmark::State& state) {
  static Setting setting;
  const int width = 6000;
  const int height = 4000;
  std::vector<unsigned short> p0(size_t(width) * height), p1(p0.size()), p2(p0.size());
  for (size_t i = 0; i < p0.size(); ++i) {
    p0[i] = (unsigned short)(i % 32768);
    p1[i] = (unsigned short)((i / 7) % 32768);
    p2[i] = 16000;
  }
  const bool noUI = state.range(0) != 0;
  for (auto _ : state) {
    piParam block{};
    auto window = std::make_unique<KvMainWindow>(reinterpret_cast<unsigned char*>(p0.data()),
                                                 reinterpret_cast<unsigned char*>(p1.data()),
                                                 reinterpret_cast<unsigned char*>(p2.data()), width * 2, width,
                                                 height, 3, &block, noUI);
    benchmark::DoNotOptimize(window.get());
    window.reset();
  }
  state.SetLabel(noUI ? "without interface" : "with interface");
}
BENCHMARK(BM_MainWindowBuildTearDown)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
