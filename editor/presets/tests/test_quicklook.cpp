// The quick-look browser: its geometry, header bar and cells, the lazy
// thumbnail fill and scrolling, rebuilding from database records, clearing,
// closing and destruction. A fake main window (a widget) serves the
// thumbnails; the collections come from a real presets database in a
// temporary folder.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <stdexcept>
#include <memory>
#include <vector>

#include "panel_test_support.h"
#include "presets/KVClickableLabel.h"
#include "presets/KVPresetsCache.h"
#include "presets/KVPreviewCache.h"
#include "presets/KVQuickLookWidget.h"
#include "presetsdb/KVDBModule.h"
#include "quicklook_test_support.h"

using A = KVQuickLookTestAccess;

namespace {

using presetstest::ScopedSetting;
using presetstest::QuickLookWindow;
using presetstest::solid;
using presetstest::star;
using presetstest::wait;

// The browser receives raw pointers to the presets and to the window, so the fixture owns all of
// them and keeps them alive longer than the browser. Helpers work on the one current browser; a
// test that needs another opens it through the same member.
class QuickLookTest : public ::testing::Test {
 protected:
  // Static, so the numbers run on over the tests of one process and each preset made here gets its
  // own. Reusing a number could let one test find another's thumbnail, because the preview cache
  // is keyed by puid.
  static int nextPuid;

  void SetUp() override {
    presetstest::ensureWidgetApp();
    // A fatal failure in SetUp keeps the test body from running without a folder for its database.
    ASSERT_TRUE(dbDir.isValid());
    // The slash matters: tests append the database name straight to this folder.
    window.databaseFolder = dbDir.path() + QLatin1Char('/');
    window.thumb = solid(40, Qt::darkCyan);
    KVPreviewCache::instance()->clearCache();
  }
  void TearDown() override {
    // The browser goes first, while the presets and the window it points to still exist. The
    // preview cache is a singleton, so it is emptied here as well as in SetUp.
    browser.reset();
    KVPreviewCache::instance()->clearCache();
  }

  // count presets of the window, named "P0", "P1", ...
  QVector<PresetItem*> makePresets(int count) {
    // The caller gets plain pointers while items keeps ownership. Growing items moves only the
    // unique_ptrs, not the presets themselves, so pointers handed out earlier stay valid. Further
    // calls in one test append, so items[19] is the twentieth preset of the first call.
    QVector<PresetItem*> out;
    for (int i = 0; i < count; ++i) {
      auto item = std::make_unique<PresetItem>();
      item->name = QStringLiteral("P%1").arg(i);
      item->puid = nextPuid++;
      item->mainWindow = &window;
      out << item.get();
      items.push_back(std::move(item));
    }
    return out;
  }
  KVQuickLookWidget& open(QSize size, int count, const QString& collection = QString()) {
    // The new browser is built before the assignment deletes the old one, so both exist for a
    // moment. A reference from an earlier call dangles afterwards, which is why loops take a new
    // one in each pass.
    browser = std::make_unique<KVQuickLookWidget>(size, makePresets(count), collection, QStringLiteral("VeltoAmbrel"),
                                                  &window);
    return *browser;
  }
  // The indexes whose label shows a thumbnail instead of the placeholder.
  std::vector<int> filled() const {
    std::vector<int> out;
    const auto& labels = A::thumbs(*browser);
    // Size alone tells the two pictures apart: a thumbnail has the window's side, so this works
    // only while the placeholder has another size.
    for (int i = 0; i < labels.size(); ++i)
      if (labels[i]->pixmap(Qt::ReturnByValue).size() == QSize(window.side, window.side)) out.push_back(i);
    return out;
  }
  static std::vector<int> upTo(int last) {
    std::vector<int> out;
    // The last index is included: upTo(7) holds the eight indexes 0 to 7, matching load limits,
    // which are also last indexes rather than counts.
    for (int i = 0; i <= last; ++i) out.push_back(i);
    return out;
  }

