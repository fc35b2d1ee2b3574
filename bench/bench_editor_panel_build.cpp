// Building the parameter panel of an effect with about 100 parameters
// (sliders, check boxes and lists) into a frame.

#include <benchmark/benchmark.h>

#include <QFrame>
#include <QStringList>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <memory>

#include "bench_qt_app.h"
#include "filterengine/KVEffect.h"
#include "filterengine/KVFiltersAndEffectsModule.h"

namespace {

// Fills an effect description once, outside the timed loop, with 5 categories of 4 groups of 5
// parameters: 60 sliders, 20 check boxes and 20 lists. The loop then times getFilterUI alone. All
// iterations share one engine, frame and layout, so whatever a build leaves in them is there when
// the next one starts.
void BM_PanelBuild100(benchmark::State& state) {
  benchEnsureApp();
  QTemporaryDir dir;
  KVFiltersAndEffectsModule engine(nullptr, dir.path(), dir.path(), dir.path(), dir.path(), nullptr);
  KVEffect* fx = engine.effect();
  for (int c = 0; c < 5; ++c) {
    // Categories are numbered from 1 but their groups from 0: c = 0 gives "1Category" with the
    // groups "Group 0.0" to "Group 0.3".
    const QString cat = QStringLiteral("%1Category").arg(c + 1);
    fx->addUICategory(cat, QString());
    for (int g = 0; g < 4; ++g) {
      const QString group = QStringLiteral("Group %1.%2").arg(c).arg(g);
      fx->addUIGroup(cat, group, QString());
      for (int p = 0; p < 5; ++p) {
        const QString name = QStringLiteral("P%1.%2.%3").arg(c).arg(g).arg(p);
        if (p < 3) {
          fx->addParameter(group, name, QStringLiteral("slider"), QString());
          fx->setParameter(group, name, 0.0f, 100.0f, 50.0f, QStringLiteral("%d"));
        } else if (p == 3) {
          fx->addParameter(group, name, QStringLiteral("checkbox"), QString());
        } else {
          fx->addParameter(group, name, QStringLiteral("list"), QString());
          fx->setParameter(group, name, QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")},
                           QStringLiteral("A"), QStringLiteral("radio button"));
        }
      }
    }
  }
  // Declared after the engine, so the frame and the layout it owns are destroyed before it.
  QFrame frame;
  auto* layout = new QVBoxLayout(&frame);
  for (auto _ : state) engine.getFilterUI(&frame, layout, 0);
}
BENCHMARK(BM_PanelBuild100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
