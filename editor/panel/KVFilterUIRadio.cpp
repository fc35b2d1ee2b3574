// The choice buttons of "radio button" lists. A choice is stored like a
// combo's; besides, a word in the choice text can switch the main window's
// brush to a tool (and refresh the group's strength slider and brush panel)
// or pick the side of an edge effect (and refresh the group's edge sliders).
// A tool button is clicked once more 20 ms later.

#include <QPointer>
#include <QTimer>

#include "KVFilterPushButton.h"
#include "KVFilterUI.h"
#include "KvBrushToolWidget.h"
#include "KvSlider.h"
#include "KvToolCodes.h"
#include "filterengine/KVEffect.h"
#include "filterengine/KVFilterParams.h"
#include "filterengine/KVFiltersAndEffectsModule.h"

namespace {

struct ToolWord {
  int code;             // the brush kind the choice text names (KvToolCode::brushKindIn)
  double value;         // sent with the code
  const char* special;  // special value shown on the strength slider
  bool zeroIsDefault;   // a zero special value shows as kDefaultStrength
  const char* background;  // track background word, or null to keep it
  bool sliderShown;
  bool replayed;  // the shown value is passed on as a slider change
};

constexpr double kDefaultStrength = 0.2;

constexpr ToolWord kToolWords[] = {
    {KvToolCode::KindDodge, 1, "Dodge", true, "whitebg", true, true},
    {KvToolCode::KindBurn, 2, "Burn", true, "blackbg", true, true},
    {KvToolCode::KindColor, 3, "Color", false, nullptr, false, false},
    {KvToolCode::KindDetail, 4, "Details", false, "custombluebg", true, false},
    {KvToolCode::KindSmooth, 5, "Smooth", true, "yellowbg", true, true},
    {KvToolCode::KindBrushOut, 6, "Brush Out", false, nullptr, false, false},
};

// Tested only when no tool word is found, in this order.
constexpr const char* kEdgeSides[] = {"Left", "Top", "Bottom", "Right"};
// Each side keeps these under "<side> <slider>" as special values.
constexpr const char* kEdgeSliders[] = {"Edge Size", "Edge Exposure", "Edge Transition"};

constexpr int kReclickDelayMs = 20;

const ToolWord* toolWordIn(const QString& choice) {
  const int code = KvToolCode::brushKindIn(choice);
  for (const ToolWord& t : kToolWords)
    if (t.code == code) return &t;
  return nullptr;
}

const char* edgeSideIn(const QString& choice) {
  for (const char* side : kEdgeSides)
    if (choice.contains(QLatin1String(side))) return side;
  return nullptr;
}

}  // namespace

void KVFilterUI::handleRadioBtn(KVFilterPushButton* button) {
  if (!button || !button->isChecked()) return;
  // Runs below may lead to a rebuild that deletes the button.
  const QPointer<KVFilterPushButton> clicked(button);
  const QString group = button->group();
  const QString name = button->name();
  const QString choice = button->btnName();
  KVEffect* effect = engine->effect();

  const ToolWord* tool = toolWordIn(choice);
  const char* side = tool ? nullptr : edgeSideIn(choice);
  if (tool) {
    engine->filterWidgetsSignaled(tool->code, tool->value, group, name);
    double v = effect->specialValue(QLatin1String(tool->special));
    if (tool->zeroIsDefault && qFuzzyCompare(v + 1.0, 1.0)) v = kDefaultStrength;
    const QString strengthKey = group + effect->getKeyForParam(QStringLiteral("Overall Strength"));
    if (auto* slider = qobject_cast<KvSlider*>(widgetMap.value(strengthKey).data())) {
      slider->updateSlider(v);
      if (tool->background) slider->setColorBG(QLatin1String(tool->background));
      slider->setVisible(tool->sliderShown);
      if (tool->replayed) forceSliderUpdate(slider);
    }
    const QString toolsKey = group + effect->getKeyForParam(QStringLiteral("Mask Tools"));
    if (auto* panel = qobject_cast<KvBrushToolWidget*>(widgetMap.value(toolsKey).data()))
      panel->updateTool(tool->code, 0.0);
  } else if (side) {
    for (const char* slider : kEdgeSliders) {
      const QString special = QLatin1String(side) + QLatin1Char(' ') + QLatin1String(slider);
      updateWidget(group, effect->getKeyForParam(QLatin1String(slider)), QLatin1String(KVParamKind::kSlider),
                   double(effect->specialValue(special)));
    }
  }

  KVFilterParamDetails* d = paramRecord(groupRecord(group), name);
  if (!d) return;
  d->choice = choice;
  if (!tool) {
    doFilter(true);
    return;
  }
  engine->setNeedUpdateFlag();
  doFilter(true);
  if (radioReclickEnabled && clicked) {
    pendingRadioButton = clicked;
    QTimer::singleShot(kReclickDelayMs, this, &KVFilterUI::forceClickRadioBtn);
  }
}

void KVFilterUI::forceClickRadioBtn() {
  // A rebuild within the delay deleted the button: nothing to repeat.
  KVFilterPushButton* button = pendingRadioButton.data();
  if (!button) return;
  radioReclickEnabled = false;
  handleRadioBtn(button);
  radioReclickEnabled = true;
}