  // The application exists before the window widget.
  struct App {
    // Members are constructed in the order of declaration and before SetUp runs. Qt needs an
    // application object before any widget, so this member has to stay above the window.
    App() { presetstest::ensureWidgetApp(); }
  } app;
  QTemporaryDir dbDir;
  QuickLookWindow window;
  std::vector<std::unique_ptr<PresetItem>> items;
  // Declared last and so destroyed first, before the presets, the window and the folder, even if
  // TearDown did not reset it.
  std::unique_ptr<KVQuickLookWidget> browser;
};
int QuickLookTest::nextPuid = 71000;

// ---- geometry ----------------------------------------------------------------------------

TEST_F(QuickLookTest, ThumbnailSideAndFirstFillFollowTheWindow) {
  // The expected sides fit width / cells per row - 40, held to 575: 1000 / 4 - 40 = 210 and 1000 /
  // 5 - 40 = 160, while 2600 / 4 - 40 = 610 and 1000 / 1 - 40 = 960 both end at 575. The limit
  // depends on the height alone: 7 below 800, 11 from 800 on, also with five cells in a row.
  const struct {
    QSize size;
    int perRow;  // the setting; 0 is taken as 1
    int thumb, limit;
  } cases[] = {{{1000, 799}, 4, 210, 7}, {{1000, 800}, 4, 210, 11}, {{2600, 900}, 4, 575, 11},
               {{1000, 700}, 5, 160, 7}, {{1000, 700}, 0, 575, 7}};
  for (const auto& c : cases) {
    // The setting has to be in place before the browser is constructed and lasts for this pass of
    // the loop only.
    ScopedSetting perRow(QStringLiteral("THUMBS_IN_A_ROW"), c.perRow);
    KVQuickLookWidget& w = open(c.size, 6);
    EXPECT_EQ(w.size(), c.size);
    EXPECT_EQ(A::thumbsPerRow(w), std::max(c.perRow, 1));
    EXPECT_EQ(A::thumbSize(w), c.thumb) << c.size.width() << " / " << c.perRow;
    EXPECT_EQ(A::loadLimit(w), c.limit) << c.size.height();
    EXPECT_EQ(A::thumbs(w).first()->size(), QSize(c.thumb, c.thumb));
    EXPECT_TRUE(w.isHidden());
  }
  // One cell per row when the setting asks for none.
  EXPECT_EQ(A::grid(*browser)->rowCount(), 6);
  // The browser of the last case is still open although its setting has been restored, so this
  // looks at the grid as it was built: six presets, one below the other.
  EXPECT_EQ(A::grid(*browser)->columnCount(), 1);
}

TEST_F(QuickLookTest, TheEmptyBrowserOfTheWindowsStartBuildsHiddenWithoutNegativeSizes) {
  // A default QSize is -1 by -1, so a side computed from it would be negative without a lower
  // bound. The one entry expected in the collection box is "Select Collection".
  browser = std::make_unique<KVQuickLookWidget>(QSize(), QVector<PresetItem*>(), QString(), QString(), &window);
  EXPECT_TRUE(browser->isHidden());
  EXPECT_EQ(browser->size(), QSize(0, 0));
  EXPECT_GE(A::thumbSize(*browser), 1);
  EXPECT_TRUE(A::thumbs(*browser).isEmpty());
  EXPECT_EQ(A::collections(*browser)->count(), 1);
  wait(30);  // its first fill finds nothing to do
  EXPECT_EQ(A::lastLoadedIndex(*browser), -1);
}

// ---- cells -----------------------------------------------------------------------------------

TEST_F(QuickLookTest, CellsStandByRowAndColumnWithStarsByRating) {
  QVector<PresetItem*> presets = makePresets(6);
  // The ratings are set before construction so that the cells are built with them.
  presets[1]->myRating = 1;
  presets[2]->myRating = 2;
  browser = std::make_unique<KVQuickLookWidget>(QSize(1000, 700), presets, QString(), QString(), &window);
  for (int i = 0; i < 6; ++i) {
    // Preset 5, for example, belongs in row 1, column 1. The test counts on four cells in a row
    // without setting that itself.
    QLayoutItem* cell = A::grid(*browser)->itemAtPosition(i / 4, i % 4);
    ASSERT_NE(cell, nullptr) << i;
    EXPECT_TRUE(cell->widget()->isAncestorOf(A::thumbs(*browser)[i])) << i;
  }
  auto starOf = [this](int i) {
    // Thumbnail and star are both clickable labels in the same cell, so the search needs the 15 by
    // 15 size besides the index. The cast on the null result gives the lambda the same return type
    // on both paths.
    for (KVClickableLabel* label : A::thumbs(*browser)[i]->parentWidget()->findChildren<KVClickableLabel*>())
      if (label->id() == i && label->size() == QSize(15, 15)) return label;
    return static_cast<KVClickableLabel*>(nullptr);
  };
  // The star turns on between ratings 1 and 2: a rating of 1 still shows the empty one.
  const struct {
    int index;
    bool favourite;
  } stars[] = {{0, false}, {1, false}, {2, true}};
  for (const auto& s : stars) {
    KVClickableLabel* label = starOf(s.index);
    ASSERT_NE(label, nullptr) << s.index;
    EXPECT_EQ(label->toolTip(), QStringLiteral("Mark/unmark item as favorite"));
    // Two QImages of different formats never compare equal, so the label's picture is brought to a
    // fixed format before the comparison.
    EXPECT_EQ(label->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_ARGB32), star(s.favourite))
        << s.index;
  }
  // The thumbnail carries the name; the name label is 38 % of the side wide
  // at most, in a 12-pixel font.
  KVClickableLabel* thumb = A::thumbs(*browser)[3];
  EXPECT_EQ(thumb->name(), QStringLiteral("P3"));
  QLabel* name = nullptr;
  for (QLabel* label : thumb->parentWidget()->findChildren<QLabel*>())
    if (label->text() == QStringLiteral("P3")) name = label;
  ASSERT_NE(name, nullptr);
  // 210 * 0.38 is 79.8, and the conversion cuts it to 79. The 210 is the side for a 1000-pixel
  // window with four cells in a row.
  EXPECT_EQ(name->maximumWidth(), int(210 * 0.38));
  EXPECT_EQ(name->font().pixelSize(), 12);
}

