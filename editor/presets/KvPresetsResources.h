#pragma once
// Registers the presets' pictures and style sheet (presets.qrc). They live
// in the static editor library, where nothing else refers to their object
// file; every presets widget calls this before it loads a picture.

void kvInitPresetsResources();

// The quick-look browser's pictures and styles (quicklook.qrc) and those it
// shares with the main window, the panel and the presets.
void kvInitQuickLookResources();
