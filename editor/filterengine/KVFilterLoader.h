#pragma once
// The effect-script loader: the tables of available filters by name (script
// file and priority) and the one-byte scramble in which scripts are stored.
// The engine lists filters from these tables and reads every script file
// through encryptDecrypt. loadValidFilters is where the walk of the filters
// folder fills the tables; it is not built yet, so the tables stay empty.

#include <QFileInfo>
#include <QMap>
#include <QObject>
#include <QString>

class KVFiltersAndEffectsModule;

class KVFilterLoader : public QObject {
  Q_OBJECT

 public:
  // The byte every character of a stored script is combined with.
  static constexpr unsigned char kScrambleKey = 0x5A;

  explicit KVFilterLoader(KVFiltersAndEffectsModule* engine);
  ~KVFilterLoader() override;

  // Scrambles and unscrambles: each character's Latin-1 code (0 outside
  // Latin-1) exclusive-or kScrambleKey. The result has the same length.
  static QString encryptDecrypt(const QString& text);

  // Adds the filters of the engine's filters folder to the tables.
  void loadValidFilters();

  QMap<QString, QFileInfo> getFilterMap() const { return m_filterFiles; }
  QMap<QString, int> getPriorityMap() const { return m_filterPriorities; }
  // The script file of a filter name; empty when the name is not listed.
  QFileInfo getScriptFileFor(const QString& name) const { return m_filterFiles.value(name); }

 private:
  QMap<QString, QFileInfo> m_filterFiles;
  QMap<QString, int> m_filterPriorities;
  KVFiltersAndEffectsModule* m_engine;
};
