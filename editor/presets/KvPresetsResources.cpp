#include "presets/KvPresetsResources.h"

#include <QtGlobal>

static void initPresetsResourceFile() { Q_INIT_RESOURCE(presets); }

void kvInitPresetsResources() {
  static const bool done = [] {
    initPresetsResourceFile();
    return true;
  }();
  (void)done;
}
