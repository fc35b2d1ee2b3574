// File mode end to end on the real window, script, plug-in and library: a
// copy of the bundled 16-bit photograph opened as `-i` opens it, a user's
// sequence carried out on the window's own controls, OK, and the saved file
// compared sample for sample with a batch run, on another copy, of the
// settings the panel shows at OK (written as a preset by the preset
// writer). Along the way: applying a preset gives the preset file's values
// in the panel, renders made for previews (hover, quick look, snapshot,
// loupe) leave the user's settings alone, and the preview always shows the
// render of the settings the panel holds. A shipped preset clicked in the
// panel saves what a batch run with its own file writes.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QDir>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QSet>
#include <QStandardPaths>
#include <QTabWidget>
#include <QToolButton>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "file_mode_support.h"
#include "mainwindow/NavView.h"
#include "panel/KvSlider.h"
#include "presets/KVClickableLabel.h"
#include "presets/KVPresetItemWidget.h"
#include "presets/KVPreviewCache.h"
#include "presets/KVQuickLookWidget.h"
#include "presets/KvPresets.h"
#include "presets/PresetItem.h"
#include "shell/KvExitStatus.h"
#include "shell/KvFileRun.h"
#include "shell/KvMainWindowRun.h"

using namespace mwengine;
using Access = KvMainWindowTestAccess;

namespace {

const QString& kPhoto = kSamplePhoto;
const QString& kPresets = kShippedPresets;
const QString& kSample = kSamplePreset;
bool installed() { return fileModeInstalled(); }

// The controls show the engine's values: sliders their value, check boxes
// their state.
void expectPanelShowsTheEngine(KvMainWindow& w) {
  const KVFilterParamGroupMap groups = Access::engine(w)->uiGroups();
  for (auto g = groups.constBegin(); g != groups.constEnd(); ++g)
    for (const KVFilterParamDetails& d : g.value()->params) {
      QWidget* control = Access::panelControl(w, g.key(), d.name);
      if (auto* slider = qobject_cast<KvSlider*>(control)) {
        EXPECT_FLOAT_EQ(float(slider->value), d.value) << g.key().toStdString() << " " << d.name.toStdString();
        EXPECT_EQ(slider->valueLabel->text(), slider->valueText()) << d.name.toStdString();
      } else if (auto* box = qobject_cast<QCheckBox*>(control)) {
        EXPECT_EQ(box->isChecked(), d.value != 0.0f) << g.key().toStdString() << " " << d.name.toStdString();
      }
    }
}

// The panel holds the preset file's values, read as batch mode reads them.
void expectPanelHoldsThePreset(KvMainWindow& w, const QString& path) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(file.readAll());
  // The file's groups through the window's own reader.
  Access::presetValues(w).clear();
  w.readPreset(text);
  const auto groups = Access::presetValues(w);
  Access::presetValues(w).clear();
  ASSERT_FALSE(groups.isEmpty());
  int compared = 0;
  for (auto g = groups.constBegin(); g != groups.constEnd(); ++g)
    for (auto p = g.value().constBegin(); p != g.value().constEnd(); ++p) {
      const KVFilterParamDetails* d = Access::paramRecord(w, g.key(), p.key());
      ASSERT_NE(d, nullptr) << p.key().toStdString();
      SCOPED_TRACE(g.key().toStdString() + " " + p.key().toStdString());
      if (kvIsParamKind(d->type, KVParamKind::kSlider)) {
        EXPECT_FLOAT_EQ(d->value, float(p.value().toDouble() / 1000.0));
      } else if (kvIsParamKind(d->type, KVParamKind::kCheckbox) ||
                 kvIsParamKind(d->type, KVParamKind::kUsageCheckbox)) {
        EXPECT_EQ(d->value, p.value().toDouble() != 0.0 ? 1.0f : 0.0f);
      } else if (p.value().startsWith(QLatin1String("RGB("))) {
        EXPECT_EQ(QStringLiteral("RGB(%1, %2, %3)").arg(d->min).arg(d->max).arg(d->value), p.value());
      } else if (kvIsParamKind(d->type, KVParamKind::kCurveTool)) {
        EXPECT_EQ(d->choice, p.value());
      } else {
        continue;
      }
      ++compared;
    }
  EXPECT_GT(compared, 40);
  expectPanelShowsTheEngine(w);
}

// One user session of file mode. The steps are the user's; `keeps` marks a
// step after which the settings must be what they were before it.
struct Step {
  const char* what;
  std::function<void(KvMainWindow&)> act;
  bool keeps = false;
};

KVPresetItemWidget* sampleEntry(KvMainWindow& w) { return presetEntry(w); }
KvPresets* presets(KvMainWindow& w) { return presetsPanel(w); }

