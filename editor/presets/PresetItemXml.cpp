// The preset item's part of the preset file: its descriptive attributes,
// its Parameters elements, and the parameter fields of the older formats.

#include <QLocale>
#include <QSet>
#include <QXmlStreamAttributes>
#include <QXmlStreamWriter>

#include <cstring>
#include <limits>

#include "presets/PresetItem.h"
#include "presets/PresetXmlText.h"

namespace {

const QString kParamGroup = QStringLiteral("PARAM_GROUP");

// The switches of the four groups the older formats convert into.
const struct {
  const char* group;
  const char* use;
} kOldGroups[] = {
    {"1Adaptive Exposure", "Use Adaptive Exposure"},
    {"2Details", "Use Details"},
    {"3Color", "Use Color"},
    {"4Noise", "Use Noise"},
};

char* fieldAt(piParam* p, const KvOldPresetField& f) { return reinterpret_cast<char*>(p) + f.offset; }

// One field from an attribute value; missing or malformed gives 0.
void readField(piParam* p, const KvOldPresetField& f, const QStringRef& value) {
  if (f.isInt) {
    const int32_t v = value.trimmed().toInt();
    std::memcpy(fieldAt(p, f), &v, sizeof v);
  } else {
    const double v = value.trimmed().toDouble();
    std::memcpy(fieldAt(p, f), &v, sizeof v);
  }
}

QString fieldText(const piParam& p, const KvOldPresetField& f) {
  const char* at = reinterpret_cast<const char*>(&p) + f.offset;
  if (f.isInt) {
    int32_t v;
    std::memcpy(&v, at, sizeof v);
    return kvPresetIntegerText(v);
  }
  double v;
  std::memcpy(&v, at, sizeof v);
  // Within the float range before narrowing; NaN passes and reads "0".
  const double limit = static_cast<double>(std::numeric_limits<float>::max());
  if (v > limit) v = limit;
  if (v < -limit) v = -limit;
  return kvPresetNumberText(static_cast<float>(v));
}

// One attribute per pair; a name that was written already in this element
// (two names that become the same XML name) is left out, so the element
// stays readable.
void writePairs(QXmlStreamWriter* writer, const QMap<QString, QString>& pairs) {
  QSet<QString> names{kParamGroup};
  for (auto it = pairs.constBegin(); it != pairs.constEnd(); ++it) {
    const QString name = kvPresetXmlName(it.key());
    if (names.contains(name)) continue;
    names.insert(name);
    writer->writeAttribute(name, kvPresetXmlText(it.value()));
  }
}

}  // namespace

void PresetItem::writeAttributesNew(QXmlStreamWriter* writer) {
  const int newPuid = getPUID();
  writeAttributesNew(writer, newPuid, QLocale::system().name());
}

void PresetItem::writeAttributesNew(QXmlStreamWriter* writer, int newPuid, const QString& localeName) {
  if (!writer) return;
  puid = newPuid;
  const auto text = [writer](const char* attribute, const QString& value) {
    writer->writeAttribute(QLatin1String(attribute), kvPresetXmlText(value));
  };
  text("NAME", name);
  text("AUTHOR", author);
  text("AuthorID", authorId);
  text("WEBURL", webUrl);
  text("DESCRIPTION", description);
  text("SEQNUM", QString::number(seqNum));
  text("Mod", QStringLiteral("1"));
  text("THUMBURL", QString());
  text("CreationDate", creationDate);
  text("GoodFor", goodFor);
  text("AlsoGoodFor", alsoGoodFor);
  text("MyRating", QString::number(myRating));
  text("SharedRating", QString::number(sharedRating));
  text("CATEGORY", category);
  text("WORKFLOW", QString::fromLatin1(kProductKey));
  text("COLLECTION", collection);
  text("LOCALE", localeName);
  text("PUID", QString::number(newPuid));
}

void PresetItem::writeParameters(QXmlStreamWriter* writer) {
  if (!writer) return;
  if (paramsMap.isEmpty()) {
    // An item read from a file: its values go out as they were read.
    for (auto g = paramGroups.constBegin(); g != paramGroups.constEnd(); ++g) {
      writer->writeStartElement(QStringLiteral("Parameters"));
      writer->writeAttribute(kParamGroup, kvPresetXmlText(g.key()));
      writePairs(writer, g.value());
      writer->writeEndElement();
    }
    return;
  }
  for (auto g = paramsMap.constBegin(); g != paramsMap.constEnd(); ++g)
    if (g.value() && g.value()->savePreset) writeParameterGroup(writer, g.key(), g.value());
}

