/*
 * Builds one form for a preset's texts and target collection, and copies the fields into the saved
 * members when OK is accepted, so that a caller reads those copies and not the widgets.
 * Construction fills the list from the panel's collection names and selects the current one. A
 * later call of setItemsToEdit turns the same form into the edit form. The chosen collection
 * follows row clicks and New Collection at once, without waiting for OK, so it may have changed in
 * a form that is then cancelled.
 */
#include "presets/KvSavePresetDialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QTextEdit>
#include <QVBoxLayout>

#include "presets/KvPresetNames.h"
#include "presets/KvPresets.h"
#include "presets/PresetItem.h"

namespace {

// Shared by the line edits and the collection list. setItemsToEdit appends another property to
// this text, so it has to end with a semicolon.
constexpr const char* kEditStyle =
    "background-color: rgb(68,73,77);border-width: 1px;border-color: rgb(100,100,100);border-style: solid;";
constexpr const char* kFolderIcon = ":/images/folder.png";
constexpr int kFieldWidth = 310;

// A row of the form: a stretch first, so that caption and field sit at the right.
QHBoxLayout* formRow(QLabel* caption, QWidget* field, bool captionOnTop) {
  // The row starts without a parent; the column that takes it through addLayout becomes its owner.
  auto* row = new QHBoxLayout();
  row->addStretch();
  // Beside a taller text field the caption stays level with the first line; the empty alignment
  // lets it fill the height of the row.
  row->addWidget(caption, 0, captionOnTop ? Qt::AlignTop : Qt::Alignment());
  row->addWidget(field);
  caption->setBuddy(field);
  return row;
}

}  // namespace

// No parent widget will delete this dialog, so its creator has to see to that. The setting is read
// after setupUi because createdByEdit does not exist before; an unset or empty setting leaves the
// field blank.
KvSavePresetDialog::KvSavePresetDialog(KvPresets* panel) : QDialog(nullptr, Qt::WindowFlags()), presetsPanel(panel) {
  setupUi();
  const QString user = QSettings().value(QStringLiteral("NAME"), QString()).toString();
  if (!user.isEmpty()) createdByEdit->setText(user);
}

