#pragma once
// Shared pieces of the preset tests: the application object (with widgets,
// for the message boxes), a filter engine that hands out parameter-group
// snapshots the way the real one does, and a fake main window that records
// what the presets ask of it.

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QPair>
#include <QStringList>
#include <QVector>

#include <cstring>
#include <memory>
#include <vector>

#include "mainwindow/tests/null_filter_engine.h"
#include "presets/KvPresetWindowInterface.h"
#include "presets/PresetItem.h"
#include "shell/KvWindowDelegate.h"

namespace presetstest {

inline void ensureApp() {
  if (QCoreApplication::instance()) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char arg0[] = "editor_presets_tests";
  static char* argv[] = {arg0, nullptr};
  // A widget application, so that the panel and row tests can make widgets.
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
}

// Each snapshot is a new set of two groups that the caller owns, as the
// engine's are. Every group's parameter shares one text with the engine, so
// a test sees whether any group handed out is still alive.
class SnapshotEngine : public NullFilterEngine {
 public:
  SnapshotEngine() {
    // The engine's own groups: one saved into presets, one not.
    for (const char* key : {"1Adaptive Exposure", "9Hidden"}) {
      owned.push_back(std::make_unique<KVFilterParamGroup>());
      KVFilterParamGroup* group = owned.back().get();
      group->name = QString::fromLatin1(key).mid(1);
      group->savePreset = key[0] == '1';
      KVFilterParamDetails value;
      value.name = QStringLiteral("Strength");
      value.type = QStringLiteral("slider");
      value.value = 0.25f;
      group->params.insert(QStringLiteral("0Strength"), value);
      groups.insert(QString::fromLatin1(key), group);
    }
  }
  KVFilterParamGroupMap uiGroups() override { return groups; }
  KVFilterParamGroupMap uiGroupsSnapshot() override {
    ++snapshots;
    KVFilterParamGroupMap map;
    for (const char* key : {"1Adaptive Exposure", "2Details"}) {
      auto* group = new KVFilterParamGroup();
      group->name = QString::fromLatin1(key).mid(1);
      group->savePreset = true;
      KVFilterParamDetails value;
      value.name = token;
      value.type = QStringLiteral("slider");
      value.value = 0.25f;
      group->params.insert(QStringLiteral("0Strength"), value);
      map.insert(QString::fromLatin1(key), group);
    }
    return map;
  }
  // True when no group handed out is alive any more.
  bool allReleased() const { return token.isDetached(); }

  int snapshots = 0;
  QString token = QString::number(424242);  // heap data, so it is counted
  std::vector<std::unique_ptr<KVFilterParamGroup>> owned;
  KVFilterParamGroupMap groups;
};

class FakeWindow : public KvPresetWindowInterface {
 public:
  FakeWindow() { std::memset(&params, 0, sizeof params); }

  int previewSize() override { return side; }
  QImage procPresetThumbView(PresetItem*) override {
    ++renders;
    return thumb;
  }
  // Leaves dst as it is unless told to invert, so tests see both the
  // starting copy and a real write.
  void prophotoToDeviceOrSRGB(uchar* src, uchar* dst) override {
    ++conversions;
    lastSrc = QColor(src[2], src[1], src[0], src[3]);
    if (invert)
      for (int i = 0; i < 3; ++i) dst[i] = static_cast<uchar>(255 - src[i]);
  }
  void hidePresetPreview() override { ++previewHides; }
  void setVFxColorHist(QString first, QString second, bool) override { colorHists << qMakePair(first, second); }

  // What was applied, with the block the item carried at that moment.
  struct Applied {
    PresetItem* item;
    bool snapshot;
    piParam block;
  };
  void applyPreset(PresetItem* item) override {
    if (item) applied.append({item, false, item->params});
  }
  // Refuses, as the window does a preset whose file gives none, the items
  // in unreadable.
  bool tryApplyPreset(PresetItem* item) override {
    if (!item || unreadable.contains(item)) return false;
    applyPreset(item);
    return true;
  }
  QList<PresetItem*> unreadable;
  void applySnapshot(PresetItem* item) override {
    if (item) applied.append({item, true, item->params});
  }
  bool okToClick() override { return clickable; }
  bool okToHover() override { return hoverable; }
  void cancelClicked() override { ++cancels; }

  KVFilterModuleInterace* filterEngine() override { return engine; }
  piParam* currentParams() override { return &params; }
  // The window does not keep the groups: only their keys are recorded.
  void restoreFEParams(QMap<QString, KVFilterParamGroup*> groups) override { restored << groups.keys(); }
  void initWithParameters(piParam* block) override {
    if (block) params = *block;
    ++initialised;
  }
  void updateFEWithParams() override { ++pushes; }
  // The block the engine's parameters map to.
  void saveCurrentSettings() override {
    params = engineBlock;
    ++settingsSaved;
  }
  KVFilterParamGroupMap feParams() override { return engine ? engine->uiGroupsSnapshot() : KVFilterParamGroupMap(); }
  QString currentEffectName() override { return effectName; }

  void setSpaceKeyEnabled(bool enabled) override { spaceKey << enabled; }
  void doProgressProc(long value, long total) override { progress << qMakePair(value, total); }
  void setProgressText(const QString& text) override { progressTexts << text; }
  bool isBuiltInCollection(const QString& name) override {
    return KvWindowDelegate::Inst()->isBuiltInCollection(name);
  }
  QString presetsDatabaseFolder() override { return databaseFolder; }

  int side = 32;
  QImage thumb;
  bool invert = false;
  int renders = 0;
  int conversions = 0;
  QColor lastSrc;
  int previewHides = 0;
  QVector<QPair<QString, QString>> colorHists;
  QVector<Applied> applied;
  bool clickable = true;
  bool hoverable = true;
  int cancels = 0;
  SnapshotEngine* engine = nullptr;
  piParam params;
  piParam engineBlock{};
  QVector<QStringList> restored;
  int initialised = 0;
  int pushes = 0;
  int settingsSaved = 0;
  QString effectName = QStringLiteral("Ambrel");
  QVector<bool> spaceKey;
  QVector<QPair<long, long>> progress;
  QStringList progressTexts;
  QString databaseFolder;
};

}  // namespace presetstest
