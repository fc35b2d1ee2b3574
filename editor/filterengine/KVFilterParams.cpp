/*
 * Builds the parameter model of a filter: categories, groups and the parameter records inside the
 * groups. Groups are added first, since a parameter finds its group by plain name. Groups and
 * parameters are stored under keys made of a running number and the name, and two lookup tables
 * lead from the plain name back to the key. A snapshot copies the current values into separate
 * group records.
 */
#include "KVFilterParams.h"

bool kvIsParamKind(const QString& type, const char* kind) {
  return type.compare(QLatin1String(kind), Qt::CaseInsensitive) == 0;
}

KVFilterParamModel::KVFilterParamModel() = default;
KVFilterParamModel::~KVFilterParamModel() = default;

// Empties the lookup tables and restarts the numbering, but keeps the group and category records,
// so pointers handed out earlier stay valid.
void KVFilterParamModel::clear() {
  m_groups.clear();
  m_groupKeys.clear();
  m_categories.clear();
  m_paramOrdinals.clear();
  m_groupCounter = 0;
  m_paramOrdinal = 0;
}

KVFilterParamGroup* KVFilterParamModel::newGroup() {
  m_groupRecords.push_back(std::make_unique<KVFilterParamGroup>());
  return m_groupRecords.back().get();
}

KVFilterParamCategory* KVFilterParamModel::addCategory(const QString& name, const QString& tooltip) {
  m_categoryRecords.push_back(std::make_unique<KVFilterParamCategory>());
  KVFilterParamCategory* record = m_categoryRecords.back().get();
  record->name = name;
  record->tooltip = tooltip;
  m_categories.insert(name, record);
  return record;
}

KVFilterParamCategory* KVFilterParamModel::category(const QString& name) const {
  return m_categories.value(name, nullptr);
}

QString KVFilterParamModel::addGroup(const QString& name, const QString& tooltip, bool savePreset, bool needsUndo,
                                     KVFilterParamCategory* category) {
  KVFilterParamGroup* record = newGroup();
  record->name = name;
  record->tooltip = tooltip;
  record->savePreset = savePreset;
  record->needsUndo = needsUndo;

  // Counted up before use, so a first group "Blur" gets the key "1Blur".
  ++m_groupCounter;
  const QString key = QString::number(m_groupCounter) + name;
  m_groups.insert(key, record);
  // When a name is added again, lookups by name lead to the newer group; the older one stays in
  // the map under its own key.
  m_groupKeys.insert(name, key);
  if (category) category->groups.insert(key, record);
  return key;
}

bool KVFilterParamModel::addParameter(const QString& groupName, const QString& name, const QString& type,
                                      const QString& tooltip) {
  KVFilterParamGroup* record = group(groupName);
  if (!record) return false;

  KVFilterParamDetails param;
  param.name = name;
  param.type = type;
  param.tooltip = tooltip;

  // A change of group (returning to an earlier one included) starts the
  // ordinals at the next multiple of ten.
  if (m_currentGroupName.isEmpty() || m_currentGroupName != groupName) {
    m_currentGroupName = groupName;
    // After ordinals 0 to 2 the next group starts at (3 + 9) / 10 * 10 = 10; an ordinal already on
    // a multiple of ten stays.
    m_paramOrdinal = (m_paramOrdinal + 9) / 10 * 10;
  }
  record->params.insert(QString::number(m_paramOrdinal) + name, param);
  // Held by parameter name alone, across groups: the last one added under a name decides what
  // getKeyForParam returns.
  m_paramOrdinals.insert(name, m_paramOrdinal);
  ++m_paramOrdinal;
  return true;
}

KVFilterParamGroup* KVFilterParamModel::group(const QString& name) const {
  const auto key = m_groupKeys.constFind(name);
  return key == m_groupKeys.constEnd() ? nullptr : m_groups.value(*key, nullptr);
}

QString KVFilterParamModel::getKeyForGroup(const QString& name) const { return m_groupKeys.value(name); }

QString KVFilterParamModel::getKeyForParam(const QString& name) const {
  const auto ordinal = m_paramOrdinals.constFind(name);
  return ordinal == m_paramOrdinals.constEnd() ? QString() : QString::number(*ordinal) + name;
}

KVFilterParamGroupMap KVFilterParamModel::groupsSnapshot() {
  // Drops only the pointers; the copies of an earlier snapshot belong to its caller.
  m_groupSnapshots.clear();
  for (auto g = m_groups.constBegin(); g != m_groups.constEnd(); ++g) {
    const KVFilterParamGroup* live = g.value();
    if (!live) continue;
    auto* copy = new KVFilterParamGroup;  // the caller's
    copy->name = live->name;
    copy->savePreset = live->savePreset;
    for (auto p = live->params.constBegin(); p != live->params.constEnd(); ++p) {
      // Tooltips and the format are not carried over, so a copy serves for values, not for
      // building controls.
      KVFilterParamDetails values;
      values.name = p->name;
      values.type = p->type;
      values.choice = p->choice;
      values.min = p->min;
      values.max = p->max;
      values.value = p->value;
      copy->params.insert(p.key(), values);
    }
    m_groupSnapshots.insert(g.key(), copy);
  }
  return m_groupSnapshots;
}