void KvSavePresetDialog::setupUi() {
  QFont font = QApplication::font();
  font.setPointSize(font.pointSize() + 1);
  setFont(font);
  // CustomizeWindowHint drops the default title bar controls and WindowTitleHint brings back the
  // title alone. OK, Cancel and the Escape key, which QDialog treats as a rejection, remain as
  // ways out. Changing the flags hides a visible window, so this belongs before the dialog is
  // shown.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setWindowTitle(tr("Save Preset"));
  resize(410, 320);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setModal(true);
  const QString editStyle = QString::fromLatin1(kEditStyle);

  presetNamePrompt = new QLabel(this);
  presetNameEdit = new QLineEdit(this);
  presetNameEdit->setObjectName(QStringLiteral("presetNameEdit"));
  // Whatever is typed or pasted stays as it is: OK checks the name and
  // says what to correct (no character dropped, no text cut).
  presetNameEdit->setFixedWidth(kFieldWidth);
  presetNameEdit->setStyleSheet(editStyle);
  presetNameEdit->setFont(font);

  createdByPrompt = new QLabel(this);
  createdByEdit = new QLineEdit(this);
  createdByEdit->setObjectName(QStringLiteral("createdByEdit"));
  // The limit holds for setText too: a 40-character author from the setting or from setItemsToEdit
  // shows only its first 30 characters.
  createdByEdit->setMaxLength(30);
  createdByEdit->setFixedWidth(kFieldWidth);
  createdByEdit->setStyleSheet(editStyle);
  createdByEdit->setFont(font);

  descriptionPrompt = new QLabel(this);
  descriptionTextEdit = new QTextEdit(this);
  descriptionTextEdit->setFixedSize(kFieldWidth, 40);
  descriptionTextEdit->setFont(font);

  keywordsPrompt = new QLabel(tr("Keywords:"), this);
  keywordsTextEdit = new QTextEdit(this);
  keywordsTextEdit->setFixedSize(kFieldWidth, 30);
  keywordsTextEdit->setFont(font);

  auto* saveInPrompt = new QLabel(tr("Save In:"), this);
  saveInList = new QListWidget(this);
  saveInList->setObjectName(QStringLiteral("saveInList"));
  saveInList->setSpacing(3);
  saveInList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  saveInList->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  saveInList->setMouseTracking(true);
  saveInList->setFixedWidth(kFieldWidth);
  saveInList->setMinimumHeight(206);
  saveInList->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  saveInList->setStyleSheet(editStyle);
  // A null panel is allowed and leaves the list empty.
  if (presetsPanel)
    for (const QString& name : presetsPanel->collectionNames)
      saveInList->addItem(new QListWidgetItem(QIcon(QString::fromLatin1(kFolderIcon)), name));
  newCollectionButton = new QPushButton(QStringLiteral(" ") + tr("New Collection") + QStringLiteral(" "), this);
  newCollectionButton->setObjectName(QStringLiteral("newCollectionButton"));
  newCollectionButton->setEnabled(true);
  auto* saveInColumn = new QVBoxLayout();
  saveInColumn->setContentsMargins(0, 0, 0, 0);
  saveInColumn->setSpacing(2);
  saveInColumn->addWidget(saveInList, 1, Qt::AlignLeft);
  saveInColumn->addSpacing(15);
  saveInColumn->addWidget(newCollectionButton, 0, Qt::AlignLeft);
  auto* saveInRow = new QHBoxLayout();
  saveInRow->addStretch();
  saveInRow->addWidget(saveInPrompt, 0, Qt::AlignTop);
  saveInRow->addLayout(saveInColumn);

  dialogButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
  for (QAbstractButton* b : dialogButtons->buttons()) b->setMinimumSize(60, 22);

  auto* column = new QVBoxLayout(this);
  column->setAlignment(Qt::AlignRight);
  column->addLayout(formRow(presetNamePrompt, presetNameEdit, false));
  column->addLayout(formRow(createdByPrompt, createdByEdit, false));
  column->addLayout(formRow(descriptionPrompt, descriptionTextEdit, true));
  column->addLayout(formRow(keywordsPrompt, keywordsTextEdit, true));
  column->addLayout(saveInRow);
  column->addStretch();
  column->addWidget(dialogButtons);

  // The name, author and description captions were created without text and get it here, so this
  // call must follow their creation.
  retranslateUi(this);
  connect(dialogButtons, &QDialogButtonBox::accepted, this, &KvSavePresetDialog::okClicked);
  connect(dialogButtons, &QDialogButtonBox::rejected, this, &KvSavePresetDialog::cancelClicked);
  connect(newCollectionButton, &QPushButton::clicked, this, &KvSavePresetDialog::saveInNewCollection);
  connect(saveInList, &QListWidget::itemClicked, this, &KvSavePresetDialog::collectionItemClicked);

  // The panel's current collection is chosen when it has a row.
  if (presetsPanel) {
    // The match is exact: a current collection "portrait" does not select a row "Portrait".
    // Without a match no row is chosen here and chosenCollection stays empty.
    const QList<QListWidgetItem*> rows =
        saveInList->findItems(presetsPanel->currentCollection, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (!rows.isEmpty()) {
      saveInList->setCurrentItem(rows.first());
      // Selecting a row in code does not emit itemClicked, so collectionItemClicked will not run
      // and the choice is recorded by hand.
      chosenCollection = rows.first()->text();
      rows.first()->setIcon(QIcon(QString::fromLatin1(kFolderIcon)));
    }
  }
}

void KvSavePresetDialog::retranslateUi(QDialog* dialog) {
  dialog->setWindowTitle(tr("Save Preset"));
  presetNamePrompt->setText(tr("Preset Name:"));
  createdByPrompt->setText(tr("Created By:"));
  descriptionPrompt->setText(tr("Description:"));
}

void KvSavePresetDialog::changeEvent(QEvent* event) {
  // Other change events, such as the font change from setupUi, can arrive while the captions are
  // still null; the type test below keeps those away from retranslateUi.
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LanguageChange) retranslateUi(this);
}

