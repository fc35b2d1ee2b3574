#include "MonitorProfile.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QString>

#include <lcms2.h>

#include "shell/KvTrace.h"

namespace {

const char kTraceTag[] = "KQ-kvGetMonitorIccProfile()";

// Profile bytes handed out by the last call.
QByteArray& profileBuffer() {
  static QByteArray buffer;
  return buffer;
}

QByteArray srgbProfile() {
  QByteArray bytes;
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  if (!srgb) return bytes;
  cmsUInt32Number size = 0;
  if (cmsSaveProfileToMem(srgb, nullptr, &size) && size > 0) {
    bytes.resize(int(size));
    if (!cmsSaveProfileToMem(srgb, bytes.data(), &size)) bytes.clear();
  }
  cmsCloseProfile(srgb);
  return bytes;
}

// Opens, is an RGB profile, and serves as the target of a transform from
// sRGB (what the screen conversion asks of it).
bool usableDisplayProfile(const QByteArray& bytes) {
  cmsHPROFILE display = cmsOpenProfileFromMem(bytes.constData(), cmsUInt32Number(bytes.size()));
  if (!display) return false;
  bool ok = cmsGetColorSpace(display) == cmsSigRgbData;
  if (ok) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM xf = srgb ? cmsCreateTransform(srgb, TYPE_RGB_8, display, TYPE_RGB_8,
                                                 INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE)
                            : nullptr;
    ok = xf != nullptr;
    if (xf) cmsDeleteTransform(xf);
    if (srgb) cmsCloseProfile(srgb);
  }
  cmsCloseProfile(display);
  return ok;
}

int refuse(const QString& reason, const QString& path) {
  kvTrace(kTraceTag, QVariant(reason + QStringLiteral(": ") + path));
  return 0;
}

// The sRGB profile's bytes, made once: the same bytes at every call (a
// profile made anew carries the time it was made), so the transforms built
// from them can be found again.
const QByteArray& srgbBytes() {
  static const QByteArray bytes = srgbProfile();
  return bytes;
}

// The display profile file last read and found usable, kept while the file
// is unchanged: every screen image asks for it.
struct ReadFile {
  QString path;
  qint64 size = -1;
  QDateTime modified;
  QByteArray bytes;
};

ReadFile& lastRead() {
  static ReadFile file;
  return file;
}

}  // namespace

int kvGetMonitorIccProfile(void** profile, int x, int y) {
  (void)x;
  (void)y;
  if (!profile) return 0;
  *profile = nullptr;
  QByteArray& buffer = profileBuffer();
  buffer.clear();

  const QString path = QSettings().value(QLatin1String(kvMonitorProfileKey)).toString();
  if (path.isEmpty()) {
    buffer = srgbBytes();
  } else {
    // Only a regular file: a device or pipe named here would never end.
    const QFileInfo info(path);
    if (!info.isFile()) return refuse(QStringLiteral("no such file"), path);
    ReadFile& last = lastRead();
    if (last.path == path && last.size == info.size() && last.modified == info.lastModified()) {
      buffer = last.bytes;
    } else {
      last = ReadFile{};
      QFile file(path);
      if (!file.open(QIODevice::ReadOnly)) return refuse(file.errorString(), path);
      buffer = file.readAll();
      if (buffer.isEmpty() || !usableDisplayProfile(buffer)) {
        buffer.clear();
        return refuse(QStringLiteral("not a usable display profile"), path);
      }
      last = ReadFile{path, info.size(), info.lastModified(), buffer};
    }
  }
  if (buffer.isEmpty()) return 0;
  // Read-only access keeps the bytes shared with the kept copy.
  *profile = const_cast<char*>(buffer.constData());
  return buffer.size();
}