// "Classic Black and White" was cut to "Classic Black and Whit": a name
// too wide for its label ends in an ellipsis, and the tool tips of the
// label and the thumbnail hold it whole.
TEST_F(QuickLookTest, ANameTooWideForItsLabelEndsInAnEllipsisWithTheWholeNameInItsToolTip) {
  const QString names[] = {QStringLiteral("Sepia"), QStringLiteral("Classic Black and White"),
                           QStringLiteral("High Key Portrait With Soft Glow And Warm Highlights")};
  QVector<PresetItem*> presets = makePresets(3);
  for (int i = 0; i < 3; ++i) presets[i]->name = names[i];
  // Cells come about in two ways, in the constructor and in reCreateUI, and both have to shorten
  // names alike.
  for (bool rebuilt : {false, true}) {
    SCOPED_TRACE(rebuilt ? "rebuilt" : "constructed");
    browser = std::make_unique<KVQuickLookWidget>(QSize(1000, 700), presets, QString(), QString(), &window);
    if (rebuilt) {
      QVector<KVDBModuleEffect*> records;
      // Ownership of each record passes to reCreateUI, hence the release.
      for (const QString& name : names)
        records << presetstest::presetRecord(nextPuid++, name, QStringLiteral("Mine"), 1.0f).release();
      browser->reCreateUI(records);
    }
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(names[i].toStdString());
      KVClickableLabel* thumb = A::thumbs(*browser)[i];
      EXPECT_EQ(thumb->name(), names[i]);
      EXPECT_EQ(thumb->toolTip(), names[i]);
      QLabel* label = nullptr;
      // The label is found by its tool tip because its text may be shortened. The thumbnail
      // carries the same tool tip and has to be left out.
      for (QLabel* l : thumb->parentWidget()->findChildren<QLabel*>())
        if (l->toolTip() == names[i] && l != thumb) label = l;
      ASSERT_NE(label, nullptr);
      const int room = label->maximumWidth();
      EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), room);
      // Whether a name fits depends on the font of the machine, so the test measures it and picks
      // the matching expectation instead of fixing which names are cut.
      if (label->fontMetrics().horizontalAdvance(names[i]) <= room) {
        EXPECT_EQ(label->text(), names[i]);
      } else {
        EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
        // Without its last character, the single ellipsis character, the text has to be an
        // unchanged beginning of the name.
        EXPECT_TRUE(names[i].startsWith(label->text().chopped(1))) << label->text().toStdString();
        // At least two characters of the name have to remain before the ellipsis, so a label
        // holding little more than the ellipsis fails.
        EXPECT_GT(label->text().size(), 2);
      }
    }
  }
}

// ---- the lazy fill ---------------------------------------------------------------------------

TEST_F(QuickLookTest, TheFirstPassFillsUpToTheLoadLimit) {
  // The third case has fewer presets than the limit allows: with five, the fill ends at index 4
  // instead of 7.
  const struct {
    int height, count;
    std::vector<int> expected;
  } cases[] = {{799, 20, upTo(7)}, {800, 20, upTo(11)}, {799, 5, upTo(4)}};
  for (const auto& c : cases) {
    // The counter belongs to the window, which outlives the browsers of the loop, so each case
    // starts it again from zero.
    window.renders = 0;
    KVPreviewCache::instance()->clearCache();
    KVQuickLookWidget& w = open({1000, c.height}, c.count);
    // Construction renders nothing; the first pass comes through the event loop, which this wait
    // lets run. Tests that call rePopulateImages directly need no wait.
    wait(40);
    EXPECT_EQ(filled(), c.expected) << c.height << " " << c.count;
    EXPECT_EQ(window.renders, int(c.expected.size()));
    EXPECT_EQ(A::lastLoadedIndex(w), c.expected.back());
    EXPECT_TRUE(A::missing(w).isEmpty());
  }
}

TEST_F(QuickLookTest, MissingThumbnailsKeepThePlaceholderUntilAskedAgain) {
  // A null image stands for a thumbnail the window could not deliver.
  window.thumb = QImage();
  KVQuickLookWidget& w = open({1000, 700}, 10);
  w.rePopulateImages();
  EXPECT_TRUE(filled().empty());
  // The fill goes on past missing thumbnails up to the limit and notes their indexes in order; it
  // does not stop at the first.
  EXPECT_EQ(A::missing(w), (QVector<int>{0, 1, 2, 3, 4, 5, 6, 7}));

  window.thumb = solid(40, Qt::darkRed);
  // This asks only for the noted indexes and leaves the limit alone, so 8 and 9 still show the
  // placeholder afterwards.
  w.rePopulateMissingImages();
  EXPECT_EQ(filled(), upTo(7));
  EXPECT_TRUE(A::missing(w).isEmpty());
}

TEST_F(QuickLookTest, ARenderThatFailsCountsAsAMissingThumbnail) {
  KVQuickLookWidget& w = open({1000, 700}, 4);
  window.duringRender = [&](PresetItem* item) {
    // The exception leaves the window's render in the middle of the fill. The fill has to catch
    // it, note index 1 as missing and go on with 2 and 3.
    if (item == w.shownPresets()[1]) throw std::runtime_error("render failed");
  };
  EXPECT_NO_THROW(w.rePopulateImages());
  EXPECT_EQ(filled(), (std::vector<int>{0, 2, 3}));
  EXPECT_EQ(A::missing(w), QVector<int>{1});
}

TEST_F(QuickLookTest, CachedThumbnailsAreTakenWithoutARender) {
  KVQuickLookWidget& w = open({1000, 700}, 3);
  const QPixmap cached = QPixmap::fromImage(solid(32, Qt::yellow));
  // Inserting after open is early enough, since no render has happened yet and the fill below runs
  // directly.
  for (PresetItem* p : w.shownPresets()) KVPreviewCache::instance()->insert(p->puid, &cached);
  w.rePopulateImages();
  EXPECT_EQ(window.renders, 0);
  EXPECT_EQ(filled(), upTo(2));
  // Yellow proves that the picture came from the cache; the window would have delivered dark cyan.
  EXPECT_EQ(A::thumbs(w)[2]->pixmap(Qt::ReturnByValue).toImage().pixelColor(5, 5), QColor(Qt::yellow));
}

