// The quick-look browser's searches, favourites, marks, history and
// original-image overlay, on a real presets database in a temporary folder:
// the keyword throttle, "back" through the history, searches refused while
// the thumbnail fill runs, stars and marks (the mark's lookup on a pool
// thread), choosing a preset, the similar-preset mode, the overlay and the
// palette strip.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QXmlStreamReader>
#include <QFile>
#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QScreen>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QThread>
#include <QToolButton>

#include <algorithm>
#include <cstring>
#include <memory>

#include "panel/KvSlider.h"
#include "panel_test_support.h"
#include "presets/KVClickableLabel.h"
#include "presets/KVPresetsCache.h"
#include "presets/KVPreviewCache.h"
#include "presets/KVQuickLookWidget.h"
#include "presets/KvPresets.h"
#include "presets/KvPresetsDialogs.h"
#include "presetsdb/KVDBLocalConnection.h"
#include "presetsdb/KVDBModule.h"
#include "quicklook_test_support.h"

using A = KVQuickLookTestAccess;
using presetstest::presetRecord;
using presetstest::star;
using presetstest::wait;

namespace {

// The database module itself, with its lookups of PUIDs watched: the thread
// each ran on, its connection's name, and the connections open meanwhile.
class WatchedDatabase : public KvPresetsDatabase {
 public:
  // The wrapped module takes the same key and folder, so the browser works on a real database file
  // and not on a fake.
  WatchedDatabase(const QString& key, const QString& folder) : real(key, folder) {}

  // This and the other overrides pass their arguments to real and return its result as it is.
  // getEffectsForPUIDs alone adds something, its two notes.
  int recordPresetInLocalDB(KVDBModuleEffect* record, QString& text) override {
    return real.recordPresetInLocalDB(record, text);
  }
  void removeRecordFromLocalDB(int id) override { real.removeRecordFromLocalDB(id); }
  void removeAllRecordsFor(const QString& genre) override { real.removeAllRecordsFor(genre); }
  void updatePresetParams(int id, const QByteArray& params) override { real.updatePresetParams(id, params); }
  void updatePresetRating(int id, int rating) override { real.updatePresetRating(id, rating); }
  void deleteLocalDB() override { real.deleteLocalDB(); }
  QVector<KVDBModuleEffect*> getCachedEffects(KVDBCurrentGetStrategy s, const QString& text) override {
    return real.getCachedEffects(s, text);
  }
  QVector<KVDBModuleEffect*> getMyFavorites(QString& text) override { return real.getMyFavorites(text); }
  QVector<KVDBModuleEffect*> getEffectsByDominantColor(QString& text, const QColor& c) override {
    return real.getEffectsByDominantColor(text, c);
  }
  QVector<KVDBModuleEffect*> getEffectsByWeightedColors(QString& text, const QMap<float, QColor>& p) override {
    return real.getEffectsByWeightedColors(text, p);
  }
  // A mark calls this on a pool thread, and the lists have no lock. The tests therefore read or
  // clear them before a click or once it has returned, not while a lookup may be running.
  QVector<KVDBModuleEffect*> getEffectsForPUIDs(QString& text, const QVector<int>& puids) override {
    threads << QThread::currentThread();
    // The name must be asked for here, on the thread that does the lookup, because it belongs to
    // the calling thread. Asked later from the test it would give the GUI thread's name.
    connectionNames << KVDBLocalConnection::threadConnectionName();
    return real.getEffectsForPUIDs(text, puids);
  }
  QStringList getAllCollectionsForWorkflow(const QString& workflow) override {
    return real.getAllCollectionsForWorkflow(workflow);
  }

