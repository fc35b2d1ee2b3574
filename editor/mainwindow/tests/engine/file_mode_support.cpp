/*
 * Drives a main window with synthetic user input and compares the settings, the preview and the
 * saved pictures that result. Presets are installed first, then openCollection waits until a
 * preset's entry exists, and clickPreset, dragSlider and stroke act on the live widgets and let
 * events through before they return. The closing check edits one copy of the sample photo
 * interactively, writes the shown settings to a preset, runs that preset in batch on a second copy
 * and compares the planes. A failed ASSERT leaves just the helper it stands in, so a caller has to
 * test for fatal failures itself.
 */
#include "file_mode_support.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QMouseEvent>
#include <QStandardPaths>

#include <cctype>
#include <cmath>

#include <gtest/gtest.h>

#include "mainwindow/ImageView.h"
#include "mainwindow/KvImage.h"
#include "panel/KvSlider.h"
#include "presets/KVPresetItemWidget.h"
#include "presets/KvPresets.h"
#include "presets/PresetItem.h"
#include "presets/PresetWriter.h"

using Access = KvMainWindowTestAccess;

namespace mwengine {

const QString kSamplePhoto = QStringLiteral(KV_SHARE_DIR "/samples/sample.tif");
const QString kShippedPresets = QStringLiteral(KV_SHARE_DIR "/Ambrel 5/Presets");
// Built from kShippedPresets, so it must stay below it: globals of one source file are initialised
// in order of definition.
const QString kSamplePreset = kShippedPresets + QStringLiteral("/Sample/Sample.vpp");

bool fileModeInstalled() {
  return mainEffectBuilt() && QFileInfo(kSamplePhoto).exists() && QFileInfo(kSamplePreset).exists();
}

bool installPresets(WindowFixture& f, const QStringList& files) {
  // The user's copy is in place before the window copies the data root's (a
  // test running beside this one may be copying it at the same time).
  for (const QString& file : files) {
    // The files must lie below kShippedPresets; the sample preset gives "Sample/Sample.vpp", and
    // that subfolder is recreated under both roots.
    const QString relative = QDir(kShippedPresets).relativeFilePath(file);
    for (const QString& root : {f.dir.filePath(QStringLiteral("root/Ambrel 5/Presets")),
                                QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                                    QStringLiteral("/Presets")}) {
      if (!QDir(root).mkpath(QFileInfo(relative).path())) return false;
      // QFile::copy never overwrites and returns false when the target exists, so its result is
      // ignored and the existence check below decides.
      QFile::copy(file, root + QLatin1Char('/') + relative);
      if (!QFileInfo(root + QLatin1Char('/') + relative).exists()) return false;
    }
  }
  return true;
}

// One line per parameter, for comparing whole states as lists: a value of 0.5 with an empty choice
// gives "group|name=0.5 ", trailing space included.
QStringList settingsOf(KvMainWindow& w) {
  QStringList out;
  const KVFilterParamGroupMap groups = Access::engine(w)->uiGroups();
  for (auto g = groups.constBegin(); g != groups.constEnd(); ++g)
    for (const KVFilterParamDetails& d : g.value()->params) {
      // For these two kinds min and max are written beside value, so a change in any of the three
      // numbers shows up in the comparison.
      const bool triple = kvIsParamKind(d.type, KVParamKind::kColorBtn) ||
                          kvIsParamKind(d.type, KVParamKind::kCenterSelect);
      out << QStringLiteral("%1|%2=%3").arg(g.key(), d.name,
                                             triple ? QStringLiteral("%1,%2,%3").arg(d.min).arg(d.max).arg(d.value)
                                                    : QString::number(double(d.value)) + QLatin1Char(' ') + d.choice);
    }
  return out;
}

KvPresets* presetsPanel(KvMainWindow& w) { return Access::presetsPanel(w); }

KVPresetItemWidget* presetEntry(KvMainWindow& w, const QString& name) {
  for (KVPresetItemWidget* entry : presetsPanel(w)->presetWidgets)
    if (entry && entry->presetItem() && entry->presetItem()->name == name) return entry;
  return nullptr;
}

void openCollection(KvMainWindow& w, const QString& collection, const QString& preset) {
  QListWidget* list = presetsPanel(w)->collectionList;
  ASSERT_NE(list, nullptr);
  const QList<QListWidgetItem*> rows = list->findItems(collection, Qt::MatchExactly);
  ASSERT_FALSE(rows.isEmpty()) << collection.toStdString();
  list->setCurrentItem(rows.first());
  ASSERT_TRUE(waitFor([&] { return presetEntry(w, preset) != nullptr; })) << preset.toStdString();
}

// Needs the entry to exist already, as after openCollection. The press lands 8 pixels from the
// right edge at half height: (192, 20) on a 200 by 40 entry.
void clickPreset(KvMainWindow& w, const QString& name, int settleMs) {
  KVPresetItemWidget* entry = presetEntry(w, name);
  ASSERT_NE(entry, nullptr) << name.toStdString();
  const QPoint at(entry->width() - 8, entry->height() / 2);
  QMouseEvent press(QEvent::MouseButtonPress, at, entry->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(entry, &press);  // the entry takes its click on the press
  settle(settleMs);
}

void dragSlider(KvMainWindow& w, const char* group, const char* name, double value) {
  auto* slider = qobject_cast<KvSlider*>(Access::panelControl(w, QLatin1String(group), QLatin1String(name)));
  ASSERT_NE(slider, nullptr) << name;
  // Rounds instead of truncating: with a scale of 100, 0.29 becomes 28.999... in floating point
  // and must give 29. The value has to fall on a slider step, or the comparison at the end fails.
  const int units = int(std::lround(value * slider->scale));
  slider->slider->setSliderDown(true);
  slider->slider->setSliderPosition(units);
  slider->slider->setSliderDown(false);
  settle(120);
  ASSERT_FLOAT_EQ(Access::paramRecord(w, QLatin1String(group), QLatin1String(name))->value, float(value));
}

// Points are image coordinates and must not be empty. A single point gives a press and a release
// without a move.
void stroke(KvMainWindow& w, const std::vector<QPoint>& points) {
  KvImage* canvas = Access::view(w, 0)->canvas();
  auto send = [canvas](QEvent::Type type, QPoint image, Qt::MouseButton button, Qt::MouseButtons held) {
    const QPoint at = canvas->transformFromImageToDeviceCoordinates(image);
    QMouseEvent e(type, QPointF(at), QPointF(canvas->mapToGlobal(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(canvas, &e);
  };
  send(QEvent::MouseButtonPress, points.front(), Qt::LeftButton, Qt::LeftButton);
  for (size_t i = 1; i < points.size(); ++i) send(QEvent::MouseMove, points[i], Qt::NoButton, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, points.back(), Qt::LeftButton, Qt::NoButton);
  settle(150);
}

void expectPreviewCurrent(KvMainWindow& w) {
  constexpr int kProcessed = 3;
  if (Access::viewMode(w, 0) != kProcessed) return;
  QImage* shown = Access::viewImage(w, 0);
  ASSERT_NE(shown, nullptr);
  // A deep copy, because the run below may replace or redraw the view's image; the pointer is
  // fetched again afterwards for the same reason.
  const QImage before = shown->copy();
  // Rendered afresh: no result an effect kept stands in.
  Access::engine(w)->clearCache();
  Access::callDoFilter(w);
  settle(50);
  EXPECT_TRUE(before == *Access::viewImage(w, 0)) << "the preview was not the render of the panel's settings";
}

// Keeps letters and digits only, as GoogleTest restricts the characters of parameterised test
// names: "Soft glow 2" becomes "Softglow2". Cases that differ only in dropped characters would
// collide.
std::string testNameOf(const char* caseName) {
  std::string name;
  for (const char* p = caseName; *p; ++p)
    if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
  return name;
}

// Compares the decoded 16-bit samples exactly, not the files' bytes. Sizes are checked first, so a
// mismatch there is reported as such.
void expectSamePlanes(const QString& a, const QString& b) {
  WindowFixture first, second;
  ASSERT_TRUE(first.usePhoto(a));
  ASSERT_TRUE(second.usePhoto(b));
  ASSERT_EQ(first.planes->width, second.planes->width);
  ASSERT_EQ(first.planes->height, second.planes->height);
  for (int p = 0; p < 3; ++p) EXPECT_TRUE(first.planes->data[p] == second.planes->data[p]) << "plane " << p;
}

void writeShownSettings(KvMainWindow& w, const QString& path) {
  PresetItem item;
  item.name = QStringLiteral("Shown");
  item.filter = w.currentFilter;
  item.setParamsMap(Access::engine(w)->uiGroups());
  PresetWriter writer;
  ASSERT_TRUE(writer.writeXmlFile(path, &item));
}

SessionFiles::SessionFiles(WindowFixture& f)
    : edited(f.dir.filePath(QStringLiteral("edited.tif"))),
      batch(f.dir.filePath(QStringLiteral("batch.tif"))),
      shown(f.dir.filePath(QStringLiteral("shown.vpp"))) {
  // The copies do not overwrite, so a second SessionFiles on the same fixture ends with ok false.
  ok = QFile::copy(kSamplePhoto, edited) && QFile::copy(kSamplePhoto, batch);
}

void expectOkSavesTheShownSettings(WindowFixture& f, const SessionFiles& files,
                                   const std::function<void(KvMainWindow&)>& session) {
  ASSERT_TRUE(files.ok);
  bool sessionRan = false;
  const int status = runEditor(files.edited, QString(), [&](KvMainWindow& w) {
    ASSERT_TRUE(waitFor([&] { return Access::quickLook(w) != nullptr; }));
    session(w);
    // A fatal failure inside session returns only from session; without this test the run would go
    // on to save and press OK.
    if (testing::Test::HasFatalFailure()) return;
    writeShownSettings(w, files.shown);
    sessionRan = true;
    button(w, "OK")->click();
  });
  // Catches each early return from the lambda above, which by itself would not stop this function.
  ASSERT_TRUE(sessionRan);
  ASSERT_EQ(status, 0) << f.trace.contents().toStdString();
  ASSERT_EQ(runEditor(files.batch, files.shown, nullptr), 0) << f.trace.contents().toStdString();
  expectSamePlanes(files.edited, files.batch);
}

}  // namespace mwengine
