#pragma once
// Helpers of the trace tests: a private temporary folder, file reads and
// modes, environment variables restored after a test, and the one
// application object the dialog tests need.

#include <QApplication>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

namespace tracetest {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kvtrace_test_XXXXXX").string();
    if (::mkdtemp(tmpl.data())) m_path = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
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
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

inline mode_t modeOf(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : mode_t(-1);
}

inline uid_t ownerOf(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_uid : uid_t(-1);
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

// Sets the file-creation mask for one scope.
class UmaskGuard {
 public:
  explicit UmaskGuard(mode_t mask) : m_old(::umask(mask)) {}
  ~UmaskGuard() { ::umask(m_old); }

 private:
  mode_t m_old;
};

// A named pipe made at path, with one writer that opens it as soon as a
// reader does and closes it at once. Code that opens it without
// O_NONBLOCK would wait for a writer for ever; with this one it reads an
// empty file instead, so a test shows the fault without hanging.
class NamedPipe {
 public:
  explicit NamedPipe(const std::string& path) : m_path(path) {
    m_made = ::mkfifo(path.c_str(), 0600) == 0;
    if (m_made)
      m_writer = std::thread([this] {
        const int fd = ::open(m_path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
      });
  }
  ~NamedPipe() {
    if (!m_made) return;
    // The writer still waits when no reader came: this one releases it.
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    m_writer.join();
    if (fd >= 0) ::close(fd);
  }
  NamedPipe(const NamedPipe&) = delete;
  NamedPipe& operator=(const NamedPipe&) = delete;
  bool made() const { return m_made; }

 private:
  std::string m_path;
  bool m_made = false;
  std::thread m_writer;
};

// The application object for widget tests, made once, offscreen, and left
// to the end of the process.
inline void ensureApplication() {
  if (QCoreApplication::instance()) return;
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "editor_shell_tests";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

}  // namespace tracetest
