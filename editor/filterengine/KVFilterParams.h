#pragma once
// The parameter model of an effect: the records an effect script's
// "setupFilter()" declares (categories, groups, parameters), the effect's
// description, and the model that hands out group and parameter keys.
//
// Group key: group number + display name ("1Adaptive Exposure"), numbered
// from 1 in declaration order since the last clear. Parameter key: ordinal +
// display name ("0Regions", "10Saturation"); the ordinal jumps to the next
// multiple of ten whenever the declared group changes. Both keys are stored
// in preset files and the host's parameter block, so the numbering is part of
// the stored formats.
//
// Group and category records are shared by pointer with the engine, the
// panel and the preset caches, which keep copies of the maps. Clearing the
// model therefore never destroys a record: every group and category record
// the model declared stays valid as long as the model lives. Snapshot
// groups are the exception: they are handed over to the caller.

#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// One parameter, stored by value in its group.
struct KVFilterParamDetails {
  QString name;          // display name as the script gave it
  QString type;          // control kind word, as the script wrote it
  QString specialType;   // special type text
  QStringList choiceList;  // entries of a list parameter
  QString choice;        // current text value (list entry, curve text)
  QString defaultChoice;   // default list entry
  QString tooltip;
  QString format;        // display format handed to the panel
  // Minimum (or first colour component, or x of a centre point), maximum (or
  // second component, or y), current value (or third component), default.
  // Zero until the script or an update sets them: the panel reads them for
  // every kind.
  float min = 0.0f;
  float max = 0.0f;
  float value = 0.0f;
  float defaultValue = 0.0f;
};

// One group of parameters; params maps parameter key to record.
struct KVFilterParamGroup {
  QString name;
  QString tooltip;
  bool savePreset = false;  // the group's values are written into presets
  bool needsUndo = false;   // the group takes part in undo
  QMap<QString, KVFilterParamDetails> params;
};

// One category (a collapsible section of the panel); groups maps group key
// to the same records as the effect's groups map.
struct KVFilterParamCategory {
  QString name;
  QString tooltip;
  QMap<QString, KVFilterParamGroup*> groups;
};

// The effect's description, filled from the script-visible properties.
struct KVFilterInfo {
  QString filtername;
  QString provider;
  QString url;
  QString email;
  QString about;
  QStringList genres;
  QStringList effectsused;
  bool allowtuning = false;
  int formatsupport = 0;
  bool needsInputMask = false;
  int zoomsupport = 0;
  int priority = 0;
};

// Control kind words. Scripts write them in lower case; every comparison is
// case-insensitive.
namespace KVParamKind {
constexpr const char kSlider[] = "slider";
constexpr const char kCheckbox[] = "checkbox";
constexpr const char kUsageCheckbox[] = "usagecheckbox";
constexpr const char kSpecial[] = "special";
constexpr const char kList[] = "list";
constexpr const char kCurveTool[] = "curvetool";
constexpr const char kColorPicker[] = "colorpicker";
constexpr const char kColorBtn[] = "colorbtn";
constexpr const char kCenterSelect[] = "centerselect";
}  // namespace KVParamKind

// True when the kind word type names kind, in any case.
bool kvIsParamKind(const QString& type, const char* kind);

using KVFilterParamGroupMap = QMap<QString, KVFilterParamGroup*>;
using KVFilterParamCategoryMap = QMap<QString, KVFilterParamCategory*>;

// The model of the current effect: maps, key counters and snapshots.
class KVFilterParamModel {
 public:
  KVFilterParamModel();
  ~KVFilterParamModel();
  KVFilterParamModel(const KVFilterParamModel&) = delete;
  KVFilterParamModel& operator=(const KVFilterParamModel&) = delete;

  // Empties the groups, group-key, categories and ordinal maps and restarts
  // both counters; the current group name and every record are kept.
  void clear();

  // A new category under name, replacing an earlier one of that name in the
  // map. Returns the record.
  KVFilterParamCategory* addCategory(const QString& name, const QString& tooltip);
  // The category declared under name, or null.
  KVFilterParamCategory* category(const QString& name) const;

  // Declares a group (also into category when given) and returns its key.
  // A second group of the same display name takes the name over; the first
  // stays reachable through its key.
  QString addGroup(const QString& name, const QString& tooltip, bool savePreset, bool needsUndo,
                   KVFilterParamCategory* category = nullptr);

  // Declares a parameter of the group with display name groupName. False,
  // adding nothing, when no such group was declared.
  bool addParameter(const QString& groupName, const QString& name, const QString& type, const QString& tooltip);

  // The group record with display name name, or null.
  KVFilterParamGroup* group(const QString& name) const;

  // Key of a group display name; empty when none was declared.
  QString getKeyForGroup(const QString& name) const;
  // Key of a parameter display name (the latest of that name in any group);
  // empty when none was declared.
  QString getKeyForParam(const QString& name) const;

  // Copies of the maps; the records are shared.
  KVFilterParamGroupMap groups() const { return m_groups; }
  KVFilterParamCategoryMap categories() const { return m_categories; }

  // A new values snapshot: for each group in key order a new group with name
  // and savePreset, holding new records with name, type, choice, min, max and
  // value of each parameter. The snapshot's groups belong to the caller
  // (the parameter history deletes them when it drops a snapshot); the model
  // never touches them again, so they outlive it.
  KVFilterParamGroupMap groupsSnapshot();

  const QMap<QString, QString>& groupKeys() const { return m_groupKeys; }
  const QMap<QString, int>& paramOrdinals() const { return m_paramOrdinals; }
  int groupCount() const { return m_groupCounter; }
  int nextOrdinal() const { return m_paramOrdinal; }
  const QString& currentGroupName() const { return m_currentGroupName; }

 private:
  KVFilterParamGroup* newGroup();

  KVFilterParamGroupMap m_groups;
  QMap<QString, QString> m_groupKeys;
  KVFilterParamCategoryMap m_categories;
  QMap<QString, int> m_paramOrdinals;
  int m_groupCounter = 0;
  int m_paramOrdinal = 0;
  QString m_currentGroupName;
  KVFilterParamGroupMap m_groupSnapshots;  // the last snapshot, not owned

  // Every declared record, released only with the model.
  std::vector<std::unique_ptr<KVFilterParamGroup>> m_groupRecords;
  std::vector<std::unique_ptr<KVFilterParamCategory>> m_categoryRecords;
};
