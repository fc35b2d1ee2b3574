#pragma once
// Fixtures of the preset file tests: parameter groups built by hand (the
// item does not own its groups, so the fixture does), the described item of
// the golden file, a fixed stamp and file helpers.

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include "presets/PresetItem.h"
#include "presets/PresetWriter.h"

namespace presetstest {

inline KVFilterParamDetails param(const QString& name, const QString& type, float a = 0, float b = 0, float c = 0,
                                  const QString& choice = QString()) {
  KVFilterParamDetails d;
  d.name = name;
  d.type = type;
  d.min = a;
  d.max = b;
  d.value = c;
  d.choice = choice;
  return d;
}

// Groups the test owns, keyed like the engine's.
class Groups {
 public:
  KVFilterParamGroup* add(const QString& key, bool savePreset) {
    m_owned.push_back(std::make_unique<KVFilterParamGroup>());
    KVFilterParamGroup* g = m_owned.back().get();
    g->name = key;
    g->savePreset = savePreset;
    map.insert(key, g);
    return g;
  }
  QMap<QString, KVFilterParamGroup*> map;

 private:
  std::vector<std::unique_ptr<KVFilterParamGroup>> m_owned;
};

// The groups of the golden file: every kind of value, three saved groups
// whose keys sort as text, and one group that is not saved.
inline void fillGoldenGroups(Groups& groups) {
  KVFilterParamGroup* diffusion = groups.add("10Diffusion", true);
  diffusion->params.insert("0Use Diffusion", param("Use Diffusion", "usagecheckbox", 0, 1, 1));
  diffusion->params.insert("1Softness", param("Softness", "slider", 0, 1, 0.333f));

  KVFilterParamGroup* exposure = groups.add("1Adaptive Exposure", true);
  exposure->params.insert("0Use Adaptive Exposure", param("Use Adaptive Exposure", "usagecheckbox", 0, 1, 1));
  exposure->params.insert("1Adaptive Exposure", param("Adaptive Exposure", "slider", 0, 1, 0.25f));
  exposure->params.insert("2Protect Highlights", param("Protect Highlights", "Slider", -1, 1, -0.5f));
  exposure->params.insert("3Mode", param("Mode", "list", 0, 0, 0, "Strong & \"bright\""));
  exposure->params.insert("4Tint", param("Tint", "colorbtn", 255.9f, 0.4f, 17));
  exposure->params.insert("5Center", param("Center", "centerselect", 0.5f, 1e-7f, 3));
  exposure->params.insert("6Note", param("Note", "text", 1, 2, 3, "not written"));

  KVFilterParamGroup* details = groups.add("2Details", true);
  details->params.insert("10Process Details Independently",
                         param("Process Details Independently", "checkbox", 0, 1, 1));
  details->params.insert("11Sharpen", param("Sharpen", "special", 0, 4, 0.9999999f));
  details->params.insert("2Radius", param("Radius", "slider", -1, 1, -0.0004f));

  KVFilterParamGroup* hidden = groups.add("3Hidden", false);
  hidden->params.insert("0Secret", param("Secret", "slider", 0, 1, 0.5f));
}

// The described item of the golden file; its workflow, locale, Mod and
// thumbnail address are not what the file carries.
inline void describeGoldenItem(PresetItem& item) {
  item.name = "My Warm Look";
  item.author = "A. Maker";
  item.authorId = "42";
  item.webUrl = "https://example.invalid/42/";
  item.description = "Warm & soft";
  item.seqNum = 3;
  item.modifiable = false;
  item.thumbUrl = "thumb.png";
  item.creationDate = "2026-01-02";
  item.goodFor = "portrait, warm";
  item.alsoGoodFor = "landscape";
  item.myRating = 4;
  item.sharedRating = 2;
  item.category = "Color";
  item.workflow = "Other";
  item.collection = "My Collection";
  item.locale = "de_DE";
  item.filter = "Ambrel";
}

// The descriptive members a writer takes from the item, copied from one
// read from a file (the rest are written as the writer fixes them).
inline void copyDescription(const PresetItem& from, PresetItem& to) {
  to.name = from.name;
  to.author = from.author;
  to.authorId = from.authorId;
  to.webUrl = from.webUrl;
  to.description = from.description;
  to.seqNum = from.seqNum;
  to.creationDate = from.creationDate;
  to.goodFor = from.goodFor;
  to.myRating = from.myRating;
  to.sharedRating = from.sharedRating;
  to.category = from.category;
  to.collection = from.collection;
}

inline PresetWriter::Stamp fixedStamp(int puid = -12345, const QString& locale = "en_US") {
  PresetWriter::Stamp stamp;
  stamp.puid = [puid](PresetItem&) { return puid; };
  stamp.localeName = [locale] { return locale; };
  return stamp;
}

inline QString testDataPath(const QString& name) {
  return QStringLiteral(KV_TEST_SOURCE_DIR "/data/") + name;
}

inline QByteArray readAll(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return QByteArray();
  return f.readAll();
}

inline bool writeAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  return f.write(bytes) == bytes.size();
}

}  // namespace presetstest
