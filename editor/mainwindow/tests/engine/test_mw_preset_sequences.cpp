// Sequences of preset clicks, snapshots and the loupe in file mode, on the
// real window, script, plug-in and library, each saved file compared with a
// batch run: quick clicks at any pace (with the pointer resting on the
// next preset while a render runs, or after it, which renders that
// preset's preview) end on the render of the last choice, OK saves that,
// and the applied dot marks only that preset; every preset rested on and
// then clicked, and a snapshot chosen again, shows its own render, as a
// window of its own shows it; taking snapshots leaves the panel's groups
// as they are and lists them in the order taken; the loupe shows a
// full-size render of the panel's settings.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTabWidget>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "file_mode_support.h"
#include "mainwindow/ImageView.h"
#include "mainwindow/KvImage.h"
#include "mainwindow/MyImageData.h"
#include "mainwindow/NavView.h"
#include "presets/KVPresetItemWidget.h"
#include "presets/KVPreviewCache.h"
#include "presets/KvPresets.h"
#include "presets/PresetItem.h"
#include "shell/KvExitStatus.h"

using namespace mwengine;
using Access = KvMainWindowTestAccess;

namespace {

const QString kClassic = QStringLiteral("Classic Collection");
const QString kGlobal = QStringLiteral("1   G L O B A L   A D J U S T M E N T S");

QString shipped(const QString& file) { return kShippedPresets + QStringLiteral("/Classic Collection/") + file; }

// The entry's dot as painted, and the two pictures it shows.
QImage dotOf(KVPresetItemWidget* entry) {
  auto* dot = entry->findChild<QLabel*>(QStringLiteral("previewDot"));
  return dot && dot->isVisibleTo(entry) ? dot->pixmap(Qt::ReturnByValue).toImage() : QImage();
}
QImage dotPicture(bool applied) {
  return QPixmap(QLatin1String(applied ? ":/images/available.png" : ":/images/unavailable.png"))
      .scaled(6, 6)
      .toImage();
}

// An Enter event on the entry, delivered with the next events the window
// lets through: while a render runs, that is inside the render, as the
// pointer moving onto the next preset gives it.
void restOnLater(KVPresetItemWidget* entry) {
  QApplication::setActiveWindow(entry->window());
  QCoreApplication::postEvent(entry, new QEvent(QEvent::Enter));
}

// The pointer comes to the entry now, while nothing runs: its preview is
// rendered.
void restOnNow(KVPresetItemWidget* entry) {
  QApplication::setActiveWindow(entry->window());
  QEvent enter(QEvent::Enter);
  QApplication::sendEvent(entry, &enter);
}

// A window large enough that the preview shows the whole sample at its own
// size: rendered at one size with a preset's preview.
void showWholeAtFullSize(KvMainWindow& w) {
  w.resize(1600, 1000);
  settle(200);
  KvImage* canvas = Access::view(w, 0)->canvas();
  ASSERT_EQ(canvas->getViewImageDec(), 1);
  const QSize whole = w.getImageData()->image()->size();
  ASSERT_TRUE(canvas->width() >= whole.width() && canvas->height() >= whole.height());
}

// The preview of one click on each preset in a window of its own: the
// preset's reduced render, with no run of another kind before it.
std::map<QString, QImage> freshPreviews(WindowFixture& f, const QString& collection, const QStringList& presets) {
  std::map<QString, QImage> shown;
  const QString photo = f.dir.filePath(QStringLiteral("fresh.tif"));
  for (const QString& name : presets) {
    QFile::remove(photo);
    EXPECT_TRUE(QFile::copy(kSamplePhoto, photo));
    runEditor(photo, QString(), [&](KvMainWindow& w) {
      ASSERT_TRUE(waitFor([&] { return Access::quickLook(w) != nullptr; }));
      openCollection(w, collection, name);
      showWholeAtFullSize(w);
      clickPreset(w, name);
      shown[name] = Access::viewImage(w, 0)->copy();
      button(w, "CANCEL")->click();
    });
  }
  return shown;
}

// The pointer rests on the entry (its preview is rendered, as the pointer
// coming to it gives it) and the entry is clicked.
void restOnAndClick(KvMainWindow& w, const QString& name) {
  KVPresetItemWidget* entry = presetEntry(w, name);
  ASSERT_NE(entry, nullptr) << name.toStdString();
  const int puid = entry->presetItem()->puid;
  restOnNow(entry);
  ASSERT_TRUE(KVPreviewCache::instance()->previewExists(puid)) << name.toStdString() << ": no preview rendered";
  clickPreset(w, name, 150);
}

// ---- quick preset clicks ---------------------------------------------------------------

// Where the pointer rests on the next preset meanwhile.
enum class Rest {
  None,
  DuringRender,  // it comes to the entry while the click's render runs
  AfterRender,   // it comes to the entry after the render: its preview is rendered
};

struct ClickCase {
  const char* name;
  std::vector<const char*> presets;  // clicked in this order
  int paceMs;                        // between clicks
  Rest rest;
};

// Low Light Clean, Natural Landscape and Open Shadows run the main effect
// alone; City Night and Everyday Clarity run further steps after it.
const ClickCase kClickCases[] = {
    {"three at once", {"City Night", "Everyday Clarity", "Low Light Clean"}, 0, Rest::DuringRender},
    {"three quickly", {"Low Light Clean", "City Night", "Everyday Clarity"}, 30, Rest::DuringRender},
    {"back to the first", {"City Night", "Everyday Clarity", "City Night"}, 250, Rest::DuringRender},
    {"one after another", {"Everyday Clarity", "Low Light Clean", "City Night"}, 400, Rest::None},
    {"previewed between quick clicks", {"Low Light Clean", "City Night", "Natural Landscape", "Open Shadows"}, 30,
     Rest::AfterRender},
    {"previewed at once", {"Natural Landscape", "Low Light Clean", "Open Shadows"}, 0, Rest::AfterRender},
};

QString fileOf(const QString& preset) {
  return QString(preset).replace(QLatin1Char(' '), QLatin1Char('_')) + QStringLiteral(".vpp");
}

void PrintTo(const ClickCase& c, std::ostream* os) { *os << c.name; }

class QuickClicks : public testing::TestWithParam<ClickCase> {};

TEST_P(QuickClicks, ThePreviewEndsOnTheLastChoiceOkSavesItAndOnlyItsDotIsOn) {
  ASSERT_TRUE(fileModeInstalled());
  const ClickCase c = GetParam();
  WindowFixture f;
  const SessionFiles files(f);
  ASSERT_TRUE(files.ok);
  const QString &edited = files.edited, &batch = files.batch;
  QStringList installed;
  for (const char* name : {"City Night", "Everyday Clarity", "Low Light Clean", "Natural Landscape", "Open Shadows"})
    installed << shipped(fileOf(QLatin1String(name)));
  ASSERT_TRUE(installPresets(f, installed));
  const QString last = QLatin1String(c.presets.back());
  const QImage lastRender = freshPreviews(f, kClassic, {last})[last];
  ASSERT_FALSE(lastRender.isNull());

  bool sessionRan = false;
  const int status = runEditor(edited, QString(), [&](KvMainWindow& w) {
    ASSERT_TRUE(waitFor([&] { return Access::quickLook(w) != nullptr; }));
    openCollection(w, kClassic, QStringLiteral("City Night"));
    showWholeAtFullSize(w);
    KVPreviewCache::instance()->clearCache();  // every rest renders its preview
    for (size_t i = 0; i < c.presets.size(); ++i) {
      KVPresetItemWidget* next = i + 1 < c.presets.size() ? presetEntry(w, QLatin1String(c.presets[i + 1])) : nullptr;
      if (next && c.rest == Rest::DuringRender) restOnLater(next);
      clickPreset(w, QLatin1String(c.presets[i]), 0);
      if (next && c.rest == Rest::AfterRender) restOnNow(next);
      settle(c.paceMs);
      if (testing::Test::HasFatalFailure()) return;
    }
    settle(300);
    EXPECT_EQ(presetsPanel(w)->currentPresetItem()->name, last);
    const Difference d = differenceOf(*Access::viewImage(w, 0), lastRender);
    EXPECT_EQ(d.largest, 0) << "the preview is not the last choice's render (" << d.psnr << " dB)";
    expectPreviewCurrent(w);
    // The applied dot: on the last choice's entry only.
    for (KVPresetItemWidget* entry : presetsPanel(w)->presetWidgets) {
      const bool isLast = entry->presetItem()->name == last;
      EXPECT_EQ(dotOf(entry), dotPicture(isLast)) << entry->presetItem()->name.toStdString();
    }
    sessionRan = true;
    button(w, "OK")->click();
  });
  ASSERT_TRUE(sessionRan);
  ASSERT_EQ(status, kvExitOk) << f.trace.contents().toStdString();
  // Batch mode with the last choice's own file writes what OK saved.
  ASSERT_EQ(runEditor(batch, shipped(fileOf(last)), nullptr), kvExitOk);
  expectSamePlanes(edited, batch);
}

INSTANTIATE_TEST_SUITE_P(FileMode, QuickClicks, testing::ValuesIn(kClickCases),
                         [](const testing::TestParamInfo<ClickCase>& info) { return testNameOf(info.param.name); });

// ---- each preset rested on, then clicked --------------------------------------------

// The sample photograph is small enough that a preset's preview and the
// preview of the window are rendered at one size over the whole picture: a
// result the effect kept from the preset's preview must not stand for the
// window's. The five mix presets of one step (the main effect only) and of
// several.
TEST(PresetSequences, EachPresetRestedOnThenClickedShowsItsOwnRenderAndOkSavesTheLast) {
  ASSERT_TRUE(fileModeInstalled());
  const QStringList order = {QStringLiteral("City Night"), QStringLiteral("Low Light Clean"),
                             QStringLiteral("Everyday Clarity"), QStringLiteral("Natural Landscape"),
                             QStringLiteral("Open Shadows")};
  WindowFixture f;
  const SessionFiles files(f);
  ASSERT_TRUE(files.ok);
  ASSERT_TRUE(installPresets(f, {shipped("City_Night.vpp"), shipped("Low_Light_Clean.vpp"),
                                 shipped("Everyday_Clarity.vpp"), shipped("Natural_Landscape.vpp"),
                                 shipped("Open_Shadows.vpp")}));
  const std::map<QString, QImage> fresh = freshPreviews(f, kClassic, order);
  ASSERT_EQ(fresh.size(), size_t(order.size()));

  bool sessionRan = false;
  const int status = runEditor(files.edited, QString(), [&](KvMainWindow& w) {
    ASSERT_TRUE(waitFor([&] { return Access::quickLook(w) != nullptr; }));
    openCollection(w, kClassic, order.first());
    showWholeAtFullSize(w);
    KVPreviewCache::instance()->clearCache();
    for (const QString& name : order) {
      SCOPED_TRACE(name.toStdString());
      restOnAndClick(w, name);
      if (testing::Test::HasFatalFailure()) return;
      const Difference d = differenceOf(*Access::viewImage(w, 0), fresh.at(name));
      EXPECT_EQ(d.largest, 0) << "the preview is not the preset's render (" << d.psnr << " dB)";
      expectPreviewCurrent(w);
    }
    sessionRan = true;
    button(w, "OK")->click();
  });
  ASSERT_TRUE(sessionRan);
  ASSERT_EQ(status, kvExitOk) << f.trace.contents().toStdString();
  ASSERT_EQ(runEditor(files.batch, shipped("Open_Shadows.vpp"), nullptr), kvExitOk);
  expectSamePlanes(files.edited, files.batch);
}

// A slider's render is the engine's own (from its panel); the pointer
// resting on a preset meanwhile must not render that preset's preview
// inside it (its records and parameters under the running effect).
TEST(PresetSequences, RestingOnAPresetWhileASlidersRenderRunsLeavesThePreviewTheRenderOfTheSettings) {
  ASSERT_TRUE(fileModeInstalled());
  WindowFixture f;
  const SessionFiles files(f);
  ASSERT_TRUE(installPresets(f, {shipped("City_Night.vpp"), shipped("Low_Light_Clean.vpp")}));
  expectOkSavesTheShownSettings(f, files, [&](KvMainWindow& w) {
    openCollection(w, kClassic, QStringLiteral("City Night"));
    clickPreset(w, QStringLiteral("City Night"));
    KVPreviewCache::instance()->clearCache();
    const struct {
      const char* group;
      const char* name;
      double value;
    } drags[] = {{"3Color", "Saturation", 1.7}, {"2Details", "Strength", 2.0}, {"13Warmth", "Warmth", -0.5}};
    for (const auto& d : drags) {
      SCOPED_TRACE(d.name);
      const QStringList before = settingsOf(w);
      restOnLater(presetEntry(w, QStringLiteral("Low Light Clean")));
      dragSlider(w, d.group, d.name, d.value);
      settle(200);
      expectPreviewCurrent(w);
      QStringList expected = before, now = settingsOf(w);
      // Only the dragged slider (and the group's switch) changed.
      int changed = 0;
      for (int i = 0; i < now.size(); ++i) changed += now[i] != expected[i];
      EXPECT_LE(changed, 2);
    }
  });
}

// ---- snapshots ---------------------------------------------------------------------------

QAbstractButton* header(KvMainWindow& w, const QString& key) {
  return qobject_cast<QAbstractButton*>(Access::panelWidget(w, key));
}

TEST(PresetSequences, SnapshotsLeaveThePanelsGroupsAsTheyAreAndAreListedInTheOrderTaken) {
  ASSERT_TRUE(fileModeInstalled());
  WindowFixture f;
  const SessionFiles files(f);
  ASSERT_TRUE(installPresets(f, {kSamplePreset}));
  expectOkSavesTheShownSettings(f, files, [&](KvMainWindow& w) {
    openCollection(w, QStringLiteral("Sample"), QStringLiteral("Sample"));
    clickPreset(w);
    // Every category closed, as the window starts.
    if (header(w, kGlobal)->isChecked()) header(w, kGlobal)->click();
    settle(50);
    ASSERT_FALSE(header(w, kGlobal)->isChecked());
    const int taken = 5;
    std::vector<QStringList> settings;
    for (int i = 0; i < taken; ++i) {
      SCOPED_TRACE(i);
      dragSlider(w, "3Color", "Saturation", 1.0 + 0.1 * i);
      settings.push_back(settingsOf(w));
      presetsPanel(w)->snapshotButton->click();
      settle(150);
      EXPECT_FALSE(header(w, kGlobal)->isChecked()) << "the snapshot opened GLOBAL ADJUSTMENTS";
      EXPECT_FALSE(header(w, QStringLiteral("Adaptive Exposure"))->isVisible());
      EXPECT_EQ(settingsOf(w), settings.back()) << "the snapshot holds the settings of the moment";
      expectPreviewCurrent(w);
    }
    // Listed in the order taken, the last one marked applied.
    QStringList listed;
    for (KVPresetItemWidget* entry : presetsPanel(w)->presetWidgets) listed << entry->presetItem()->name;
    QStringList expected;
    for (int i = 0; i < taken; ++i) expected << QStringLiteral("Snapshot - %1").arg(i);
    EXPECT_EQ(listed, expected);
    for (int i = 0; i < taken; ++i) EXPECT_EQ(dotOf(presetEntry(w, expected[i])), dotPicture(i == taken - 1)) << i;
    // A snapshot chosen in the list is applied, as a preset is: its
    // settings, and the default groups open.
    clickPreset(w, expected[1], 200);
    EXPECT_EQ(settingsOf(w), settings[1]);
    EXPECT_TRUE(header(w, kGlobal)->isChecked());
    for (int i = 0; i < taken; ++i) EXPECT_EQ(dotOf(presetEntry(w, expected[i])), dotPicture(i == 1)) << i;
    expectPreviewCurrent(w);
  });
}

// A snapshot chosen again, after the pointer rested on it (its preview
// rendered at the preview's size with its settings), shows its settings'
// render, not the look before it.
TEST(PresetSequences, ASnapshotRestedOnThenChosenAgainShowsItsSettingsRender) {
  ASSERT_TRUE(fileModeInstalled());
  WindowFixture f;
  const SessionFiles files(f);
  ASSERT_TRUE(installPresets(f, {shipped("Natural_Landscape.vpp")}));
  const QString preset = QStringLiteral("Natural Landscape");
  const QImage presetRender = freshPreviews(f, kClassic, {preset})[preset];
  ASSERT_FALSE(presetRender.isNull());
  expectOkSavesTheShownSettings(f, files, [&](KvMainWindow& w) {
    openCollection(w, kClassic, preset);
    showWholeAtFullSize(w);
    clickPreset(w, preset);
    presetsPanel(w)->snapshotButton->click();  // listed and applied
    settle(150);
    ASSERT_NE(presetsPanel(w)->currentPresetItem(), nullptr);
    const QString snapshot = presetsPanel(w)->currentPresetItem()->name;
    ASSERT_TRUE(snapshot.startsWith(QLatin1String("Snapshot"))) << snapshot.toStdString();
    dragSlider(w, "3Color", "Saturation", 1.8);
    ASSERT_FALSE(*Access::viewImage(w, 0) == presetRender) << "the slider changes the look";
    restOnAndClick(w, snapshot);
    if (testing::Test::HasFatalFailure()) return;
    const Difference d = differenceOf(*Access::viewImage(w, 0), presetRender);
    EXPECT_EQ(d.largest, 0) << "the preview is not the snapshot's render (" << d.psnr << " dB)";
    expectPreviewCurrent(w);
  });
}

// ---- the loupe ------------------------------------------------------------------------

// The loupe after a preset and after a slider shows the full-size render
// of the settings the panel holds at that moment: compared with the same
// window of a batch run of those settings, and much further from a batch
// run of the settings before the slider (a loupe that read the preset
// again showed those).
TEST(PresetSequences, TheLoupeShowsAFullSizeRenderOfThePanelsSettings) {
  ASSERT_TRUE(fileModeInstalled());
  WindowFixture f;
  const QString edited = f.dir.filePath(QStringLiteral("edited.tif"));
  ASSERT_TRUE(QFile::copy(kSamplePhoto, edited));
  ASSERT_TRUE(installPresets(f, {kSamplePreset}));
  struct Shot {
    const char* after;
    QImage loupe;
    QString settings;  // a preset file of the panel's settings then
  };
  std::vector<Shot> shots;
  QRect window;  // the loupe's window in the photograph
  const int status = runEditor(edited, QString(), [&](KvMainWindow& w) {
    ASSERT_TRUE(waitFor([&] { return Access::quickLook(w) != nullptr; }));
    openCollection(w, QStringLiteral("Sample"), QStringLiteral("Sample"));
    w.getNavView()->tabWidget()->setCurrentIndex(1);
    settle(100);
    const QPoint at = Access::loupePos(w);
    window = QRect(at.x() - 120, at.y() - 90, 240, 180);
    ASSERT_TRUE(QRect(0, 0, 512, 480).contains(window));
    auto shoot = [&](const char* after) {
      settle(200);  // the loupe follows a change 10 ms later
      Shot shot{after, w.getNavView()->loupeLabel()->pixmap(Qt::ReturnByValue).toImage(),
                f.dir.filePath(QStringLiteral("shot%1.vpp").arg(shots.size()))};
      writeShownSettings(w, shot.settings);
      shots.push_back(shot);
    };
    clickPreset(w);
    shoot("the preset");
    dragSlider(w, "3Color", "Saturation", 1.9);
    dragSlider(w, "13Warmth", "Warmth", -0.8);
    shoot("two sliders");
    // Placed again by a click in the loupe mode, and by the tab shown anew:
    // still the panel's settings, not the preset read again.
    Access::positionSelected(w, at);
    shoot("a click in the loupe mode");
    w.getNavView()->tabWidget()->setCurrentIndex(0);
    w.getNavView()->tabWidget()->setCurrentIndex(1);
    shoot("the loupe tab shown again");
    button(w, "CANCEL")->click();
  });
  ASSERT_EQ(status, kvExitFailure);  // cancelled: nothing saved
  ASSERT_EQ(shots.size(), 4u);
  // Full-size renders of each moment's settings, by batch mode.
  std::vector<QImage> renders;
  for (const Shot& shot : shots) {
    const QString file = f.dir.filePath(QStringLiteral("render%1.tif").arg(renders.size()));
    ASSERT_TRUE(QFile::copy(kSamplePhoto, file));
    ASSERT_EQ(runEditor(file, shot.settings, nullptr), kvExitOk);
    renders.push_back(QImage(file).convertToFormat(QImage::Format_RGB32).copy(window));
  }
  for (size_t i = 0; i < shots.size(); ++i) {
    SCOPED_TRACE(shots[i].after);
    ASSERT_EQ(shots[i].loupe.size(), window.size());
    // The other moment: the preset's for the later shots, the sliders' for
    // the preset's.
    const double own = differenceOf(shots[i].loupe, renders[i]).psnr;
    const double other = differenceOf(shots[i].loupe, renders[i == 0 ? 1 : 0]).psnr;
    std::printf("loupe after %s: %.2f dB from its settings' full-size render, %.2f dB from the other's\n",
                shots[i].after, own, other);
    // The loupe renders its window alone, so the effect's regions see less
    // of the picture than the full-size run's: some 27 dB apart; the other
    // moment's settings are some 8 dB further.
    EXPECT_GT(own, 24.0);
    EXPECT_GT(own, other + 4.0);
  }
}

}  // namespace
