/*
 * Registers two Qt resource collections behind a run-once static.
 */
#include "KvPanelResources.h"

#include <QtGlobal>

// Stays at global scope because Q_INIT_RESOURCE does not work inside a namespace.
static void initPanelResourceFile() {
  Q_INIT_RESOURCE(panel);
  Q_INIT_RESOURCE(toolpanels);
}

void kvInitPanelResources() {
  static const bool done = [] {
    initPanelResourceFile();
    return true;
  }();
  (void)done;
}