void PresetItem::writeParameterGroup(QXmlStreamWriter* writer, const QString& key, KVFilterParamGroup* group) {
  if (!writer || !group) return;
  writer->writeStartElement(QStringLiteral("Parameters"));
  writer->writeAttribute(kParamGroup, kvPresetXmlText(key));
  // Parameter key order; names are unique within a group, so keying the
  // pairs by name keeps every one.
  QMap<QString, QString> written;
  QSet<QString> names{kParamGroup};
  for (const KVFilterParamDetails& p : group->params) {
    const QString name = kvPresetXmlName(p.name);
    if (names.contains(name)) continue;
    names.insert(name);
    const QString value = kvPresetValueText(p);
    writer->writeAttribute(name, kvPresetXmlText(value));
    written.insert(name, value);
  }
  paramGroups.insert(key, written);
  writer->writeEndElement();
}

void PresetItem::readAttributes(const QXmlStreamAttributes& a) {
  const auto text = [&a](const char* attribute) { return a.value(QLatin1String(attribute)).toString(); };
  const auto number = [&a](const char* attribute) { return a.value(QLatin1String(attribute)).trimmed().toInt(); };
  name = text("NAME");
  author = text("AUTHOR");
  description = text("DESCRIPTION");
  modifiable = number("Mod") != 0;
  authorId = text("AuthorID");
  webUrl = text("WEBURL");
  seqNum = number("SEQNUM");
  thumbUrl = text("THUMBURL");
  creationDate = text("CreationDate");
  goodFor = text("GoodFor");
  myRating = number("MyRating");
  sharedRating = number("SharedRating");
  category = text("CATEGORY");
  workflow = text("WORKFLOW");
  collection = text("COLLECTION");
  locale = text("LOCALE");
  puid = number("PUID");
}

void PresetItem::readAttributesOld(const QXmlStreamAttributes& a) {
  author = a.value(QLatin1String("AUTHOR")).toString();
  description = a.value(QLatin1String("DESCRIPTION")).toString();
  modifiable = a.value(QLatin1String("Mod")).trimmed().toInt() != 0;
  int count = 0;
  const KvOldPresetField* fields = kvOldPresetFields(&count);
  for (int i = 0; i < count; ++i) readField(&params, fields[i], a.value(QLatin1String(fields[i].code2)));
}

void PresetItem::readParameters(const QXmlStreamAttributes& a, int) {
  int count = 0;
  const KvOldPresetField* fields = kvOldPresetFields(&count);
  for (int i = 0; i < count; ++i) readField(&params, fields[i], a.value(QLatin1String(fields[i].name4)));
}

void PresetItem::readParametersNew(const QXmlStreamAttributes& a) {
  QString key;
  QMap<QString, QString> values;
  for (const QXmlStreamAttribute& attribute : a) {
    const QString attributeName = attribute.name().toString();
    if (attributeName == kParamGroup) {
      key = attribute.value().toString();
      continue;
    }
    values.insert(QString(attributeName).replace(QLatin1Char('_'), QLatin1Char(' ')), attribute.value().toString());
  }
  paramGroups.insert(key, values);
}

void PresetItem::readAndConvertParameters(const QXmlStreamAttributes& a, int major) {
  if (major > 3) readParameters(a, major);
  // The appliers divide stored numbers by 1000, so the plain values of the
  // older formats are stored in the writer's scale.
  QMap<QString, QMap<QString, QString>> groups;
  for (const auto& g : kOldGroups) groups[QLatin1String(g.group)].insert(QLatin1String(g.use), QStringLiteral("1000"));
  int count = 0;
  const KvOldPresetField* fields = kvOldPresetFields(&count);
  for (int i = 0; i < count; ++i)
    groups[QLatin1String(fields[i].group)].insert(QLatin1String(fields[i].param), fieldText(params, fields[i]));
  for (auto g = groups.constBegin(); g != groups.constEnd(); ++g) paramGroups.insert(g.key(), g.value());
}