// Call this after construction, since it overwrites what the constructor put into the fields. The
// collection is stored as given, without looking for its row in the list.
void KvSavePresetDialog::setItemsToEdit(const QString& name, const QString& author, const QString& description,
                                        const QString& keywords, const QString& collection) {
  // okClicked saves this copy instead of the field's text and, because editing is set, skips the
  // name check.
  editedName = name;
  editing = true;
  presetNameEdit->setText(name);
  // Locked, yet it takes the focus where the user clicks: typing then
  // changes nothing instead of landing in another field.
  presetNameEdit->setReadOnly(true);
  // A new style sheet replaces the widget's old one entirely, so the common style is repeated in
  // front of the grey text colour.
  presetNameEdit->setStyleSheet(QString::fromLatin1(kEditStyle) + QStringLiteral("color: rgb(150,150,150);"));
  createdByEdit->setText(author);
  descriptionTextEdit->setPlainText(description);
  keywordsTextEdit->setPlainText(keywords);
  chosenCollection = collection;
  setWindowTitle(tr("Edit Preset"));
  saveInList->setEnabled(false);
  newCollectionButton->setEnabled(false);
  createdByEdit->setFocus(Qt::OtherFocusReason);
}

// Returns the copies taken at OK, so before that the texts are empty. The name and the collection
// are not part of the result; they are read from savedName and chosenCollection.
KvSavePresetValues KvSavePresetDialog::values() const {
  KvSavePresetValues v;
  v.author = savedCreatedBy;
  v.authorId = savedAuthorId;
  v.description = savedDescription;
  v.keywords = savedKeywords;
  v.alsoGoodFor = savedAlsoGoodFor;
  return v;
}

void KvSavePresetDialog::cancelClicked() { reject(); }

void KvSavePresetDialog::okClicked() {
  // A name the rule refuses keeps the form open with the text as typed;
  // the locked name of the edit form is the preset's own.
  if (!editing) {
    // The rule judges the name with its blanks collapsed, while savedName below takes the text as
    // typed: " Soft  Light" is checked as "Soft Light" but saved with its extra blanks.
    const QString refusal = kvNameRefusal(presetNameEdit->text().simplified(), KvNameKind::Preset);
    if (!refusal.isEmpty()) {
      kvPresetsBox(refusal);
      presetNameEdit->setFocus(Qt::OtherFocusReason);
      return;
    }
  }
  savedName = editing ? editedName : presetNameEdit->text();
  savedCreatedBy = createdByEdit->text();
  savedDescription = descriptionTextEdit->toPlainText();
  savedKeywords = keywordsTextEdit->toPlainText();
  // Closes the form and signals acceptance, so the saved members must be filled before this call.
  accept();
}

void KvSavePresetDialog::saveInNewCollection() {
  kvPresetsGuard("KQ-KvSavePresetDialog::saveInNewCollection()", [&] {
    QString name;
    // When no name comes back, the earlier choice and the list stay as they were.
    if (!kvAskCollectionName(dialogs, tr("Create a New Collection"), tr("Collection Name:"), tr("Untitled"),
                             presetsPanel ? presetsPanel->collectionNames : QStringList(), true, &name, this))
      return;
    auto* row = new QListWidgetItem(QIcon(QString::fromLatin1(kFolderIcon)), name);
    saveInList->addItem(row);
    // This selection emits no itemClicked either, so the members that the click handler would set
    // are set here.
    saveInList->setCurrentItem(row);
    chosenCollection = name;
    // Remembered apart from chosenCollection so that a later click can recognise the row. After
    // making "Travel", a click on "Portrait" clears isNewCollection and a click back on "Travel"
    // sets it again.
    newCollection = name;
    isNewCollection = true;
  });
}

void KvSavePresetDialog::collectionItemClicked(QListWidgetItem* item_p) {
  if (!item_p) return;
  chosenCollection = item_p->text();
  // Only the collection made here is new; an existing one must not be
  // added to the panel's names again.
  isNewCollection = !newCollection.isEmpty() && chosenCollection == newCollection;
}
