#include "KVDataRoot.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include "KVFilterLoader.h"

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

namespace {

// The folder VELTO_DATA_ROOT names when it is an absolute path, else empty
// (a relative root would name a folder below the current one).
QString namedRoot() {
  const QString root = qEnvironmentVariable("VELTO_DATA_ROOT");
  return !root.isEmpty() && !QDir::isRelativePath(root) ? QDir::cleanPath(root) : QString();
}

bool holdsEffectScripts(const QString& root) {
  QDirIterator it(root + QLatin1Char('/') + QLatin1String(kKvFiltersSubFolder), QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext())
    if (QFileInfo(it.next()).suffix() == QLatin1String("js")) return true;
  return false;
}

}  // namespace

QString kvDataRoot() {
  const QString root = namedRoot();
  if (!root.isEmpty()) return root;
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
  if (!holdsEffectScripts(QDir::cleanPath(root)))
    return QStringLiteral("VELTO_DATA_ROOT \"%1\" holds no effect scripts (Ambrel 5/Filters/*.js): name a folder "
                          "laid out like the installed share/ folder, or unset it")
        .arg(root);
  return QString();
}

QString kvDataFolder(const QString& subFolder) {
  const QString installed = QDir::cleanPath(kvDataRoot() + QLatin1Char('/') + subFolder);
  // A root that VELTO_DATA_ROOT names is the only place data is read from.
  if (!namedRoot().isEmpty() || QFileInfo(installed).isDir()) return installed;
  return QDir::cleanPath(kvProgramDataRoot() + QLatin1Char('/') + subFolder);
}
