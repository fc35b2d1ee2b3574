#pragma once
// Helpers of the file-mode sessions on the real window, script, plug-in and
// library: the bundled photograph and presets, the presets installed where
// the window finds them, the user's steps on the presets panel and the
// panel's sliders, the settings the engine holds, and the saved planes read
// back as file mode reads them.

#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

#include "engine_test_support.h"

class KVPresetItemWidget;
class KvPresets;

namespace mwengine {

extern const QString kSamplePhoto;  // the bundled 16-bit photograph
extern const QString kShippedPresets;
extern const QString kSamplePreset;  // Sample/Sample.vpp among them

// The main effect and the bundled photograph and Sample preset are built.
bool fileModeInstalled();
// Installs the shipped preset files (paths under kShippedPresets) in the
// fixture's data root and in the user's presets folder, where the window
// looks for them; false when one cannot be placed.
bool installPresets(WindowFixture& f, const QStringList& files);

// Every parameter value of the engine, "group|name=value" (colours and
// points as their three numbers, lists and curves as text), in key order.
QStringList settingsOf(KvMainWindow& w);

KvPresets* presetsPanel(KvMainWindow& w);
// The listed entry of the preset of that name; null without one.
KVPresetItemWidget* presetEntry(KvMainWindow& w, const QString& name = QStringLiteral("Sample"));
// Lists the collection in the presets panel, which must then show preset.
void openCollection(KvMainWindow& w, const QString& collection, const QString& preset);
// A left press on the preset's entry, as the mouse gives it; settle ms.
void clickPreset(KvMainWindow& w, const QString& name = QStringLiteral("Sample"), int settleMs = 120);
// Drags a panel slider to value and lets go, as the mouse does.
void dragSlider(KvMainWindow& w, const char* group, const char* name, double value);
// A stroke of the left button through image points on the first view's
// canvas: pressed at the first, moved through the others, let go at the
// last; then the render it asks for.
void stroke(KvMainWindow& w, const std::vector<QPoint>& points);

// The preview shows the render of the panel's settings: rendering them
// again, afresh, changes nothing on screen (only checked in the processed
// view).
void expectPreviewCurrent(KvMainWindow& w);

// A case's name as a test name: its letters and digits.
std::string testNameOf(const char* caseName);

// The planes of two image files, read as file mode reads them, are equal.
void expectSamePlanes(const QString& a, const QString& b);

// Writes the settings the engine holds as a preset file, as the presets
// panel saves them.
void writeShownSettings(KvMainWindow& w, const QString& path);

// A session's files in the fixture's folder: the copy of the photograph the
// window edits, the copy batch mode writes, and the preset file of the
// settings shown. ok: both copies were made.
struct SessionFiles {
  explicit SessionFiles(WindowFixture& f);
  QString edited, batch, shown;
  bool ok = false;
};

// File mode on files.edited with session in place of the user; after it the
// settings shown are written to files.shown and OK is pressed. Batch mode
// with those settings on files.batch must then write what OK saved.
void expectOkSavesTheShownSettings(WindowFixture& f, const SessionFiles& files,
                                   const std::function<void(KvMainWindow&)>& session);

}  // namespace mwengine