  KVDBModule real;
  // One entry per lookup, at the same index as in connectionNames. The pointers are compared and
  // never followed, so it does not matter if a pool thread has ended by then.
  QVector<QThread*> threads;
  QStringList connectionNames;
};

// Names in grid order, so comparing the list checks the order of the result as well as its
// content.
QStringList names(KVQuickLookWidget& w) {
  QStringList out;
  for (const PresetItem* p : w.shownPresets()) out << p->name;
  return out;
}

// The strategy numbers of the history, oldest first. As the tests below show, 3 is a collection, 4
// a hue, 5 a palette's hues, 6 keywords, 7 favourites, 8 random, 9 a dominant colour, 10 weighted
// colours and 11 a list of PUIDs.
QList<int> kinds(KVQuickLookWidget& w) {
  QList<int> out;
  for (const KVDBSearchCriteria& c : A::history(w)) out << c.strategy;
  return out;
}

// The favourite star of cell i.
KVClickableLabel* starOf(KVQuickLookWidget& w, int i) {
  // Looks through the labels below the thumbnail's parent. The thumbnail is skipped by pointer,
  // and the cell's id together with the 15 by 15 size picks the star out of the rest.
  for (KVClickableLabel* label : A::thumbs(w)[i]->parentWidget()->findChildren<KVClickableLabel*>())
    if (label != A::thumbs(w)[i] && label->id() == i && label->size() == QSize(15, 15)) return label;
  return nullptr;
}

// Images of different formats never compare equal, so this and icon() both convert to ARGB32
// before a test compares their pixels.
QImage pictureOf(QLabel* label) {
  return label->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Ignoring the aspect ratio gives exactly side by side pixels. The result is compared pixel for
// pixel, so the smooth scaling here has to agree with what the widget does to the same icon.
QImage icon(const char* path, int side) {
  return QPixmap(QLatin1String(path))
      .scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
      .toImage()
      .convertToFormat(QImage::Format_ARGB32);
}

class QuickLookSearch : public ::testing::Test {
 protected:
  // The folder, the thumbnail and the engine are set on the window, and the factory is installed,
  // before a test calls open(), since the browser is built on them. The caches are singletons
  // shared by the tests of a process, so whatever an earlier test left is cleared first.
  void SetUp() override {
    ASSERT_TRUE(dbDir.isValid());
    window.databaseFolder = dbDir.path() + QLatin1Char('/');
    window.thumb = presetstest::solid(40, Qt::darkCyan);
    window.engine = &engine;
    KVPreviewCache::instance()->clearCache();
    clearSnapshots();
    // The factory captures this fixture, so TearDown has to take it out again; otherwise a later
    // browser would call into a destroyed object.
    KVQuickLookWidget::setDatabaseFactory([this](const QString& key, const QString& folder) {
      watched = new WatchedDatabase(key, folder);
      return watched;
    });
  }
  void TearDown() override {
    // The browser goes first: it owns the watched database, whose files lie in dbDir, and it
    // points to the window.
    browser.reset();
    KVQuickLookWidget::setDatabaseFactory({});
    clearSnapshots();
    KVPreviewCache::instance()->clearCache();
  }
  static void clearSnapshots() {
    for (int puid : KVPresetsCache::instance()->getSnapshotPUIDs()) KVPresetsCache::instance()->removeSnapshot(puid);
  }

  // The browser starts with an empty preset list, so the presets a test finds in the grid come
  // from its searches. Call this before add(), which needs the database the factory makes here.
  KVQuickLookWidget& open(QSize size = {1000, 700}) {
    browser = std::make_unique<KVQuickLookWidget>(size, QVector<PresetItem*>(), QStringLiteral("Travel"),
                                                  QStringLiteral("VeltoAmbrel"), &window);
    return *browser;
  }
  // A row of the browser's database.
  void add(int id, const QString& name, const QString& genre, float rating = 1, const QString& keywords = {},
           QColor dominant = Qt::gray, const QByteArray& params = {}, QColor second = QColor()) {
    // Without a second colour the row repeats its dominant one and so has a single hue. Epsilon,
    // in the hue test, is the row that passes two: green, then blue.
    if (!second.isValid()) second = dominant;
    std::unique_ptr<KVDBModuleEffect> r = presetRecord(id, name, genre, rating);
    r->keywords = keywords;
    r->dominantColorR1 = dominant.red();
    r->dominantColorG1 = dominant.green();
    r->dominantColorB1 = dominant.blue();
    r->dominantColorR2 = second.red();
    r->dominantColorG2 = second.green();
    r->dominantColorB2 = second.blue();
    r->params = params;
    QString text;
    // The call leaves text empty on success and an explanation otherwise. A failed ASSERT returns
    // from add() alone, so the calling test is marked as failed but runs on.
    watched->recordPresetInLocalDB(r.get(), text);
    ASSERT_TRUE(text.isEmpty()) << text.toStdString();
  }
  // Three collections' worth of rows.
  void addRows() {
    // The keywords nest, so "ab" finds three rows, "abc" two and "abcd" one. Red, green and blue
    // have the hues 0, 120 and 240, and Beta and Delta, rated 5, are the favourites. Many expected
    // lists below rest on these values.
    add(81001, QStringLiteral("Alpha"), QStringLiteral("Travel"), 1, QStringLiteral("ab"), Qt::red);
    add(81002, QStringLiteral("Beta"), QStringLiteral("Travel"), 5, QStringLiteral("abc"), Qt::green);
    add(81003, QStringLiteral("Gamma"), QStringLiteral("Travel"), 0, QStringLiteral("abcd"), Qt::blue);
    add(81004, QStringLiteral("Delta"), QStringLiteral("Night"), 5, QStringLiteral("dark"), Qt::black);
  }

  // The application exists before the window widget.
  struct App {
    App() { presetstest::ensureWidgetApp(); }
  } app;
  // Members are destroyed in reverse order, so the folder is removed after the window and the
  // browser are gone.
  QTemporaryDir dbDir;
  presetstest::SnapshotEngine engine;
  presetstest::QuickLookWindow window;
  presetstest::BoxScope boxes;
  // Null until open() has run, and no longer valid once the browser is reset.
  WatchedDatabase* watched = nullptr;  // owned by the browser
  std::unique_ptr<KVQuickLookWidget> browser;
};

// ---- searches and history ------------------------------------------------------------

// At most one keyword search per pause, and the text typed meanwhile is
// searched when the pause ends: the grid always ends on the text typed last.
TEST_F(QuickLookSearch, KeywordEditsAreSearchedOncePerPauseAndTheLastTextAtItsEnd) {
  KVQuickLookWidget& w = open();
  addRows();
  QLineEdit* edit = A::keywords(w);
  // The signal is emitted by hand and the field itself stays empty, so the searched text is the
  // signal's argument and not the field's content.
  emit edit->textEdited(QStringLiteral("a"));  // too short
  EXPECT_TRUE(A::history(w).isEmpty());
  // With no pause running, the search happens inside the emit; the grid can be checked at once,
  // without a wait.
  emit edit->textEdited(QStringLiteral("ab"));
  EXPECT_EQ(names(w), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma")}));
  ASSERT_EQ(A::history(w).size(), 1);
  EXPECT_EQ(A::history(w)[0].strategy, 6);
  EXPECT_EQ(A::history(w)[0].searchText, QStringLiteral("ab"));
  emit edit->textEdited(QStringLiteral("abc"));  // within the pause
  emit edit->textEdited(QStringLiteral("abcd"));
  // Both edits fell into the pause that the "ab" search opened, so grid and history still show
  // that search.
  EXPECT_EQ(names(w).size(), 3);
  EXPECT_EQ(A::history(w).size(), 1);
  wait(1350);  // the pause's end searches what was typed last
  EXPECT_EQ(names(w), QStringList{QStringLiteral("Gamma")});
  // Two entries and not three: "abc" was overtaken by "abcd" within the pause and was never
  // searched.
  ASSERT_EQ(A::history(w).size(), 2);
  EXPECT_EQ(A::history(w)[1].searchText, QStringLiteral("abcd"));
  // This wait also makes sure that no pause is left over, so that the next edit is searched
  // immediately.
  wait(1350);  // nothing typed since: no search
  EXPECT_EQ(A::history(w).size(), 2);

  // A text no preset holds: an empty grid that says so, kept in the history.
  emit edit->textEdited(QStringLiteral("zzzq"));
  EXPECT_TRUE(names(w).isEmpty());
  EXPECT_TRUE(A::thumbs(w).isEmpty());
  ASSERT_NE(A::noMatchLabel(w), nullptr);
  EXPECT_TRUE(A::noMatchLabel(w)->text().contains(QStringLiteral("zzzq"))) << A::noMatchLabel(w)->text().toStdString();
  // A keyword search without a match is recorded, unlike a collection or PUID search without a
  // record, which leaves the history as it was.
  EXPECT_EQ(A::history(w).size(), 3);
  EXPECT_TRUE(A::lastSearchButton(w)->isEnabled());
  // "back" shows the previous result again, without the line.
  A::lastSearchButton(w)->click();
  EXPECT_EQ(names(w), QStringList{QStringLiteral("Gamma")});
  EXPECT_EQ(A::noMatchLabel(w), nullptr);
}

// The fields a keyword search reads of each shipped preset file: name,
// description, keywords ("GoodFor" and "AlsoGoodFor"), category and the
// collection (its folder).
QMap<QString, QStringList> shippedSearchFields() {
  // The expected results are worked out from the files themselves, independently of the database.
  // The map is keyed by NAME, so two presets of the same name would share one entry and lower the
  // count the caller checks.
  QMap<QString, QStringList> fields;
  const QDir root(QStringLiteral(KV_SHARE_DIR "/Ambrel 5/Presets"));
  for (const QString& collection : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    for (const QString& file : QDir(root.filePath(collection)).entryList({QStringLiteral("*.vpp")}, QDir::Files)) {
      QFile f(root.filePath(collection + QLatin1Char('/') + file));
      // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
      EXPECT_TRUE(f.open(QIODevice::ReadOnly));
      QXmlStreamReader xml(&f);
      // depth is the nesting of the element just opened, and productDepth that of the product's
      // element, or -1 until one is met.
      int depth = 0, productDepth = -1;
      while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) --depth;
        if (token != QXmlStreamReader::StartElement) continue;
        ++depth;
        if (xml.name().startsWith(QLatin1String("VeltoAmbrel"))) productDepth = depth;
        // Only direct children of the product's element are read. If that element sits at depth 2,
        // elements at depth 3 give fields and those at 4 or deeper are passed over.
        if (productDepth < 0 || depth != productDepth + 1) continue;
        const QXmlStreamAttributes a = xml.attributes();
        // The two "GoodFor" attributes are joined with a space, so that the end of one and the
        // start of the other cannot run together into a word neither holds.
        fields[a.value(QLatin1String("NAME")).toString()] = QStringList{
            a.value(QLatin1String("NAME")).toString(), a.value(QLatin1String("DESCRIPTION")).toString(),
            a.value(QLatin1String("GoodFor")).toString() + QLatin1Char(' ') +
                a.value(QLatin1String("AlsoGoodFor")).toString(),
            a.value(QLatin1String("CATEGORY")).toString(), collection};
      }
    }
  return fields;
}

// On the shipped collections, imported as a first start imports them, a
// word typed letter by letter gives exactly the presets whose searched
// fields hold it, and a word none holds an empty grid that says so.
TEST_F(QuickLookSearch, KeywordSearchesOnTheShippedCollectionsFindExactlyThePresetsHoldingTheText) {
  const QMap<QString, QStringList> fields = shippedSearchFields();
  // Guards against an empty or incomplete folder: without presets every expected list would be
  // empty, and the comparisons would prove nothing.
  ASSERT_EQ(fields.size(), 37);
  {
    // The panel lives in its own block, so it is gone before the browser opens the database it
    // filled. Both use the same window, and so the same folder, and the same product key.
    KvPresets panel(nullptr);
    panel.mainWindow = &window;
    panel.presetsRoot = QStringLiteral(KV_SHARE_DIR "/Ambrel 5/Presets");
    panel.productKey = QStringLiteral("VeltoAmbrel");
    KvPresetsDialogs quiet;
    // A null progress object lets the import run without a progress window.
    quiet.progress = [](const QString&, int, int) { return std::unique_ptr<KvPresetsProgress>(); };
    panel.setDialogs(quiet);
    panel.populateCollectionList();
    panel.dbSync(true);
  }
  KVQuickLookWidget& w = open();
  QLineEdit* edit = A::keywords(w);
  for (const char* word : {"sepia", "moss", "toned", "zzzq", "Portrait"}) {
    SCOPED_TRACE(word);
    const QString text = QString::fromLatin1(word);
    QStringList expected;
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it)
      for (const QString& field : it.value())
        if (field.contains(text, Qt::CaseInsensitive)) {
          expected << it.key();
          // One matching field is enough; without the break a preset matching in two fields would
          // be listed twice.
          break;
        }
    // With more matches than the search returns, found could not equal expected, so a word that
    // common is rejected here instead of failing obscurely below.
    ASSERT_LE(expected.size(), 16);  // the search returns at most 16
    // Typed as a user types: each letter a moment after the one before.
    for (int n = 1; n <= text.size(); ++n) {
      // setText() does not emit textEdited, which is why the signal follows by hand. For "sepia"
      // the "s" is too short, "se" may be searched at once, and the letters after it arrive 60 ms
      // apart, inside the pause.
      edit->setText(text.left(n));
      emit edit->textEdited(text.left(n));
      wait(60);
    }
    // The pause ends: the word typed last is searched.
    QElapsedTimer clock;
    clock.start();
    // At most 30 s: a bound for a loaded machine.
    while ((A::history(w).isEmpty() || A::history(w).last().searchText != text) && clock.elapsed() < 30000) wait(50);
    QStringList found = names(w);
    // Only the set of presets matters here, so both lists are sorted before they are compared.
    found.sort();
    expected.sort();
    EXPECT_EQ(found, expected);
    EXPECT_EQ(A::history(w).last().searchText, text);
    if (expected.isEmpty()) {
      ASSERT_NE(A::noMatchLabel(w), nullptr);
      EXPECT_TRUE(A::noMatchLabel(w)->text().contains(text));
    } else {
      EXPECT_EQ(A::noMatchLabel(w), nullptr);
    }
    // clear() does not emit textEdited either, so emptying the field starts no search before the
    // next word.
    edit->clear();
  }
}

TEST_F(QuickLookSearch, BackReRunsThePreviousSearchAndAnEmptyResultChangesNothing) {
  KVQuickLookWidget& w = open();
  addRows();
  QToolButton* back = A::lastSearchButton(w);
  EXPECT_FALSE(back->isEnabled());
  // Neither the chooser's prompt nor the single letter "N" leads to a search, so the history stays
  // empty.
  w.searchByCollection(QStringLiteral("Select Collection"));
  w.searchByCollection(QStringLiteral("N"));
  EXPECT_TRUE(A::history(w).isEmpty());

  w.searchByCollection(QStringLiteral("Travel"));  // A
  // One entry is the search on show, so there is nothing to go back to; the button needs at least
  // two.
  EXPECT_FALSE(back->isEnabled());
  w.showFavorites();  // B
  EXPECT_TRUE(back->isEnabled());
  w.searchByPUIDs({81004, 81001});  // C
  // The grid keeps the order in which the PUIDs were given: 81004 comes before 81001, against both
  // id and name order.
  EXPECT_EQ(names(w), (QStringList{QStringLiteral("Delta"), QStringLiteral("Alpha")}));
  EXPECT_EQ(kinds(w), (QList<int>{3, 7, 11}));

  // No record: grid, history and button as they were; no box.
  w.searchByCollection(QStringLiteral("Nowhere"));
  w.searchByPUIDs({99999});
  w.searchByPUIDs({});
  EXPECT_EQ(names(w), (QStringList{QStringLiteral("Delta"), QStringLiteral("Alpha")}));
  EXPECT_EQ(kinds(w), (QList<int>{3, 7, 11}));
  EXPECT_TRUE(boxes.shown.empty());

  // Going back drops the last entry and runs the one before it again. That run must not add a
  // second entry, or the history would read 3, 7, 7 and the button would never reach the start.
  back->click();  // shows B, leaves A, B
  EXPECT_EQ(names(w), (QStringList{QStringLiteral("Beta"), QStringLiteral("Delta")}));
  EXPECT_EQ(kinds(w), (QList<int>{3, 7}));
  EXPECT_TRUE(back->isEnabled());
  // View entry 0 steps back too: A, and the button is off.
  A::views(w)->activated(0);
  EXPECT_EQ(names(w), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma")}));
  EXPECT_EQ(kinds(w), QList<int>{3});
  EXPECT_FALSE(back->isEnabled());
  w.gotoLastSearch();  // one entry: nothing
  EXPECT_EQ(kinds(w), QList<int>{3});
}

TEST_F(QuickLookSearch, TheViewChooserShowsFavouritesMarksAndAppliedPresets) {
  KVQuickLookWidget& w = open();
  addRows();
  KVPresetsCache* cache = KVPresetsCache::instance();
  w.searchByCollection(QStringLiteral("Night"));
  // Nothing marked, nothing applied that the database knows: no change.
  A::views(w)->activated(2);
  EXPECT_EQ(names(w), QStringList{QStringLiteral("Delta")});
  A::views(w)->activated(1);
  EXPECT_EQ(names(w), (QStringList{QStringLiteral("Beta"), QStringLiteral("Delta")}));
  // The content of the block plays no part here; what counts is the PUID it is stored under.
  piParam block{};
  cache->insertSnapshot(81003, block);
  A::views(w)->activated(2);
  EXPECT_EQ(names(w), QStringList{QStringLiteral("Gamma")});
  cache->insertApplied(81001, block);
  A::views(w)->activated(3);
  // The applied table outlives a test, so presets applied by other tests may be listed too. Hence
  // contains() and not a comparison of the whole list.
  EXPECT_TRUE(names(w).contains(QStringLiteral("Alpha")));
  // The first choice of the marks view found nothing and left no entry; favourites, marks and
  // applied presets added one each.
  EXPECT_EQ(kinds(w), (QList<int>{3, 7, 11, 11}));
  A::views(w)->activated(9);  // no such entry
  EXPECT_EQ(kinds(w).size(), 4);
}

TEST_F(QuickLookSearch, HueSearchesTruncateAndUseThePalettesHuesInAscendingWeight) {
  KVQuickLookWidget& w = open();
  addRows();
  // The fraction is cut off, not rounded: 120.9 becomes 120, where rounding would give 121.
  w.searchByHue(120.9f);
  EXPECT_EQ(names(w), QStringList{QStringLiteral("Beta")});
  EXPECT_EQ(A::history(w).last().strategy, 4);
  EXPECT_EQ(A::history(w).last().searchText, QStringLiteral("120"));
  KvSlider slider(nullptr, QStringLiteral("Hue"), QString(), 0, 360, 0, QStringLiteral("%.1f"), true);
  slider.updateSlider(239.7);
  ASSERT_DOUBLE_EQ(slider.value, 239.7);
  w.searchByHue(&slider);
  // 239.7 is searched as 239 and still finds Gamma, whose blue has hue 240, so a hue need not
  // match to the degree.
  EXPECT_EQ(names(w), QStringList{QStringLiteral("Gamma")});
  EXPECT_EQ(A::history(w).last().searchText, QStringLiteral("239"));

  // The preset's palette: red weighs 0.7, blue 0.2, green 0.1; a row of
  // green then blue answers the search of the two lightest.
  add(81005, QStringLiteral("Epsilon"), QStringLiteral("Travel"), 1, {}, Qt::green, {}, Qt::blue);
  PresetItem* gamma = w.shownPresets()[0];
  // Colours and weights pair up by position, and the last two colours have no weight and drop out.
  // Sorted by ascending weight that leaves green 0.1, blue 0.2 and red 0.7, hence the search text
  // "120 240 0".
  gamma->setColors(QStringLiteral("255,0,0  0,0,255  0,255,0  10,10,10  20,20,20"));
  gamma->colorWeights = QStringLiteral("0.7 0.2 0.1");
  w.findSimilarClickedByHue(A::thumbs(w)[0]);
  EXPECT_EQ(A::history(w).last().strategy, 5);
  EXPECT_EQ(A::history(w).last().searchText, QStringLiteral("120 240 0"));
  EXPECT_EQ(names(w), QStringList{QStringLiteral("Epsilon")});
}

TEST_F(QuickLookSearch, SearchesDuringAFillAreDroppedOrRetriedAndRecorded) {
  KVQuickLookWidget& w = open();
  addRows();
  w.searchByCollection(QStringLiteral("Travel"));
  ASSERT_EQ(kinds(w), QList<int>{3});
  // Inside the fill's render of the first thumbnail.
  window.duringRender = [&](PresetItem*) {
    window.duringRender = nullptr;
    // Three searches arrive while the fill is in progress. The collection search is refused for
    // good, while the colour and the random search are tried again later.
    w.searchByCollection(QStringLiteral("Night"));
    w.searchByDominantColor(Qt::black);
    w.searchRandom();
  };
  w.rePopulateImages();
  // The searches stopped the fill; the dropped one never comes.
  EXPECT_FALSE(A::loadingActive(w));
  // None of the three has run yet: the retries wait for the event loop, which gets its turn in the
  // wait below.
  EXPECT_EQ(kinds(w), QList<int>{3});
  wait(250);
  // The retries ran in the order they were asked for, 9 before 8, and there is no second 3 for the
  // collection "Night".
  EXPECT_EQ(kinds(w), (QList<int>{3, 9, 8}));
  EXPECT_EQ(A::history(w)[1].color, QColor(Qt::black));
  // A random search has no predictable result, so it is enough that something is shown.
  EXPECT_FALSE(names(w).isEmpty());
}

// Typing goes on while the fill of the last result runs: what is typed
// then is searched once the fill has stopped.
TEST_F(QuickLookSearch, KeywordsTypedDuringAFillAreSearchedWhenItStops) {
  KVQuickLookWidget& w = open();
  addRows();
  w.searchByCollection(QStringLiteral("Travel"));
  window.duringRender = [&](PresetItem*) {
    window.duringRender = nullptr;
    // No keyword search has run before, so what holds this one back is the fill and not the pause
    // between searches.
    emit A::keywords(w)->textEdited(QStringLiteral("dark"));
  };
  w.rePopulateImages();
  EXPECT_FALSE(A::loadingActive(w));
  EXPECT_EQ(kinds(w), QList<int>{3});
  wait(250);
  EXPECT_EQ(kinds(w), (QList<int>{3, 6}));
  EXPECT_EQ(A::history(w).last().searchText, QStringLiteral("dark"));
  EXPECT_EQ(names(w), QStringList{QStringLiteral("Delta")});
}

TEST_F(QuickLookSearch, AColourSearchRefusedDuringBackIsRetriedAndRecorded) {
  KVQuickLookWidget& w = open();
  addRows();
  w.searchByCollection(QStringLiteral("Travel"));  // A
  w.searchByDominantColor(Qt::green);              // B
  w.searchByCollection(QStringLiteral("Night"));   // C
  ASSERT_EQ(kinds(w), (QList<int>{3, 9, 3}));
  // The flag is set by hand through the reference the helper returns, so the browser refuses
  // searches as during a fill, without any rendering going on.
  A::populating(w) = true;  // a fill under way
  w.gotoLastSearch();
  // C has already left the history although the re-run of B was refused, so for the moment the
  // grid shows Delta, the result of C, with B as the last entry.
  EXPECT_EQ(kinds(w), (QList<int>{3, 9}));
  EXPECT_EQ(names(w), QStringList{QStringLiteral("Delta")});
  A::populating(w) = false;
  wait(200);
  // The retry runs as an ordinary search and adds its own entry, which is why 9 appears twice.
  EXPECT_EQ(kinds(w), (QList<int>{3, 9, 9}));
  EXPECT_EQ(names(w).first(), QStringLiteral("Beta"));  // the nearest to green

  // The palette search keeps its map for the retry the same way.
  QMap<float, QColor> palette{{1.0f, Qt::blue}};
  A::populating(w) = true;
  w.searchByWeightedColor(palette);
  A::populating(w) = false;
  wait(200);
  EXPECT_EQ(A::history(w).last().strategy, 10);
  EXPECT_EQ(A::history(w).last().weightedColors, palette);
  EXPECT_EQ(names(w).first(), QStringLiteral("Gamma"));
}

// ---- stars, labels, similar mode ----------------------------------------------------------

TEST_F(QuickLookSearch, StarsToggleFavouritesAndStoreTheRating) {
  KVQuickLookWidget& w = open();
  add(82000, QStringLiteral("Zero"), QStringLiteral("Stars"), 0);
  add(82001, QStringLiteral("One"), QStringLiteral("Stars"), 1);
  add(82005, QStringLiteral("Five"), QStringLiteral("Stars"), 5);
  w.searchByCollection(QStringLiteral("Stars"));
  // The rows went in as Zero, One, Five and come out by name, so cell 0 is the favourite and cells
  // 1 and 2 are not.
  ASSERT_EQ(names(w), (QStringList{QStringLiteral("Five"), QStringLiteral("One"), QStringLiteral("Zero")}));
  const struct {
    int cell, rating;
  } cases[] = {{0, 1}, {1, 5}, {2, 5}};
  // A favourite drops from 5 to 1, not to 0, and any other rating rises to 5: here 5 becomes 1, 1
  // becomes 5 and 0 becomes 5.
  for (const auto& c : cases) {
    KVClickableLabel* label = starOf(w, c.cell);
    ASSERT_NE(label, nullptr) << c.cell;
    w.handleFavClicked(label);
    EXPECT_EQ(w.shownPresets()[c.cell]->myRating, c.rating) << c.cell;
    EXPECT_EQ(w.shownPresets()[c.cell]->sharedRating, c.rating) << c.cell;
    EXPECT_EQ(pictureOf(label), star(c.rating == 5)) << c.cell;
  }
  QString text;
  // Reading the favourites back from the database shows that the ratings were stored and not just
  // changed in the grid's items.
  const KvOwnedRecords favourites(watched->getMyFavorites(text));
  QStringList stored;
  for (const KVDBModuleEffect* r : favourites.records) stored << r->name;
  stored.sort();
  EXPECT_EQ(stored, (QStringList{QStringLiteral("One"), QStringLiteral("Zero")}));

  // A star whose id lies outside the presets does nothing.
  KVClickableLabel stray;
  // Three presets are shown, so -1 lies just before the valid ids 0 to 2, 3 just after them and 50
  // far outside.
  for (int id : {-1, 3, 50}) {
    stray.setID(id);
    EXPECT_NO_THROW(w.handleFavClicked(&stray));
  }
  EXPECT_TRUE(stray.pixmap(Qt::ReturnByValue).isNull());
}

TEST_F(QuickLookSearch, AClickRecordsTheAppliedBlockTellsTheWindowAndCloses) {
  KVQuickLookWidget& w = open();
  addRows();
  w.searchByCollection(QStringLiteral("Night"));
  w.show();
  QSignalSpy clicked(&w, &KVQuickLookWidget::presetClicked);
  QSignalSpy closed(&w, &KVQuickLookWidget::quicklookClosed);
  PresetItem* delta = w.shownPresets()[0];
  // The applied table lives as long as the process: an earlier run of this
  // test in the same process may have recorded 81004 already, so the block
  // applied here differs from anything recorded before.
  KVPresetsCache* cache = KVPresetsCache::instance();
  const bool appliedBefore = cache->presetApplied(81004);
  const double strengthBefore = cache->getAppliedParams(81004).strength;
  const double strength = strengthBefore + 2.5;
  // The value is changed in the grid's own item and not in the database, so finding it in the
  // cache later proves that the block applied is the item's.
  delta->params.strength = strength;

  // A label whose name no preset has (a translated one) does nothing.
  KVClickableLabel renamed;
  // A clicked label is matched to its preset by name, so a name no preset bears must leave
  // signals, window and cache alone.
  renamed.setName(QStringLiteral("Delta (translated)"));
  w.handleLabelClicked(&renamed);
  EXPECT_EQ(clicked.count(), 0);
  EXPECT_FALSE(w.isHidden());
  EXPECT_EQ(cache->presetApplied(81004), appliedBefore);
  EXPECT_EQ(cache->getAppliedParams(81004).strength, strengthBefore);

  // One click does it all: the block is recorded, the window hears the id, product key and
  // collection, and the browser announces its closing and hides.
  w.handleLabelClicked(A::thumbs(w)[0]);
  ASSERT_EQ(clicked.count(), 1);
  EXPECT_EQ(clicked[0][0].toInt(), 81004);
  EXPECT_EQ(clicked[0][1].toString(), QStringLiteral("VeltoAmbrel"));
  EXPECT_EQ(clicked[0][2].toString(), QStringLiteral("Night"));
  EXPECT_EQ(cache->getAppliedParams(81004).strength, strength);
  EXPECT_EQ(closed.count(), 1);
  EXPECT_TRUE(w.isHidden());
}

TEST_F(QuickLookSearch, InSimilarModeAClickSearchesThePresetsPalette) {
  KVQuickLookWidget& w = open();
  addRows();
  w.searchByCollection(QStringLiteral("Night"));
  QSignalSpy clicked(&w, &KVQuickLookWidget::presetClicked);
  w.pickItemForSimilarSearch();
  EXPECT_TRUE(A::pickForSimilar(w));
  EXPECT_TRUE(A::similarButton(w)->isChecked());
  EXPECT_EQ(w.cursor().pixmap().size(), QSize(15, 15));
  // The hot spot is the middle of the 15 by 15 cursor picture.
  EXPECT_EQ(w.cursor().hotSpot(), QPoint(7, 7));

  PresetItem* delta = w.shownPresets()[0];
  delta->setColors(QStringLiteral("0,0,255  255,0,0  0,0,0  0,0,0  0,0,0"));
  // A single weight for five colours leaves one pair, weight 1 with blue, so the palette has size
  // 1.
  delta->colorWeights = QStringLiteral("1");
  // Taken before the click, because the search it starts replaces the presets in the grid and
  // delta must not be used afterwards.
  const QMap<float, QColor> palette = delta->weightedColors();
  ASSERT_EQ(palette.size(), 1);
  w.handleLabelClicked(A::thumbs(w)[0]);
  // In this mode a click searches instead of choosing, so the window is told nothing, and the mode
  // ends after that one search.
  EXPECT_EQ(clicked.count(), 0);
  EXPECT_EQ(A::history(w).last().strategy, 10);
  EXPECT_EQ(A::history(w).last().weightedColors, palette);
  EXPECT_EQ(names(w).first(), QStringLiteral("Gamma"));  // the blue one
  EXPECT_FALSE(A::pickForSimilar(w));
  EXPECT_FALSE(A::similarButton(w)->isChecked());
  EXPECT_EQ(w.cursor().shape(), Qt::ArrowCursor);

  // Pressed twice, the button leaves the mode again.
  w.pickItemForSimilarSearch();
  w.pickItemForSimilarSearch();
  EXPECT_FALSE(A::pickForSimilar(w));
}

TEST_F(QuickLookSearch, TheColourPickSaysItIsNotBuiltAndUnchecksItsButton) {
  KVQuickLookWidget& w = open();
  // The slot is called directly here, so the checked state a press would leave on the button is
  // set by hand.
  A::colorPickButton(w)->setChecked(true);
  w.pickColorToSearch();
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, QStringLiteral("Color Pick Feature Not Implemented"));
  EXPECT_FALSE(A::colorPickButton(w)->isChecked());
}

// ---- marks -----------------------------------------------------------------------------------

TEST_F(QuickLookSearch, MarksStoreTheRecordsBlockOffTheGuiThreadAndUnmark) {
  KVQuickLookWidget& w = open();
  QByteArray shortBlob(40, '\0');
  // The bytes run from 1 to 40, all different and none zero, so a shifted or shortened copy cannot
  // pass for the right one or blend into the zero padding.
  for (int i = 0; i < shortBlob.size(); ++i) shortBlob[i] = char(i + 1);
  QByteArray longBlob(2000, '\x5a');
  add(83001, QStringLiteral("Short"), QStringLiteral("Marks"), 1, {}, Qt::gray, shortBlob);
  add(83002, QStringLiteral("Long"), QStringLiteral("Marks"), 1, {}, Qt::gray, longBlob);
  KVPresetsCache* cache = KVPresetsCache::instance();
  QToolButton* marked = A::markedButton(w);
  EXPECT_FALSE(marked->isEnabled());

  const struct {
    int puid;
    QByteArray expected;  // the block's bytes; the rest zero
  } cases[] = {{83001, shortBlob}, {83002, longBlob.left(int(sizeof(piParam)))}, {83999, QByteArray()}};
  for (const auto& c : cases) {
    KVClickableLabel* button = w.createMarkButton(c.puid, QStringLiteral("p"));
    EXPECT_EQ(pictureOf(button), icon(":/images/snapshot.png", 15));
    EXPECT_EQ(button->size(), QSize(15, 15));
    // The lists keep growing from case to case, so they are emptied to count the lookups of this
    // click alone.
    watched->threads.clear();
    watched->connectionNames.clear();
    const int snapshots = engine.snapshots;
    // The checks follow without a wait: by the time the emit returns, the pool thread's lookup is
    // finished and the mark stored.
    emit button->labelClicked(button);

    ASSERT_TRUE(cache->snapshotExists(c.puid)) << c.puid;
    const piParam block = cache->getSnapshotParams(c.puid);
    QByteArray want = c.expected;
    // Pads the expected bytes with zeros to the block's size, so the whole block is compared,
    // including what the blob did not fill.
    want.append(QByteArray(int(sizeof block) - want.size(), '\0'));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(&block), int(sizeof block)), want) << c.puid;
    EXPECT_EQ(cache->getSnapshotFEParams(c.puid).keys(),
              (QStringList{QStringLiteral("1Adaptive Exposure"), QStringLiteral("2Details")}));
    EXPECT_EQ(engine.snapshots, snapshots + 1);
    EXPECT_EQ(pictureOf(button), icon(":/images/snapshotChecked.png", 15));
    EXPECT_TRUE(marked->isEnabled());
    EXPECT_FALSE(A::searchRunning(w));
    // One lookup, on a pool thread, through that thread's own connection,
    // which is gone afterwards.
    ASSERT_EQ(watched->threads.size(), 1);
    EXPECT_NE(watched->threads[0], QThread::currentThread());
    EXPECT_NE(watched->connectionNames[0], KVDBLocalConnection::threadConnectionName());
    EXPECT_FALSE(QSqlDatabase::connectionNames().contains(watched->connectionNames[0]));
  }
  for (const auto& c : cases) {
    // A new button for a preset already marked starts with the checked picture, so the state comes
    // from the cache and not from an earlier button.
    KVClickableLabel* button = w.createMarkButton(c.puid, QStringLiteral("p"));
    EXPECT_EQ(pictureOf(button), icon(":/images/snapshotChecked.png", 15));
    w.markClicked(button);
    EXPECT_FALSE(cache->snapshotExists(c.puid));
    EXPECT_EQ(pictureOf(button), icon(":/images/snapshot.png", 15));
    // The button for the marked presets stays enabled while a mark is left; it goes off with the
    // third and last one.
    EXPECT_EQ(marked->isEnabled(), cache->anySnapshots());
  }
  EXPECT_FALSE(marked->isEnabled());
  for (const auto& c : cases) qDeleteAll(cache->getSnapshotFEParams(c.puid));
}

