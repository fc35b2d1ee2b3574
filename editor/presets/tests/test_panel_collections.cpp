// The presets panel's collections on a temporary presets root: the folder
// list, the current collection, new, rename and delete through the dialog
// seam, and the clearing of the list.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QSettings>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <QVBoxLayout>

#include <vector>

#include "panel_test_support.h"
#include "presets/KVPresetsCache.h"
#include "presets/PresetItem.h"

using namespace presetstest;

namespace {

// The refused characters are the ones the message lists (rich text: "<",
// ">" and the quotation mark as entities), and the same for preset names
// (the save dialog's tests).
const QString kIllegalNew =
    QStringLiteral("<p>The collection name contains illegal character for collection name. \n"
                   "Please enter another name without using the following characters: / ? &lt; &gt; \\ : * | &quot; ") +
    QChar(0x201D) + QStringLiteral(" ^ ");

// What a box shows of its rich text.
QString shown(const QString& text) { return QTextDocumentFragment::fromHtml(text).toPlainText(); }
// The texts are compared whole with what the box was given, so a change of wording in the panel
// must be made here too. The names "." and ".." get this text rather than the one for a leading
// dot, so the panel has to test for them first.
const QString kDots = QStringLiteral("<p>The collection name cannot be \".\" or \"..\". Please enter another name.");
const QString kLeadingDot = QStringLiteral("<p>The collection name cannot begin with \".\". Please enter another name.");
const QString kBlanks = QStringLiteral("<p>The collection name is only blanks. Please enter another name.");
const QString kExists = QStringLiteral("<p>The Collection name you entered already exists. Please use another name.");

using CollectionsTest = PanelTest;

TEST_F(CollectionsTest, ListsSubFoldersInPlainOrder) {
  // Made out of order, so the sorted result cannot come from the order of creation.
  for (const char* name : {"b", "Film Collection", "a", "Zeta"}) makeCollection(QString::fromLatin1(name));
  QFile stray(root.filePath(QStringLiteral("loose.vpp")));
  ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
  stray.close();
  panel->populateCollectionList();
  // Upper case sorts before lower case; files are no collections.
  const QStringList expected{"Film Collection", "Zeta", "a", "b"};
  // The name list and the visible rows are kept separately, and both must agree after filling.
  EXPECT_EQ(panel->collectionNames, expected);
  EXPECT_EQ(rowTexts(), expected);
}

TEST_F(CollectionsTest, CurrentCollectionKeepsViewNames) {
  struct Case {
    const char* name;
    bool recorded;
  };
  const Case cases[] = {{"Favorites", false},     {"Classic Collection", false}, {"My applied", false},
                        {"SNAPSHOTS", false},     {"Search", true},              {"Portraits", true}};
  for (const Case& c : cases) {
    // Reset for each case, so a name that is not recorded shows up as an unchanged "Before" and
    // not as a leftover of the previous case.
    panel->currentCollection = QStringLiteral("Before");
    panel->setCurrentCollection(QString::fromLatin1(c.name));
    EXPECT_EQ(panel->currentCollection, c.recorded ? QString::fromLatin1(c.name) : QStringLiteral("Before")) << c.name;
  }
}

TEST_F(CollectionsTest, ChoosingACollectionRemembersIt) {
  makeCollection(QStringLiteral("Portraits"));
  makeCollection(QStringLiteral("Travel"));
  panel->populateCollectionList();
  // Moves the view filter off its first entry, so that the return to index 0 checked below can
  // only come from choosing the collection.
  panel->viewCombo->setCurrentIndex(2);
  EXPECT_FALSE(panel->quickViewButton->isEnabled());
  selectRow(QStringLiteral("Travel"));
  EXPECT_TRUE(panel->quickViewButton->isEnabled());
  EXPECT_EQ(panel->currentCollection, QStringLiteral("Travel"));
  // The choice also goes into the settings, not just into the panel's member, so it can outlast
  // the panel.
  EXPECT_EQ(QSettings().value(QStringLiteral("LAST_USED_COLLECTION")).toString(), QStringLiteral("Travel"));
  EXPECT_EQ(panel->viewCombo->currentIndex(), 0);
  EXPECT_GE(window.previewHides, 1);  // the list was cleared
}

TEST_F(CollectionsTest, NewCollectionRefusesIllegalNamesAndAsksAgainWithTheTypedName) {
  // Each refused character is one the message shows.
  const QString characters = QStringLiteral("/?<>\\:*|\"") + QChar(0x201D) + QStringLiteral("^");
  // Keeps the part of the message from "characters: " on, with its entities already turned into
  // plain characters, so it can be searched for each refused one.
  const QString listed = shown(kIllegalNew).mid(shown(kIllegalNew).indexOf(QLatin1String("characters: ")));
  EXPECT_EQ(listed, QStringLiteral("characters: / ? < > \\ : * | \" ") + QChar(0x201D) + QStringLiteral(" ^ "));
  struct Case {
    QString name;
    QString message;
  };
  std::vector<Case> refused;
  for (const QChar c : characters) {
    EXPECT_TRUE(listed.contains(c)) << QString(c).toStdString();
    // Puts the character in the middle of an otherwise acceptable name, so nothing but that
    // character can cause the refusal.
    refused.push_back({QStringLiteral("a") + c + QStringLiteral("b"), kIllegalNew});
  }
  // The ampersand and the accented letters are allowed; only the angle brackets cause the refusal.
  // The same name with round brackets is accepted further down.
  refused.push_back({QStringLiteral("Trips & \u00C9t\u00E9 <x>"), kIllegalNew});
  refused.push_back({QStringLiteral("."), kDots});
  refused.push_back({QStringLiteral(".."), kDots});
  // A hidden folder is not listed; blanks make an invisible row.
  for (const char* name : {".hidden", ".mine", "..x"})
    refused.push_back({QString::fromLatin1(name), kLeadingDot});
  for (const char* name : {" ", "   "}) refused.push_back({QString::fromLatin1(name), kBlanks});
  // Breaks two rules, being blank and one over the limit of 30. The message for blanks must win,
  // so that check comes before the length check.
  refused.push_back({QString(31, QLatin1Char(' ')), kBlanks});
  refused.push_back({QString(31, QLatin1Char('x')),
                     QStringLiteral("<p>The collection name is longer than 30 characters (it has 31). Please enter a "
                                    "shorter name.")});
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name.toStdString());
    // The boxes and the dialog keep recording across cases, so both logs are emptied to make the
    // counts below belong to this name alone.
    boxes.shown.clear();
    dialog.asked.clear();
    // The first answer is the refused name; std::nullopt then stands for cancelling, which ends
    // the repeated asking.
    dialog.answers = {c.name, std::nullopt};
    panel->doAddNewCollection();
    ASSERT_EQ(dialog.asked.size(), 2u);  // the dialog came back
    EXPECT_EQ(dialog.asked[0].title, QStringLiteral("Create a New Collection"));
    EXPECT_EQ(dialog.asked[0].label, QStringLiteral("Collection Name:"));
    EXPECT_EQ(dialog.asked[0].initial, QStringLiteral("Untitled"));
    EXPECT_EQ(dialog.asked[1].initial, c.name);  // for correction
    // One refusal shows exactly one box, even for a name that breaks more than one rule.
    EXPECT_EQ(boxes.texts(), QStringList{c.message});
  }
  // After all the refusals and cancels there is no name, no row and no folder: nothing may be
  // created before a name has passed every check.
  EXPECT_TRUE(panel->collectionNames.isEmpty());
  EXPECT_EQ(panel->collectionList->count(), 0);
  EXPECT_TRUE(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
  // Cancelled: the space key stays off until a name is accepted.
  EXPECT_FALSE(window.spaceKey.last());

  // Corrected: the name with the other characters, and 30 characters.
  for (const QString& name : {QStringLiteral("Trips & \u00C9t\u00E9 (x)"), QString(30, QLatin1Char('y'))}) {
    // A single answer is enough here because the name is accepted at once. The second name has
    // exactly 30 characters, the longest allowed, against the 31 refused above.
    dialog.answers = {name};
    panel->doAddNewCollection();
    EXPECT_TRUE(QFileInfo(root.filePath(name)).isDir()) << name.toStdString();
  }
  EXPECT_EQ(panel->collectionList->count(), 2);
}

