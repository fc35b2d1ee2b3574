#include "KvCustomMaskLibrary.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include "filterengine/KVEffectLoader.h"

namespace {
// Set by tests only; empty means the program's library folder.
QString& folderOverride() {
  static QString folder;
  return folder;
}
}  // namespace

QString kvCustomMaskLibraryFolder() {
  const QString& chosen = folderOverride();
  return chosen.isEmpty() ? kvDefaultPluginsFolder() : chosen;
}

void kvSetCustomMaskLibraryFolder(const QString& folder) { folderOverride() = folder; }

QString kvCustomMaskLibraryPath() {
  const QString folder = kvCustomMaskLibraryFolder();
  if (folder.isEmpty() || QDir::isRelativePath(folder)) return QString();
  const QString file = QStringLiteral("lib") + QStringLiteral(KV_CUSTOM_MASK_LIBRARY) + QStringLiteral(".so");
  return QDir::cleanPath(QDir(folder).absoluteFilePath(file));
}

kvCustomMaskLoad_t kvResolveCustomMaskLoad() {
  const QString path = kvCustomMaskLibraryPath();
  // Only an existing file by its absolute path: never a name that the
  // loader would look up in its search path.
  if (path.isEmpty() || !QFileInfo(path).isFile()) return nullptr;
  QLibrary library(path);
  // The handle is not unloaded: the library stays loaded for the process.
  if (!library.load()) return nullptr;
  return reinterpret_cast<kvCustomMaskLoad_t>(library.resolve(KV_CUSTOM_MASK_LOAD_NAME));
}
