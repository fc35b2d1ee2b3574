// Sliders shared by several values: a mode list (dodge, burn, ...) or a side
// list (left, top, ...) of the slider's group chooses where the value goes
// besides the slider's own parameter.

#include "KVFilterUI.h"
#include "KvSlider.h"
#include "filterengine/KVEffect.h"
#include "filterengine/KVFilterParams.h"
#include "filterengine/KVFiltersAndEffectsModule.h"

namespace {

struct Rule {
  const char* word;     // found in a parameter's choice
  const char* target;   // special value name, or the side prefix
  bool side;
};

// First match wins: "Color Burn" is a burn, "Top Left" a left side.
constexpr Rule kRules[] = {
    {"Dodge", "Dodge", false},     {"Burn", "Burn", false},     {"Color", "Color", false},
    {"Detail", "Details", false},  {"Smooth", "Smooth", false}, {"Brush Out", "Brush Out", false},
    {"Left", "Left ", true},       {"Top", "Top ", true},       {"Right", "Right ", true},
    {"Bottom", "Bottom ", true},
};

}  // namespace

void KVFilterUI::checkForSliderSpecialCase(KvSlider* slider) {
  if (!slider) return;
  KVFilterParamGroup* group = engine->uiGroups().value(slider->groupName, nullptr);
  if (!group) return;
  bool grouped = false;
  for (const KVFilterParamDetails& d : group->params)
    if (d.specialType.contains(QLatin1String("grouped"))) grouped = true;
  if (!grouped) return;

  KVEffect* effect = engine->effect();
  const float v = float(slider->value);
  const QStringList keys = group->params.keys();
  for (const QString& k : keys) {
    const QString choice = group->params.value(k).choice;
    for (const Rule& rule : kRules) {
      if (!choice.contains(QLatin1String(rule.word))) continue;
      if (!rule.side) {
        effect->storeSpecialValue(QLatin1String(rule.target), v);
        engine->setNeedUpdateFlag();
      } else {
        const QString sideName = QLatin1String(rule.target) + slider->paramName;
        effect->storeSpecialValue(sideName, v);
        auto it = group->params.find(effect->getKeyForParam(sideName));
        if (it != group->params.end()) it->value = v;
      }
      break;
    }
  }
}