TEST_F(CollectionsTest, NewCollectionByExactNameOnly) {
  makeCollection(QStringLiteral("Portraits"));
  panel->populateCollectionList();
  // The first answer clashes with the existing name; the second differs from it only in case and
  // must pass. This needs a file system that tells case apart, since otherwise the second folder
  // could not be made.
  dialog.answers = {QStringLiteral("Portraits"), QStringLiteral("portraits")};
  panel->doAddNewCollection();
  EXPECT_EQ(boxes.texts(), QStringList{kExists});
  EXPECT_EQ(dialog.asked.size(), 2u);
  // The dialog opened twice, yet the space key was turned off once and on once: the switch belongs
  // to the whole command, not to each time the dialog asks.
  EXPECT_EQ(window.spaceKey, (QVector<bool>{false, true}));
  // The case-different name is a new collection, shown and remembered.
  EXPECT_TRUE(QFileInfo(root.filePath(QStringLiteral("portraits"))).isDir());
  EXPECT_EQ(rowTexts(), (QStringList{"Portraits", "portraits"}));
  EXPECT_EQ(panel->collectionList->currentRow(), 1);
  EXPECT_EQ(panel->currentCollection, QStringLiteral("portraits"));
  EXPECT_EQ(QSettings().value(QStringLiteral("LAST_USED_COLLECTION")).toString(), QStringLiteral("portraits"));
}