TEST_F(QuickLookTest, AStopDuringAFillEndsItAtItsNextStep) {
  KVQuickLookWidget& w = open({1000, 700}, 20);
  window.duringRender = [&](PresetItem* item) {
    // The stop arrives inside the third render. That thumbnail is still finished and counted, so
    // the last index is 2 after three renders, and index 3 is never asked for.
    if (item == w.shownPresets()[2]) w.closeQuicklook();
  };
  w.rePopulateImages();
  EXPECT_EQ(A::lastLoadedIndex(w), 2);
  EXPECT_EQ(window.renders, 3);
  EXPECT_FALSE(A::loadingActive(w));
  // A closed browser fills nothing more.
  w.rePopulateImages();
  EXPECT_EQ(window.renders, 3);
}

TEST_F(QuickLookTest, ABrowserDeletedWhileItsFillLetsEventsThroughStopsCleanly) {
  open({1000, 700}, 20);
  // The first row's pump delivers a deletion of the browser.
  bool scheduled = false;
  window.duringRender = [&](PresetItem*) {
    // Only the first render schedules the deletion; later ones would queue further timers for a
    // browser already gone.
    if (scheduled) return;
    scheduled = true;
    // A zero timer fires when events are next processed, not inside the render. The deletion
    // therefore arrives while rePopulateImages is still on the stack, between its own steps.
    QTimer::singleShot(0, [this] { browser.reset(); });
  };
  browser->rePopulateImages();
  EXPECT_EQ(browser, nullptr);
  // Either one or two renders may come before the event is delivered; the test leaves that open
  // and only rules out that the fill goes on.
  EXPECT_LE(window.renders, 2);
}

// A thumbnail's render lets events through too (its progress): a resize of
// the window may replace the browser inside it. Neither fill touches the
// browser after that.
TEST_F(QuickLookTest, ABrowserReplacedInsideAThumbnailsRenderEndsItsFill) {
  for (bool missing : {false, true}) {
    SCOPED_TRACE(missing ? "missing thumbnails asked again" : "first fill");
    open({1000, 700}, 20);
    if (missing) {
      window.thumb = QImage();  // every render fails: all are missing
      browser->rePopulateImages();
      window.thumb = solid(window.side, Qt::green);
    }
    // The window counts over both passes of the loop and over the failed first fill, so only the
    // difference says how many renders the tested call made.
    const int before = window.renders;
    // Unlike a timer, this destroys the browser directly inside the render, so the fill returns
    // from the window into an object that no longer exists.
    window.duringRender = [&](PresetItem*) { browser.reset(); };
    // The member becomes null during the call, so the call goes through a plain pointer. That
    // pointer dangles afterwards; the checks use only the fixture's member and the window.
    KVQuickLookWidget* shown = browser.get();
    if (missing)
      shown->rePopulateMissingImages();
    else
      shown->rePopulateImages();
    EXPECT_EQ(browser, nullptr);
    EXPECT_EQ(window.renders, before + 1);
    // The next pass begins with a fill that has to survive to collect missing thumbnails; with the
    // hook still set, that fill would already delete the browser.
    window.duringRender = nullptr;
  }
}

// ---- scrolling -------------------------------------------------------------------------------

TEST_F(QuickLookTest, ScrollingDownPastAStepExtendsTheFillByARowAndOne) {
  // At 1000 pixels the step equals the thumbnail side of 210. At 2600 the side is 575 but the step
  // is only 400, so the step has a bound of its own.
  const struct {
    int width, step;
  } cases[] = {{1000, 210}, {2600, 400}};
  for (const auto& c : cases) {
    KVQuickLookWidget& w = open({c.width, 700}, 40);
    w.rePopulateImages();
    ASSERT_EQ(A::lastLoadedIndex(w), 7);
    w.handleScroll(c.step);  // exactly one step: nothing
    EXPECT_EQ(A::loadLimit(w), 7);
    w.handleScroll(c.step + 1);
    // One row of four and one more: 7 + 5 = 12.
    EXPECT_EQ(A::loadLimit(w), 12) << c.width;
    EXPECT_EQ(A::lastScrollValue(w), c.step + 1);
    wait(60);  // the next pass comes 20 ms later
    EXPECT_EQ(A::lastLoadedIndex(w), 12);
    // Scrolling up never extends; the slider where it was neither.
    w.handleScroll(5);
    EXPECT_EQ(A::loadLimit(w), 12);
  }
  QScrollBar* bar = A::scroll(*browser)->verticalScrollBar();
  EXPECT_EQ(bar->value(), 0);
  browser->handleScrollSlider();  // 0 differs from the last step's value
  // The slider handler extends for any position that differs from the remembered one, here even a
  // lower one: 12 + 5 = 17. It then remembers 0, so the second call below finds no change.
  EXPECT_EQ(A::loadLimit(*browser), 17);
  browser->handleScrollSlider();
  EXPECT_EQ(A::loadLimit(*browser), 17);
}

// ---- header ------------------------------------------------------------------------------------

