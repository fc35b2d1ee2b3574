// Values between the panel's controls and the engine's detail records: the
// engine's updates shown in the controls, and slider changes written into
// the records under the throttle.

#include <QAbstractButton>
#include <QColor>
#include <QPushButton>
#include <QTimer>

#include <cmath>

#include "KVFilterCheckbox.h"
#include "KVFilterColorPicker.h"
#include "KVFilterUI.h"
#include "KvBrushToolWidget.h"
#include "KvFilterGroupCombo.h"
#include "KvMaskingToolWidget.h"
#include "KvSlider.h"
#include "KvSmartBrushWidget.h"
#include "filterengine/KVEffect.h"
#include "filterengine/KVFilterParams.h"
#include "filterengine/KVFiltersAndEffectsModule.h"

namespace {

bool is(const QString& kind, const char* word) { return kind.compare(QLatin1String(word), Qt::CaseInsensitive) == 0; }

// Special values are stored under the key without its ordinal; a key made
// only of digits keeps its last ones (the loop runs while i < length).
QString withoutOrdinal(QString key) {
  for (int i = 0; i < key.length(); ++i)
    if (key.at(0).isDigit()) key.remove(0, 1);
  return key;
}

// True when the two values differ beyond the relative tolerance; compared
// shifted by one so that values around 0 keep a usable scale.
bool sliderValueChanged(float sliderValue, float stored) {
  const float a = sliderValue + 1.0f;
  const float b = stored + 1.0f;
  return std::fabs(b - a) > 0.00001f * std::min(std::fabs(a), std::fabs(b));
}

}  // namespace

// ---- engine to controls -------------------------------------------------------------

void KVFilterUI::updateWidget(const QString& group, const QString& param, const QString& kind, double value) {
  if (is(kind, KVParamKind::kSpecial)) {
    if (value < -2000000.0) return;
    engine->effect()->storeSpecialValue(withoutOrdinal(param), float(value));
    return;
  }
  QWidget* w = widgetMap.value(group + param).data();
  if (!w) return;
  if (is(kind, KVParamKind::kSlider)) {
    if (auto* slider = qobject_cast<KvSlider*>(w)) {
      slider->updateSlider(value);
      forceSliderUpdate(slider);
    }
  } else if (is(kind, KVParamKind::kCheckbox) || is(kind, KVParamKind::kUsageCheckbox)) {
    if (auto* box = qobject_cast<QAbstractButton*>(w)) box->setChecked(value != 0.0);
  } else if (is(kind, KVParamKind::kCenterSelect)) {
    if (auto* button = qobject_cast<QPushButton*>(w))
      button->setText(translation(centerSelectParam) + QStringLiteral(" : (%1,%2)")
                                                           .arg(engine->centerPointX)
                                                           .arg(engine->centerPointY));
  }
}

