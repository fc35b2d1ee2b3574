#pragma once
// Helpers of the launcher tests: temporary data roots with fake editor
// applications, environment variables restored after a test, the fake
// editor's recorded arguments, and the one application object.

#include <QApplication>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace launchtest {

namespace fs = std::filesystem;

const std::string kFakeEditor = KV_FAKE_EDITOR;

class TempDir {
 public:
  explicit TempDir(const std::string& stem = "kvlaunch_test") {
    std::string tmpl = (fs::temp_directory_path() / (stem + "_XXXXXX")).string();
    if (::mkdtemp(tmpl.data())) m_path = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    if (!m_path.empty()) fs::remove_all(m_path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return m_path; }
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Sets (or, with nullopt, removes) an environment variable for one scope.
class EnvGuard {
 public:
  EnvGuard(const char* name, const std::optional<std::string>& value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = std::string(old);
    set(value);
  }
  ~EnvGuard() { set(m_old); }
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

 private:
  void set(const std::optional<std::string>& value) {
    if (value)
      ::setenv(m_name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(m_name.c_str());
  }
  std::string m_name;
  std::optional<std::string> m_old;
};

// The manifest of a fake bundle.
inline std::string manifest(const std::string& executable, const std::string& architectures = "x86_64",
                            bool apertureCompatible = true) {
  return "Executable=" + executable + "\nArchitectures=" + architectures + "\n" +
         (apertureCompatible ? "ApertureCompatible=yes\n" : "");
}

// <folder>/<bundle>/Contents/MacOS/<executable>: a link to the fake editor
// (or, with `runnable` false, a plain file that cannot be executed), and,
// unless `manifestText` is empty, the bundle's manifest. Returns the
// executable's path.
inline std::string makeBundle(const std::string& folder, const std::string& bundle, const std::string& executable,
                              const std::string& manifestText, bool runnable = true) {
  const fs::path macos = fs::path(folder) / bundle / "Contents" / "MacOS";
  fs::create_directories(macos);
  const fs::path exe = macos / executable;
  if (runnable) {
    fs::create_symlink(kFakeEditor, exe);
  } else {
    writeFile(exe.string(), "not a program\n");
    ::chmod(exe.c_str(), 0644);
  }
  if (!manifestText.empty()) writeFile((fs::path(folder) / bundle / "Contents" / "Info.ini").string(), manifestText);
  return exe.string();
}

// The arguments the fake editor recorded (empty when it wrote nothing).
inline std::vector<std::string> recordedArguments(const std::string& record) {
  std::vector<std::string> out;
  const std::string data = readFile(record);
  size_t start = 0;
  for (size_t end; (end = data.find('\0', start)) != std::string::npos; start = end + 1)
    out.push_back(data.substr(start, end - start));
  return out;
}

// Blocks until the child `pid` has ended, leaving it to be reaped by its
// owner's waitpid.
inline bool waitUntilEnded(pid_t pid) {
  siginfo_t info{};
  return pid > 0 && ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) == 0;
}

// The application object of the widget tests, made once, offscreen, and left
// to the end of the process.
inline void ensureApplication() {
  if (QCoreApplication::instance()) return;
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "launchers_tests";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

}  // namespace launchtest
