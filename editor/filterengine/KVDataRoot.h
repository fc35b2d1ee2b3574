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

// Why VELTO_DATA_ROOT cannot be the data root (set but empty, relative, or
// naming no folder); empty when it is unset or names a folder. The program
// refuses to start on it rather than quietly taking another root.
QString kvDataRootProblem();

// The sub-folder of the data root when it exists, else the same sub-folder
// of the program's data folder.
QString kvDataFolder(const QString& subFolder);
