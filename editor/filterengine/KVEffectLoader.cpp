/*
 * Fills a table from effect name to plug-in by loading files from a folder, and answers lookups
 * from it. Load errors go into a second table, which is read only to put a missing effect into
 * words. Both tables grow with each load and are not cleared here, so loading has to come before
 * lookups and reasons.
 */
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

// Without an engine the path is empty, which loadPluginsFrom turns into a no-op.
void KVEffectLoader::loadPlugins() { loadPluginsFrom(m_engine ? m_engine->pluginsPath() : QString()); }

void KVEffectLoader::loadPluginsFrom(const QString& folder) {
  if (folder.isEmpty() || QDir::isRelativePath(folder)) return;
  const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files, QDir::Unsorted);
  for (const QFileInfo& file : entries) {
    if (!file.fileName().contains(QLatin1String("plugin"), Qt::CaseInsensitive)) continue;
    // The loader may go out of scope each round: its destructor does not unload the library, so
    // the instance stays valid.
    QPluginLoader loader(file.absoluteFilePath());
    QObject* root = loader.instance();
    // A file that is no Qt plug-in, fails to load or serves another
    // interface simply serves no effect.
    if (!root) {
      m_loadFailures.insert(file.absoluteFilePath(), loader.errorString());
      continue;
    }
    KVEffectInterface* plugin = qobject_cast<KVEffectInterface*>(root);
    if (!plugin) continue;
    for (const QString& name : plugin->effectNames()) m_effectPlugins.insert(name, plugin);
  }
}

#ifndef KV_EFFECT_PLUGIN_FILE
#define KV_EFFECT_PLUGIN_FILE "libkvAmbrelPlugin.so"
#endif
const char* const KVEffectLoader::kEffectPluginFile = KV_EFFECT_PLUGIN_FILE;

QString KVEffectLoader::missingPluginReason(const QString& folder, const QString& name) const {
  if (folder.isEmpty() || QDir::isRelativePath(folder))
    return tr("no effect plug-in serves the effect \"%1\" (no plug-in folder is set)").arg(name);
  // Must equal the key recorded at loading, hence cleanPath: "/a/lib/" gives "/a/lib//" plus the
  // file name, cleaned to a single slash.
  const QString own = QDir::cleanPath(folder + QLatin1Char('/') + QLatin1String(kEffectPluginFile));
  if (m_loadFailures.contains(own)) return tr("%1 cannot be loaded: %2").arg(own, m_loadFailures.value(own));
  if (!QFileInfo::exists(own)) return tr("%1 is missing").arg(own);
  QString reason = tr("no effect plug-in in %1 serves the effect \"%2\"").arg(QDir::cleanPath(folder), name);
  // Lists failures from every folder loaded so far, in path order.
  for (auto it = m_loadFailures.cbegin(); it != m_loadFailures.cend(); ++it)
    reason += tr("; %1 cannot be loaded: %2").arg(it.key(), it.value());
  return reason;
}

KVEffectInterface* KVEffectLoader::getPluginForEffect(const QString& name) const {
  // Keys keep the plug-in's spelling, so only names registered in lower case are found.
  return m_effectPlugins.value(name.toLower(), nullptr);
}