TEST_F(QuickLookSearch, TheSearchButtonFindsPresetsLikeItsOwn) {
  KVQuickLookWidget& w = open();
  addRows();
  w.searchByCollection(QStringLiteral("Travel"));
  KVClickableLabel* button = w.createSearchButton(81001, QStringLiteral("Alpha"));
  EXPECT_EQ(button->size(), QSize(15, 15));
  EXPECT_EQ(button->toolTip(), QStringLiteral("Find similar presets"));
  // The picture is 13 pixels wide and high, inside a label of 15.
  EXPECT_EQ(pictureOf(button).size(), QSize(13, 13));
  // Alpha's row is red, but the item in the grid is turned green. That Beta comes first shows the
  // button searching with the shown item's palette, found through the PUID 81001.
  w.shownPresets()[0]->setColors(QStringLiteral("0,255,0  0,0,0  0,0,0  0,0,0  0,0,0"));
  w.shownPresets()[0]->colorWeights = QStringLiteral("1");
  emit button->labelClicked(button);
  EXPECT_EQ(A::history(w).last().strategy, 10);
  EXPECT_EQ(names(w).first(), QStringLiteral("Beta"));
}

// ---- the overlay and the palette ----------------------------------------------------------

TEST_F(QuickLookSearch, TheOverlayFitsTheOriginalInto600AndToggles) {
  KVQuickLookWidget& w = open();
  window.show();
  w.show();
  // Before any before-image: an empty picture, no failure.
  w.showOriginalImage();
  ASSERT_NE(A::origLabel(w), nullptr);
  EXPECT_EQ(A::origLabel(w)->id(), -1);
  EXPECT_EQ(A::origLabel(w)->name(), QStringLiteral("ORIGINAL"));
  EXPECT_TRUE(A::origLabel(w)->pixmap(Qt::ReturnByValue).isNull());
  EXPECT_TRUE(A::origLabel(w)->isVisible());
  w.showOriginalImage();
  EXPECT_TRUE(A::origLabel(w)->isHidden());

  const struct {
    QSize image, shown;
  } cases[] = {{{1200, 800}, {600, 400}}, {{300, 200}, {600, 400}}, {{500, 1000}, {300, 600}}};
  for (const auto& c : cases) {
    QImage before(c.image, QImage::Format_ARGB32);
    before.fill(Qt::darkYellow);
    w.setBeforeImage(before);
    w.showOriginalImage();
    EXPECT_EQ(A::origLabel(w)->pixmap(Qt::ReturnByValue).size(), c.shown);
    EXPECT_EQ(A::origLabel(w)->size(), c.shown);
    // The second toggle hides it at once, mid-slide.
    ASSERT_EQ(A::origAnimation(w)->state(), QAbstractAnimation::Running);
    w.showOriginalImage();
    EXPECT_TRUE(A::origLabel(w)->isHidden());
  }
  // The slide: 100 ms from x 0 to x 5 at y 32, quartic ease-out.
  w.showOriginalImage();
  QPropertyAnimation* slide = A::origAnimation(w);
  EXPECT_EQ(slide->duration(), 100);
  EXPECT_EQ(slide->easingCurve().type(), QEasingCurve::OutQuart);
  // The 300 by 600 size is that of the last case above, whose image is still set.
  EXPECT_EQ(slide->startValue().toRect(), QRect(0, 32, 300, 600));
  EXPECT_EQ(slide->endValue().toRect(), QRect(5, 32, 305, 600));
  EXPECT_EQ(slide->parent(), nullptr);
  // A click on it hides it; closing the browser too.
  emit A::origLabel(w)->labelClicked(A::origLabel(w));
  EXPECT_TRUE(A::origLabel(w)->isHidden());
  w.showOriginalImage();
  w.closeQuicklook();
  EXPECT_TRUE(A::origLabel(w)->isHidden());
  window.hide();
}