TEST_F(QuickLookTest, TheHeaderHoldsTheTabledControls) {
  KVQuickLookWidget& w = open({1200, 700}, 2);
  // The rows stand in the order in which A::controls lists the controls, which differs from the
  // order on the bar checked at the end. An invalid size or icon size means that the value is not
  // checked.
  const struct {
    const char* name;
    QSize size;
    QSize iconSize;  // invalid: not a tool button
    const char* tip;
    bool visible;
  } rows[] = {
      {"historyButton", {23, 23}, {20, 20}, "Preview previously applied/selected presets (history)", false},
      {"lastSearchButton", {23, 23}, {14, 14}, "Use previous search criteria", true},
      {"markedButton", {23, 23}, {20, 20}, "Preview previously marked presets", false},
      {"favoritesButton", {23, 23}, {20, 20}, "Preview favorite presets", false},
      {"originalButton", {73, 21}, {}, "Show original image", true},
      {"randomButton", {23, 23}, {17, 17}, "Show randomly selected results", true},
      {"colorPickButton", {23, 23}, {20, 20}, "Pick a color for color search", false},
      {"similarButton", {23, 23}, {20, 20}, "Select a preset to find other presets similar to it", false},
      {"closeButton", {23, 23}, {}, "Close Quick-look view and return to application view", true},
      {"stopButton", {23, 23}, {17, 17}, "Stop current result before completion", false},
      {"workflowCombo", {}, {}, "", false},
      {"workflowsLabel", {}, {}, "", false},
      {"collectionCombo", {}, {}, "", true},
      {"collectionsLabel", {}, {}, "", true},
      {"viewFilterCombo", {}, {}, "", true},
      {"keywordsEdit", {120, 23}, {}, "", true},
      {"keywordsLabel", {}, {}, "", true},
  };
  const auto controls = A::controls(w);
  // Fatal because the loop indexes the table by control; with more controls than rows it would
  // read past the end.
  ASSERT_EQ(controls.size(), sizeof rows / sizeof rows[0]);
  for (size_t i = 0; i < controls.size(); ++i) {
    const auto& row = rows[i];
    QWidget* widget = controls[i].widget;
    ASSERT_NE(widget, nullptr) << row.name;
    EXPECT_STREQ(controls[i].name, row.name);
    EXPECT_EQ(widget->parentWidget(), A::toolbar(w)) << row.name;
    // The browser is never shown here, so isVisible would be false for every control. isHidden
    // reports whether the control itself was hidden.
    EXPECT_EQ(widget->isHidden(), !row.visible) << row.name;
    EXPECT_EQ(widget->toolTip(), QLatin1String(row.tip)) << row.name;
    if (row.size.isValid()) {
      EXPECT_EQ(widget->minimumSize(), row.size) << row.name;
      EXPECT_EQ(widget->maximumSize(), row.size) << row.name;
    }
    if (row.iconSize.isValid()) {
      // The cast is unchecked: an icon size may be given only in rows whose control is a tool
      // button.
      EXPECT_EQ(static_cast<QToolButton*>(widget)->iconSize(), row.iconSize) << row.name;
    }
  }
  EXPECT_EQ(A::toolbar(w)->height(), 31);
  auto control = [&](const char* name) {
    for (const auto& c : controls)
      if (qstrcmp(c.name, name) == 0) return c.widget;
    return static_cast<QWidget*>(nullptr);
  };
  EXPECT_FALSE(control("lastSearchButton")->isEnabled());
  // Other tests in the same process may have left entries in this singleton, so the button is
  // compared with the cache's present state, not with a fixed value.
  EXPECT_EQ(control("historyButton")->isEnabled(), KVPresetsCache::instance()->anyApplied());
  EXPECT_EQ(control("markedButton")->isEnabled(), KVPresetsCache::instance()->anySnapshots());
  EXPECT_TRUE(static_cast<QToolButton*>(control("colorPickButton"))->isCheckable());
  EXPECT_TRUE(static_cast<QToolButton*>(control("similarButton"))->isCheckable());
  EXPECT_EQ(static_cast<QToolButton*>(control("originalButton"))->text(), QStringLiteral(" ORIGINAL "));
  EXPECT_EQ(static_cast<QLineEdit*>(control("keywordsEdit"))->maxLength(), 120);
  EXPECT_EQ(static_cast<QLabel*>(control("keywordsLabel"))->buddy(), control("keywordsEdit"));

  QStringList views;
  for (int i = 0; i < A::views(w)->count(); ++i) {
    views << A::views(w)->itemText(i);
    EXPECT_FALSE(A::views(w)->itemIcon(i).isNull()) << i;
    EXPECT_FALSE(A::views(w)->itemData(i).isValid()) << i;
  }
  EXPECT_EQ(views, (QStringList{"Collection...", "Favorites", "Snapshots", "Applied"}));

  // Left to right as the bar lays them out.
  QStringList order;
  QLayout* bar = A::toolbar(w)->layout();
  for (int i = 0; i < bar->count(); ++i)
    for (const auto& c : controls)
      if (bar->itemAt(i)->widget() == c.widget) order << QLatin1String(c.name);
  EXPECT_EQ(order, (QStringList{"originalButton", "lastSearchButton", "collectionsLabel", "collectionCombo",
                                "markedButton", "favoritesButton", "historyButton", "workflowsLabel", "workflowCombo",
                                "viewFilterCombo", "keywordsLabel", "keywordsEdit", "randomButton", "similarButton",
                                "colorPickButton", "stopButton", "closeButton"}));
}

