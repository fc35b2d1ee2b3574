#pragma once
// The real filter engine of the build tree with the main effect's shipped
// script set up: what a preset of the main effect is read against.

#include <QMap>
#include <QString>

#include <memory>

#include "filterengine/KVEffectLoader.h"
#include "filterengine/KVFilterLoader.h"
#include "filterengine/KVFiltersAndEffectsModule.h"

namespace presetstest {

struct MainEffectEngine {
  // True when the scripts and the plug-in were found and the main effect
  // (the one of priority 0) is set up.
  bool setUp() {
    engine = std::make_unique<KVFiltersAndEffectsModule>(nullptr, kvDefaultFiltersFolder(), kvDefaultPluginsFolder(),
                                                         QString(), QString(), nullptr);
    const QMap<QString, int> priorities = engine->getFilterPriorityMap();
    for (auto it = priorities.constBegin(); it != priorities.constEnd(); ++it)
      if (it.value() == 0) effect = it.key();
    return !effect.isEmpty() && engine->setupFilter(engine->getFilterMap().value(effect)) == KVFE_RESULT_OK;
  }

  std::unique_ptr<KVFiltersAndEffectsModule> engine;
  QString effect;
};

}  // namespace presetstest
