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

const QString kIllegal =
    QStringLiteral("<p>The collection name contains illegal character for collection name. \nPlease enter another "
                   "name without using the following characters: / ? < > \\ : * | ") +
    QChar(0x201D) + QStringLiteral(" ^ ' ");

class SaveDialogTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    panel->collectionNames = QStringList{QStringLiteral("Film"), QStringLiteral("Travel")};
    panel->currentCollection = QStringLiteral("Travel");
  }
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
  ScopedSetting user(QStringLiteral("NAME"), QStringLiteral("Anne Maker"));
  auto d = open();
  EXPECT_EQ(d->parent(), nullptr);
  EXPECT_EQ(d->windowTitle(), QStringLiteral("Save Preset"));
  EXPECT_EQ(d->size(), QSize(410, 320));
  EXPECT_TRUE(d->isModal());
  EXPECT_TRUE(d->windowFlags() & Qt::CustomizeWindowHint);
  EXPECT_TRUE(d->windowFlags() & Qt::WindowTitleHint);
  EXPECT_FALSE(d->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_EQ(d->font().pointSize(), QApplication::font().pointSize() + 1);
  EXPECT_EQ(d->presetNamePrompt->text(), QStringLiteral("Preset Name:"));
  EXPECT_EQ(d->presetNamePrompt->buddy(), d->presetNameEdit);
  EXPECT_EQ(d->presetNameEdit->maxLength(), 30);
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
  QSettings().remove(QStringLiteral("NAME"));
  panel->currentCollection = QStringLiteral("travel");
  auto d = open();
  EXPECT_EQ(d->saveInList->currentItem(), nullptr);
  EXPECT_TRUE(d->chosenCollection.isEmpty());
  EXPECT_TRUE(d->createdByEdit->text().isEmpty());
}

TEST_F(SaveDialogTest, TheNameIsTypedAsTheValidatorAllows) {
  const struct {
    const char* typed;
    const char* kept;
  } cases[] = {
      {"1Warm", "Warm"},                                      // no leading digit
      {"Warm evening-2_b", "Warm evening-2_b"},               // letters, digits, blanks, "-" and "_"
      {"Warm!", "Warm"},                                      // nothing else
      {"abcdefghijabcdefghijabcdefghijXYZ", "abcdefghijabcdefghijabcdefghij"},  // 30 at most
  };
  for (const auto& c : cases) {
    auto d = open();
    QTest::keyClicks(d->presetNameEdit, QString::fromLatin1(c.typed));
    EXPECT_EQ(d->presetNameEdit->text(), QString::fromLatin1(c.kept)) << c.typed;
  }
}

TEST_F(SaveDialogTest, OkTakesTheTextsAndCancelRejects) {
  auto d = open();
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
  const KvSavePresetValues v = d->values();
  EXPECT_EQ(v.author, QStringLiteral("Bob"));
  EXPECT_TRUE(v.authorId.isEmpty());

  auto cancelled = open();
  cancelled->dialogButtons->button(QDialogButtonBox::Cancel)->click();
  EXPECT_EQ(cancelled->result(), QDialog::Rejected);
}

TEST_F(SaveDialogTest, NewCollectionNamesAreCheckedAndAskedAgain) {
  auto d = open();
  dialog.answers = {QStringLiteral("a/b"), QStringLiteral("a^b"), QStringLiteral("it's"), QStringLiteral(".."),
                    QStringLiteral("Film"), QStringLiteral("film")};
  d->newCollectionButton->click();
  ASSERT_EQ(dialog.asked.size(), 6u);
  EXPECT_EQ(dialog.asked[0].title, QStringLiteral("Create a New Collection"));
  EXPECT_EQ(dialog.asked[0].label, QStringLiteral("Collection Name:"));
  EXPECT_EQ(dialog.asked[5].initial, QStringLiteral("Untitled"));
  EXPECT_EQ(boxes.texts(),
            (QStringList{kIllegal, kIllegal, kIllegal, kIllegal,
                         "<p>The Collection name you entered already exists. Please use another name."}));
  // The case-different name is new: a row, chosen, and no folder yet.
  EXPECT_EQ(rows(*d), (QStringList{"Film", "Travel", "film"}));
  EXPECT_EQ(d->saveInList->currentRow(), 2);
  EXPECT_EQ(d->chosenCollection, QStringLiteral("film"));
  EXPECT_TRUE(d->isNewCollection);
  EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("film"))));
  EXPECT_EQ(panel->collectionNames.size(), 2);

  // Choosing an existing row: not new any more; the new row again: new.
  emit d->saveInList->itemClicked(d->saveInList->item(0));
  EXPECT_EQ(d->chosenCollection, QStringLiteral("Film"));
  EXPECT_FALSE(d->isNewCollection);
  emit d->saveInList->itemClicked(d->saveInList->item(2));
  EXPECT_TRUE(d->isNewCollection);

  // Cancelled: nothing changes.
  dialog.asked.clear();
  d->newCollectionButton->click();
  EXPECT_EQ(dialog.asked.size(), 1u);
  EXPECT_EQ(rows(*d).size(), 3);
}

TEST_F(SaveDialogTest, TheEditForm) {
  auto d = open();
  d->setItemsToEdit(QStringLiteral("Warm"), QStringLiteral("Anne"), QStringLiteral("soft"), QStringLiteral("w"),
                    QStringLiteral("Film"));
  EXPECT_EQ(d->windowTitle(), QStringLiteral("Edit Preset"));
  EXPECT_FALSE(d->presetNameEdit->isEnabled());
  EXPECT_FALSE(d->saveInList->isEnabled());
  EXPECT_FALSE(d->newCollectionButton->isEnabled());
  EXPECT_TRUE(d->createdByEdit->isEnabled());
  EXPECT_EQ(d->presetNameEdit->text(), QStringLiteral("Warm"));
  EXPECT_EQ(d->createdByEdit->text(), QStringLiteral("Anne"));
  EXPECT_EQ(d->descriptionTextEdit->toPlainText(), QStringLiteral("soft"));
  EXPECT_EQ(d->keywordsTextEdit->toPlainText(), QStringLiteral("w"));
  EXPECT_EQ(d->chosenCollection, QStringLiteral("Film"));
  EXPECT_EQ(d->saveInList->currentRow(), 1);  // the preselection stays
}

}  // namespace
