// The presets database's colour and keyword searches over 10,000 rows. The
// table has no index, so each is a full scan; every call also opens and
// closes the file, as the module does for each operation.

#include <benchmark/benchmark.h>

#include <QColor>
#include <QCoreApplication>
#include <QMap>
#include <QRandomGenerator>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <memory>

#include "bench_qt_app.h"
#include "presetsdb/KVDBModule.h"
#include "presetsdb/KVDBModuleEffect.h"

namespace {

// Times five searches on one shared table. The first case to run has seededModule() fill it,
// before its timed loop starts, and later cases get the same module back. Each case passes a
// search to runSearch, which calls it once per iteration and deletes the records returned. The
// rate counts rows in the table, not matches: 3 iterations give 30,000 items whatever was found.
constexpr int kRows = 10000;

// A module on a file of kRows presets with random colours, hues and words.
KVDBModule& seededModule() {
  static QTemporaryDir* dir = nullptr;
  static KVDBModule* module = nullptr;
  if (module) return *module;
  benchEnsureApp();
  dir = new QTemporaryDir();
  QCoreApplication::setOrganizationName(QStringLiteral("KvBench"));
  // Set before the module is built, so that settings opened from here on stay in the temporary
  // folder.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir->path());
  module = new KVDBModule(QStringLiteral("VeltoAmbrel"), dir->path() + QLatin1Char('/'));
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-seed"));
    db.setDatabaseName(module->dbFileName);
    db.open();
    // One transaction for all the rows; a commit per row would make the set-up far slower.
    db.transaction();
    QSqlQuery q(db);
    q.prepare(QStringLiteral(
        "INSERT INTO effects_cache_t (effectID, name, genre, keywords, description, avgrating, hueColor1, hueColor2, "
        "dominantColorR1, dominantColorG1, dominantColorB1, dominantColorR2, dominantColorG2, dominantColorB2) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    // A fixed seed gives the same rows in every run, so figures from different runs can be
    // compared.
    QRandomGenerator random(1917);
    const QStringList words = {"warm", "cool", "film", "grain", "soft", "vivid", "matte", "dream"};
    for (int id = 1; id <= kRows; ++id) {
      const QString word = words[random.bounded(words.size())];
      q.addBindValue(id);
      q.addBindValue(QStringLiteral("Preset %1").arg(id));
      // id % 40 spreads the rows evenly over 40 collections of 250; id 83 goes to "Collection 3".
      q.addBindValue(QStringLiteral("Collection %1").arg(id % 40));
      q.addBindValue(word + QStringLiteral(" light"));
      q.addBindValue(QStringLiteral("A %1 look").arg(word));
      q.addBindValue(random.bounded(6));
      q.addBindValue(random.bounded(360));
      q.addBindValue(random.bounded(360));
      // Fills the last six placeholders, two RGB triples, after the eight bound above. The bind
      // order must follow the column list.
      for (int c = 0; c < 6; ++c) q.addBindValue(random.bounded(256));
      q.exec();
    }
    q.finish();
    db.commit();
    db.close();
  }
  // Must follow the block above, once q and db are gone, as Qt expects no user of a connection
  // when it is removed.
  QSqlDatabase::removeDatabase(QStringLiteral("bench-seed"));
  return *module;
}

template <class Search>
void runSearch(benchmark::State& state, Search search) {
  KVDBModule& module = seededModule();
  QString text;
  for (auto _ : state) {
    QVector<KVDBModuleEffect*> found = search(module, text);
    benchmark::DoNotOptimize(found.size());
    // The caller owns the records, so each round frees them; this is part of the time and grows
    // with the number of matches.
    qDeleteAll(found);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_DominantColour(benchmark::State& state) {
  runSearch(state, [](KVDBModule& m, QString& t) { return m.getEffectsByDominantColor(t, QColor(180, 120, 60)); });
}
BENCHMARK(BM_DominantColour)->Unit(benchmark::kMillisecond);

void BM_TwoDominantColours(benchmark::State& state) {
  runSearch(state, [](KVDBModule& m, QString& t) {
    // The first colour is that of BM_DominantColour, so the two cases differ by the added second
    // colour.
    return m.getEffectsBy2DominantColors(t, QColor(180, 120, 60), QColor(40, 60, 200));
  });
}
BENCHMARK(BM_TwoDominantColours)->Unit(benchmark::kMillisecond);

void BM_WeightedPalette(benchmark::State& state) {
  // The weights are the map's keys and sum to 1. Two colours of equal weight would collapse into
  // one entry, and iteration runs from the lightest weight to the heaviest.
  const QMap<float, QColor> palette = {{0.2f, Qt::white}, {0.3f, QColor(40, 60, 200)}, {0.5f, QColor(180, 120, 60)}};
  runSearch(state, [&](KVDBModule& m, QString& t) { return m.getEffectsByWeightedColors(t, palette); });
}
BENCHMARK(BM_WeightedPalette)->Unit(benchmark::kMillisecond);

void BM_Keywords(benchmark::State& state) {
  // A word that no row holds, so the whole table is scanned.
  runSearch(state, [](KVDBModule& m, QString&) { return m.getCachedEffects(6, QStringLiteral("sepia")); });
}
BENCHMARK(BM_Keywords)->Unit(benchmark::kMillisecond);

void BM_TwoHues(benchmark::State& state) {
  // Both numbers lie within 0 to 359, the range the seed gives the two hue columns.
  runSearch(state, [](KVDBModule& m, QString&) { return m.getCachedEffects(5, QStringLiteral("40 200")); });
}
BENCHMARK(BM_TwoHues)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
