#include "KVDataRoot.h"

#include <QDir>
#include <QFileInfo>

QString kvProgramFolder() {
  // The running file itself, links resolved: independent of the current
  // folder and of how the program was started.
  const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
  return self.isEmpty() ? QDir::rootPath() : QFileInfo(self).absolutePath();
}

bool kvRunsFromBuildTree() {
  const QString buildBin = QFileInfo(QStringLiteral(KV_BUILD_BIN_DIR)).canonicalFilePath();
  return !buildBin.isEmpty() && buildBin == kvProgramFolder();
}

QString kvProgramDataRoot() { return QDir::cleanPath(kvProgramFolder() + QStringLiteral("/../share")); }

QString kvProgramLibraryFolder() { return QDir::cleanPath(kvProgramFolder() + QStringLiteral("/../lib")); }

QString kvDataRoot() {
  const QString root = qEnvironmentVariable("VELTO_DATA_ROOT");
  // A relative root would name a folder below the current one.
  if (!root.isEmpty() && !QDir::isRelativePath(root)) return QDir::cleanPath(root);
  // Only a program of the build tree reads the source tree's data; an
  // installed one never reaches the trees it was built from.
  if (kvRunsFromBuildTree()) return QDir::cleanPath(QStringLiteral(KV_DEFAULT_SHARE_DIR));
  return kvProgramDataRoot();
}

QString kvDataRootProblem() {
  if (!qEnvironmentVariableIsSet("VELTO_DATA_ROOT")) return QString();
  const QString root = qEnvironmentVariable("VELTO_DATA_ROOT");
  if (root.isEmpty())
    return QStringLiteral("VELTO_DATA_ROOT is set but empty: name the data folder by its absolute path, or unset it");
  if (QDir::isRelativePath(root))
    return QStringLiteral("VELTO_DATA_ROOT \"%1\" is a relative path: name the data folder by its absolute path")
        .arg(root);
  const QFileInfo info(root);
  if (!info.exists()) return QStringLiteral("VELTO_DATA_ROOT \"%1\" does not exist").arg(root);
  if (!info.isDir()) return QStringLiteral("VELTO_DATA_ROOT \"%1\" is not a folder").arg(root);
  return QString();
}

QString kvDataFolder(const QString& subFolder) {
  const QString installed = QDir::cleanPath(kvDataRoot() + QLatin1Char('/') + subFolder);
  if (QFileInfo(installed).isDir()) return installed;
  return QDir::cleanPath(kvProgramDataRoot() + QLatin1Char('/') + subFolder);
}
