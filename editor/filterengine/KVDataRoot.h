#pragma once
// Where the editor's installed files live. The data root is the folder
// VELTO_DATA_ROOT names when that is an absolute path, else the installed
// data folder; it keeps the installed layout ("Ambrel 5/Filters",
// "Common/lib", ...). The build tree has a data folder of its own, into which
// the build writes what it generates (the scrambled effect scripts), so the
// editor runs straight from the build tree.

#include <QString>

// The data root; always an absolute path.
QString kvDataRoot();

// The build tree's data folder; always an absolute path.
QString kvBuildDataRoot();

// The sub-folder of the data root when it exists, else the same sub-folder
// of the build tree's data folder.
QString kvDataFolder(const QString& subFolder);
