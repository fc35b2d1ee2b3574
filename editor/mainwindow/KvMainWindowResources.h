#pragma once
// Registers the main window's pictures and styles (mainwindow.qrc) and
// those it shares with the panel and the presets. They live in the static
// editor library, where nothing else refers to their object file: the
// window and the first-run guide call this before they load a picture.

void kvInitMainWindowResources();