TEST_F(QuickLookSearch, SpaceAndOneToggleTheOverlayExceptInTheKeywordField) {
  KVQuickLookWidget& w = open();
  window.resize(w.size());
  window.show();
  w.show();
  // A widget has the keyboard focus only within the active window, so without this hasFocus()
  // below would be false.
  QApplication::setActiveWindow(&window);
  // Sends the key straight to the widget, synchronously, and returns whether it was accepted there
  // or by a parent it was passed on to.
  auto press = [](QWidget* to, int key, const QString& text) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(to, &event);
    return event.isAccepted();
  };
  press(&w, Qt::Key_Space, QStringLiteral(" "));
  ASSERT_NE(A::origLabel(w), nullptr);
  EXPECT_TRUE(A::origLabel(w)->isVisible());
  press(&w, Qt::Key_1, QStringLiteral("1"));
  EXPECT_TRUE(A::origLabel(w)->isHidden());

  QLineEdit* edit = A::keywords(w);
  edit->setFocus();
  ASSERT_TRUE(edit->hasFocus());
  press(edit, Qt::Key_Space, QStringLiteral(" "));
  EXPECT_TRUE(A::origLabel(w)->isHidden());
  // The field took the space as typed text, so typing several words does not bring up the overlay.
  EXPECT_EQ(edit->text(), QStringLiteral(" "));
  // Here the key goes to the browser while the field still has the focus. The focus decides: the
  // key is accepted, but the overlay stays hidden.
  EXPECT_TRUE(press(&w, Qt::Key_Space, QStringLiteral(" ")));  // swallowed
  EXPECT_TRUE(A::origLabel(w)->isHidden());
  // Other keys go to the frame, which does not take them.
  EXPECT_FALSE(press(&w, Qt::Key_A, QStringLiteral("a")));
  window.hide();
}

