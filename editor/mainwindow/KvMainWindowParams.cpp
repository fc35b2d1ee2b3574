// The product parameter block and the filter engine: the block into the
// engine before a run and back after it, preset XML into presetValues,
// preset items into the engine, and random slider values.

#include <QCoreApplication>
#include <QTime>
#include <QTimer>
#include <QXmlStreamReader>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "filterengine/KVFiltersAndEffectsModule.h"
#include "mainwindow/KvMainWindow.h"
#include "mainwindow/NavView.h"
#include "presets/KVPresetPreviewWidget.h"
#include "presets/KVPresetsCache.h"
#include "presets/KvPresets.h"
#include "presets/KvPresetsDialogs.h"
#include "presets/PresetItem.h"
#include "presets/PresetReader.h"
#include "shell/KvTrace.h"
#include "shell/KvWindowDelegate.h"

namespace {

const char kProductKey[] = "VeltoAmbrel";
const char kApplyPresetTag[] = "KQ-MainWindow::applyPreset()";
const char kRandParamsTag[] = "KQ-MainWindow::doRandParams()";
const char kReadPresetFileTag[] = "KQ-MainWindow::readPresetFile(), cannot read preset";

// A check box holds 1 or 0: the preset stores it times 1000, and a value
// passed on undivided would grow by 1000 with every re-save.
double checkBoxValue(const QString& text) {
  const QString t = text.trimmed();
  if (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('0'))) return 0.0;
  return t.toDouble() == 0.0 ? 0.0 : 1.0;
}

bool isCheckBox(const QString& kind) {
  return kvIsParamKind(kind, KVParamKind::kCheckbox) || kvIsParamKind(kind, KVParamKind::kUsageCheckbox);
}

bool isScaledNumber(const QString& kind) {
  return kvIsParamKind(kind, KVParamKind::kSlider) || kvIsParamKind(kind, KVParamKind::kSpecial);
}

// One preset text into the engine by the control kind of the parameter:
// sliders and specials divided by 1000, check boxes as 0 or 1, everything
// else as text for the engine to parse.
void pushPresetValue(KVFiltersAndEffectsModule* engine, const QString& group, const QString& name,
                     const QString& text) {
  const QString kind = engine->getParamType(group, name);
  if (isScaledNumber(kind))
    engine->updateParamValue(group, name, text.toDouble() / 1000.0);
  else if (isCheckBox(kind))
    engine->updateParamValue(group, name, checkBoxValue(text));
  else
    engine->updateParamValue(group, name, text);
}

// Every value of a preset's groups (group key -> name -> stored text).
void pushPresetGroups(KVFiltersAndEffectsModule* engine, const QMap<QString, QMap<QString, QString>>& groups) {
  for (auto g = groups.constBegin(); g != groups.constEnd(); ++g) {
    const QString key = g.key().trimmed();
    for (auto p = g.value().constBegin(); p != g.value().constEnd(); ++p) pushPresetValue(engine, key, p.key(), p.value());
  }
}

void reportUnreadablePreset(const QString& path, const QString& reason) {
  kvTrace(kReadPresetFileTag, QVariant(reason + QStringLiteral(": ") + path));
  const QString detail = QStringLiteral("Cannot read preset ") + path + QStringLiteral(" (") + reason +
                         QLatin1Char(')');
  if (gKvTrace_p)
    gKvTrace_p->reportError(kvErrApplyFailed, kvErrorTitle(kvErrApplyFailed), detail);
  else
    fprintf(stderr, "Error %d: %s\n", int(kvErrApplyFailed), detail.toLocal8Bit().constData());
}

// A group the engine can take: a key that names a group, and a value.
bool hasNamedGroupWithValue(const QMap<QString, QMap<QString, QString>>& groups) {
  for (auto g = groups.constBegin(); g != groups.constEnd(); ++g)
    if (!g.key().trimmed().isEmpty() && !g.value().isEmpty()) return true;
  return false;
}

// The next value of the process-wide generator in 0..1.
double nextUnit() { return double(std::rand()) / 2147483647.0; }

}  // namespace

// ---- the block ---------------------------------------------------------------------

void KvMainWindow::initWithParameters(piParam* params) {
  if (params) std::memcpy(&this->params, params, sizeof(piParam));
}

void KvMainWindow::setParams(piParam* /*params*/) {}

void KvMainWindow::loadParams() {}

void KvMainWindow::initWithDefaultParams() {}

void KvMainWindow::saveLastUsedSettings(QString /*name*/) {}

void KvMainWindow::updateFEWithParams() {
  if (engine) delegate->updateFEWithParams(engine, params);
}

