#pragma once
// Helpers of the launcher tests: fake editor applications in temporary data
// roots and the fake editor's recorded arguments, beside the editor tests'
// temporary folders, environment guards and application object.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shell/tests/trace_test_util.h"

namespace launchtest {

namespace fs = std::filesystem;

const std::string kFakeEditor = KV_FAKE_EDITOR;

using tracetest::EnvGuard;
using tracetest::readFile;
using tracetest::TempDir;

inline QString q(const std::string& text) { return QString::fromStdString(text); }
inline std::string s(const QString& text) { return text.toStdString(); }

// Writes a file, making its folder first.
inline void writeFile(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  tracetest::writeFile(path, text);
}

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

using tracetest::ensureApplication;

}  // namespace launchtest