TEST_F(QuickLookTest, CollectionsComeFromTheDatabaseWithTheGivenOneCurrent) {
  QStringList inDatabaseOrder;
  {
    // The block closes this database before a browser opens its own on the same folder.
    KVDBModule db(QStringLiteral("VeltoAmbrel"), window.databaseFolder);
    QString text;
    int id = 81000;
    for (const char* genre : {"Film Collection", "My Collection", "Film Collection"}) {
      ++id;
      db.recordPresetInLocalDB(presetstest::presetRecord(id, QStringLiteral("N%1").arg(id), QLatin1String(genre)).get(),
                               text);
    }
    auto other = presetstest::presetRecord(++id, QStringLiteral("Other"), QStringLiteral("Elsewhere"));
    // A record of another application in the same database; its collection must not turn up in the
    // box.
    other->forAppName = QStringLiteral("AnotherApp");
    db.recordPresetInLocalDB(other.get(), text);
    ASSERT_TRUE(text.isEmpty()) << text.toStdString();
    // The order is the database's business, so it is read back rather than written down here. The
    // names themselves are checked below as a set, without regard to order.
    inDatabaseOrder = QStringList{"Select Collection"} + db.getAllCollectionsForWorkflow(QStringLiteral("VeltoAmbrel"));
  }
  auto texts = [](QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
  };
  const struct {
    const char* collection;
    // The match is case-sensitive: "my collection" falls back to "Select Collection" just as an
    // unknown name does.
    const char* current;
  } cases[] = {{"My Collection", "My Collection"}, {"my collection", "Select Collection"}, {"Nowhere", "Select Collection"}};
  for (const auto& c : cases) {
    KVQuickLookWidget& w = open({1000, 700}, 1, QLatin1String(c.collection));
    EXPECT_EQ(texts(A::collections(w)), inDatabaseOrder);
    const QStringList named = texts(A::collections(w)).mid(1);
    EXPECT_EQ(QSet<QString>(named.begin(), named.end()), (QSet<QString>{"Film Collection", "My Collection"}));
    EXPECT_EQ(A::collections(w)->currentText(), QLatin1String(c.current)) << c.collection;
  }
}

TEST_F(QuickLookTest, ADatabaseThatCannotBeOpenedLeavesOnlySelectCollection) {
  // A folder where the database file should be.
  ASSERT_TRUE(QDir().mkpath(window.databaseFolder + QStringLiteral("VeltoPresetsDB/inside")));
  KVQuickLookWidget& w = open({1000, 700}, 3, QStringLiteral("My Collection"));
  EXPECT_EQ(A::collections(w)->count(), 1);
  EXPECT_EQ(A::collections(w)->currentText(), QStringLiteral("Select Collection"));
  EXPECT_EQ(A::thumbs(w).size(), 3);  // the grid works regardless
}

// ---- rebuilding, clearing, closing ---------------------------------------------------------

TEST_F(QuickLookTest, RebuildingReusesCachedItemsAndFreesEveryRecord) {
  KVQuickLookWidget& w = open({1000, 700}, 4);
  auto* cached = new PresetItem();
  cached->name = QStringLiteral("Old");
  KVPresetsCache::instance()->insertPreset(91001, cached);  // the cache owns it

  QVector<KVDBModuleEffect*> records;
  // Ratings are cut to whole numbers, not rounded: 5.0 gives 5, and the 1.7 of the second record
  // gives 1.
  auto first = presetstest::presetRecord(91001, QStringLiteral("Fresh"), QStringLiteral("Film Collection"), 5.0f);
  first->description = QStringLiteral("warm light");
  first->params = QByteArray(8, '\x01');
  records << first.release() << presetstest::presetRecord(91002, QStringLiteral("New"), QStringLiteral("Mine"), 1.7f).release();
  // The call takes the records over: it empties the caller's list and has to free each of them.
  w.reCreateUI(records);

  EXPECT_TRUE(records.isEmpty());
  ASSERT_EQ(w.shownPresets().size(), 2);
  // The cached item is updated in place and keeps its address, so other holders of the pointer see
  // "Fresh" instead of "Old". The second record has no cached item, so a new one is made and, as
  // the loop checks, put into the cache.
  EXPECT_EQ(w.shownPresets()[0], cached);
  const struct {
    int index;
    int puid;
    const char* name;
    int rating;
    const char* collection;
  } expected[] = {{0, 91001, "Fresh", 5, "Film Collection"}, {1, 91002, "New", 1, "Mine"}};
  for (const auto& e : expected) {
    PresetItem* item = w.shownPresets()[e.index];
    EXPECT_EQ(KVPresetsCache::instance()->getPresetItem(e.puid), item);
    EXPECT_EQ(item->puid, e.puid);
    EXPECT_EQ(item->listIndex, e.index);
    EXPECT_EQ(item->name, QLatin1String(e.name));
    EXPECT_EQ(item->title, QLatin1String(e.name));
    EXPECT_EQ(item->myRating, e.rating);
    EXPECT_EQ(item->sharedRating, e.rating);
    EXPECT_EQ(item->collection, QLatin1String(e.collection));
    EXPECT_EQ(item->category, QStringLiteral("MyVelto"));
    EXPECT_EQ(item->workflow, QStringLiteral("VeltoAmbrel"));
    EXPECT_EQ(item->author, QStringLiteral("Anne"));
    EXPECT_EQ(item->goodFor, QStringLiteral("warm "));
    EXPECT_TRUE(item->modifiable);
    EXPECT_EQ(item->mainWindow, &window);
  }
  EXPECT_EQ(cached->description, QStringLiteral("warm light"));
  // Byte 7 is the last of the eight given, so the whole array has arrived in the item's
  // parameters.
  EXPECT_EQ(reinterpret_cast<const unsigned char*>(&cached->params)[7], 1);
  EXPECT_EQ(A::thumbs(w).size(), 2);
  EXPECT_TRUE(A::loadingActive(w));
  // Rebuilding leaves the fill armed but not yet begun: active, nothing loaded, the limit back at
  // its start value.
  EXPECT_EQ(A::lastLoadedIndex(w), -1);
  EXPECT_EQ(A::loadLimit(w), 7);
}