void KvMainWindow::saveCurrentSettings() {
  std::memset(&params, 0, sizeof(piParam));
  if (!engine) return;
  // The snapshot's records are ours: they are mapped into the block and
  // released. currentGroups keeps the engine's own records (same keys and
  // values), which the engine owns, so nothing leaks per render.
  KVFilterParamGroupMap snapshot = engine->uiGroupsSnapshot();
  delegate->setParamsFromParamsMap(snapshot, &params);
  qDeleteAll(snapshot);
  currentGroups = engine->uiGroups();
}

KVFilterParamGroupMap KvMainWindow::feParams() {
  return engine ? engine->uiGroupsSnapshot() : KVFilterParamGroupMap();
}

void KvMainWindow::feParamReset() {
  if (!engine) return;
  engine->globalUndo(false);
  delegate->forceUndoCustom(engine);
}

void KvMainWindow::restoreFEParams(QMap<QString, KVFilterParamGroup*> groups) {
  // Exactly the groups' values, shown in the panel: from the defaults, so
  // that what the groups do not name is at its default; the block follows.
  feParamReset();
  if (engine) engine->updateUIGroups(groups);
  saveCurrentSettings();
}

void KvMainWindow::setDefaultParams() {
  delegate->setParamsFromPreset(presetValues, &params);
  noUI = true;
}

// ---- preset XML ---------------------------------------------------------------------

void KvMainWindow::readPreset(QString text) {
  QXmlStreamReader reader(text);
  while (!reader.atEnd()) {
    reader.readNext();
    if (!reader.isStartElement() || !reader.name().startsWith(QLatin1String(kProductKey))) continue;
    const QXmlStreamAttributes attributes = reader.attributes();
    const QString version = attributes.value(QLatin1String("Version")).toString();
    (void)attributes.value(QLatin1String("FILTER"));
    const int major = version.isEmpty() || !version.at(0).isDigit() ? -1 : version.at(0).digitValue();
    const int minor = version.size() > 1 && version.at(1).isDigit() ? version.at(1).digitValue() : 0;
    // Formats 0 and 1 carry nothing this reader can import.
    if (major <= 1) return;
    readPresetElement(reader, major, minor);
  }
}

int KvMainWindow::readPresetElement(QXmlStreamReader& reader, int major, int /*minor*/) {
  int seen = 0;
  reader.readNext();
  while (!reader.atEnd()) {
    if (reader.isStartElement()) {
      ++seen;
      // Versions 2 and 3 carry no parameters readable here.
      if (major > 3) readPresetElements(reader);
    }
    reader.readNext();
  }
  return seen;
}

void KvMainWindow::readPresetElements(QXmlStreamReader& reader) {
  while (!reader.isEndElement() && !reader.atEnd()) {
    if (reader.isStartElement() && reader.name() == QLatin1String("Parameters")) {
      readParameters(reader.attributes());
      reader.readNext();
    }
    reader.readNext();
  }
}

void KvMainWindow::readParameters(QXmlStreamAttributes attributes) {
  QString key;
  QMap<QString, QString> values;
  for (const QXmlStreamAttribute& a : attributes) {
    if (a.name() == QLatin1String("PARAM_GROUP")) {
      key = a.value().toString();
      continue;
    }
    QString name = a.name().toString();
    name.replace(QLatin1Char('_'), QLatin1Char(' '));
    values.insert(name, a.value().toString());
  }
  presetValues.insert(key, values);
}

bool KvMainWindow::readPresetFile(const QString& path) {
  // The presets panel's reader: one file gives the same groups here as a
  // click on it in the panel. It refuses whatever is no whole preset (no
  // regular file, a NUL byte, XML that does not parse to its end) and
  // converts the older formats into the groups of the current one, in the
  // stored scale that setDefaultParams divides back.
  QMap<QString, QMap<QString, QString>> read;
  QString reason;
  {
    PresetReader reader(QLatin1String(kProductKey), currentFilter, presetsPanel, this);
    const int count = path.isEmpty() ? 0 : reader.readFile(path);
    // A later preset's groups replace an earlier one's.
    for (const PresetItem* item : reader.items())
      for (auto g = item->paramGroups.constBegin(); g != item->paramGroups.constEnd(); ++g) read.insert(g.key(), g.value());
    // The reader's items are the caller's.
    qDeleteAll(reader.items());
    if (path.isEmpty())
      reason = QStringLiteral("no file named");
    else if (count <= 0)
      // Formats 0 and 1: the reader has told its refusal, without a reason.
      reason = reader.errorText().isEmpty() ? QStringLiteral("the preset format is not compatible with the plug-in")
                                            : reader.errorText();
  }
  if (reason.isEmpty() && !hasNamedGroupWithValue(read))
    reason = QStringLiteral("no named parameter group of a readable preset format");
  if (!reason.isEmpty()) {
    reportUnreadablePreset(path, reason);
    return false;
  }
  // Groups read earlier that the file does not replace stay.
  for (auto g = read.constBegin(); g != read.constEnd(); ++g) presetValues.insert(g.key(), g.value());
  return true;
}

