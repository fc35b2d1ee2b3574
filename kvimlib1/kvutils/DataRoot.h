#pragma once
// The data root of the installed files, as the editor finds it, for the
// library's own reads (the film-grain textures): VELTO_DATA_ROOT when it
// names an absolute folder, else the source tree's share/ folder.

#include <string>

// root + "/" + subFolder when that folder exists, else the same folder
// under the build tree's share/ (where the build writes generated data).
// Always an absolute path.
std::string kvLibDataFolder(const std::string& subFolder);
