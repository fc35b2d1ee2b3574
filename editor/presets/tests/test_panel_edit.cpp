// Saving, editing and deleting presets through the save dialog, on a
// temporary presets root and a real database: files and records change
// together, and no parameter is lost on the way.

#include <gtest/gtest.h>

#include <QDate>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cstring>
#include <deque>
#include <functional>
#include <ostream>
#include <string>

#include "panel_test_support.h"
#include "presets/KVPresetsCache.h"
#include "presets/KvSavePresetDialog.h"
#include "presets/PresetItem.h"
#include "presets/PresetReader.h"

using namespace presetstest;

namespace {

// The save dialog's runs: each answer fills the form and presses OK or
// Cancel; with no answer left the dialog is cancelled. What each dialog
// showed when it opened is recorded.
struct SaveAnswers {
  // Taken before any answer runs, so the fields hold the state the dialog opened with and not what
  // the test typed into it.
  struct Opened {
    QString title, createdBy, chosen;
    bool nameEditable;
  };
  // Used up from the front, one answer for each dialog opened. Tests assign it after SetUp, which
  // works because the handler reads the member at the time of the call.
  std::deque<std::function<void(KvSavePresetDialog&)>> answers;
  std::vector<Opened> opened;

  // The handler keeps a pointer to this object, so the object must stay in place for as long as
  // the seam is used.
  void install(KvPresetsDialogs& seam) {
    seam.saveDialog = [this](KvSavePresetDialog& d) {
      // Recorded before the check for a missing answer, so a dialog that is cancelled for want of
      // one still counts in opened.size().
      opened.push_back({d.windowTitle(), d.createdByEdit->text(), d.chosenCollection, !d.presetNameEdit->isReadOnly()});
      // A refused save opens the dialog again, so this is also what ends such a loop. Without it
      // front() would be called on an empty deque, which is undefined.
      if (answers.empty()) return int(QDialog::Rejected);
      // Copied and removed before it runs, so the queue already stands at the next answer if the
      // call leads to another dialog.
      auto answer = answers.front();
      answers.pop_front();
      answer(d);
      // The handler does not run the dialog's event loop. The button click inside the answer has
      // already set the result through the dialog's own slots, and the panel gets that value.
      return d.result();
    };
  }
};

// Fills name (and optionally the collection row) and presses OK.
std::function<void(KvSavePresetDialog&)> ok(const QString& name, const QString& collection = QString()) {
  // Captures by value because both parameters are references, often to temporaries, while the
  // function runs later, inside the panel's save or edit.
  return [=](KvSavePresetDialog& d) {
    // setText works on a read-only QLineEdit too, so without this check an edit would have its
    // fixed name overwritten. With it, ok(QString()) can answer an edit dialog and leave the name
    // alone.
    if (!d.presetNameEdit->isReadOnly()) d.presetNameEdit->setText(name);
    d.createdByEdit->setText(QStringLiteral("Me"));
    d.descriptionTextEdit->setPlainText(QStringLiteral("mine"));
    if (!collection.isEmpty()) {
      const auto rows = d.saveInList->findItems(collection, Qt::MatchExactly);
      // Selecting a row in code does not send itemClicked, so the signal is emitted by hand to
      // choose the collection as a mouse click would. If no row has that exact name, the dialog
      // keeps the collection it opened with.
      if (!rows.isEmpty()) emit d.saveInList->itemClicked(rows.first());
    }
    d.dialogButtons->button(QDialogButtonBox::Ok)->click();
  };
}
std::function<void(KvSavePresetDialog&)> cancel() {
  return [](KvSavePresetDialog& d) { d.dialogButtons->button(QDialogButtonBox::Cancel)->click(); };
}

// What a preset file holds, read back.
struct FileContent {
  // What readFile returned. At 0 the other fields keep their defaults, so a test compares against
  // empty values and fails instead of crashing.
  int count = 0;
  // Group name to parameter name to value, all as text, for example "1Adaptive Exposure" to
  // "Strength" to "250".
  QMap<QString, QMap<QString, QString>> groups;
  QString filter, name, author, date;
  int rating = 0;
  bool modifiable = false;
};
// Reads the file with a reader of its own, so the tests check what is on disk and not what the
// panel or the cache holds in memory.
FileContent readPresetFile(const QString& path) {
  FileContent c;
  PresetReader reader(QStringLiteral("VeltoAmbrel"), QString());
  c.count = reader.readFile(path);
  // Takes over the items so that they are freed on return. Everything the caller needs is
  // therefore copied into c, and no item pointer leaves the function.
  const std::vector<std::unique_ptr<PresetItem>> items(reader.items().begin(), reader.items().end());
  if (PresetItem* p = reader.currentPreset(); p && c.count) {
    c.groups = p->paramGroups;
    c.filter = p->filter;
    c.name = p->name;
    c.author = p->author;
    c.date = p->creationDate;
    c.rating = p->myRating;
    c.modifiable = p->modifiable;
  }
  return c;
}

// Base for the save, edit and delete tests. The panel gets the scripted save dialog next to the
// dialogs the base fixture already scripts, and the window gets an engine to take parameters from.
class EditTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    // The seam is a local copy, so the save handler must be installed in it before setDialogs
    // passes it to the panel. The name questions and the save dialogs then both run from scripts.
    KvPresetsDialogs seam = dialog.seam();
    saves.install(seam);
    panel->setDialogs(seam);
    window.engine = &engine;
    // SaveWritesTheFileShowsTheEntryAndRecordsIt looks for this 0.75 in the new entry, as proof
    // that its parameters came from the engine.
    window.engineBlock = blockOf(0.75);
    window.effectName = QStringLiteral("Ambrel");
  }
  // The collection's presets listed from the database (imported first when
  // they are not recorded yet).
  void show(const QString& collection) {
    // Set as well as passed to the load, because the save dialog opens with the panel's current
    // collection chosen.
    panel->currentCollection = collection;
    panel->loadPresetsOfCollection(collection, QStringLiteral("VeltoAmbrel"));
    // Empties the list between the loads. The first load makes sure that records exist, and the
    // second gives the entries the tests look at, read from those records.
    panel->doClear();
    panel->loadPresetsOfCollection(collection, QStringLiteral("VeltoAmbrel"));
  }
  // Names in the order of the panel's entry list, so comparisons check the order as well as the
  // content.
  QStringList entryNames() const {
    QStringList out;
    for (KVPresetItemWidget* e : panel->presetWidgets) out << e->name();
    return out;
  }
  // Counts what the database holds for a collection, whichever collection the panel shows. The
  // named local owns the records returned, so they live until the count has been read.
  int records(const QString& collection) {
    const KvOwnedRecords found(db()->getCachedEffects(3, collection));
    return found.records.size();
  }
  QString file(const QString& relative) const { return root.filePath(relative); }

  // The window is given the address of this object, so it has to exist for the whole test and not
  // just during SetUp.
  SnapshotEngine engine;
  SaveAnswers saves;
};