// ---- preset items into the engine ------------------------------------------------

bool KvMainWindow::reReadPresetAndUpdateFEParams(PresetItem* item) {
  if (!item || !engine) return false;
  if (item->name.toLower().contains(QLatin1String("snapshot"))) {
    // The stored PUID: getPUID() would compute a new one from the time.
    applySnapshotParams(item->puid);
    return true;
  }
  QMap<QString, QMap<QString, QString>> groups;
  {
    PresetReader reader(QLatin1String(kProductKey), currentFilter, presetsPanel, this);
    reader.readFile(item->filePath);
    const PresetItem* read = reader.currentPreset();
    if (read) groups = read->paramGroups;
    // The reader's items are the caller's.
    qDeleteAll(reader.items());
    // A file that gives no preset leaves the settings as they are.
    if (!read) {
      presetReadError = reader.errorText();
      kvTrace(kReadPresetFileTag, QVariant(presetReadError + QStringLiteral(": ") + item->filePath));
      return false;
    }
  }
  feParamReset();
  pushPresetGroups(engine, groups);
  return true;
}

void KvMainWindow::pushReadPreset() {
  if (engine && !presetValues.isEmpty()) pushPresetGroups(engine, presetValues);
}

void KvMainWindow::updateFEWithPresetParams(PresetItem* item) {
  if (!item || !engine) return;
  feParamReset();
  for (auto g = item->paramGroups.constBegin(); g != item->paramGroups.constEnd(); ++g)
    for (auto p = g.value().constBegin(); p != g.value().constEnd(); ++p) {
      const QString kind = engine->getParamType(g.key(), p.key());
      if (isScaledNumber(kind) || isCheckBox(kind))
        engine->updateParamValue(g.key(), p.key(),
                                 isCheckBox(kind) ? checkBoxValue(p.value()) : p.value().toDouble() / 1000.0);
      else
        engine->updateParamValue(g.key(), p.key(), p.value());
    }
}

void KvMainWindow::applyPreset(PresetItem* item) { tryApplyPreset(item); }

bool KvMainWindow::tryApplyPreset(PresetItem* item) {
  kvTrace(kApplyPresetTag, "begin");
  if (!item) return false;
  presetReadError.clear();
  if (!reReadPresetAndUpdateFEParams(item)) {
    // Nothing applied: the settings, the preview and the undo history stay.
    applyingPreset = false;
    // Formats 0 and 1: the reader has shown its own refusal.
    if (!presetReadError.isEmpty()) kvPresetsBox(PresetReader::cannotApplyText(item->name, presetReadError));
    kvTrace(kApplyPresetTag, "end");
    return false;
  }
  currentPreset = item;
  callDoFilter();
  if (navView && navView->isLoupeVisible()) setLoupeAt(loupePos);
  gotoPreviewMode();
  emit requestUndoRedo(1, 0);
  if (applyingPreset) forceOpenDefaluts();
  applyingPreset = false;
  kvTrace(kApplyPresetTag, "end");
  return true;
}

void KvMainWindow::handlePresetItemApplied() {
  if (presetPreview) presetPreview->hide();
}

// ---- random values -------------------------------------------------------------------

void KvMainWindow::randParams(piParam* /*params*/) { std::srand(unsigned(QTime::currentTime().msec())); }

void KvMainWindow::setRandomParams() {
  std::srand(unsigned(QTime::currentTime().msec()));
  if (!engine) return;
  currentGroups = engine->uiGroups();
  engine->setEnableGroup(false);
  for (auto g = currentGroups.constBegin(); g != currentGroups.constEnd(); ++g) {
    const KVFilterParamGroup* group = g.value();
    if (!group || !group->savePreset) continue;
    for (auto p = group->params.constBegin(); p != group->params.constEnd(); ++p) {
      const KVFilterParamDetails& d = p.value();
      if (!kvIsParamKind(d.type, KVParamKind::kSlider)) continue;
      const double lo = d.min, hi = d.max, v = d.defaultValue;
      const double r1 = nextUnit();
      double x;
      if (r1 > 0.5 || lo > v - 0.0001)
        x = nextUnit() * (hi - v) + v;
      else
        x = nextUnit() * (v - lo) + lo;
      const double value = double(static_cast<long long>(x * 100.0 + 0.5)) / 100.0;
      engine->updateParamValue(g.key(), p.key(), value);
    }
  }
  engine->setEnableGroup(true);
  delegate->onRandomParamsSet(engine);
}

void KvMainWindow::doRandParams() {
  kvTrace(kRandParamsTag, "begin");
  setRandomParams();
  callDoFilter();
  gotoPreviewMode();
  emit requestUndoRedo(1, 0);
  kvTrace(kRandParamsTag, "end");
}
