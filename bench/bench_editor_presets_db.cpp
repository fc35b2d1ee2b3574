// The presets panel's import of a collection into the presets database: 500
// generated preset files read and recorded one by one (the database module
// opens the file for every record), beside the same rows recorded by the
// module without reading files, and beside 500 inserts in one SQLite
// transaction through Qt SQL.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <memory>

#include "bench_qt_app.h"
#include "presets/KvPresets.h"
#include "presets/PresetItem.h"
#include "presets/PresetWriter.h"
#include "presetsdb/KVDBModule.h"
#include "presetsdb/KVDBModuleEffect.h"

namespace {

// Times three ways of filling a new database with kPresets rows. The import reads preset files
// that presetsRoot() writes on its first call and later calls reuse; the other two go through
// onFreshDatabase, which hands each fill an empty database. Creating the database is kept out of
// the timing, and all three report kPresets items per iteration, so their rates can be compared.
constexpr int kPresets = 500;

// The presets root with one collection of kPresets files, made once.
const QTemporaryDir& presetsRoot() {
  static QTemporaryDir* root = nullptr;
  if (root) return *root;
  // The application must exist and the settings path be redirected before a QSettings object is
  // made, or settings would be read from and written to the user's own configuration.
  benchEnsureApp();
  root = new QTemporaryDir();
  QCoreApplication::setOrganizationName(QStringLiteral("KvBench"));
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, root->path());
  QDir(root->path()).mkpath(QStringLiteral("Generated"));
  PresetWriter writer;
  for (int i = 0; i < kPresets; ++i) {
    PresetItem item;
    item.name = QStringLiteral("Look %1").arg(i);
    item.author = QStringLiteral("Bench");
    item.modifiable = true;
    // Ratings cycle through 0 to 5. The 24 parameter values vary by file and position: preset 10,
    // Param_3 holds 10 * 7 + 3 = 73 in each of its four groups.
    item.myRating = i % 6;
    item.collection = QStringLiteral("Generated");
    item.filter = QStringLiteral("Ambrel");
    for (const char* group : {"1Adaptive Exposure", "2Details", "3Color", "4Noise"})
      for (int p = 0; p < 6; ++p)
        item.paramGroups[QString::fromLatin1(group)][QStringLiteral("Param_%1").arg(p)] = QString::number(i * 7 + p);
    writer.writeXmlFile(root->filePath(QStringLiteral("Generated/%1.vpp").arg(i)), &item);
  }
  return *root;
}

// A panel whose database lives in a folder of the benchmark's choosing.
class BenchPanel : public KvPresets {
 public:
  explicit BenchPanel(const QString& folder) : KvPresets(nullptr), folder(folder) {}

 protected:
  // Reached only by calls made after construction: while the base constructor runs, the override
  // is not yet in effect and folder is not yet set.
  KvPresetsDatabase* createDatabase(const QString& key) override { return new KVDBModule(key, folder); }

 private:
  QString folder;
};

void BM_ImportCollection(benchmark::State& state) {
  // Fetched before the loop, so that writing the files is not counted.
  const QTemporaryDir& root = presetsRoot();
  for (auto _ : state) {
    state.PauseTiming();
    QTemporaryDir dbDir;
    auto panel = std::make_unique<BenchPanel>(dbDir.path() + QLatin1Char('/'));
    panel->presetsRoot = root.path();
    state.ResumeTiming();
    const int read = panel->loadPresetsOfCollection(QStringLiteral("Generated"), QStringLiteral("VeltoAmbrel"));
    benchmark::DoNotOptimize(read);
    state.PauseTiming();
    // The panel goes before dbDir leaves scope, so its database is released while the folder still
    // exists; the pause keeps that teardown out of the figure.
    panel.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kPresets);
}
BENCHMARK(BM_ImportCollection)->Unit(benchmark::kMillisecond);

// Times fill on a new, empty database for every iteration.
template <class Fill>
void onFreshDatabase(benchmark::State& state, Fill fill) {
  benchEnsureApp();
  for (auto _ : state) {
    state.PauseTiming();
    QTemporaryDir dbDir;
    // Declared after dbDir and so destroyed first, before the folder is removed. path() ends
    // without a slash, hence the one added.
    KVDBModule module(QStringLiteral("VeltoAmbrel"), dbDir.path() + QLatin1Char('/'));
    state.ResumeTiming();
    fill(module);
  }
  state.SetItemsProcessed(state.iterations() * kPresets);
}

void BM_RecordEachThroughTheModule(benchmark::State& state) {
  onFreshDatabase(state, [](KVDBModule& module) {
    for (int i = 0; i < kPresets; ++i) {
      // Sets the same four fields that BM_OneTransaction inserts; keep the two in step or they no
      // longer compare equal rows.
      KVDBModuleEffect record;
      record.effectID = i + 1;
      record.name = QStringLiteral("Look %1").arg(i);
      record.genre = QStringLiteral("Generated");
      record.forAppName = QStringLiteral("VeltoAmbrel");
      QString text;
      module.recordPresetInLocalDB(&record, text);
    }
  });
}
BENCHMARK(BM_RecordEachThroughTheModule)->Unit(benchmark::kMillisecond);

void BM_OneTransaction(benchmark::State& state) {
  onFreshDatabase(state, [](KVDBModule& module) {
    {
      // A connection of its own, on the file the module names. The inner scope makes q and db go
      // before removeDatabase, which otherwise warns that the connection is still in use.
      QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-batch"));
      db.setDatabaseName(module.dbFileName);
      db.open();
      // Without it SQLite would commit each insert by itself, and the case would no longer measure
      // a batch.
      db.transaction();
      QSqlQuery q(db);
      q.prepare(QStringLiteral("INSERT INTO effects_cache_t (effectID, name, genre, forAppName) VALUES (?, ?, ?, ?)"));
      for (int i = 0; i < kPresets; ++i) {
        // Values bind by position, in the order of the column list; after exec() the next
        // addBindValue starts again at the first placeholder.
        q.addBindValue(i + 1);
        q.addBindValue(QStringLiteral("Look %1").arg(i));
        q.addBindValue(QStringLiteral("Generated"));
        q.addBindValue(QStringLiteral("VeltoAmbrel"));
        q.exec();
      }
      q.finish();
      db.commit();
      db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-batch"));
  });
}
BENCHMARK(BM_OneTransaction)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