TEST_F(EditTest, SaveWritesTheFileShowsTheEntryAndRecordsIt) {
  writePreset(QStringLiteral("My Collection"), QStringLiteral("Alps"));
  panel->populateCollectionList();
  show(QStringLiteral("My Collection"));
  ASSERT_EQ(entryNames(), QStringList{"Alps"});
  // The load in show() may report progress too. Clearing here lets the exact comparisons below see
  // the save alone.
  window.progress.clear();
  window.progressTexts.clear();
  // The typed name has two blanks inside and one at the end. Saved, it becomes "Warm evening", and
  // the file name turns the remaining blank into "_", giving Warm_evening.vpp.
  saves.answers = {ok(QStringLiteral("Warm  evening "))};
  panel->doSavePreset();

  const QString path = file(QStringLiteral("My Collection/Warm_evening.vpp"));
  ASSERT_TRUE(QFileInfo::exists(path));
  const FileContent written = readPresetFile(path);
  EXPECT_EQ(written.name, QStringLiteral("Warm evening"));
  EXPECT_EQ(written.author, QStringLiteral("Me"));
  EXPECT_EQ(written.filter, QStringLiteral("Ambrel"));
  EXPECT_EQ(written.date, QDate::currentDate().toString(Qt::ISODate));
  EXPECT_EQ(written.groups.value(QStringLiteral("1Adaptive Exposure")).value(QStringLiteral("Strength")),
            QStringLiteral("250"));
  EXPECT_TRUE(written.modifiable);
  EXPECT_EQ(written.rating, 1);

  EXPECT_EQ(entryNames(), (QStringList{"Alps", "Warm evening"}));
  PresetItem* item = entry(1)->presetItem();
  // The list held one entry before, so the new one goes to position 1. Its list index and its id
  // must both agree with that position.
  EXPECT_EQ(item->listIndex, 1);
  EXPECT_EQ(entry(1)->id(), 1);
  EXPECT_EQ(firstOf(item->params), 0.75);  // refreshed from the engine
  EXPECT_EQ(window.settingsSaved, 1);
  EXPECT_EQ(item->filePath, path);
  // Compares pointers: the cache and the entry must share one object, not hold two equal copies.
  EXPECT_EQ(KVPresetsCache::instance()->getPresetItem(item->puid), item);
  // One record from importing Alps and one from the save.
  EXPECT_EQ(records(QStringLiteral("My Collection")), 2);
  // Five reports, from 0 to 4 out of 4. The empty second text takes the message away again.
  EXPECT_EQ(window.progress, (QVector<QPair<long, long>>{{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}}));
  EXPECT_EQ(window.progressTexts, (QStringList{"Saving preset... Please wait !", ""}));
  // The space key is switched off once for the save and on again once at the end. A missing second
  // call would leave it dead in the window.
  EXPECT_EQ(window.spaceKey, (QVector<bool>{false, true}));
  EXPECT_FALSE(panel->presetsDisabled);
  EXPECT_EQ(saves.opened.at(0).chosen, QStringLiteral("My Collection"));
}

TEST_F(EditTest, CancelWritesNothingAndHoveringWorksAgain) {
  makeCollection(QStringLiteral("Travel"));
  panel->populateCollectionList();
  listNames({"A"}, 8101);
  saves.answers = {cancel()};
  panel->doSavePreset();
  // The folder was made empty, so a single file in it would have to come from the cancelled save.
  EXPECT_TRUE(QDir(file(QStringLiteral("Travel"))).entryList(QDir::Files).isEmpty());
  EXPECT_FALSE(panel->presetsDisabled);
  EXPECT_EQ(window.spaceKey, (QVector<bool>{false, true}));
  // Goes beyond the flag checked above: entering an entry has to register as hovered again.
  panel->doPresetEntered(entry(0)->presetItem());
  EXPECT_EQ(panel->hoveredIndex, 0);
}

