#include "KVDataRoot.h"

#include <QDir>
#include <QFileInfo>

QString kvDataRoot() {
  const QString root = qEnvironmentVariable("VELTO_DATA_ROOT");
  // A relative root would name a folder below the current one.
  if (root.isEmpty() || QDir::isRelativePath(root)) return QDir::cleanPath(QStringLiteral(KV_DEFAULT_SHARE_DIR));
  return QDir::cleanPath(root);
}

QString kvBuildDataRoot() { return QDir::cleanPath(QStringLiteral(KV_BUILD_SHARE_DIR)); }

QString kvDataFolder(const QString& subFolder) {
  const QString installed = QDir::cleanPath(kvDataRoot() + QLatin1Char('/') + subFolder);
  if (QFileInfo(installed).isDir()) return installed;
  return QDir::cleanPath(kvBuildDataRoot() + QLatin1Char('/') + subFolder);
}
