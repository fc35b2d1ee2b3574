/*
 * Opens the path, checks type and size on the open descriptor, then reads into a growing buffer
 * until the end of the file. The caller's bytes are filled only after the last read succeeded;
 * each failure sets a reason and returns false, and Descriptor closes the file.
 */
#include "presets/PresetFile.h"

#include <QCoreApplication>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QString tooLarge() {
  return QCoreApplication::translate("PresetFile", "larger than %1 MB").arg(kPresetFileMaxBytes / (1024 * 1024));
}

// Closes the descriptor on every way out.
struct Descriptor {
  explicit Descriptor(int value) : fd(value) {}
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int fd;
};

}  // namespace

bool kvReadPresetBytes(const QString& path, QByteArray* bytes, QString* reason) {
  bytes->clear();
  if (path.isEmpty()) {
    *reason = systemReason(ENOENT);
    return false;
  }
  // Without O_NONBLOCK the open of a named pipe waits for a writer.
  const Descriptor file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.fd < 0) {
    *reason = systemReason(errno);
    return false;
  }
  struct stat st;
  if (::fstat(file.fd, &st) != 0) {
    *reason = systemReason(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *reason = QCoreApplication::translate("PresetFile", "not a regular file");
    return false;
  }
  if (st.st_size > kPresetFileMaxBytes) {
    *reason = tooLarge();
    return false;
  }
  // Read to the end, not to the size seen: the file may have grown since.
  QByteArray data;
  // The spare byte lets an unchanged file finish without growing the buffer: 3000 bytes fill 3000
  // of 3001, and the next read returns 0.
  data.resize(int(st.st_size) + 1);
  qint64 got = 0;
  for (;;) {
    if (got == data.size()) {
      if (got > kPresetFileMaxBytes) {
        *reason = tooLarge();
        return false;
      }
      // Growth stops one byte above the limit, so a buffer filled to that point proves the file
      // too large, while exactly 4194304 bytes still pass.
      data.resize(int(qMin<qint64>(data.size() * 2 + 4096, kPresetFileMaxBytes + 1)));
    }
    const ssize_t n = ::read(file.fd, data.data() + got, size_t(data.size() - got));
    // A signal interrupted the call before any data was transferred, so it is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *reason = systemReason(errno);
      return false;
    }
    if (n == 0) break;
    got += n;
  }
  data.resize(int(got));
  *bytes = data;
  return true;
}