TEST_F(EditTest, EmptyNameOrNoCollectionAsksAgain) {
  ScopedSetting user(QStringLiteral("NAME"), QStringLiteral("Anne"));
  makeCollection(QStringLiteral("Travel"));
  panel->populateCollectionList();
  panel->currentCollection = QStringLiteral("Nowhere");  // nothing preselected
  // The first answer has a collection but a name of blanks, the second a name but no collection.
  // Each is refused with its own message, and the third dialog finds no answer left and is
  // cancelled, so two answers give three dialogs.
  saves.answers = {ok(QStringLiteral("   "), QStringLiteral("Travel")), ok(QStringLiteral("Warm"))};
  panel->doSavePreset();
  EXPECT_EQ(boxes.texts(), (QStringList{"<p>The preset name is empty. Please enter a preset name.",
                                        "<p>Collection has not been selected. Please setect a collection."}));
  ASSERT_EQ(saves.opened.size(), 3u);  // a fresh dialog each time
  // The first answer typed "Me" here. Seeing the NAME setting again shows that nothing typed is
  // carried over.
  EXPECT_EQ(saves.opened[1].createdBy, QStringLiteral("Anne"));
  // The first answer had clicked Travel, and that choice is not carried over either.
  EXPECT_TRUE(saves.opened[1].chosen.isEmpty());
  EXPECT_TRUE(QDir(file(QStringLiteral("Travel"))).entryList(QDir::Files).isEmpty());
  EXPECT_FALSE(panel->presetsDisabled);
}

TEST_F(EditTest, OverwritingAListedUserPreset) {
  // Three presets, with the middle one overwritten, so that an entry put at the front or the end,
  // or a shifted index, shows up.
  for (const char* n : {"Alps", "Beach", "Coast"}) writePreset(QStringLiteral("Travel"), QString::fromLatin1(n));
  panel->populateCollectionList();
  show(QStringLiteral("Travel"));
  ASSERT_EQ(entryNames(), (QStringList{"Alps", "Beach", "Coast"}));
  // Kept as a number because the item itself is replaced by the overwrite. It is used afterwards
  // to look for the old record.
  const int oldPuid = entry(1)->presetItem()->puid;
  const QByteArray before = readAll(file(QStringLiteral("Travel/Beach.vpp")));

  // No: nothing is written.
  boxes.answers = {QMessageBox::No};
  saves.answers = {ok(QStringLiteral("Beach"))};
  panel->doSavePreset();
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, QStringLiteral("<p>The preset name already exists. Do you want to overwrite it?"));
  EXPECT_EQ(boxes.shown[0].defaultButton, QMessageBox::Yes);
  EXPECT_EQ(readAll(file(QStringLiteral("Travel/Beach.vpp"))), before);
  EXPECT_EQ(entryNames(), (QStringList{"Alps", "Beach", "Coast"}));

  // Yes: the file replaced, the new entry in the old one's place and index,
  // the old record gone.
  boxes.answers = {QMessageBox::Yes};
  saves.answers = {ok(QStringLiteral("Beach"))};
  panel->doSavePreset();
  // The replaced file holds the form's author and description and the engine's parameters, so its
  // bytes must differ.
  EXPECT_NE(readAll(file(QStringLiteral("Travel/Beach.vpp"))), before);
  EXPECT_EQ(entryNames(), (QStringList{"Alps", "Beach", "Coast"}));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(entry(i)->id(), i);
    EXPECT_EQ(entry(i)->presetItem()->listIndex, i);
    // The entry list and the layout are separate sequences. If they disagreed, the widget seen on
    // screen would not be the one its index stands for.
    EXPECT_EQ(panel->presetEntryLayout->itemAt(i)->widget(), entry(i));
  }
  EXPECT_NE(entry(1)->presetItem()->puid, oldPuid);
  // Would be 4 if the old entry's widget had stayed in the layout.
  EXPECT_EQ(panel->presetEntryLayout->count(), 3);
  QString text;
  const KvOwnedRecords old(db()->getEffectsForPUIDs(text, {oldPuid}));
  EXPECT_TRUE(old.records.isEmpty());
  // Still three: the new record takes the place of the old one and is not added to it.
  EXPECT_EQ(records(QStringLiteral("Travel")), 3);

  // The entry clicked is the one deleted.
  entry(2)->setSelected();
  testing::internal::CaptureStdout();
  // Index 2 must still mean Coast after entry 1 was replaced. With a stale selection a different
  // file would be deleted, so Beach is checked as well.
  panel->doDeletePreset();
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("Travel/Coast.vpp"))));
  EXPECT_TRUE(QFileInfo::exists(file(QStringLiteral("Travel/Beach.vpp"))));
  EXPECT_EQ(entryNames(), (QStringList{"Alps", "Beach"}));
}

TEST_F(EditTest, AMakerPresetCannotBeOverwritten) {
  writePreset(QStringLiteral("Travel"), QStringLiteral("Alps"), QStringLiteral("Velto Labs"));
  panel->populateCollectionList();
  show(QStringLiteral("Travel"));
  // Listed from the database, which keeps no creator: its file tells.
  const QByteArray before = readAll(file(QStringLiteral("Travel/Alps.vpp")));
  // A refusal opens the dialog again, and the second answer closes it. No answer is queued for the
  // message box because nothing is asked.
  saves.answers = {ok(QStringLiteral("Alps")), cancel()};
  panel->doSavePreset();
  EXPECT_EQ(boxes.texts(),
            QStringList{"<p>The preset name you entered is a predefined preset. Please use another name."});
  EXPECT_EQ(saves.opened.size(), 2u);
  EXPECT_EQ(readAll(file(QStringLiteral("Travel/Alps.vpp"))), before);
}