TEST_F(CollectionsTest, AddCollectionStaysUnderTheRoot) {
  QTemporaryDir outside;
  // Climbs out of the root and down into the other temporary folder: with both in the same parent,
  // "../<name>/x" means x inside outside.
  const QString escape = QStringLiteral("../") + QFileInfo(outside.path()).fileName() + QStringLiteral("/x");
  panel->addCollection(escape);
  // The parent folder already exists, so it must not get a row either.
  panel->addCollection(QStringLiteral(".."));
  panel->addCollection(QStringLiteral("Mine"));
  EXPECT_FALSE(QFileInfo::exists(outside.filePath(QStringLiteral("x"))));
  EXPECT_EQ(rowTexts(), QStringList{"Mine"});
  EXPECT_TRUE(QFileInfo(root.filePath(QStringLiteral("Mine"))).isDir());
  // A row only for a folder that was made; the names are kept all the same.
  panel->addCollection(QStringLiteral("Mine"));
  EXPECT_EQ(rowTexts(), QStringList{"Mine"});
  // The second call finds the folder already there and adds no row, but still appends the name, so
  // collectionNames can hold more entries than the list has rows.
  EXPECT_EQ(panel->collectionNames.count(QStringLiteral("Mine")), 2);
}

TEST_F(CollectionsTest, BuiltInCollectionsAreKeptByExactName) {
  // Two folders that differ only in case: the first is built in, the second is an ordinary
  // collection and gets no protection.
  for (const char* name : {"Classic Collection", "classic collection"}) makeCollection(QString::fromLatin1(name));
  panel->populateCollectionList();
  selectRow(QStringLiteral("Classic Collection"));
  panel->doRenameCollection();
  panel->doRemoveCollection();
  EXPECT_EQ(boxes.texts(), (QStringList{"<p>This is a built-in collection, it cannot be renamed.",
                                        "<p>This is a built-in collection, it cannot be deleted."}));
  // The built-in check comes before the name dialog, so the user is never asked for a name that
  // could not be used.
  EXPECT_TRUE(dialog.asked.empty());
  EXPECT_TRUE(QFileInfo(root.filePath(QStringLiteral("Classic Collection"))).isDir());

  boxes.shown.clear();
  selectRow(QStringLiteral("classic collection"));
  panel->doRemoveCollection();  // empty: nothing asked
  EXPECT_TRUE(boxes.shown.empty());
  EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("classic collection"))));
}

