// The first start of the editor with the shipped preset collections
// installed, on the real window, script and plug-in: the window copies the
// collections into the user's presets folder, imports them into a new
// presets database, lists every collection's presets in the presets panel
// and finds a preset in the quick-look browser by a keyword it carries.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QStandardPaths>
#include <QToolButton>

#include <algorithm>

#include "engine_test_support.h"
#include "presets/KVPresetItemWidget.h"
#include "presets/KVQuickLookWidget.h"
#include "presets/KvPresets.h"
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

TEST(MainWindowShippedPresets, FirstStartListsEveryCollectionAndFindsAPresetByKeyword) {
  WindowFixture f;
  // The shipped collections where an installed tree keeps them; the user's
  // presets folder and database are not there yet.
  ASSERT_TRUE(QDir().mkpath(f.dir.path() + "/root/Ambrel 5"));
  ASSERT_TRUE(QFile::link(kShipped, f.dir.path() + "/root/Ambrel 5/Presets"));
  const QString userData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  for (const char* folder : {"/Presets", "/Data"}) QDir(userData + folder).removeRecursively();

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
    QStringList listed;
    for (const KVPresetItemWidget* entry : panel->presetWidgets) listed << entry->name();
    EXPECT_EQ(sorted(listed), sorted(c.value()));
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

}  // namespace