TEST_F(QuickLookTest, ClearingResetsTheFillAndKeepsTheSearchHistory) {
  KVQuickLookWidget& w = open({1000, 700}, 20);
  w.rePopulateImages();
  // 500 is past the step of 210, so the limit and the remembered scroll value both leave their
  // start values; otherwise the reset checks below would prove nothing.
  w.handleScroll(500);
  KVDBSearchCriteria search;
  search.strategy = 6;
  search.searchText = QStringLiteral("warm");
  A::history(w).append(search);

  w.doClear();
  EXPECT_TRUE(w.shownPresets().isEmpty());
  EXPECT_TRUE(A::thumbs(w).isEmpty());
  EXPECT_EQ(A::grid(w)->count(), 0);
  EXPECT_EQ(A::lastLoadedIndex(w), -1);
  EXPECT_EQ(A::loadLimit(w), 7);
  EXPECT_EQ(A::lastScrollValue(w), 0);
  EXPECT_FALSE(A::loadingActive(w));
  ASSERT_EQ(A::history(w).size(), 1);
  EXPECT_EQ(A::history(w)[0].searchText, QStringLiteral("warm"));
  // The presets are the caller's: still there.
  EXPECT_EQ(items[19]->name, QStringLiteral("P19"));
}

TEST_F(QuickLookTest, ClosingHidesAndTellsOnceWhateverTheSize) {
  KVQuickLookWidget& w = open({1000, 700}, 2);
  // Browsers are built hidden, so it has to be shown first for the later isHidden to mean
  // anything.
  w.show();
  QSignalSpy closed(&w, &KVQuickLookWidget::quicklookClosed);
  KVQuickLookWidget::clear();  // changes nothing
  EXPECT_FALSE(w.isHidden());
  EXPECT_TRUE(A::loadingActive(w));
  // The size is the one the browser already has: the handler closes it without comparing.
  w.handleWindowSizeChanged(QSize(1000, 700));
  EXPECT_TRUE(w.isHidden());
  EXPECT_EQ(closed.count(), 1);
  EXPECT_FALSE(A::loadingActive(w));
  // The close button does the same.
  w.show();
  for (const auto& c : A::controls(w))
    if (qstrcmp(c.name, "closeButton") == 0) static_cast<QToolButton*>(c.widget)->click();
  EXPECT_TRUE(w.isHidden());
  EXPECT_EQ(closed.count(), 2);
  EXPECT_EQ(A::thumbs(w).size(), 2);  // the grid stays
}

TEST_F(QuickLookTest, TheBrowserOwnsItsDatabaseAndMakesItForTheWindowsFolder) {
  struct Counted : KVDBModule {
    Counted(const QString& key, const QString& folder, int* gone) : KVDBModule(key, folder), gone(gone) {}
    // Runs when the browser deletes the database through its base pointer, and counts how often
    // that happens.
    ~Counted() override { ++*gone; }
    int* gone;
  };
  int gone = 0;
  QStringList asked;
  // The factory is static and captures locals of this test by reference, so it has to be removed
  // before they go out of scope.
  KVQuickLookWidget::setDatabaseFactory([&](const QString& key, const QString& folder) -> KvPresetsDatabase* {
    asked << key << folder;
    return new Counted(key, folder, &gone);
  });
  open({1000, 700}, 3);
  KVQuickLookWidget::setDatabaseFactory(nullptr);
  // Two entries mean exactly one call, with the key first and the folder second.
  EXPECT_EQ(asked, (QStringList{"VeltoAmbrel", window.databaseFolder}));
  browser.reset();
  EXPECT_EQ(gone, 1);
  // The presets outlive the browser.
  EXPECT_EQ(items[2]->name, QStringLiteral("P2"));
}

