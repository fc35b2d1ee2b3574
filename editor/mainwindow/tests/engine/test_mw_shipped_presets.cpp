// The first start of the editor with the shipped preset collections
// installed, on the real window, script and plug-in: the window copies the
// collections into the user's presets folder, imports them into a new
// presets database, lists every collection's presets in the presets panel
// and finds a preset in the quick-look browser by a keyword it carries.

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QToolButton>

#include <algorithm>
#include <deque>
#include <functional>

#include "engine_test_support.h"
#include "presets/KVPresetItemWidget.h"
#include "presets/KVQuickLookWidget.h"
#include "presets/KvPresets.h"
#include "presets/KvSavePresetDialog.h"
#include "presets/PresetItem.h"

using namespace mwengine;
using Access = KvMainWindowTestAccess;

namespace {

const QString kShipped = QStringLiteral(KV_SHARE_DIR "/Ambrel 5/Presets");

// The preset names of each shipped collection, from its file names.
QMap<QString, QStringList> shippedCollections() {
  QMap<QString, QStringList> collections;
  for (const QString& collection : QDir(kShipped).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    for (const QString& file : QDir(kShipped + '/' + collection).entryList({"*.vpp"}, QDir::Files))
      collections[collection] << QString(file).chopped(4).replace('_', ' ');
  return collections;
}

QStringList sorted(QStringList names) {
  std::sort(names.begin(), names.end());
  return names;
}

// The shipped collections where an installed tree keeps them; the user's
// presets folder and database are not there yet: a first start.
void installShippedPresets(WindowFixture& f) {
  ASSERT_TRUE(QDir().mkpath(f.dir.path() + "/root/Ambrel 5"));
  ASSERT_TRUE(QFile::link(kShipped, f.dir.path() + "/root/Ambrel 5/Presets"));
  const QString userData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  for (const char* folder : {"/Presets", "/Data"}) QDir(userData + folder).removeRecursively();
}

QStringList entryNames(const KvPresets& panel) {
  QStringList names;
  for (const KVPresetItemWidget* entry : panel.presetWidgets) names << entry->name();
  return names;
}

TEST(MainWindowShippedPresets, FirstStartListsEveryCollectionAndFindsAPresetByKeyword) {
  WindowFixture f;
  installShippedPresets(f);
  if (HasFatalFailure()) return;
  f.build();
  ASSERT_TRUE(f.window->doPreProcessing(1));
  KvPresets* panel = Access::presetsPanel(*f.window);
  ASSERT_NE(panel, nullptr);

  const QMap<QString, QStringList> shipped = shippedCollections();
  ASSERT_GE(shipped.size(), 7);
  for (auto c = shipped.constBegin(); c != shipped.constEnd(); ++c) {
    SCOPED_TRACE(qPrintable(c.key()));
    ASSERT_TRUE(panel->collectionNames.contains(c.key()));
    const QList<QListWidgetItem*> rows = panel->collectionList->findItems(c.key(), Qt::MatchExactly);
    ASSERT_EQ(rows.size(), 1);
    panel->collectionList->setCurrentItem(rows.first());
    EXPECT_EQ(sorted(entryNames(*panel)), sorted(c.value()));
  }

  // A word of Instant Photo's keywords that neither its name nor its
  // description holds, typed into the browser's keyword field.
  panel->quickViewButton->click();
  KVQuickLookWidget* quickLook = Access::quickLook(*f.window);
  ASSERT_NE(quickLook, nullptr);
  const QList<QLineEdit*> fields = quickLook->findChildren<QLineEdit*>();
  ASSERT_EQ(fields.size(), 1);
  fields.first()->setText(QStringLiteral("keepsake"));
  QMetaObject::invokeMethod(fields.first(), "textEdited", Q_ARG(QString, fields.first()->text()));
  QStringList found;
  for (const PresetItem* item : quickLook->shownPresets()) found << item->name;
  EXPECT_EQ(found, QStringList{"Instant Photo"});
}

QByteArray contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Saving under a name whose file is another preset's, on the real window,
// script and plug-in with the shipped collections: "City_Night" is the file
// of the shipped City Night and "My_Forest" that of the user's My Forest (a
// blank in the name is "_" in the file name). Whichever collection is shown,
// the shipped file is never replaced and the user's only after the question;
// after a restart both collections list what their files hold.
TEST(MainWindowShippedPresets, ANameThatMapsToAnotherPresetsFileKeepsItOrAsksFirst) {
  WindowFixture f;
  installShippedPresets(f);
  if (HasFatalFailure()) return;
  // The boxes are answered from the list, in order, and recorded.
  QStringList boxes;
  std::deque<QMessageBox::StandardButton> answers;
  KvTrace::ReportSeam seam;
  seam.runBox = [&](QMessageBox& box) -> QAbstractButton* {
    boxes << box.text();
    if (answers.empty()) return nullptr;
    const QMessageBox::StandardButton answer = answers.front();
    answers.pop_front();
    return box.button(answer);
  };
  f.trace.setHeadless(false);
  f.trace.setReportSeam(seam);
  // Each save dialog types a name, chooses a collection and presses OK; with
  // no answer left it is cancelled.
  std::deque<std::function<void(KvSavePresetDialog&)>> saves;
  auto save = [](const QString& name, const QString& collection) {
    return [=](KvSavePresetDialog& d) {
      d.presetNameEdit->setText(name);
      const auto rows = d.saveInList->findItems(collection, Qt::MatchExactly);
      ASSERT_EQ(rows.size(), 1) << collection.toStdString();
      emit d.saveInList->itemClicked(rows.first());
      d.dialogButtons->button(QDialogButtonBox::Ok)->click();
    };
  };
  KvPresetsDialogs dialogs;
  dialogs.saveDialog = [&](KvSavePresetDialog& d) {
    if (saves.empty()) return int(QDialog::Rejected);
    saves.front()(d);
    saves.pop_front();
    return d.result();
  };
  dialogs.getText = [](const QString&, const QString&, const QString&, QString* text) {
    *text = QStringLiteral("Woods");
    return true;
  };
  KvPresets* panel = nullptr;
  auto start = [&] {
    f.build();
    ASSERT_TRUE(f.window->doPreProcessing(1));
    panel = Access::presetsPanel(*f.window);
    ASSERT_NE(panel, nullptr);
    panel->setDialogs(dialogs);
  };
  auto choose = [&](const QString& collection) {
    const QList<QListWidgetItem*> rows = panel->collectionList->findItems(collection, Qt::MatchExactly);
    ASSERT_EQ(rows.size(), 1) << collection.toStdString();
    panel->collectionList->setCurrentItem(rows.first());
  };
  const QString classic = QStringLiteral("Classic Collection");
  const QString shippedFile = kShipped + QStringLiteral("/Classic Collection/City_Night.vpp");

  start();
  if (HasFatalFailure()) return;
  const QString cityNight = panel->presetsRoot + QStringLiteral("/Classic Collection/City_Night.vpp");
  ASSERT_EQ(contents(cityNight), contents(shippedFile));
  for (const QString& shown : {classic, QStringLiteral("Film Collection")}) {
    SCOPED_TRACE(shown.toStdString());
    choose(shown);
    boxes.clear();
    saves = {save(QStringLiteral("City_Night"), classic)};
    panel->doSavePreset();
    EXPECT_EQ(boxes, QStringList{"<p>The preset name you entered is a predefined preset. Please use another name."});
    EXPECT_EQ(contents(cityNight), contents(shippedFile));
  }

  // The user's My Forest in a collection of their own, then a save of
  // My_Forest with another collection shown: No keeps it, Yes replaces it.
  choose(classic);
  saves = {[](KvSavePresetDialog& d) {
    d.newCollectionButton->click();
    d.presetNameEdit->setText(QStringLiteral("My Forest"));
    d.dialogButtons->button(QDialogButtonBox::Ok)->click();
  }};
  panel->doSavePreset();
  const QString forest = panel->presetsRoot + QStringLiteral("/Woods/My_Forest.vpp");
  const QByteArray users = contents(forest);
  ASSERT_FALSE(users.isEmpty());
  choose(QStringLiteral("Film Collection"));
  for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
    boxes.clear();
    answers = {answer};
    saves = {save(QStringLiteral("My_Forest"), QStringLiteral("Woods"))};
    panel->doSavePreset();
    EXPECT_EQ(boxes, QStringList{"<p>The preset name already exists. Do you want to overwrite it?"});
  }
  EXPECT_NE(contents(forest), users);
  EXPECT_TRUE(contents(forest).contains("My_Forest"));
  EXPECT_EQ(QDir(panel->presetsRoot + QStringLiteral("/Woods")).entryList(QDir::Files),
            QStringList{"My_Forest.vpp"});

  // A restart lists the shipped City Night from its own file and one preset
  // for the one file of Woods.
  f.window.reset();
  start();
  if (HasFatalFailure()) return;
  choose(QStringLiteral("Woods"));
  EXPECT_EQ(entryNames(*panel), QStringList{"My_Forest"});
  choose(classic);
  EXPECT_TRUE(entryNames(*panel).contains(QStringLiteral("City Night")));
  EXPECT_FALSE(entryNames(*panel).contains(QStringLiteral("City_Night")));
  EXPECT_EQ(contents(cityNight), contents(shippedFile));
}

}  // namespace
