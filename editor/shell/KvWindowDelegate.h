#pragma once
// What is specific to this product in the editor: the three mappings of the
// product parameter block (block to filter engine, preset texts to block,
// engine parameters to block), the resets of the groups' on/off switches,
// the default part of the parameter panel, the built-in preset collections
// and a few fixed folders and sizes. It keeps no state; the single instance
// is reached through Inst().

#include <QMap>
#include <QString>

#include "filterengine/KVFilterParams.h"
#include "piParam.h"

class KVFiltersAndEffectsModule;

class KvWindowDelegate {
 public:
  static KvWindowDelegate* Inst();
  virtual ~KvWindowDelegate();

  float collectionPanelHeight() const { return 1.1f; }
  int numOfViews() const { return 1; }
  // The user guide's web address: the setting "USER_GUIDE_URL", else the
  // maker's page.
  QString userGuideUrl() const;
  // The video tutorials' web address: the setting "VIDEO_TUTORIALS_URL",
  // else the maker's page.
  QString videoTutorialsUrl() const;
  // Folder of the effect plug-ins ("Common/lib" of the data root).
  QString macQPluginLocation() const;
  QString defaultCollection() const { return QStringLiteral("Classic Collection"); }
  // Folder of the presets database in the user's application data, ending
  // in "/"; created when it is missing.
  QString macPresetsDBLocation() const;
  // The same folder without the "/", left as it is.
  static QString presetsDBFolder();
  // The user's presets folder ("Presets" in the application data).
  static QString userPresetsFolder();

  bool isBuiltInCollection(const QString& name) const;

  // Switches all twelve groups of the block off.
  void forceUndoCustom(KVFiltersAndEffectsModule* engine);
  // Resets the engine and pushes the block's fields, group by group, each
  // group's switch last.
  void updateFEWithParams(KVFiltersAndEffectsModule* engine, const piParam& params);
  // Opens the panel's default category and group.
  void forceOpenDefaults(KVFiltersAndEffectsModule* engine);
  // The switches after random values were set: the first four groups on.
  void onRandomParamsSet(KVFiltersAndEffectsModule* engine);

  // Preset texts (group key -> parameter name -> text) into the block.
  void setParamsFromPreset(const QMap<QString, QMap<QString, QString>>& groups, piParam* params);
  // Engine parameter records (normally the values snapshot) into the block.
  void setParamsFromParamsMap(const KVFilterParamGroupMap& groups, piParam* params);

 private:
  KvWindowDelegate() = default;
  KvWindowDelegate(const KvWindowDelegate&) = delete;
  KvWindowDelegate& operator=(const KvWindowDelegate&) = delete;
};
