// The preset collections shipped under share/Ambrel 5/Presets against the
// main effect's shipped script: every file is a format-5 preset of the main
// effect, described for the lists and searches, that gives every group the
// script saves (the groups it leaves off at the script's defaults), and is
// byte for byte what the editor's own writer writes for those values.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>

#include <memory>

#include "main_effect_engine.h"
#include "preset_file_fixture.h"
#include "presets/PresetReader.h"
#include "presets_test_support.h"

using namespace presetstest;

namespace {

const QString kPresetsRoot = QStringLiteral(KV_SHARE_DIR "/Ambrel 5/Presets");

// Every shipped preset file, collection by collection.
QStringList shippedFiles() {
  QStringList files;
  for (const QString& collection : QDir(kPresetsRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
    for (const QString& file : QDir(kPresetsRoot + '/' + collection).entryList({"*.vpp"}, QDir::Files, QDir::Name))
      files << kPresetsRoot + '/' + collection + '/' + file;
  return files;
}

// The "Version" of the file's product element.
QString formatVersion(const QString& path) {
  QXmlStreamReader xml(readAll(path));
  while (!xml.atEnd())
    if (xml.readNext() == QXmlStreamReader::StartElement && xml.name().startsWith(QLatin1String("VeltoAmbrel")))
      return xml.attributes().value(QLatin1String("Version")).toString();
  return QString();
}

// Puts a stored value text into the parameter the way the panel holds it.
void setFromText(KVFilterParamDetails& d, const QString& text) {
  using namespace KVParamKind;
  static const QRegularExpression rgb(QStringLiteral(R"(^RGB\((\d+), (\d+), (\d+)\)$)"));
  static const QRegularExpression pos(QStringLiteral(R"(^POS\(([^,]+), ([^)]+)\)$)"));
  if (kvIsParamKind(d.type, kSlider) || kvIsParamKind(d.type, kCheckbox) || kvIsParamKind(d.type, kUsageCheckbox) ||
      kvIsParamKind(d.type, kSpecial)) {
    d.value = static_cast<float>(text.toInt() / 1000.0);
  } else if (kvIsParamKind(d.type, kList) || kvIsParamKind(d.type, kCurveTool)) {
    d.choice = text;
  } else if (kvIsParamKind(d.type, kColorPicker) || kvIsParamKind(d.type, kColorBtn)) {
    const QRegularExpressionMatch m = rgb.match(text);
    ASSERT_TRUE(m.hasMatch()) << qPrintable(d.name + ": " + text);
    d.min = m.captured(1).toFloat();
    d.max = m.captured(2).toFloat();
    d.value = m.captured(3).toFloat();
  } else if (kvIsParamKind(d.type, kCenterSelect)) {
    const QRegularExpressionMatch m = pos.match(text);
    ASSERT_TRUE(m.hasMatch()) << qPrintable(d.name + ": " + text);
    d.min = m.captured(1).toFloat();
    d.max = m.captured(2).toFloat();
  }
}

class ShippedPresets : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureApp();
    ASSERT_TRUE(main.setUp()) << qPrintable(kvDefaultFiltersFolder());
  }
  MainEffectEngine main;
};

TEST_F(ShippedPresets, CollectionsHoldThirtyLooksWithNamesOfTheirOwn) {
  QSet<QString> collections, names;
  const QStringList files = shippedFiles();
  for (const QString& path : files) {
    PresetReader reader(QStringLiteral("VeltoAmbrel"), main.effect);
    ASSERT_EQ(reader.readFile(path), 1) << qPrintable(path);
    const std::unique_ptr<PresetItem> item(reader.currentPreset());
    collections << item->collection;
    EXPECT_FALSE(names.contains(item->name)) << qPrintable(item->name) << " is shipped twice";
    names << item->name;
  }
  collections.remove(QStringLiteral("Sample"));
  EXPECT_GE(collections.size(), 6);
  EXPECT_GE(files.size() - 1, 30);
}

TEST_F(ShippedPresets, EachIsAFormatFiveLookAsTheEditorWritesIt) {
  const KVFilterParamGroupMap groups = main.engine->uiGroups();
  QStringList saved;
  for (auto g = groups.constBegin(); g != groups.constEnd(); ++g)
    if (g.value()->savePreset) saved << g.key();

  for (const QString& path : shippedFiles()) {
    SCOPED_TRACE(qPrintable(path));
    EXPECT_TRUE(formatVersion(path).startsWith('5'));
    PresetReader reader(QStringLiteral("VeltoAmbrel"), main.effect);
    ASSERT_EQ(reader.readFile(path), 1);
    const std::unique_ptr<PresetItem> item(reader.currentPreset());

    // Described for the lists, the searches and the quick look.
    const QFileInfo file(path);
    EXPECT_EQ(file.fileName(), QString(item->name).replace(' ', '_') + ".vpp");
    EXPECT_EQ(item->collection, file.dir().dirName());
    EXPECT_EQ(item->author, "Velto Labs");
    EXPECT_EQ(item->filter, main.effect);
    EXPECT_EQ(item->workflow, "VeltoAmbrel");
    for (const QString* text : {&item->description, &item->goodFor, &item->category})
      EXPECT_FALSE(text->trimmed().isEmpty()) << qPrintable(item->name);

    // Every saved group with every one of its parameters, and nothing else.
    // A group the look switches on carries the look's values; one it leaves
    // off holds the script's defaults, so that switching it on after the
    // preset is applied starts where the group always starts.
    ASSERT_EQ(item->paramGroups.keys(), saved);
    const KVFilterParamGroupMap snapshot = main.engine->uiGroupsSnapshot();
    for (KVFilterParamGroup* g : snapshot) {
      if (!g->savePreset) continue;
      const QMap<QString, QString> values = item->paramGroups.value(snapshot.key(g));
      EXPECT_EQ(values.size(), g->params.size()) << qPrintable(snapshot.key(g));
      bool on = false;
      for (const KVFilterParamDetails& d : g->params) {
        ASSERT_TRUE(values.contains(d.name)) << qPrintable(snapshot.key(g) + " / " + d.name);
        if (kvIsParamKind(d.type, KVParamKind::kUsageCheckbox)) on = values.value(d.name).toInt() != 0;
      }
      for (KVFilterParamDetails& d : g->params)
        if (on || kvIsParamKind(d.type, KVParamKind::kUsageCheckbox)) setFromText(d, values.value(d.name));
    }

    // The editor's writer, given those values, writes the same file.
    PresetItem written;
    copyDescription(*item, written);
    written.filter = main.effect;
    written.setParamsMap(snapshot);
    QTemporaryDir dir;
    PresetWriter writer;
    writer.setStamp(fixedStamp(item->puid, item->locale));
    ASSERT_TRUE(writer.writeXmlFile(dir.filePath("written.vpp"), &written));
    qDeleteAll(snapshot);
    EXPECT_EQ(readAll(dir.filePath("written.vpp")).toStdString(), readAll(path).toStdString());
  }
}

}  // namespace