// A name whose file is another preset's: "City_Night" and the maker's "City
// Night" (a blank in the name is "_" in the file name), "My_Forest" and the
// user's "My Forest"; with that collection shown, another one shown, or
// nothing shown. The file decides, not the names listed: a maker's file is
// never replaced, a user's only after the question.
enum class Shown { TheCollection, AnotherCollection, Nothing };
// One row of the table. The maker flag picks the collection, name and author, and the other fields
// say what the panel shows and how the question is answered.
struct MappedName {
  const char* what;
  bool maker;
  Shown shown;
  // NoButton in the maker rows, where a refusal is shown and no choice is offered. The test takes
  // Yes to mean that the file is replaced.
  QMessageBox::StandardButton answer;
};
// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// MappedName. Failures then print the label and not the raw bytes.
void PrintTo(const MappedName& c, std::ostream* os) { *os << c.what; }

class MappedNameTest : public EditTest, public testing::WithParamInterface<MappedName> {};

TEST_P(MappedNameTest, TheFileDecides) {
  const MappedName& c = GetParam();
  const QString collection = c.maker ? QStringLiteral("Classic Collection") : QStringLiteral("My Collection");
  const QString name = c.maker ? QStringLiteral("City Night") : QStringLiteral("My Forest");
  // For the user's case the preset is named "My Forest" and the typed name is "My_Forest". Both
  // lead to My_Forest.vpp.
  const QString typed = QString(name).replace(QLatin1Char(' '), QLatin1Char('_'));
  const QString path = file(collection + QLatin1Char('/') + typed + QStringLiteral(".vpp"));
  // Written under its plain name and then renamed to the mapped one. The file then has the name a
  // save would use while its content still carries the name with the blank, which is the clash
  // under test.
  writePreset(collection, name, c.maker ? QStringLiteral("Velto Labs") : QStringLiteral("Anne"));
  ASSERT_TRUE(QFile::rename(file(collection + QLatin1Char('/') + name + QStringLiteral(".vpp")), path));
  writePreset(QStringLiteral("Travel"), QStringLiteral("Alps"));
  panel->populateCollectionList();
  // Both collections are recorded, as after a start.
  show(QStringLiteral("Travel"));
  // Loaded last, so the case TheCollection needs no further step.
  show(collection);
  // The listed name has the blank and the typed one does not, so comparing names alone could not
  // find the clash.
  ASSERT_EQ(entryNames(), QStringList{name});
  if (c.shown == Shown::AnotherCollection) show(QStringLiteral("Travel"));
  if (c.shown == Shown::Nothing) {
    panel->doClear();
    // With another collection current, the target comes from the row that ok() clicks and not from
    // what the panel happens to hold.
    panel->currentCollection = QStringLiteral("Travel");
  }
  const QByteArray before = readAll(path);
  boxes.answers = {c.answer};
  // The cancel is used up in the maker's cases, where the dialog opens a second time. In the
  // user's cases it stays in the queue.
  saves.answers = {ok(typed, collection), cancel()};
  panel->doSavePreset();

  EXPECT_EQ(boxes.texts(),
            QStringList{c.maker ? "<p>The preset name you entered is a predefined preset. Please use another name."
                                : "<p>The preset name already exists. Do you want to overwrite it?"});
  // A refusal opens a fresh dialog; a question answered ends the save.
  EXPECT_EQ(saves.opened.size(), c.maker ? 2u : 1u);
  const bool replaced = c.answer == QMessageBox::Yes;
  if (replaced)
    EXPECT_EQ(readPresetFile(path).name, typed);
  else
    EXPECT_EQ(readAll(path), before) << "the file stays";
  // A second file would mean that the save had gone beside the existing one instead of onto it.
  EXPECT_EQ(QDir(file(collection)).entryList(QDir::Files), QStringList{typed + QStringLiteral(".vpp")});
  // One record and one entry for the one file, whichever preset it holds.
  EXPECT_EQ(records(collection), 1);
  show(collection);
  EXPECT_EQ(entryNames(), QStringList{replaced ? typed : name});
  EXPECT_FALSE(panel->presetsDisabled);
}

// The labels become part of the test names, so they must be unique and made of letters, digits or
// underscores. The maker's rows vary only what is shown, since no answer is asked for there.
INSTANTIATE_TEST_SUITE_P(
    Saving, MappedNameTest,
    testing::Values(MappedName{"MakersWithItsCollectionShown", true, Shown::TheCollection, QMessageBox::NoButton},
                    MappedName{"MakersWithAnotherCollectionShown", true, Shown::AnotherCollection, QMessageBox::NoButton},
                    MappedName{"MakersWithNothingShown", true, Shown::Nothing, QMessageBox::NoButton},
                    MappedName{"UsersWithItsCollectionShownNo", false, Shown::TheCollection, QMessageBox::No},
                    MappedName{"UsersWithItsCollectionShownYes", false, Shown::TheCollection, QMessageBox::Yes},
                    MappedName{"UsersWithAnotherCollectionShownNo", false, Shown::AnotherCollection, QMessageBox::No},
                    MappedName{"UsersWithAnotherCollectionShownYes", false, Shown::AnotherCollection, QMessageBox::Yes},
                    MappedName{"UsersWithNothingShownYes", false, Shown::Nothing, QMessageBox::Yes}),
    [](const testing::TestParamInfo<MappedName>& info) { return std::string(info.param.what); });