TEST_F(CollectionsTest, RenameRefusesAndAsksAgainWithTheTypedName) {
  makeCollection(QStringLiteral("Travel"));
  makeCollection(QStringLiteral("Portraits"));
  panel->populateCollectionList();
  selectRow(QStringLiteral("Travel"));
  // Five refused names, each breaking a different rule, and then a cancel: six openings of the
  // dialog but only five message boxes.
  dialog.answers = {QStringLiteral("New:Name"), QStringLiteral("Portraits"), QStringLiteral(".."),
                    QStringLiteral(".Travel"), QStringLiteral("  "), std::nullopt};
  panel->doRenameCollection();
  ASSERT_EQ(dialog.asked.size(), 6u);
  for (const auto& asked : dialog.asked) {
    EXPECT_EQ(asked.title, QStringLiteral("Rename Collection"));
    EXPECT_EQ(asked.label, QStringLiteral("New Collection Name:"));
  }
  // The first opening offers the collection's present name; each later one offers the text just
  // refused, so the user can correct it.
  EXPECT_EQ(dialog.asked[0].initial, QStringLiteral("Travel"));
  EXPECT_EQ(dialog.asked[1].initial, QStringLiteral("New:Name"));
  EXPECT_EQ(dialog.asked[2].initial, QStringLiteral("Portraits"));
  EXPECT_EQ(dialog.asked[3].initial, QStringLiteral(".."));
  EXPECT_EQ(dialog.asked[4].initial, QStringLiteral(".Travel"));
  EXPECT_EQ(dialog.asked[5].initial, QStringLiteral("  "));
  // The rename dialog's illegal-character text has no trailing blank.
  const QString illegalRename = kIllegalNew.left(kIllegalNew.size() - 1);
  // The boxes come in the order of the answers, one for each refused name; the cancel adds none.
  EXPECT_EQ(boxes.texts(), (QStringList{illegalRename, kExists, kDots, kLeadingDot, kBlanks}));
  EXPECT_EQ(rowTexts(), (QStringList{"Portraits", "Travel"}));
  EXPECT_TRUE(QFileInfo(root.filePath(QStringLiteral("Travel"))).isDir());
}

TEST_F(CollectionsTest, RenameMovesFilesNamesSettingAndRecords) {
  makeCollection(QStringLiteral("Travel"), {QStringLiteral("a.vpp"), QStringLiteral("b.vpp")});
  panel->populateCollectionList();
  selectRow(QStringLiteral("Travel"));
  ASSERT_EQ(panel->currentCollection, QStringLiteral("Travel"));
  record(*presetRecord(7801, QStringLiteral("A"), QStringLiteral("Travel")));
  // A record under another collection, which has no folder here. It must survive the rename,
  // showing that only the old name's records are removed.
  record(*presetRecord(7802, QStringLiteral("Other"), QStringLiteral("Portraits")));

  dialog.answers = {QStringLiteral("Journeys")};
  panel->doRenameCollection();
  EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("Travel"))));
  // The folder moves with its contents, and the file names stay as they were.
  EXPECT_EQ(QDir(root.filePath(QStringLiteral("Journeys"))).entryList(QDir::Files),
            (QStringList{"a.vpp", "b.vpp"}));
  // A rename has to reach the name list, the row, the current collection and the stored setting
  // together; one left behind would still point to a folder that is gone.
  EXPECT_EQ(panel->collectionNames, QStringList{"Journeys"});
  EXPECT_EQ(rowTexts(), QStringList{"Journeys"});
  EXPECT_EQ(panel->currentCollection, QStringLiteral("Journeys"));
  EXPECT_EQ(QSettings().value(QStringLiteral("LAST_USED_COLLECTION")).toString(), QStringLiteral("Journeys"));
  // The old name's records are gone, so the folder is imported again.
  EXPECT_EQ(db()->getAllCollectionsForWorkflow(QStringLiteral("VeltoAmbrel")), QStringList{"Portraits"});
  EXPECT_EQ(window.spaceKey.last(), true);
}

TEST_F(CollectionsTest, FailedRenameChangesNothing) {
  makeCollection(QStringLiteral("Travel"), {QStringLiteral("a.vpp")});
  panel->populateCollectionList();
  // A folder made after the list was filled is not listed but holds the name.
  makeCollection(QStringLiteral("Journeys"));
  selectRow(QStringLiteral("Travel"));
  record(*presetRecord(7811, QStringLiteral("A"), QStringLiteral("Travel")));
  dialog.answers = {QStringLiteral("Journeys")};
  panel->doRenameCollection();
  // The failed move must leave the file, the row, the names, the current collection, the setting
  // and the database records as they were. So the records may be dropped only once the folder has
  // really moved.
  EXPECT_TRUE(QFileInfo::exists(root.filePath(QStringLiteral("Travel/a.vpp"))));
  EXPECT_EQ(rowTexts(), QStringList{"Travel"});
  EXPECT_EQ(panel->collectionNames, QStringList{"Travel"});
  EXPECT_EQ(panel->currentCollection, QStringLiteral("Travel"));
  EXPECT_EQ(QSettings().value(QStringLiteral("LAST_USED_COLLECTION")).toString(), QStringLiteral("Travel"));
  EXPECT_EQ(db()->getAllCollectionsForWorkflow(QStringLiteral("VeltoAmbrel")), QStringList{"Travel"});
}