TEST_F(QuickLookTest, WithoutAMainWindowTheBrowserOpensNoDatabase) {
  QTemporaryDir work;
  ASSERT_TRUE(work.isValid());
  const QString stored = window.databaseFolder + QStringLiteral("VeltoPresetsDB");
  ScopedSetting name(QStringLiteral("KV_LOCALDB_NAME"), stored);
  const QString before = QDir::currentPath();
  // With an empty folder as the current directory, a database file created under a relative path
  // would show up there.
  ASSERT_TRUE(QDir::setCurrent(work.path()));
  bool asked = false;
  KVQuickLookWidget::setDatabaseFactory([&](const QString& key, const QString& folder) -> KvPresetsDatabase* {
    asked = true;
    return new KVDBModule(key, folder);
  });
  {
    KVQuickLookWidget alone({1000, 700}, makePresets(2), QString(), QStringLiteral("VeltoAmbrel"), nullptr);
    EXPECT_EQ(A::collections(alone)->count(), 1);  // "Select Collection" only
    EXPECT_EQ(A::thumbs(alone).size(), 2);
  }
  KVQuickLookWidget::setDatabaseFactory(nullptr);
  {
    // The first browser ran with a factory that would have reported a call; this one runs with the
    // default way of making a database, where only a stray file or a changed setting would give it
    // away.
    KVQuickLookWidget alone({1000, 700}, makePresets(1), QString(), QStringLiteral("VeltoAmbrel"), nullptr);
  }
  // The directory is restored before the temporary folder is removed and before any later test
  // relies on it.
  ASSERT_TRUE(QDir::setCurrent(before));
  EXPECT_FALSE(asked);
  EXPECT_TRUE(QDir(work.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
  // Read while the scoped setting still holds: the browser must not have overwritten the stored
  // name.
  EXPECT_EQ(QSettings().value(QStringLiteral("KV_LOCALDB_NAME")).toString().toStdString(), stored.toStdString());
}

// ---- the picture ----------------------------------------------------------------------------

// A screenshot of eight cells under the header: under Xvfb (the xcb
// platform) the screen itself, otherwise the browser rendered off screen.
TEST_F(QuickLookTest, ScreenshotShowsTheGridByRowAndColumnUnderTheHeader) {
  // Large enough that the centre of each label, where the colours are sampled, lies well inside
  // the picture.
  window.side = 120;
  KVQuickLookWidget& w = open({1000, 700}, 8);
  const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};
  for (int i = 0; i < 4; ++i) {
    const QPixmap cached = QPixmap::fromImage(solid(120, colours[i]));
    KVPreviewCache::instance()->insert(w.shownPresets()[i]->puid, &cached);
  }
  window.thumb = QImage();  // the second row keeps its placeholders
  window.resize(w.size());
  window.move(0, 0);
  window.show();
  w.move(0, 0);
  w.show();
  QElapsedTimer clock;
  clock.start();
  while (A::lastLoadedIndex(w) < 7 && clock.elapsed() < 30000) wait(20);  // a bound for a loaded machine
  wait(100);
  const bool screen = QGuiApplication::platformName() == QLatin1String("xcb");
  const QImage shot = (screen ? window.screen()->grabWindow(window.winId(), 0, 0, w.width(), w.height()) : w.grab())
                          .toImage();
  // Fatal because the pixel reads below rely on these dimensions; a grab that failed would give an
  // empty image.
  ASSERT_EQ(shot.size(), w.size() * w.devicePixelRatioF());

  auto centreOf = [&](QWidget* widget) { return widget->mapTo(&w, widget->rect().center()); };
  const QColor placeholder = QImage(QStringLiteral(":/images/defaultPreview.png")).pixelColor(5, 5);
  for (int i = 0; i < 8; ++i) {
    const QPoint c = centreOf(A::thumbs(w)[i]);
    const QColor seen = shot.pixelColor(c);
    const QColor want = i < 4 ? colours[i] : placeholder;
    // The differences of the three channels are added, so a small deviation in drawing passes
    // while a wrong colour is far outside: red against green differs by 510.
    EXPECT_LE(std::abs(seen.red() - want.red()) + std::abs(seen.green() - want.green()) +
                  std::abs(seen.blue() - want.blue()),
              12)
        << i << " " << seen.name().toStdString();
    // Rows of four, left to right, the second row below the first.
    if (i % 4) {
      EXPECT_GT(c.x(), centreOf(A::thumbs(w)[i - 1]).x()) << i;
    }
    if (i >= 4) {
      EXPECT_GT(c.y(), centreOf(A::thumbs(w)[i - 4]).y()) << i;
      EXPECT_EQ(c.x(), centreOf(A::thumbs(w)[i - 4]).x()) << i;
    }
  }
  // The header above the grid: the shown controls drawn, the hidden ones
  // nowhere on screen.
  EXPECT_LT(A::toolbar(w)->mapTo(&w, QPoint(0, 30)).y(), centreOf(A::thumbs(w)[0]).y());
  for (const auto& c : A::controls(w)) {
    // Now that the browser is on screen, a control is visible exactly when it was not hidden
    // itself.
    EXPECT_EQ(c.widget->isVisible(), !c.widget->isHidden()) << c.name;
    if (!c.widget->isVisible()) continue;
    const QRect r(c.widget->mapTo(&w, QPoint(0, 0)), c.widget->size());
    EXPECT_TRUE(QRect(QPoint(0, 0), w.size()).contains(r)) << c.name;
  }
  // The whole header is scanned, not only the place of the stop button. The red first thumbnail
  // lies below it and does not count.
  const QRect stopArea(A::toolbar(w)->mapTo(&w, QPoint(0, 0)), A::toolbar(w)->size());
  int red = 0;
  for (int y = stopArea.top(); y <= stopArea.bottom(); ++y)
    for (int x = stopArea.left(); x <= stopArea.right(); ++x) {
      const QColor p = shot.pixelColor(x, y);
      if (p.red() > 180 && p.green() < 80 && p.blue() < 80) ++red;
    }
  EXPECT_EQ(red, 0);  // the red stop sign is hidden
}

}  // namespace
