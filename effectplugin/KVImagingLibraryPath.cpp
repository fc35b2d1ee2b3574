// Binding of the imaging library's load name to its file.

#include "KVImagingLibraryPath.h"

#include <dlfcn.h>

#include <QDir>
#include <QFileInfo>

const QString AMBDLL = QStringLiteral("kviambrel50");

QString kvLibraryFileName(const QString& loadName) {
  if (loadName == AMBDLL) return QStringLiteral("libkviAmbrel50.so");
  return QString();
}

namespace {
// Folder of the binary this code was linked into (the plug-in file, or a
// test program that links the plug-in's objects).
QString ownFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&kvResolveLibraryPath), &info) == 0 || !info.dli_fname) return QString();
  const QFileInfo self(QString::fromLocal8Bit(info.dli_fname));
  if (!self.isAbsolute()) return QString();
  return self.absolutePath();
}
}  // namespace

QString kvResolveLibraryPath(const QString& loadName) {
  const QString file = kvLibraryFileName(loadName);
  if (file.isEmpty()) return QString();
  const QString beside = ownFolder();
  if (!beside.isEmpty()) {
    const QString candidate = QDir(beside).absoluteFilePath(file);
    if (QFileInfo(candidate).isFile()) return QDir::cleanPath(candidate);
  }
  return QDir::cleanPath(QDir(QStringLiteral(KV_BUILD_LIB_DIR)).absoluteFilePath(file));
}
