#pragma once
// Where the editor's installed files live. The data root is the folder
// VELTO_DATA_ROOT names when that is an absolute path; otherwise the share/
// folder beside the program's own folder (an installed tree: <prefix>/bin
// and <prefix>/share), or, for a program of the build tree, the source
// tree's data folder. The root keeps the installed layout ("Ambrel 5/Filters",
// "Common/lib", ...). The build tree has a data folder of its own, into which
// the build writes what it generates (the scrambled effect scripts), so the
// editor runs straight from the build tree.

#include <QString>

// The folder of the running program file; always an absolute path.
QString kvProgramFolder();

// True when the running program is one of the build tree's (its bin/ folder).
bool kvRunsFromBuildTree();

// The data folder beside the program: <program folder>/../share (in the
// build tree the folder the build generates data into).
QString kvProgramDataRoot();

// The library folder beside the program: <program folder>/../lib.
QString kvProgramLibraryFolder();

// The data root; always an absolute path.
QString kvDataRoot();

// Why VELTO_DATA_ROOT cannot be the data root (set but empty, relative,
// naming no folder, or a folder without the effect scripts); empty when it
// is unset or names a usable folder. The program refuses to start on it
// rather than quietly taking another root.
QString kvDataRootProblem();

// The sub-folder of the data root. A root that VELTO_DATA_ROOT names is
// taken as it is (a sub-folder it lacks is missing); the program's own root
// falls back to the same sub-folder of the program's data folder, where the
// build tree keeps what it generates.
QString kvDataFolder(const QString& subFolder);
