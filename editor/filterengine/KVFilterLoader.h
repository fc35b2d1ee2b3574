#pragma once
// The effect-script loader: finds the scripts of the engine's filters folder,
// evaluates each one and keeps the tables of available filters by name
// (script file and priority). Scripts are stored scrambled (ScriptScramble.h);
// the engine reads every script file through encryptDecrypt.

#include <QFileInfo>
#include <QMap>
#include <QObject>
#include <QString>

#include "ScriptScramble.h"

class KVFiltersAndEffectsModule;

// Sub-folder of the data root that holds the effect scripts.
constexpr const char kKvFiltersSubFolder[] = "Ambrel 5/Filters";

// The folder the editor's effect scripts are loaded from: the data root's
// "Ambrel 5/Filters" when it exists, else the one the build writes the
// scrambled scripts into. Always an absolute path.
QString kvDefaultFiltersFolder();

class KVFilterLoader : public QObject {
  Q_OBJECT

 public:
  // The byte every character of a stored script is combined with.
  static constexpr unsigned char kScrambleKey = kvscramble::kScrambleKey;

  explicit KVFilterLoader(KVFiltersAndEffectsModule* engine);
  ~KVFilterLoader() override;

  // Scrambles and unscrambles: each character's Latin-1 code (0 outside
  // Latin-1) exclusive-or kScrambleKey. The result has the same length.
  static QString encryptDecrypt(const QString& text);

  // Evaluates every file with the suffix "js" (exactly) in the engine's
  // filters folder and its sub-folders, in name order, and lists each under
  // the name its top-level code gave the effect object, with its priority.
  // A later file of the same name takes the entry over; a file that sets no
  // name is skipped. The tables are added to, never emptied. Only an
  // absolute folder is read.
  void loadValidFilters();

  QMap<QString, QFileInfo> getFilterMap() const { return m_filterFiles; }
  QMap<QString, int> getPriorityMap() const { return m_filterPriorities; }
  // The script file of a filter name; empty when the name is not listed.
  QFileInfo getScriptFileFor(const QString& name) const { return m_filterFiles.value(name); }

 private:
  void loadFolder(const QString& folder);
  void loadFile(const QFileInfo& file);

  QMap<QString, QFileInfo> m_filterFiles;
  QMap<QString, int> m_filterPriorities;
  KVFiltersAndEffectsModule* m_engine;
};
