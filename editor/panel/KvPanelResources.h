#pragma once
// The pictures of the parameter panel's controls (slider backgrounds, header
// arrows) live in a resource file of the static editor library. Nothing else
// refers to its object file, so every control that uses them registers it
// first; registering is done once per process.

void kvInitPanelResources();
