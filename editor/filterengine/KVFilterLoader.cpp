#include "KVFilterLoader.h"

#include <QDir>

#include "KVDataRoot.h"
#include "KVEffect.h"
#include "KVFiltersAndEffectsModule.h"

QString kvDefaultFiltersFolder() { return kvDataFolder(QLatin1String(kKvFiltersSubFolder)); }

KVFilterLoader::KVFilterLoader(KVFiltersAndEffectsModule* engine) : QObject(nullptr), m_engine(engine) {}

KVFilterLoader::~KVFilterLoader() = default;

QString KVFilterLoader::encryptDecrypt(const QString& text) {
  QString out(text.size(), Qt::Uninitialized);
  for (int i = 0; i < text.size(); ++i) out[i] = QChar(kvscramble::scrambleCode(text.at(i).unicode()));
  return out;
}

void KVFilterLoader::loadValidFilters() {
  if (!m_engine) return;
  const QString root = m_engine->filtersPath();
  // A relative folder would be looked up below the current one.
  if (root.isEmpty() || QDir::isRelativePath(root)) return;
  loadFolder(root);
}

void KVFilterLoader::loadFolder(const QString& folder) {
  // Files and sub-folders in name order, each sub-folder where its name
  // falls, so the result does not depend on the file system's listing order.
  // Linked folders are not entered: a link back up would never end.
  const QFileInfoList entries =
      QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  for (const QFileInfo& entry : entries) {
    if (entry.isDir()) {
      if (!entry.isSymLink()) loadFolder(entry.absoluteFilePath());
      continue;
    }
    if (entry.fileName().isEmpty() || entry.suffix() != QLatin1String("js")) continue;
    loadFile(entry);
  }
}

void KVFilterLoader::loadFile(const QFileInfo& file) {
  KVEffect* effect = m_engine->effect();
  // Without this, a script that sets no name (or cannot be read) would be
  // listed under the name the script before it set, replacing that one.
  if (effect) effect->setFiltName(QString());
  m_engine->evaluateFilter(file);
  const QString name = m_engine->filterName();
  if (name.isEmpty()) return;
  m_filterFiles.insert(name, file);
  m_filterPriorities.insert(name, m_engine->priority());
}
