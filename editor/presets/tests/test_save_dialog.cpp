// The save preset dialog: the form, the name's validator, the preselected
// collection, new collections made in the dialog, and the edit form.

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include "panel_test_support.h"
#include "presets/KvSavePresetDialog.h"
#include "presets/PresetItem.h"

using namespace presetstest;

namespace {

// One rule for preset and collection names, in the check and the message.
const QString kListed = QStringLiteral("Please enter another name without using the following characters: / ? &lt; "
                                       "&gt; \\ : * | &quot; ") +
                        QChar(0x201D) + QStringLiteral(" ^");
// The tests compare messages character for character, and the space at the end belongs to this one
// only; the preset message below ends without it. Both are built from kListed during start-up, so
// they have to stay below it.
const QString kIllegal =
    QStringLiteral("<p>The collection name contains illegal character for collection name. \n") + kListed + " ";
const QString kIllegalPreset =
    QStringLiteral("<p>The preset name contains illegal character for preset name. \n") + kListed;
const QString kDots = QStringLiteral("<p>The collection name cannot be \".\" or \"..\". Please enter another name.");

// Fixture with a panel that knows two collections, the second one current. Tests rely on that
// order: Film is row 0 and Travel is row 1.
class SaveDialogTest : public PanelTest {
 protected:
  void SetUp() override {
    // The base class goes first, because the lines below write into panel.
    PanelTest::SetUp();
    panel->collectionNames = QStringList{QStringLiteral("Film"), QStringLiteral("Travel")};
    panel->currentCollection = QStringLiteral("Travel");
  }
  // Builds the dialog without showing it, with its questions routed to the fixture's scripted
  // answers, so tests can click buttons without a user. The panel's current collection and the
  // NAME setting have to be in place before this call, since the form is filled from them.
  std::unique_ptr<KvSavePresetDialog> open() {
    auto d = std::make_unique<KvSavePresetDialog>(panel.get());
    d->setDialogs(dialog.seam());
    return d;
  }
  static QStringList rows(const KvSavePresetDialog& d) {
    QStringList out;
    for (int i = 0; i < d.saveInList->count(); ++i) out << d.saveInList->item(i)->text();
    return out;
  }
};

TEST_F(SaveDialogTest, TheForm) {
  // Set before open(), because Created By is filled from this setting.
  ScopedSetting user(QStringLiteral("NAME"), QStringLiteral("Anne Maker"));
  auto d = open();
  // The panel passed to the constructor doesn't become the Qt parent, so the unique_ptr is the
  // dialog's only owner.
  EXPECT_EQ(d->parent(), nullptr);
  EXPECT_EQ(d->windowTitle(), QStringLiteral("Save Preset"));
  EXPECT_EQ(d->size(), QSize(410, 320));
  EXPECT_TRUE(d->isModal());
  EXPECT_TRUE(d->windowFlags() & Qt::CustomizeWindowHint);
  EXPECT_TRUE(d->windowFlags() & Qt::WindowTitleHint);
  // CustomizeWindowHint turns off the default title bar buttons, so the title shows without a
  // close button.
  EXPECT_FALSE(d->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_EQ(d->font().pointSize(), QApplication::font().pointSize() + 1);
  EXPECT_EQ(d->presetNamePrompt->text(), QStringLiteral("Preset Name:"));
  EXPECT_EQ(d->presetNamePrompt->buddy(), d->presetNameEdit);
  EXPECT_EQ(d->presetNameEdit->validator(), nullptr);  // OK checks the name
  EXPECT_EQ(d->presetNameEdit->maximumWidth(), 310);
  EXPECT_EQ(d->createdByEdit->validator(), nullptr);
  EXPECT_EQ(d->createdByEdit->text(), QStringLiteral("Anne Maker"));
  EXPECT_EQ(d->descriptionTextEdit->maximumSize(), QSize(310, 40));
  EXPECT_EQ(d->keywordsTextEdit->maximumSize(), QSize(310, 30));
  EXPECT_EQ(rows(*d), (QStringList{"Film", "Travel"}));
  EXPECT_FALSE(d->saveInList->item(0)->icon().isNull());
  EXPECT_EQ(d->newCollectionButton->text(), QStringLiteral(" New Collection "));
  EXPECT_TRUE(d->newCollectionButton->isEnabled());
  // The panel's current collection is chosen.
  EXPECT_EQ(d->saveInList->currentRow(), 1);
  EXPECT_EQ(d->chosenCollection, QStringLiteral("Travel"));
  EXPECT_FALSE(d->isNewCollection);
  EXPECT_TRUE(d->savedAuthorId.isEmpty());
}

TEST_F(SaveDialogTest, NothingChosenWithoutAMatchingRow) {
  // Without the setting, Created By starts empty.
  QSettings().remove(QStringLiteral("NAME"));
  // Differs from the row "Travel" only in case: the preselection is case-sensitive, and without an
  // exact match no row is chosen rather than the first.
  panel->currentCollection = QStringLiteral("travel");
  auto d = open();
  EXPECT_EQ(d->saveInList->currentItem(), nullptr);
  EXPECT_TRUE(d->chosenCollection.isEmpty());
  EXPECT_TRUE(d->createdByEdit->text().isEmpty());
}

// The name stays as typed or pasted; OK refuses a name the rule refuses
// with the message, keeps the form open with the text for correction, and
// takes the corrected one.
TEST_F(SaveDialogTest, TheNameIsKeptAsTypedAndCheckedAtOk) {
  const QString longName = QString(200, QLatin1Char('n'));
  const struct {
    QString typed;
    QString message;  // empty: accepted
  } cases[] = {
      {"1Warm", ""},
      {"Warm evening-2_b", ""},
      {"Warm!", ""},
      {"Trips & \u00C9t\u00E9", ""},
      {"it's", ""},
      {QString(30, QLatin1Char('m')), ""},
      {"  Warm  evening ", ""},  // 16 characters once simplified, as the save takes it
      {"a/b", kIllegalPreset},
      {"Trips & \u00C9t\u00E9 <x>", kIllegalPreset},
      {"..", "<p>The preset name cannot be \".\" or \"..\". Please enter another name."},
      {QString(31, QLatin1Char('m')),
       "<p>The preset name is longer than 30 characters (it has 31). Please enter a shorter name."},
      {longName, "<p>The preset name is longer than 30 characters (it has 200). Please enter a shorter name."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    // The recorded messages live in the fixture, so those of the previous case have to go first.
    boxes.shown.clear();
    // A fresh dialog for each case, since an earlier accepted result and saved name would stay on
    // a reused one.
    auto d = open();
    // Typed (ASCII key by key) or pasted: nothing dropped, nothing cut.
    if (c.typed.toLatin1() == c.typed.toUtf8())
      QTest::keyClicks(d->presetNameEdit, c.typed);
    else
      d->presetNameEdit->insert(c.typed);
    EXPECT_EQ(d->presetNameEdit->text(), c.typed);
    d->dialogButtons->button(QDialogButtonBox::Ok)->click();
    if (c.message.isEmpty()) {
      EXPECT_TRUE(boxes.shown.empty());
      EXPECT_EQ(d->result(), QDialog::Accepted);
      // The dialog hands back the raw text, so "  Warm  evening " still has its outer and double
      // spaces here.
      EXPECT_EQ(d->savedName, c.typed);
      continue;
    }
    // Exactly one message for each refused click.
    EXPECT_EQ(boxes.texts(), QStringList{c.message});
    EXPECT_NE(d->result(), QDialog::Accepted);
    EXPECT_EQ(d->presetNameEdit->text(), c.typed);
    // Corrected, it is taken.
    d->presetNameEdit->setText(QStringLiteral("Trips"));
    // The second click is on the same dialog, which shows that a refusal leaves it usable.
    d->dialogButtons->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(d->savedName, QStringLiteral("Trips"));
  }
}

TEST_F(SaveDialogTest, OkTakesTheTextsAndCancelRejects) {
  auto d = open();
  // A name of blanks alone passes the check at OK and comes back unchanged, so whoever uses the
  // dialog has to deal with it.
  d->presetNameEdit->setText(QStringLiteral("  "));
  d->createdByEdit->setText(QStringLiteral("Bob"));
  d->descriptionTextEdit->setPlainText(QStringLiteral("line 1\nline 2"));
  d->keywordsTextEdit->setPlainText(QStringLiteral("warm soft"));
  d->dialogButtons->button(QDialogButtonBox::Ok)->click();
  EXPECT_EQ(d->result(), QDialog::Accepted);
  EXPECT_EQ(d->savedName, QStringLiteral("  "));  // not validated here
  EXPECT_EQ(d->savedCreatedBy, QStringLiteral("Bob"));
  EXPECT_EQ(d->savedDescription, QStringLiteral("line 1\nline 2"));
  EXPECT_EQ(d->savedKeywords, QStringLiteral("warm soft"));
  // Collects the saved fields into one struct, with the Created By text as the author.
  const KvSavePresetValues v = d->values();
  EXPECT_EQ(v.author, QStringLiteral("Bob"));
  EXPECT_TRUE(v.authorId.isEmpty());

  // Needs a second dialog, because the first already holds an accepted result.
  auto cancelled = open();
  cancelled->dialogButtons->button(QDialogButtonBox::Cancel)->click();
  EXPECT_EQ(cancelled->result(), QDialog::Rejected);
}

TEST_F(SaveDialogTest, NewCollectionNamesAreCheckedAndAskedAgain) {
  auto d = open();
  // Answers for successive prompts, all used up by the single click below: an illegal slash, an
  // illegal caret, a reserved name, an existing name and at last a free one.
  dialog.answers = {QStringLiteral("a/b"), QStringLiteral("a^b"), QStringLiteral(".."), QStringLiteral("Film"),
                    QStringLiteral("film")};
  d->newCollectionButton->click();
  // One click asks until a name is accepted, here four refusals and one success. The assertion is
  // fatal because the checks below index up to the fifth prompt.
  ASSERT_EQ(dialog.asked.size(), 5u);
  EXPECT_EQ(dialog.asked[0].title, QStringLiteral("Create a New Collection"));
  EXPECT_EQ(dialog.asked[0].label, QStringLiteral("Collection Name:"));
  EXPECT_EQ(dialog.asked[0].initial, QStringLiteral("Untitled"));
  // Each time again with what was typed, for correction.
  EXPECT_EQ(dialog.asked[1].initial, QStringLiteral("a/b"));
  EXPECT_EQ(dialog.asked[4].initial, QStringLiteral("Film"));
  // Four messages for four refusals, in the order of the answers; the accepted fifth name adds
  // none.
  EXPECT_EQ(boxes.texts(), (QStringList{kIllegal, kIllegal, kDots,
                                        "<p>The Collection name you entered already exists. Please use another name."}));
  // The case-different name is new: a row, chosen, and no folder yet.
  EXPECT_EQ(rows(*d), (QStringList{"Film", "Travel", "film"}));
  EXPECT_EQ(d->saveInList->currentRow(), 2);
  EXPECT_EQ(d->chosenCollection, QStringLiteral("film"));
  EXPECT_TRUE(d->isNewCollection);
  EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("film"))));
  // The new name lives in the dialog only; the panel's own list still has its two collections.
  EXPECT_EQ(panel->collectionNames.size(), 2);

