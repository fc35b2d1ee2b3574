#include "mainwindow/KvMainWindowResources.h"

#include <QtGlobal>

#include "panel/KvPanelResources.h"
#include "presets/KvPresetsResources.h"

// Q_INIT_RESOURCE may not be used inside a namespace.
static void initMainWindowResourceFile() { Q_INIT_RESOURCE(mainwindow); }

// The window's own pictures and styles, and those it shares with the panel
// (tab button style, undo and redo arrows) and the presets (tool button
// style, parameter header); each is registered once per process.
void kvInitMainWindowResources() {
  static const bool done = [] {
    initMainWindowResourceFile();
    return true;
  }();
  (void)done;
  kvInitPanelResources();
  kvInitPresetsResources();
}