// A preset of the same name shown from another collection has another file:
// the save into the chosen collection asks nothing and leaves it alone.
TEST_F(EditTest, ASameNameShownFromAnotherCollectionIsNotReplaced) {
  makeCollection(QStringLiteral("Film"));
  // Made a maker's preset on purpose: a check by listed name would refuse the save, and the empty
  // list of boxes shows that the target file is what counts.
  writePreset(QStringLiteral("Travel"), QStringLiteral("Alps"), QStringLiteral("Velto Labs"));
  panel->populateCollectionList();
  show(QStringLiteral("Travel"));
  const QByteArray before = readAll(file(QStringLiteral("Travel/Alps.vpp")));
  saves.answers = {ok(QStringLiteral("Alps"), QStringLiteral("Film"))};
  panel->doSavePreset();
  EXPECT_TRUE(boxes.shown.empty());
  EXPECT_EQ(readPresetFile(file(QStringLiteral("Film/Alps.vpp"))).name, QStringLiteral("Alps"));
  EXPECT_EQ(readAll(file(QStringLiteral("Travel/Alps.vpp"))), before);
  // The one entry is still the one from Travel. The preset saved into Film has the same name but
  // gets no entry in this list.
  EXPECT_EQ(entryNames(), QStringList{"Alps"});
  EXPECT_EQ(records(QStringLiteral("Travel")), 1);
}

TEST_F(EditTest, SavingIntoAnotherCollectionAddsNoEntry) {
  makeCollection(QStringLiteral("Film"));
  writePreset(QStringLiteral("Travel"), QStringLiteral("Alps"));
  panel->populateCollectionList();
  show(QStringLiteral("Travel"));
  saves.answers = {ok(QStringLiteral("Grain"), QStringLiteral("Film"))};
  panel->doSavePreset();
  EXPECT_TRUE(QFileInfo::exists(file(QStringLiteral("Film/Grain.vpp"))));
  // The record is made at once, although Film is not shown and its folder has not been loaded.
  EXPECT_EQ(records(QStringLiteral("Film")), 1);
  EXPECT_EQ(entryNames(), QStringList{"Alps"});
}

TEST_F(EditTest, AFailedWriteShowsTheMessageAndRecordsNothing) {
  makeCollection(QStringLiteral("Travel"));
  panel->populateCollectionList();
  panel->currentCollection = QStringLiteral("Travel");
  // A folder where the file would go: no file can be written there.
  ASSERT_TRUE(QDir(file(QStringLiteral("Travel"))).mkdir(QStringLiteral("Warm.vpp")));
  saves.answers = {ok(QStringLiteral("Warm"))};
  testing::internal::CaptureStderr();
  panel->doSavePreset();
  const QString err = QString::fromStdString(testing::internal::GetCapturedStderr());
  // The failure is reported twice, as a line on stderr and as a message box, and both are checked.
  EXPECT_TRUE(err.contains(QStringLiteral("Error: Cannot write file")));
  EXPECT_EQ(boxes.texts(), QStringList{"<h3>Save Preset Failed</h3><p>Failed to save the preset."});
  // Entry and record depend on the file. If either were made after a failed write, the list or the
  // database would name a preset that does not exist.
  EXPECT_TRUE(panel->presetWidgets.isEmpty());
  EXPECT_EQ(records(QStringLiteral("Travel")), 0);
  // The progress display has to be finished on the failing path as well: the text is emptied and
  // the count runs to 4 of 4.
  EXPECT_TRUE(window.progressTexts.last().isEmpty());
  EXPECT_EQ(window.progress.last(), qMakePair(4L, 4L));
  EXPECT_FALSE(panel->presetsDisabled);
}

TEST_F(EditTest, ANewCollectionOfTheDialogIsMadeFirst) {
  makeCollection(QStringLiteral("Travel"));
  panel->populateCollectionList();
  panel->currentCollection = QStringLiteral("Travel");
  // Answers the name question that the new-collection button leads to. It is a separate script
  // from saves.answers, which drives the save dialog itself.
  dialog.answers = {QStringLiteral("Portraits")};
  // No row is clicked after the button, so the save can reach Portraits only if making the
  // collection also chooses it.
  saves.answers = {[](KvSavePresetDialog& d) {
    d.newCollectionButton->click();
    d.presetNameEdit->setText(QStringLiteral("Soft"));
    d.dialogButtons->button(QDialogButtonBox::Ok)->click();
  }};
  panel->doSavePreset();
  EXPECT_TRUE(QFileInfo::exists(file(QStringLiteral("Portraits/Soft.vpp"))));
  // The new collection is added at the end and not sorted in. The list widget and the panel's own
  // names must stay in the same order.
  EXPECT_EQ(rowTexts(), (QStringList{"Travel", "Portraits"}));
  EXPECT_EQ(panel->collectionNames, (QStringList{"Travel", "Portraits"}));
  EXPECT_TRUE(panel->presetWidgets.isEmpty());  // not the collection shown
}