TEST_F(CollectionsTest, DeleteAsksOnlyForFilesAndNoKeepsEverything) {
  // One preset and one file of another kind; the folder is deleted as a whole, so the text file
  // goes too.
  makeCollection(QStringLiteral("Travel"), {QStringLiteral("a.vpp"), QStringLiteral("notes.txt")});
  panel->populateCollectionList();
  selectRow(QStringLiteral("Travel"));
  record(*presetRecord(7821, QStringLiteral("A"), QStringLiteral("Travel")));

  // Answering No must stop the command before anything is touched: both files, the row and the
  // record are checked afterwards.
  boxes.answers = {QMessageBox::No};
  panel->doRemoveCollection();
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, QStringLiteral("Remove Collection"));
  EXPECT_EQ(boxes.shown[0].informative,
            QStringLiteral("This collection contains presets, and they will also be deleted.\nDo you want to continue?"));
  EXPECT_EQ(boxes.shown[0].buttons, QMessageBox::Yes | QMessageBox::No);
  // Yes is the default button, so simply confirming the box deletes the presets.
  EXPECT_EQ(boxes.shown[0].defaultButton, QMessageBox::Yes);
  EXPECT_EQ(QDir(root.filePath(QStringLiteral("Travel"))).entryList(QDir::Files).size(), 2);
  EXPECT_FALSE(panel->collectionList->item(0)->isHidden());
  EXPECT_EQ(db()->getAllCollectionsForWorkflow(QStringLiteral("VeltoAmbrel")), QStringList{"Travel"});

  boxes.answers = {QMessageBox::Yes};
  panel->doRemoveCollection();
  EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("Travel"))));
  EXPECT_TRUE(panel->collectionNames.isEmpty());
  // The row of a deleted collection is hidden, not taken out, so the list's count can be higher
  // than the number of collections and rows keep their indexes.
  ASSERT_EQ(panel->collectionList->count(), 1);
  EXPECT_TRUE(panel->collectionList->item(0)->isHidden());
  // The current row may therefore be a hidden one; code that reads it must not take it for an
  // existing collection.
  EXPECT_EQ(panel->collectionList->currentRow(), 0);
  EXPECT_TRUE(panel->presetWidgets.isEmpty());
  // The records go with the folder, so a later collection of the same name does not inherit them.
  EXPECT_TRUE(db()->getAllCollectionsForWorkflow(QStringLiteral("VeltoAmbrel")).isEmpty());

  // The name can be used again: a new row, the hidden one stays hidden.
  dialog.answers = {QStringLiteral("Travel")};
  panel->doAddNewCollection();
  // Two rows now carry the same text. Looking up a row by its text alone can find the hidden one
  // first.
  ASSERT_EQ(panel->collectionList->count(), 2);
  EXPECT_TRUE(panel->collectionList->item(0)->isHidden());
  EXPECT_FALSE(panel->collectionList->item(1)->isHidden());
  EXPECT_TRUE(QFileInfo(root.filePath(QStringLiteral("Travel"))).isDir());
}

TEST_F(CollectionsTest, ClearRemovesEveryEntry) {
  std::vector<std::unique_ptr<KVDBModuleEffect>> rows;
  // Gives the three entries the PUIDs 7831 to 7833 and the names P0 to P2.
  for (int i = 0; i < 3; ++i) rows.push_back(presetRecord(7831 + i, QStringLiteral("P%1").arg(i), "Travel"));
  list(rows, QStringLiteral("Search"));
  ASSERT_EQ(panel->presetWidgets.size(), 3);
  // Both indexes are set away from their cleared values, 2 against 0 and 1 against -1, so the
  // checks below see a real reset.
  panel->selectedIndex = 2;
  panel->hoveredIndex = 1;
  panel->doClear();
  EXPECT_TRUE(panel->presetWidgets.isEmpty());
  EXPECT_EQ(panel->presetEntryLayout->count(), 0);
  // findChildren searches the whole subtree, and no events are run in between, so the entry
  // widgets must already be out of the frame when doClear returns; deleteLater alone would leave
  // them there.
  EXPECT_TRUE(panel->presetEntryFrame->findChildren<KVPresetItemWidget*>().isEmpty());
  // The two resets differ: hovering goes back to -1, outside the valid indexes, but the selection
  // goes to 0 even though the list is empty. Index 0 must be checked against the list's size
  // before use.
  EXPECT_EQ(panel->selectedIndex, 0);
  EXPECT_EQ(panel->hoveredIndex, -1);
}

}  // namespace