void KVFilterUI::updateWidget(const QString& group, const QString& param, const QString& kind,
                              const QString& format, const QString& text) {
  if (QWidget* w = widgetMap.value(group + param).data()) {
    if (!is(kind, KVParamKind::kList) && !is(kind, KVParamKind::kSpecial)) return;
    if (format == QLatin1String("combobox")) {
      if (auto* combo = qobject_cast<KvFilterGroupCombo*>(w))
        combo->setCurrentIndex(combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
    } else if (format == QLatin1String("radio button")) {
      if (auto* button = qobject_cast<QAbstractButton*>(w)) button->setChecked(true);
    }
    return;
  }
  if (QWidget* w = widgetMap.value(group + text).data()) {
    if (format != QLatin1String("radio button")) return;
    if (auto* button = qobject_cast<QAbstractButton*>(w)) button->setChecked(true);
  }
}

void KVFilterUI::updateWidget(const QString& group, const QString& param, const QString& kind, double value,
                              int element) {
  QWidget* w = widgetMap.value(group + param).data();
  if (!w) return;
  if (is(kind, "masktools")) {
    if (auto* tool = qobject_cast<KvMaskingToolWidget*>(w)) tool->updateTool(element, value);
  } else if (is(kind, "smartmasktool")) {
    if (auto* tool = qobject_cast<KvSmartBrushWidget*>(w)) tool->updateTool(element, value);
  } else if (is(kind, "brushtool")) {
    if (auto* tool = qobject_cast<KvBrushToolWidget*>(w)) tool->updateTool(element, value);
  }
}

void KVFilterUI::updateWidget(const QString& group, const QString& param, const QString& kind, double a, double b,
                              double c) {
  QWidget* w = widgetMap.value(group + param).data();
  if (!w || !is(kind, KVParamKind::kColorBtn)) return;
  auto* picker = qobject_cast<KVFilterColorPicker*>(w);
  if (!picker) return;
  const int r = int(a), g = int(b), bl = int(c);
  picker->setColor(QColor(r, g, bl, 255));
  picker->setStyleSheet(KVFilterColorPicker::styleSheetFor(r, g, bl));
  picker->update();
}

// ---- sliders to engine -------------------------------------------------------------

void KVFilterUI::forceSliderUpdate(KvSlider* slider) {
  if (!slider) return;
  // A value set from outside (a preset, undo, a snapshot, the parameter
  // block) only shows: it runs nothing and switches no group on, since the
  // one who set it runs the effect once it has set everything. A change the
  // throttle held back for this slider is overtaken by the new value.
  if (droppedSlider.data() == slider) droppedSlider.clear();
  engine->clearCache();
  const QString group = slider->groupName;
  const QString name = slider->paramName;
  const double value = slider->value;
  checkForSliderSpecialCase(slider);
  KVFilterParamGroup* record = engine->uiGroups().value(group, nullptr);
  if (!record) return;
  // The record takes what the slider shows (an out-of-range value shows the
  // default).
  auto it = record->params.find(engine->effect()->getKeyForParam(name));
  if (it != record->params.end()) it->value = float(value);
}

bool KVFilterUI::filterSliderMovedOrChanged(KvSlider* slider) {
  if (!slider) return false;
  if (throttleTimer->isActive()) {
    droppedSlider = slider;
    return false;
  }
  throttleTimer->start(kSliderThrottleMs);
  const QString group = slider->groupName;
  const QString name = slider->paramName;
  const float value = float(slider->value);
  checkForSliderSpecialCase(slider);
  KVFilterParamGroup* record = engine->uiGroups().value(group, nullptr);
  if (!record) return false;
  auto it = record->params.find(engine->effect()->getKeyForParam(name));
  if (it == record->params.end()) return false;
  if (!sliderValueChanged(value, it->value)) return false;
  it->value = value;
  // Only a change that runs switches the group on: a group ticked without
  // a run would reach the saved image but not the preview.
  if (engine->isEnableGroupSet()) selectUsageComboForGroup(group);
  return true;
}

void KVFilterUI::filterSliderChanged(KvSlider* slider) {
  if (filterSliderMovedOrChanged(slider)) doFilter(true);
}

void KVFilterUI::filterSliderMoved(KvSlider* slider) {
  if (filterSliderMovedOrChanged(slider)) doFilter(false);
}

void KVFilterUI::deliverDroppedSlider() {
  KvSlider* slider = droppedSlider.data();
  droppedSlider.clear();
  if (!slider) return;
  for (const QPointer<QWidget>& w : widgetMap)
    if (w.data() == slider) {
      filterSliderChanged(slider);
      return;
    }
}

void KVFilterUI::selectUsageComboForGroup(const QString& group) {
  KVFilterParamGroup* record = engine->uiGroups().value(group, nullptr);
  if (!record) return;
  // Keys first: updateWidget may re-enter and the map must not change under
  // the walk.
  const QStringList keys = record->params.keys();
  for (const QString& k : keys) {
    const KVFilterParamDetails d = record->params.value(k);
    if (!is(d.type, KVParamKind::kUsageCheckbox)) continue;
    const QString key = engine->effect()->getKeyForParam(d.name);
    auto it = record->params.find(key);
    if (it == record->params.end()) continue;
    it->value = 1.0f;
    updateWidget(group, key, it->type, 1.0);
  }
}
