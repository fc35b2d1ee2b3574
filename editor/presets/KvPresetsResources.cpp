#include "presets/KvPresetsResources.h"

#include <QtGlobal>

#include "panel/KvPanelResources.h"

// Q_INIT_RESOURCE may not be used inside a namespace.
static void initPresetsResourceFile() { Q_INIT_RESOURCE(presets); }
static void initQuickLookResourceFiles() {
  Q_INIT_RESOURCE(quicklook);
  // The header picture and the dice belong to the main window's file; a
  // file registered twice is kept once.
  Q_INIT_RESOURCE(mainwindow);
}

void kvInitPresetsResources() {
  static const bool done = [] {
    initPresetsResourceFile();
    return true;
  }();
  (void)done;
}

void kvInitQuickLookResources() {
  static const bool done = [] {
    initQuickLookResourceFiles();
    return true;
  }();
  (void)done;
  kvInitPresetsResources();
  kvInitPanelResources();  // the ORIGINAL button's tab style
}
