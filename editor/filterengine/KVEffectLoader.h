#pragma once
// Loads the effect plug-ins of the engine's plug-ins folder and keeps the
// table from effect name to the plug-in that serves it. A file that is not a
// usable plug-in is skipped (its reason kept); a missing plug-in shows up
// later as step result 3, with the reason missingPluginReason gives.

#include <QMap>
#include <QObject>
#include <QString>

#include "KVEffectInterface.h"

class KVFiltersAndEffectsModule;

// The folder the editor's plug-ins are loaded from: the data root's
// "Common/lib" when it exists, else the library folder beside the program
// (kvProgramLibraryFolder). Always an absolute path.
QString kvDefaultPluginsFolder();

class KVEffectLoader : public QObject {
  Q_OBJECT

 public:
  explicit KVEffectLoader(KVFiltersAndEffectsModule* engine);
  // Releases the table only: plug-in instances stay loaded for the process.
  ~KVEffectLoader() override;

  // Loads the plug-ins of the engine's plug-ins folder over the table.
  void loadPlugins();
  // Loads every file of folder whose name contains "plugin" (any case) that
  // is a Qt plug-in implementing KVEffectInterface, in the folder's listing
  // order; a later plug-in takes over the effect names of an earlier one.
  // Only an absolute folder is read, so nothing is ever loaded from the
  // current folder.
  void loadPluginsFrom(const QString& folder);

  // The plug-in registered under the lower-case form of name, or null.
  KVEffectInterface* getPluginForEffect(const QString& name) const;

  // Why no plug-in of folder serves the effect name, in words: the editor's
  // own effect plug-in (kEffectPluginFile) missing from the folder, a
  // plug-in file that did not load (with the loader's reason), or, when
  // neither, that none serves it.
  QString missingPluginReason(const QString& folder, const QString& name) const;
  static const char* const kEffectPluginFile;

  // Effect name, as the plug-in spells it, to plug-in.
  const QMap<QString, KVEffectInterface*>& effectPlugins() const { return m_effectPlugins; }

 private:
  QMap<QString, KVEffectInterface*> m_effectPlugins;
  // Plug-in files that did not load, by absolute path, with the reason.
  QMap<QString, QString> m_loadFailures;
  KVFiltersAndEffectsModule* m_engine;
};