void hoverPreset(KvMainWindow& w) {
  KVPresetItemWidget* entry = sampleEntry(w);
  ASSERT_NE(entry, nullptr);
  QApplication::setActiveWindow(&w);
  ASSERT_TRUE(w.okToHover());
  const int puid = entry->presetItem()->puid;
  KVPreviewCache::instance()->remove(puid);  // rendered now, not taken from an earlier case
  QEvent enter(QEvent::Enter);
  QApplication::sendEvent(entry, &enter);
  ASSERT_TRUE(KVPreviewCache::instance()->previewExists(puid));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(entry, &leave);
  settle(120);
}

KVQuickLookWidget* openQuickLook(KvMainWindow& w) {
  KVPreviewCache::instance()->clearCache();
  presets(w)->quickViewButton->click();
  const KVQuickLookWidget* opened = Access::quickLook(w);
  EXPECT_TRUE(opened && opened->isVisible());
  if (!opened) return nullptr;
  // The cells fill in lazily: wait for the sample's picture.
  const int puid = sampleEntry(w)->presetItem()->puid;
  EXPECT_TRUE(waitFor([&] { return KVPreviewCache::instance()->previewExists(puid); }));
  settle(120);
  // A resize of the window while it fills makes a new browser.
  return Access::quickLook(w);
}

struct Case {
  const char* name;
  std::vector<Step> steps;
  // The panel must then hold the values of the case's preset.
  bool holdsPreset = false;
  // The panel must then hold the script's defaults.
  bool holdsDefaults = false;
  // A shipped preset ("collection/file") the session applies, installed
  // beside Sample: the case's preset, and the saved file must be what a
  // batch run with that very file writes. Without one the case's preset is
  // Sample and the batch run takes the settings the panel shows.
  const char* shipped = nullptr;
};

const Step kPreset{"click the Sample preset", [](KvMainWindow& w) { clickPreset(w); }};
const Step kHover{"rest on the Sample preset", [](KvMainWindow& w) { hoverPreset(w); }, true};

// Lists a shipped collection and clicks one of its presets.
Step clickShipped(const char* collection, const char* name) {
  return {"click a shipped preset", [collection, name](KvMainWindow& w) {
            openCollection(w, QLatin1String(collection), QLatin1String(name));
            clickPreset(w, QLatin1String(name));
          }};
}

std::vector<Case> cases() {
  return {
      {"preset", {kPreset}, true},
      {"hover", {{"drag Details' strength", [](KvMainWindow& w) { dragSlider(w, "2Details", "Strength", 2.5); }},
                 kHover}},
      {"quick look opened and closed",
       {{"drag the warmth", [](KvMainWindow& w) { dragSlider(w, "13Warmth", "Warmth", -0.4); }},
        {"open and close the quick look",
         [](KvMainWindow& w) {
           KVQuickLookWidget* browser = openQuickLook(w);
           ASSERT_NE(browser, nullptr);
           browser->closeQuicklook();
           settle(120);
         },
         true}}},
      {"preset chosen in the quick look",
       {{"choose Sample in the quick look",
         [](KvMainWindow& w) {
           KVQuickLookWidget* browser = openQuickLook(w);
           ASSERT_NE(browser, nullptr);
           KVClickableLabel* cell = nullptr;
           for (KVClickableLabel* label : browser->findChildren<KVClickableLabel*>())
             if (label->name() == QLatin1String("Sample")) cell = label;
           ASSERT_NE(cell, nullptr);
           emit cell->labelClicked(cell);
           settle(200);
           EXPECT_FALSE(Access::quickLook(w) && Access::quickLook(w)->isVisible());
         }}},
       true},
      {"snapshot",
       {kPreset,
        {"drag the tone strength", [](KvMainWindow& w) { dragSlider(w, "9Tone", "Tone Strength", 0.6); }},
        {"take a snapshot", [](KvMainWindow& w) { presets(w)->snapshotButton->click(); settle(200); }, true}}},
      {"reset",
       {kPreset, {"RESET", [](KvMainWindow& w) { button(w, "RESET")->click(); settle(120); }}},
       false,
       true},
      {"slider then loupe",
       {kPreset,
        {"drag the saturation", [](KvMainWindow& w) { dragSlider(w, "3Color", "Saturation", 1.6); }},
        {"show the loupe",
         [](KvMainWindow& w) {
           w.getNavView()->tabWidget()->setCurrentIndex(1);
           settle(200);
         },
         true}}},
      // Toning at the stored strength; a tone curve, a border colour, a
      // vignette and warmth.
      {"shipped toned preset", {clickShipped("Toned Collection", "Sepia")}, true, false, "Toned Collection/Sepia.vpp"},
      {"shipped preset with a curve",
       {clickShipped("Film Collection", "Vintage Print")},
       true,
       false,
       "Film Collection/Vintage_Print.vpp"},
      {"slider, undo, redo",
       {{"drag the vignette's strength",
         [](KvMainWindow& w) { dragSlider(w, "8Vignette", "Vignette Strength", -0.7); }},
        {"undo and redo",
         [](KvMainWindow& w) {
           Access::undoButton(w)->click();
           settle(150);
           const KVFilterParamDetails* use = Access::paramRecord(w, QStringLiteral("8Vignette"),
                                                                 QStringLiteral("Use Vignette"));
           EXPECT_EQ(use->value, 0.0f);  // back to the start
           Access::redoButton(w)->click();
           settle(150);
         },
         false}}},
  };
}