TEST_F(QuickLookSearch, ThePaletteStripSizesItsSwatchesByWeight) {
  KVQuickLookWidget& w = open();
  addRows();
  PresetItem preset;
  preset.setColors(QStringLiteral("255,0,0  0,255,0  0,0,255  0,0,0  0,0,0"));
  preset.colorWeights = QStringLiteral("0.5 0.3 0.2");
  QHBoxLayout row;
  w.add5ColorPalette(&row, &preset, 200);
  EXPECT_EQ(row.spacing(), 0);
  // Five colours but three weights, so there are three swatches.
  ASSERT_EQ(A::palette(w).size(), 3);
  const struct {
    int width;
    // The swatches share 70 pixels by weight, the lightest first: 0.2 gives 14, 0.3 gives 21 and
    // 0.5 gives 35.
    QColor colour;
  } expected[] = {{14, Qt::blue}, {21, Qt::green}, {35, Qt::red}};
  for (int j = 0; j < 3; ++j) {
    KVClickableLabel* swatch = A::palette(w)[j];
    EXPECT_EQ(swatch->size(), QSize(expected[j].width, 15)) << j;
    EXPECT_EQ(swatch->bgColor(), expected[j].colour) << j;
    EXPECT_EQ(swatch->id(), j);
    EXPECT_EQ(swatch->styleSheet(), QStringLiteral("background-color: ") + expected[j].colour.name() + QStringLiteral(";"));
    EXPECT_EQ(swatch->toolTip(), QStringLiteral("Find more presets with this color"));
    EXPECT_EQ(swatch->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(row.itemAt(j)->widget(), swatch);
  }
  // A spacer follows the last swatch and takes up the rest of the row, so the swatches stay
  // together at its left.
  EXPECT_EQ(row.itemAt(3)->spacerItem() != nullptr, true);
  // A swatch searches by its colour.
  emit A::palette(w)[0]->labelClicked(A::palette(w)[0]);
  EXPECT_EQ(A::history(w).last().strategy, 9);
  EXPECT_EQ(A::history(w).last().color, QColor(Qt::blue));
  EXPECT_EQ(names(w).first(), QStringLiteral("Gamma"));
}

TEST_F(QuickLookSearch, ScreenshotShowsTheOverlayAtItsEndPositionOverTheGrid) {
  KVQuickLookWidget& w = open();
  addRows();
  w.searchByCollection(QStringLiteral("Travel"));
  window.resize(w.size());
  window.move(0, 0);
  window.show();
  w.move(0, 0);
  w.show();
  QImage before(1200, 800, QImage::Format_ARGB32);
  before.fill(Qt::red);
  // The right half turns blue from x 600 on. Scaled to 600 by 400 the border lies at x 300 of the
  // overlay, between the sample points at 290 and 310 below.
  for (int y = 0; y < 800; ++y)
    for (int x = 600; x < 1200; ++x) before.setPixelColor(x, y, Qt::blue);
  w.setBeforeImage(before);
  w.showOriginalImage();
  wait(300);  // the slide takes 100 ms
  ASSERT_EQ(A::origLabel(w)->pos(), QPoint(5, 32));
  const bool screen = QGuiApplication::platformName() == QLatin1String("xcb");
  // Under xcb the real screen is grabbed, which shows what is stacked on top; on other platforms
  // the browser draws itself into the picture.
  const QImage shot = (screen ? window.screen()->grabWindow(window.winId(), 0, 0, w.width(), w.height()) : w.grab())
                          .toImage();
  ASSERT_EQ(shot.size(), w.size() * w.devicePixelRatioF());
  // The differences of the three channels may add up to 12, which leaves room for small deviations
  // from scaling and screen colours.
  auto near = [](QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= 12;
  };
  // Left half red, right half blue, over the first cells of the grid.
  EXPECT_TRUE(near(shot.pixelColor(5 + 10, 32 + 10), Qt::red));
  EXPECT_TRUE(near(shot.pixelColor(5 + 290, 32 + 390), Qt::red));
  EXPECT_TRUE(near(shot.pixelColor(5 + 310, 32 + 10), Qt::blue));
  EXPECT_TRUE(near(shot.pixelColor(5 + 590, 32 + 390), Qt::blue));
  const QPoint firstCell = A::thumbs(w)[0]->mapTo(&w, A::thumbs(w)[0]->rect().center());
  // The first cell has to lie under the overlay, or the next check would say nothing about which
  // of the two is on top.
  ASSERT_TRUE(QRect(5, 32, 600, 400).contains(firstCell));
  // Thumbnails are filled with dark cyan, so seeing that colour here would mean that the grid was
  // drawn over the overlay.
  EXPECT_FALSE(near(shot.pixelColor(firstCell), Qt::darkCyan));
  // Left of the overlay the browser shows through.
  EXPECT_FALSE(near(shot.pixelColor(2, 32 + 200), Qt::red));
  window.hide();
}

}  // namespace
