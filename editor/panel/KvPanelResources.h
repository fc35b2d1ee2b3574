#pragma once
// The pictures of the parameter panel's controls (slider backgrounds, header
// arrows, tool panel icons and styles) live in resource files of the static
// editor library. Nothing else refers to their object files, so every control
// that uses them registers them first; registering is done once per process.

void kvInitPanelResources();
