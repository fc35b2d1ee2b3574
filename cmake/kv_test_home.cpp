// Every test process gets a home folder of its own, made before main() and
// removed at exit. Tests run as separate processes side by side; through a
// shared home they would read and clear one another's settings and user
// folders. Linked into every test executable.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace {

struct PrivateHome {
  std::string path;

  PrivateHome() {
    std::error_code ec;
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "kvtest-home-XXXXXX").string();
    if (ec || !mkdtemp(pattern.data())) return;
    path = pattern;
    setenv("HOME", path.c_str(), 1);
    // The XDG folders then follow the home folder.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) unsetenv(name);
  }

  ~PrivateHome() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

const PrivateHome privateHome;

}  // namespace
