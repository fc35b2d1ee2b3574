#include "AppLayout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

const char kAppManifestName[] = "Contents/Info.ini";
const char kAppExecutableKey[] = "Executable";
const char kAppArchitecturesKey[] = "Architectures";
const char kAppApertureCompatibleKey[] = "ApertureCompatible";
const char kAppArchitectureX86_64[] = "x86_64";

namespace {

QString canonicalFolder(const QString& path) {
  const QString c = QFileInfo(path).canonicalFilePath();
  return c.isEmpty() ? QDir::cleanPath(path) : c;
}

// A file of the build tree lies in its bin/ or lib/ folder.
bool inBuildTree(const QString& ownFolder) {
  const QString own = canonicalFolder(ownFolder);
  return own == canonicalFolder(QStringLiteral(KV_BUILD_BIN_DIR)) ||
         own == canonicalFolder(QStringLiteral(KV_BUILD_LIB_DIR));
}

}  // namespace

QString kvAppProgramFolder() {
  const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
  return self.isEmpty() ? QDir::rootPath() : QFileInfo(self).absolutePath();
}

QString kvAppFileFolder(const void* address) {
  Dl_info info{};
  // The program's own entry may carry a relative name; /proc/self/exe does not.
  if (!dladdr(address, &info) || !info.dli_fname || info.dli_fname[0] != '/') return kvAppProgramFolder();
  return QFileInfo(canonicalFolder(QFile::decodeName(info.dli_fname))).absolutePath();
}

QString kvAppOwnDataRoot(const QString& ownFolder) { return QDir::cleanPath(ownFolder + QStringLiteral("/../share")); }

QString kvAppDataRoot(const QString& ownFolder) {
  const QString root = qEnvironmentVariable("VELTO_DATA_ROOT");
  // A relative root would name a folder below the current one.
  if (!root.isEmpty() && !QDir::isRelativePath(root)) return QDir::cleanPath(root);
  // Only files of the build tree read the source tree's data; installed ones
  // never reach the trees they were built from.
  if (inBuildTree(ownFolder)) return QDir::cleanPath(QStringLiteral(KV_DEFAULT_SHARE_DIR));
  return kvAppOwnDataRoot(ownFolder);
}

QStringList kvAppFolderCandidates(const QString& root, const QString& ownFolder, const QString& name) {
  QStringList out{QDir::cleanPath(root + QLatin1Char('/') + name)};
  const QString beside = QDir::cleanPath(kvAppOwnDataRoot(ownFolder) + QLatin1Char('/') + name);
  if (beside != out.front()) out << beside;
  return out;
}

QStringList KvAppManifest::architectures() const {
  QStringList out;
  for (const QString& a : values.value(QLatin1String(kAppArchitecturesKey)).split(QLatin1Char(',')))
    if (!a.trimmed().isEmpty()) out << a.trimmed();
  return out;
}

QString KvAppManifest::executable() const {
  const QString name = values.value(QLatin1String(kAppExecutableKey));
  // A file name inside Contents/MacOS, never a path out of the bundle.
  if (name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String("..")) return {};
  return name;
}

QMap<QString, QString> kvParseAppManifest(const QByteArray& text) {
  QMap<QString, QString> values;
  for (const QByteArray& raw : text.split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';'))) continue;
    const int eq = line.indexOf(QLatin1Char('='));
    if (eq <= 0) continue;
    const QString key = line.left(eq).trimmed();
    if (!key.isEmpty()) values.insert(key, line.mid(eq + 1).trimmed());
  }
  return values;
}

KvAppManifest kvReadAppManifest(const QString& bundlePath) {
  KvAppManifest m;
  QFile f(bundlePath + QLatin1Char('/') + QLatin1String(kAppManifestName));
  if (!f.open(QIODevice::ReadOnly)) return m;
  // A manifest is a few lines; anything much larger is not one.
  const QByteArray text = f.read(64 * 1024);
  m.found = true;
  m.values = kvParseAppManifest(text);
  return m;
}

QString kvAppExecutablePath(const QString& bundlePath, const QString& executable) {
  return bundlePath + QStringLiteral("/Contents/MacOS/") + executable;
}