// A collection named only blanks or beginning with "." is refused where a
// collection is made (the panel's new collection, the save dialog's), with
// the typed text given back: what was saved under the corrected names is
// listed after a restart. (A hidden folder was left out of the list, and its
// presets with it.)
TEST_F(EditTest, RefusedCollectionNamesLeaveNothingToLoseOverARestart) {
  const QString dot = QStringLiteral("<p>The collection name cannot begin with \".\". Please enter another name.");
  const QString blanks = QStringLiteral("<p>The collection name is only blanks. Please enter another name.");
  makeCollection(QStringLiteral("Travel"));
  panel->populateCollectionList();
  panel->currentCollection = QStringLiteral("Travel");

  // Two refused names and one good one: three questions, two messages. Questions two and three
  // start with the text just refused, so the user can correct it.
  dialog.answers = {QStringLiteral(".mine"), QStringLiteral(" "), QStringLiteral("Mine")};
  panel->doAddNewCollection();
  ASSERT_EQ(dialog.asked.size(), 3u);
  EXPECT_EQ(dialog.asked[1].initial, QStringLiteral(".mine"));
  EXPECT_EQ(dialog.asked[2].initial, QStringLiteral(" "));
  EXPECT_EQ(boxes.texts(), (QStringList{dot, blanks}));
  saves.answers = {ok(QStringLiteral("Warm"), QStringLiteral("Mine"))};
  panel->doSavePreset();

  // Emptied so that the second half, which makes its collection through the save dialog, is
  // counted from zero against the same expectations.
  boxes.shown.clear();
  dialog.asked.clear();
  dialog.answers = {QStringLiteral(".hidden"), QStringLiteral("   "), QStringLiteral("Hidden")};
  saves.answers = {[](KvSavePresetDialog& d) {
    d.newCollectionButton->click();
    d.presetNameEdit->setText(QStringLiteral("Soft"));
    d.dialogButtons->button(QDialogButtonBox::Ok)->click();
  }};
  panel->doSavePreset();
  ASSERT_EQ(dialog.asked.size(), 3u);
  EXPECT_EQ(dialog.asked[1].initial, QStringLiteral(".hidden"));
  EXPECT_EQ(dialog.asked[2].initial, QStringLiteral("   "));
  EXPECT_EQ(boxes.texts(), (QStringList{dot, blanks}));
  // QDir leaves out names beginning with a dot unless Hidden is asked for, so without that flag a
  // folder made by mistake would go unnoticed.
  EXPECT_EQ(QDir(root.path()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot),
            (QStringList{"Hidden", "Mine", "Travel"}));

  // The next start lists both collections with their presets.
  panel.reset();
  // The former panel is destroyed first, so nothing listed from here on can come from its members.
  newPanel();
  panel->loadPresets(root.path(), QStringLiteral("VeltoAmbrel"));
  EXPECT_EQ(panel->collectionNames, (QStringList{"Hidden", "Mine", "Travel"}));
  for (const auto& [collection, preset] : {std::pair{"Mine", "Warm"}, std::pair{"Hidden", "Soft"}}) {
    selectRow(QString::fromLatin1(collection));
    EXPECT_EQ(entryNames(), QStringList{QString::fromLatin1(preset)}) << collection;
  }
}

TEST_F(EditTest, EditKeepsParametersAndRatingsAndGivesANewId) {
  // Rating 4 differs from the 1 that a fresh save writes, so losing it in the edit would be seen.
  writePreset(QStringLiteral("Travel"), QStringLiteral("Alps"), QStringLiteral("Anne"), 4);
  panel->populateCollectionList();
  show(QStringLiteral("Travel"));
  const FileContent before = readPresetFile(file(QStringLiteral("Travel/Alps.vpp")));
  ASSERT_FALSE(before.groups.isEmpty());
  entry(0)->setSelected();
  const int oldPuid = entry(0)->presetItem()->puid;
  // The window now has parameters of its own. The edit must leave them out and write back the
  // groups read from the preset, which the comparison with the earlier groups shows.
  window.params = blockOf(0.5);
  saves.answers = {[](KvSavePresetDialog& d) {
    d.createdByEdit->setText(QStringLiteral("Anne B."));
    d.descriptionTextEdit->setPlainText(QStringLiteral("new words"));
    d.dialogButtons->button(QDialogButtonBox::Ok)->click();
  }};
  panel->doEditPreset();
  ASSERT_EQ(saves.opened.size(), 1u);
  EXPECT_EQ(saves.opened[0].title, QStringLiteral("Edit Preset"));
  EXPECT_FALSE(saves.opened[0].nameEditable);

  const FileContent after = readPresetFile(file(QStringLiteral("Travel/Alps.vpp")));
  // The parameters are compared as a whole, so a lost, added or changed group or value fails here.
  EXPECT_EQ(after.groups, before.groups);
  EXPECT_EQ(after.filter, before.filter);
  EXPECT_EQ(after.author, QStringLiteral("Anne B."));
  EXPECT_EQ(after.rating, 4);
  EXPECT_EQ(after.date, QDate::currentDate().toString(Qt::ISODate));
  // Reloaded: one entry, a new id, the old record gone.
  ASSERT_EQ(entryNames(), QStringList{"Alps"});
  PresetItem* edited = entry(0)->presetItem();
  EXPECT_NE(edited->puid, oldPuid);
  EXPECT_EQ(edited->myRating, 4);
  EXPECT_EQ(edited->description, QStringLiteral("new words"));
  // The reload gives the preset a new id. Two records here would mean that the one under the old
  // id had stayed.
  EXPECT_EQ(records(QStringLiteral("Travel")), 1);
  EXPECT_FALSE(panel->presetsDisabled);
  EXPECT_EQ(window.spaceKey, (QVector<bool>{false, true}));
}