class FileMode : public testing::TestWithParam<size_t> {};

TEST_P(FileMode, TheSavedFileIsTheRenderOfTheSettingsThePanelShows) {
  ASSERT_TRUE(installed());
  const Case c = cases()[GetParam()];
  WindowFixture f;  // the test's settings, trace and data root
  const SessionFiles files(f);
  ASSERT_TRUE(files.ok);
  const QString &edited = files.edited, &batch = files.batch, &shown = files.shown;
  // The installed presets: the bundled Sample collection and the case's
  // shipped preset in its collection, each with the user's copy in place
  // before the window copies it (a test running beside this one may be
  // copying it at the same time).
  const QString preset = c.shipped ? kPresets + QLatin1Char('/') + QLatin1String(c.shipped) : kSample;
  ASSERT_TRUE(installPresets(f, QSet<QString>{kSample, preset}.values()));

  bool sessionRan = false;
  const int status = runEditor(edited, QString(), [&](KvMainWindow& w) {
    ASSERT_TRUE(waitFor([&] { return Access::quickLook(w) != nullptr; }));
    ASSERT_EQ(w.currentFilter, QStringLiteral("Ambrel"));
    expectPanelShowsTheEngine(w);
    openCollection(w, QStringLiteral("Sample"), QStringLiteral("Sample"));
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.what);
      const QStringList before = settingsOf(w);
      step.act(w);
      if (testing::Test::HasFatalFailure()) return;
      if (step.keeps) {
        EXPECT_EQ(settingsOf(w), before);
      }
      expectPanelShowsTheEngine(w);
      expectPreviewCurrent(w);
    }
    if (c.holdsPreset) expectPanelHoldsThePreset(w, preset);
    if (c.holdsDefaults) {
      const KVFilterParamGroupMap groups = Access::engine(w)->uiGroups();
      for (const KVFilterParamGroup* g : groups)
        for (const KVFilterParamDetails& d : g->params)
          if (kvIsParamKind(d.type, KVParamKind::kSlider) || kvIsParamKind(d.type, KVParamKind::kUsageCheckbox)) {
            EXPECT_EQ(d.value, d.defaultValue) << d.name.toStdString();
          }
    }
    // What the panel shows, as the presets panel saves it.
    writeShownSettings(w, shown);
    sessionRan = true;
    button(w, "OK")->click();
  });
  ASSERT_TRUE(sessionRan);
  ASSERT_EQ(status, kvExitOk) << f.trace.contents().toStdString();
  ASSERT_EQ(runEditor(batch, c.shipped ? preset : shown, nullptr), kvExitOk) << f.trace.contents().toStdString();

  WindowFixture saved, applied, photo;
  ASSERT_TRUE(saved.usePhoto(edited));
  ASSERT_TRUE(applied.usePhoto(batch));
  ASSERT_TRUE(photo.usePhoto(kPhoto));
  ASSERT_EQ(saved.planes->width, applied.planes->width);
  bool unchanged = true;
  for (int p = 0; p < 3; ++p) {
    EXPECT_TRUE(saved.planes->data[p] == applied.planes->data[p]) << "plane " << p;
    unchanged = unchanged && saved.planes->data[p] == photo.planes->data[p];
  }
  // Every group off only finishes the picture, which hands it on as it is.
  if (c.holdsDefaults)
    EXPECT_TRUE(unchanged);
  else
    EXPECT_FALSE(unchanged) << "the session's settings changed nothing";
}

INSTANTIATE_TEST_SUITE_P(UserSequences, FileMode, testing::Range<size_t>(0, cases().size()),
                         [](const testing::TestParamInfo<size_t>& info) {
                           std::string name;
                           for (const char* p = cases()[info.param].name; *p; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           return name;
                         });

}  // namespace