  // Choosing an existing row: not new any more; the new row again: new.
  emit d->saveInList->itemClicked(d->saveInList->item(0));
  // The signal is sent by hand because the dialog follows itemClicked, which a change of the
  // current row from code would not emit.
  EXPECT_EQ(d->chosenCollection, QStringLiteral("Film"));
  EXPECT_FALSE(d->isNewCollection);
  emit d->saveInList->itemClicked(d->saveInList->item(2));
  // The dialog remembers which row it added, even after another one was chosen in between.
  EXPECT_TRUE(d->isNewCollection);

  // Cancelled: nothing changes.
  dialog.asked.clear();
  // The five answers are used up, so this prompt comes back as cancelled.
  d->newCollectionButton->click();
  // Cancelling ends the asking, unlike a refused name, which brings the prompt up again.
  EXPECT_EQ(dialog.asked.size(), 1u);
  EXPECT_EQ(rows(*d).size(), 3);
}

TEST_F(SaveDialogTest, TheEditForm) {
  auto d = open();
  // The arguments are, in order, the preset's name, its creator, the description, the keywords and
  // the collection.
  d->setItemsToEdit(QStringLiteral("Warm"), QStringLiteral("Anne"), QStringLiteral("soft"), QStringLiteral("w"),
                    QStringLiteral("Film"));
  EXPECT_EQ(d->windowTitle(), QStringLiteral("Edit Preset"));
  EXPECT_TRUE(d->presetNameEdit->isReadOnly());
  EXPECT_FALSE(d->saveInList->isEnabled());
  EXPECT_FALSE(d->newCollectionButton->isEnabled());
  EXPECT_TRUE(d->createdByEdit->isEnabled());
  EXPECT_EQ(d->presetNameEdit->text(), QStringLiteral("Warm"));
  EXPECT_EQ(d->createdByEdit->text(), QStringLiteral("Anne"));
  EXPECT_EQ(d->descriptionTextEdit->toPlainText(), QStringLiteral("soft"));
  EXPECT_EQ(d->keywordsTextEdit->toPlainText(), QStringLiteral("w"));
  // In the edit form the collection comes from chosenCollection and not from the list: the preset
  // is in Film, row 0, while the disabled list still marks Travel, row 1.
  EXPECT_EQ(d->chosenCollection, QStringLiteral("Film"));
  EXPECT_EQ(d->saveInList->currentRow(), 1);  // the preselection stays
}