TEST_F(EditTest, AFailedEditKeepsTheOldFileAndRecord) {
  writePreset(QStringLiteral("Travel"), QStringLiteral("Old file"));
  panel->populateCollectionList();
  show(QStringLiteral("Travel"));
  // The preset's own name gives another file name, where a folder stands.
  ASSERT_TRUE(QDir(file(QStringLiteral("Travel"))).mkdir(QStringLiteral("Old_file.vpp")));
  entry(0)->setSelected();
  const QString oldPath = entry(0)->presetItem()->filePath;
  // The case depends on this: the preset comes from "Old file.vpp" while the edit writes
  // "Old_file.vpp", so source and target are different files.
  ASSERT_EQ(QFileInfo(oldPath).fileName(), QStringLiteral("Old file.vpp"));
  const QByteArray before = readAll(oldPath);
  saves.answers = {ok(QString())};
  testing::internal::CaptureStderr();
  panel->doEditPreset();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(boxes.texts(), QStringList{"<h3>Save Edit Failed</h3><p>Failed to save the preset."});
  // The old file and its record may go only once the new file has been written. In the other order
  // a failed write would lose the preset.
  EXPECT_EQ(readAll(oldPath), before);
  EXPECT_EQ(records(QStringLiteral("Travel")), 1);
  EXPECT_FALSE(panel->presetsDisabled);
}

// An edit writes the file named after the preset; when that is another
// preset's file (the edited one is named otherwise), it asks as a save does.
TEST_F(EditTest, AnEditIntoAnotherPresetsFileAsksFirst) {
  writePreset(QStringLiteral("Travel"), QStringLiteral("Old file"));
  writePreset(QStringLiteral("Travel"), QStringLiteral("Other"));
  // Old_file.vpp now holds the preset "Other", and "Old file.vpp" the preset "Old file". Editing
  // the latter writes to Old_file.vpp, which belongs to the former.
  ASSERT_TRUE(QFile::rename(file(QStringLiteral("Travel/Other.vpp")), file(QStringLiteral("Travel/Old_file.vpp"))));
  panel->populateCollectionList();
  show(QStringLiteral("Travel"));
  ASSERT_EQ(entryNames(), (QStringList{"Old file", "Other"}));
  const QByteArray other = readAll(file(QStringLiteral("Travel/Old_file.vpp")));

  entry(0)->setSelected();
  boxes.answers = {QMessageBox::No};
  saves.answers = {ok(QString())};
  panel->doEditPreset();
  EXPECT_EQ(boxes.texts(), QStringList{"<p>The preset name already exists. Do you want to overwrite it?"});
  // After No both files and both records must remain, including the file of the edited preset
  // itself.
  EXPECT_EQ(readAll(file(QStringLiteral("Travel/Old_file.vpp"))), other);
  EXPECT_TRUE(QFileInfo::exists(file(QStringLiteral("Travel/Old file.vpp"))));
  EXPECT_EQ(records(QStringLiteral("Travel")), 2);

  entry(0)->setSelected();
  boxes.answers = {QMessageBox::Yes};
  saves.answers = {ok(QString())};
  panel->doEditPreset();
  // After Yes the target holds the edited preset and its former file is removed. Two files and two
  // records become one of each.
  EXPECT_EQ(readPresetFile(file(QStringLiteral("Travel/Old_file.vpp"))).name, QStringLiteral("Old file"));
  EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("Travel/Old file.vpp"))));
  EXPECT_EQ(entryNames(), QStringList{"Old file"});
  EXPECT_EQ(records(QStringLiteral("Travel")), 1);
}

TEST_F(EditTest, NamesStayInsideTheirCollectionFolder) {
  makeCollection(QStringLiteral("Travel"));
  // No collection list has been loaded yet at this point, so the root is set by hand for the
  // automatic saves.
  panel->presetsRoot = root.path();
  // In "../x" the leading dot and the slash each become "_", giving "_._x.vpp". The four calls
  // leave three files in Travel, since the one with "../Travel" as its collection adds none there.
  panel->autoSavePreset(QStringLiteral("../x"), QStringLiteral("VeltoAmbrel"), QStringLiteral("Travel"));
  panel->autoSavePreset(QStringLiteral("Two  blanks"), QStringLiteral("Other"), QStringLiteral("Travel"));
  panel->autoSavePreset(QStringLiteral(".."), QStringLiteral("VeltoAmbrel"), QStringLiteral("Travel"));
  panel->autoSavePreset(QStringLiteral("x"), QStringLiteral("VeltoAmbrel"), QStringLiteral("../Travel"));
  QStringList files = QDir(file(QStringLiteral("Travel"))).entryList(QDir::Files | QDir::Hidden);
  // The order of the listing depends on the system's sorting rules. Sorting by character code puts
  // "T" before "_", and "_._x" before "_.vpp" because "_" comes before "v".
  files.sort();
  // No hidden file either: the collection's import would pass it over.
  EXPECT_EQ(files, (QStringList{"Two__blanks.vpp", "_._x.vpp", "_.vpp"}));
  // The place that "../x" would reach if the name were joined to the Travel folder unchanged.
  EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("x.vpp"))));
  EXPECT_TRUE(boxes.shown.empty());
  EXPECT_TRUE(panel->presetWidgets.isEmpty());
  const FileContent saved = readPresetFile(file(QStringLiteral("Travel/Two__blanks.vpp")));
  // The automatic save keeps the name as given, with both blanks, and maps only the file name. A
  // save through the dialog reduces them to one.
  EXPECT_EQ(saved.name, QStringLiteral("Two  blanks"));

  // The edit of a preset named so from its file writes inside the folder.
  writePreset(QStringLiteral("Travel"), QStringLiteral("plain"));
  PresetItem* item = nullptr;
  panel->populateCollectionList();
  show(QStringLiteral("Travel"));
  // Looked up by name, so the test does not depend on where the odd names are sorted in the list.
  for (KVPresetItemWidget* e : panel->presetWidgets)
    if (e->name() == QStringLiteral("../x")) item = e->presetItem();
  ASSERT_NE(item, nullptr);
  // Selects by index and not through the entry. The pointer is not used after the edit, which
  // reloads the list and replaces its items.
  panel->selectedIndex = item->listIndex;
  saves.answers = {ok(QString())};
  panel->doEditPreset();
  EXPECT_TRUE(QFileInfo::exists(file(QStringLiteral("Travel/_._x.vpp"))));
  EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("x.vpp"))));
}

