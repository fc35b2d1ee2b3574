// Undo in the panel puts parameters back to the defaults the effect script
// declared: a group's undo button resets its sliders, lists and colour
// buttons; the engine's global undo resets every group, check boxes too, but
// keeps lists marked "noreset". The history list below the panel shows the
// effects applied one after another; its order and check boxes drive the
// engine's effect history.

#include <QListWidget>
#include <QListWidgetItem>

#include "KVFilterColorPicker.h"
#include "KVFilterPushButton.h"
#include "KVFilterUI.h"
#include "filterengine/KVEffect.h"
#include "filterengine/KVFilterParams.h"
#include "filterengine/KVFiltersAndEffectsModule.h"

namespace {

bool is(const QString& kind, const char* word) { return kvIsParamKind(kind, word); }

}  // namespace

bool KVFilterUI::resetColorButton(const QString& group, const QString& key, KVFilterParamDetails& details) {
  auto* picker = qobject_cast<KVFilterColorPicker*>(widgetMap.value(group + key).data());
  if (!picker) return false;
  picker->resetColor();
  picker->update();
  const QColor colour = picker->color();
  details.min = float(colour.red());
  details.max = float(colour.green());
  details.value = float(colour.blue());
  picker->setStyleSheet(KVFilterColorPicker::styleSheetFor(colour.red(), colour.green(), colour.blue()));
  return true;
}

// ---- undo -------------------------------------------------------------------------------

// Records are copied, changed and stored back under their own key; the
// shown control is then updated, which may re-enter the model (a slider
// passes its value on), so the walk runs over a copy of the keys.
void KVFilterUI::handleUndoButton(KVFilterPushButton* button) {
  if (!button) return;
  const QString group = button->group();
  KVFilterParamGroup* record = groupRecord(group);
  if (!record) return;
  bool met = false;
  const QStringList keys = record->params.keys();
  for (const QString& key : keys) {
    KVFilterParamDetails d = record->params.value(key);
    if (is(d.type, KVParamKind::kSlider)) {
      met = true;
      d.value = d.defaultValue;
      record->params.insert(key, d);
      updateWidget(group, key, d.type, double(d.value));
    } else if (is(d.type, KVParamKind::kList)) {
      met = true;
      d.choice = d.defaultChoice;
      record->params.insert(key, d);
      updateWidget(group, key, d.type, d.format, d.choice);
    } else if (is(d.type, KVParamKind::kColorBtn)) {
      met = true;
      if (resetColorButton(group, key, d)) record->params.insert(key, d);
    }
  }
  if (met) doFilter(true);
}

void KVFilterUI::handleGlobalUndo(bool run) {
  resetCurve();
  const KVFilterParamCategoryMap categories = engine->effect()->categories();
  for (KVFilterParamCategory* category : categories) {
    if (!category) continue;
    for (auto g = category->groups.constBegin(); g != category->groups.constEnd(); ++g) {
      KVFilterParamGroup* record = g.value();
      if (!record) continue;
      const QString& group = g.key();
      const QStringList keys = record->params.keys();
      for (const QString& key : keys) {
        KVFilterParamDetails d = record->params.value(key);
        if (is(d.type, KVParamKind::kSlider) || is(d.type, KVParamKind::kUsageCheckbox) ||
            is(d.type, KVParamKind::kCheckbox)) {
          d.value = d.defaultValue;
          record->params.insert(key, d);
          updateWidget(group, key, d.type, double(d.value));
        } else if (is(d.type, KVParamKind::kList)) {
          if (d.specialType.contains(QLatin1String("noreset"))) continue;
          d.choice = d.defaultChoice;
          record->params.insert(key, d);
          updateWidget(group, key, QLatin1String(KVParamKind::kList), d.format, d.choice);
        } else if (is(d.type, KVParamKind::kColorBtn)) {
          if (resetColorButton(group, key, d)) record->params.insert(key, d);
        } else if (is(d.type, KVParamKind::kCurveTool)) {
          d.choice = d.defaultChoice;
          record->params.insert(key, d);
        }
      }
    }
  }
  engine->setNeedUpdateFlag();
  if (run) doFilter(true);
}

// ---- history ---------------------------------------------------------------------------

void KVFilterUI::historyClicked() { engine->addToHistory(); }

void KVFilterUI::updateHistoryWidget(const QString& name, bool enabled) {
  QListWidget* list = historyList.data();
  if (!list) return;
  auto* row = new QListWidgetItem(name);
  row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled);
  row->setCheckState(enabled ? Qt::Checked : Qt::Unchecked);
  list->addItem(row);
  list->show();
}

void KVFilterUI::handleHistListUpdated(QListWidgetItem* row) {
  if (!row) return;
  const QString name = row->text();
  const bool stored = engine->historyEnabled.value(name, false);
  const Qt::CheckState state = row->checkState();
  if ((state == Qt::Checked) == stored) {
    // A click on the row's text: the window selects that effect.
    doUpdateHistFromUI();
    engine->emitSelectFilterItem(name);
    return;
  }
  // The box was toggled.
  engine->historyEnabled.insert(name, state != Qt::Unchecked);
  doUpdateHistFromUI();
  doFilter(true);
}

void KVFilterUI::handleRemoveFromHistory() {
  QListWidget* list = historyList.data();
  QListWidgetItem* row = list ? list->currentItem() : nullptr;
  if (!row) return;  // the action stays available on an empty list
  const QString name = row->text();
  delete list->takeItem(list->row(row));
  if (engine->historyFiles.contains(name)) engine->historyList.removeAll(engine->historyFiles.take(name));
  engine->historyEnabled.remove(name);
  engine->historyMasks.remove(name);
  doUpdateHistFromUI();
  engine->emitSelectFilterItem(name);
  doFilter(true);
}

void KVFilterUI::doUpdateHistFromUI() {
  QListWidget* list = historyList.data();
  if (!list) return;
  engine->historyList.clear();
  for (int i = 0; i < list->count(); ++i) {
    const auto file = engine->historyFiles.constFind(list->item(i)->text());
    if (file != engine->historyFiles.constEnd()) engine->historyList.append(*file);
  }
}
