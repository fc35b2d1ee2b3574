#include "AppLayout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

const char kAppManifestName[] = "Contents/Info.ini";
const char kAppExecutableKey[] = "Executable";
const char kAppArchitecturesKey[] = "Architectures";
const char kAppApertureCompatibleKey[] = "ApertureCompatible";
const char kAppArchitectureX86_64[] = "x86_64";

QString kvAppDataRoot() {
  const QString root = qEnvironmentVariable("VELTO_DATA_ROOT");
  // A relative root would name a folder below the current one.
  if (root.isEmpty() || QDir::isRelativePath(root)) return QDir::cleanPath(QStringLiteral(KV_DEFAULT_SHARE_DIR));
  return QDir::cleanPath(root);
}

QString kvAppBuildDataRoot() { return QDir::cleanPath(QStringLiteral(KV_BUILD_SHARE_DIR)); }

QStringList kvAppFolderCandidates(const QString& name) {
  QStringList out{QDir::cleanPath(kvAppDataRoot() + QLatin1Char('/') + name)};
  const QString built = QDir::cleanPath(kvAppBuildDataRoot() + QLatin1Char('/') + name);
  if (built != out.front()) out << built;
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
