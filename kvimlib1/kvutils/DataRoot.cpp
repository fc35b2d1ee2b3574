#include "kvutils/DataRoot.h"

#include <sys/stat.h>

#include <cstdlib>

namespace {
bool isFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
}  // namespace

std::string kvLibDataFolder(const std::string& subFolder) {
  const char* env = std::getenv("VELTO_DATA_ROOT");
  // A relative root would name a folder below the current one.
  const std::string root = env && env[0] == '/' ? std::string(env) : std::string(KV_LIB_SOURCE_SHARE_DIR);
  const std::string installed = root + "/" + subFolder;
  if (isFolder(installed)) return installed;
  return std::string(KV_LIB_BUILD_SHARE_DIR) + "/" + subFolder;
}
