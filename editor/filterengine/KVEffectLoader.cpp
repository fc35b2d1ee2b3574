#include "KVEffectLoader.h"

#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>

#include "KVDataRoot.h"
#include "KVFiltersAndEffectsModule.h"

QString kvDefaultPluginsFolder() {
  const QString common = QDir::cleanPath(kvDataRoot() + QStringLiteral("/Common/lib"));
  if (QFileInfo(common).isDir()) return common;
  return kvProgramLibraryFolder();
}

KVEffectLoader::KVEffectLoader(KVFiltersAndEffectsModule* engine) : QObject(nullptr), m_engine(engine) {}

KVEffectLoader::~KVEffectLoader() = default;

void KVEffectLoader::loadPlugins() { loadPluginsFrom(m_engine ? m_engine->pluginsPath() : QString()); }

void KVEffectLoader::loadPluginsFrom(const QString& folder) {
  if (folder.isEmpty() || QDir::isRelativePath(folder)) return;
  const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files, QDir::Unsorted);
  for (const QFileInfo& file : entries) {
    if (!file.fileName().contains(QLatin1String("plugin"), Qt::CaseInsensitive)) continue;
    QPluginLoader loader(file.absoluteFilePath());
    QObject* root = loader.instance();
    // A file that is no Qt plug-in, fails to load or serves another
    // interface simply serves no effect.
    if (!root) {
      (void)loader.errorString();
      continue;
    }
    KVEffectInterface* plugin = qobject_cast<KVEffectInterface*>(root);
    if (!plugin) continue;
    for (const QString& name : plugin->effectNames()) m_effectPlugins.insert(name, plugin);
  }
}

KVEffectInterface* KVEffectLoader::getPluginForEffect(const QString& name) const {
  return m_effectPlugins.value(name.toLower(), nullptr);
}
