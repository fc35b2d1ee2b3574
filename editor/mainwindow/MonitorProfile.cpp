#include "MonitorProfile.h"

#include <QByteArray>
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
    buffer = srgbProfile();
  } else {
    // Only a regular file: a device or pipe named here would never end.
    const QFileInfo info(path);
    if (!info.isFile()) return refuse(QStringLiteral("no such file"), path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return refuse(file.errorString(), path);
    buffer = file.readAll();
    if (buffer.isEmpty() || !usableDisplayProfile(buffer)) {
      buffer.clear();
      return refuse(QStringLiteral("not a usable display profile"), path);
    }
  }
  if (buffer.isEmpty()) return 0;
  *profile = buffer.data();
  return buffer.size();
}