TEST_F(EditTest, DeleteRefusesMakerPresets) {
  // The file says it may be changed, but its author is the maker.
  writePreset(QStringLiteral("Travel"), QStringLiteral("Alps"), QStringLiteral("Velto Labs"));
  panel->populateCollectionList();
  show(QStringLiteral("Travel"));
  // Set by hand so that the flag cannot be what stops the deletion. The author "Velto Labs" must
  // be enough.
  entry(0)->presetItem()->modifiable = true;
  entry(0)->setSelected();
  testing::internal::CaptureStdout();
  panel->doDeletePreset();
  // Printed before the preset is checked, so it appears for a refused deletion as well. The exact
  // comparison also rules out further output.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Presets::doDeletePreset called\n");
  EXPECT_EQ(boxes.texts(), QStringList{"<h3>Delete Preset Failed</h3><p>You cannot delete a predefined preset."});
  EXPECT_TRUE(QFileInfo::exists(file(QStringLiteral("Travel/Alps.vpp"))));
}

TEST_F(EditTest, DeleteWithoutEntriesOnlyWritesTheLine) {
  testing::internal::CaptureStdout();
  // With an empty list there is no item to look at, so the call has to return before it uses one.
  panel->doDeletePreset();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Presets::doDeletePreset called\n");
  EXPECT_TRUE(boxes.shown.empty());
  panel->doEditPreset();  // nothing to edit either
  EXPECT_TRUE(saves.opened.empty());
}

TEST_F(EditTest, DeletingASnapshotTouchesTheCacheOnly) {
  writePreset(QStringLiteral("Travel"), QStringLiteral("Alps"));
  panel->populateCollectionList();
  show(QStringLiteral("Travel"));
  const int puid = entry(0)->presetItem()->puid;
  // The snapshot is stored under the id of its preset, so one id leads to a cache entry, a record
  // and a file. Deleting in the snapshots view may touch the first of these alone.
  KVPresetsCache::instance()->insertSnapshot(puid, blockOf(1.0));
  panel->showSnapshots();
  ASSERT_EQ(panel->currentView, QStringLiteral("Snapshots"));
  entry(0)->setSelected();
  testing::internal::CaptureStdout();
  panel->doDeletePreset();
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(KVPresetsCache::instance()->snapshotExists(puid));
  EXPECT_TRUE(QFileInfo::exists(file(QStringLiteral("Travel/Alps.vpp"))));
  EXPECT_EQ(records(QStringLiteral("Travel")), 1);
  EXPECT_TRUE(panel->presetWidgets.isEmpty());  // no snapshots left
}

TEST_F(EditTest, DeleteOfAnUnreadableOrOutsideFile) {
  QTemporaryDir outside;
  const QString foreign = outside.filePath(QStringLiteral("foreign.vpp"));
  // Content that holds no preset, in a directory of its own outside the presets root.
  ASSERT_TRUE(writeAll(foreign, "<root/>"));
  struct Case {
    const char* name;
    QString path;
    // With no readable preset in the file, this flag on the item decides. False gives the message
    // for predefined presets even though the author is "Anne". True lets the deletion go on, and
    // it then fails at the file.
    bool modifiable;
    const char* message;
  };
  const Case cases[] = {
      {"missing, maker", file(QStringLiteral("Travel/gone.vpp")), false,
       "<h3>Delete Preset Failed</h3><p>You cannot delete a predefined preset."},
      {"missing, user", file(QStringLiteral("Travel/gone.vpp")), true,
       "<h3>Delete Preset Failed</h3><p>Failed to delete the file."},
      {"outside the root", foreign, true, "<h3>Delete Preset Failed</h3><p>Failed to delete the file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case compares the complete list of messages, so those of the case before must be gone.
    boxes.shown.clear();
    listNames({"X"}, 8201);
    PresetItem* item = entry(0)->presetItem();
    // The listed entry is turned into the case by hand, which allows paths that loading a
    // collection would not give.
    item->filePath = c.path;
    item->modifiable = c.modifiable;
    item->author = QStringLiteral("Anne");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    panel->doDeletePreset();
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(boxes.texts(), QStringList{QString::fromLatin1(c.message)});
  }
  // The message alone would not prove it: the file outside the root must still be there after the
  // attempt.
  EXPECT_TRUE(QFileInfo::exists(foreign));
}

}  // namespace