// In the edit form the focus starts in Created By and stays where the user
// clicks: typing after a click on the locked name changes nothing, and OK
// hands back the preset's own name.
TEST_F(SaveDialogTest, TheEditFormKeepsTheFocusWhereTheUserClicked) {
  auto d = open();
  d->setItemsToEdit(QStringLiteral("Warm"), QStringLiteral("Anne"), QStringLiteral("soft"), QStringLiteral("w"),
                    QStringLiteral("Film"));
  d->show();
  d->activateWindow();
  // Keyboard focus exists only in an active window; without this wait focusWidget() could be null
  // or belong to another window.
  ASSERT_TRUE(QTest::qWaitForWindowActive(d.get()));
  EXPECT_EQ(QApplication::focusWidget(), d->createdByEdit);
  QTest::mouseClick(d->presetNameEdit, Qt::LeftButton);
  // A read-only line edit still takes the focus on a click.
  EXPECT_EQ(QApplication::focusWidget(), d->presetNameEdit);
  // The keys go to whichever widget has the focus, as a user's would. Had the focus jumped back to
  // Created By, "xyz" would land there and the check of its text below would fail.
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("xyz"));
  EXPECT_EQ(d->presetNameEdit->text(), QStringLiteral("Warm"));
  EXPECT_EQ(d->createdByEdit->text(), QStringLiteral("Anne"));
  // A text edit receives mouse events on its viewport, while the focus goes to the edit itself.
  QTest::mouseClick(d->descriptionTextEdit->viewport(), Qt::LeftButton);
  EXPECT_EQ(QApplication::focusWidget(), d->descriptionTextEdit);
  d->dialogButtons->button(QDialogButtonBox::Ok)->click();
  EXPECT_EQ(d->result(), QDialog::Accepted);
  // The locked name is handed back too, so the caller can tell which preset was edited.
  EXPECT_EQ(d->savedName, QStringLiteral("Warm"));
  EXPECT_EQ(d->savedCreatedBy, QStringLiteral("Anne"));
}

}  // namespace
