#pragma once
// The presets panel on a temporary presets root and a real database in a
// temporary folder, with the fake window, scripted answers for its input
// dialogs and a trace object whose boxes are recorded and answered from a
// script instead of being shown.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

#include <cstring>
#include <deque>
#include <memory>
#include <optional>

#include "preset_file_fixture.h"
#include "presets/KVPresetItemWidget.h"
#include "presets/KvPresets.h"
#include "presets/PresetWriter.h"
#include "presets/KvPresetsDatabase.h"
#include "presetsdb/KVDBModuleEffect.h"
#include "shell/KvTrace.h"
#include "widgets_test_support.h"

namespace presetstest {

// One box as the panel built it.
struct ShownBox {
  QString text;
  QString informative;
  QMessageBox::StandardButtons buttons;
  QMessageBox::StandardButton defaultButton;
};

// Installs a trace object for its life; each box is recorded and closed
// with the next scripted button (none: closed without a button).
class BoxScope {
 public:
  BoxScope() : previous(gKvTrace_p) {
    KvTrace::ReportSeam seam;
    seam.runBox = [this](QMessageBox& box) -> QAbstractButton* {
      shown.push_back({box.text(), box.informativeText(), box.standardButtons(),
                       box.defaultButton() ? box.standardButton(box.defaultButton()) : QMessageBox::NoButton});
      if (answers.empty()) return nullptr;
      const QMessageBox::StandardButton answer = answers.front();
      answers.pop_front();
      return box.button(answer);
    };
    trace.setReportSeam(seam);
    gKvTrace_p = &trace;
  }
  ~BoxScope() { gKvTrace_p = previous; }
  BoxScope(const BoxScope&) = delete;
  BoxScope& operator=(const BoxScope&) = delete;

  QStringList texts() const {
    QStringList out;
    for (const ShownBox& b : shown) out << b.text;
    return out;
  }

  KvTrace trace;
  std::vector<ShownBox> shown;
  std::deque<QMessageBox::StandardButton> answers;

 private:
  KvTrace* previous;
};

// The input dialog's answers, in order: a text accepts, nullopt cancels;
// with no answer left the dialog is cancelled.
struct TextAnswers {
  struct Asked {
    QString title, label, initial;
  };
  std::deque<std::optional<QString>> answers;
  std::vector<Asked> asked;

  KvPresetsDialogs seam() {
    KvPresetsDialogs d;
    d.getText = [this](const QString& title, const QString& label, const QString& initial, QString* text) {
      asked.push_back({title, label, initial});
      if (answers.empty()) return false;
      std::optional<QString> answer = answers.front();
      answers.pop_front();
      if (!answer) return false;
      *text = *answer;
      return true;
    };
    return d;
  }
};

// A parameter block whose first double is the given value, and back.
inline piParam blockOf(double first) {
  piParam p{};
  std::memcpy(&p, &first, sizeof first);
  return p;
}
inline double firstOf(const piParam& p) {
  double d;
  std::memcpy(&d, &p, sizeof d);
  return d;
}

// A database row of the panel's product.
inline std::unique_ptr<KVDBModuleEffect> presetRecord(int id, const QString& name, const QString& genre,
                                                      float rating = 1.0f,
                                                      const QString& creator = QStringLiteral("Anne")) {
  auto r = std::make_unique<KVDBModuleEffect>();
  r->effectID = id;
  r->name = name;
  r->creatorName = creator;
  r->genre = genre;
  r->avgrating = rating;
  r->forAppName = QStringLiteral("VeltoAmbrel");
  r->keywords = QStringLiteral("warm ");
  r->locale = QStringLiteral("en_GB");
  r->fileName = QStringLiteral("/nowhere/") + name + QStringLiteral(".vpp");
  return r;
}

class PanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureWidgetApp();
    ASSERT_TRUE(root.isValid() && dbDir.isValid());
    QSettings().remove(QStringLiteral("LAST_USED_COLLECTION"));
    window.databaseFolder = dbDir.path() + QLatin1Char('/');
    newPanel();
  }
  void TearDown() override {
    panel.reset();
    QSettings().remove(QStringLiteral("LAST_USED_COLLECTION"));
  }

  // A panel over the window and the presets root, as a start of the
  // program makes it; it replaces the one before.
  void newPanel() {
    panel = std::make_unique<KvPresets>(nullptr);
    panel->mainWindow = &window;
    panel->presetsRoot = root.path();
    panel->productKey = QStringLiteral("VeltoAmbrel");
    panel->setDialogs(dialog.seam());
  }

  // A collection folder with empty preset files of those names.
  void makeCollection(const QString& name, const QStringList& files = {}) {
    ASSERT_TRUE(QDir(root.path()).mkpath(name));
    for (const QString& f : files) {
      QFile file(root.filePath(name + QLatin1Char('/') + f));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write("<root/>");
    }
  }
  // A format-5 preset file in a collection folder (made when missing).
  void writePreset(const QString& collection, const QString& name, const QString& author = QStringLiteral("Anne"),
                   int rating = 1) {
    ASSERT_TRUE(QDir(root.path()).mkpath(collection));
    PresetItem item;
    item.name = name;
    item.author = author;
    item.modifiable = true;
    item.myRating = rating;
    item.collection = collection;
    item.filter = QStringLiteral("Ambrel");
    item.paramGroups[QStringLiteral("1Adaptive Exposure")][QStringLiteral("Adaptive_Exposure")] = QStringLiteral("250");
    PresetWriter writer;
    writer.setStamp(fixedStamp());
    ASSERT_TRUE(writer.writeXmlFile(root.filePath(collection + QLatin1Char('/') + name + QStringLiteral(".vpp")), &item));
  }
  QStringList rowTexts() const {
    QStringList out;
    for (int i = 0; i < panel->collectionList->count(); ++i) out << panel->collectionList->item(i)->text();
    return out;
  }
  void selectRow(const QString& name) {
    const auto rows = panel->collectionList->findItems(name, Qt::MatchExactly);
    ASSERT_FALSE(rows.isEmpty()) << name.toStdString();
    panel->collectionList->setCurrentItem(rows.first());
  }

  KvPresetsDatabase* db() { return panel->ensureDatabase(); }
  void record(const KVDBModuleEffect& r) {
    QString text;
    db()->recordPresetInLocalDB(const_cast<KVDBModuleEffect*>(&r), text);
    ASSERT_TRUE(text.isEmpty()) << text.toStdString();
  }
  // Lists rows made by presetRecord under a view name.
  void list(const std::vector<std::unique_ptr<KVDBModuleEffect>>& rows, const QString& view) {
    QVector<KVDBModuleEffect*> records;
    for (const auto& r : rows) records << r.get();
    panel->rePopulatePresetsUi(records, view);
  }
  // Lists records of those names (ids from firstId, collection "Travel"),
  // kept in rows, under a view name.
  void listNames(const QStringList& names, int firstId, const QString& view = QStringLiteral("Search")) {
    rows.clear();
    for (int i = 0; i < names.size(); ++i) rows.push_back(presetRecord(firstId + i, names[i], QStringLiteral("Travel")));
    list(rows, view);
  }
  KVPresetItemWidget* entry(int i) const { return panel->presetWidgets.value(i); }

  QTemporaryDir root;
  QTemporaryDir dbDir;
  FakeWindow window;
  BoxScope boxes;
  TextAnswers dialog;
  std::unique_ptr<KvPresets> panel;
  std::vector<std::unique_ptr<KVDBModuleEffect>> rows;
};

}  // namespace presetstest
