#pragma once
// Finding the custom-mask library ("kvieffecta11") and its kvCustomMaskLoad.
// The library is loaded only by absolute path from the program's library
// folder (never from the current folder or a search path) and, once
// loaded, stays loaded for the life of the process.

#include <QString>

#include "kvimlibCustomMask.h"

// The folder the library is loaded from: the one a test set, else the
// program's library folder (the data root's "Common/lib" when it exists,
// else the build tree's library folder). Always absolute, or empty.
QString kvCustomMaskLibraryFolder();

// Test seam: load from folder instead of the program's library folder. An
// empty text returns to the default; a relative folder is kept but never
// loaded from.
void kvSetCustomMaskLibraryFolder(const QString& folder);

// Absolute path of the library file in the folder; empty when the folder is
// not absolute.
QString kvCustomMaskLibraryPath();

// kvCustomMaskLoad of the library in the folder; null when the file is
// missing, does not load or lacks the function.
kvCustomMaskLoad_t kvResolveCustomMaskLoad();
