#pragma once
// The modal form in which the user names a preset and chooses the
// collection it goes to, for saving a new preset and, as the edit form, for
// changing a preset's descriptive texts. It writes nothing: the panel's
// operation that opened it reads the values taken at OK, creates a new
// collection's folder, writes the file and records the preset.

#include <QDialog>
#include <QString>

#include "presets/KvPresetsDialogs.h"

class KvPresets;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTextEdit;
struct KvSavePresetValues;

class KvSavePresetDialog : public QDialog {
  Q_OBJECT

 public:
  // Builds the form for the panel (its collection names and current
  // collection are read); Created By starts with the setting "NAME".
  explicit KvSavePresetDialog(KvPresets* panel);

  void setupUi();
  void retranslateUi(QDialog* dialog);
  // The edit form: name (read-only, so that a click on it keeps the focus
  // there), collection list and New Collection locked; the focus starts in
  // Created By.
  void setItemsToEdit(const QString& name, const QString& author, const QString& description,
                      const QString& keywords, const QString& collection);
  // What the preset item takes over from the form.
  KvSavePresetValues values() const;
  // The input dialog of a new collection name (tests replace it).
  void setDialogs(const KvPresetsDialogs& seam) { dialogs = seam; }

  QLabel* presetNamePrompt = nullptr;
  QLabel* descriptionPrompt = nullptr;
  QLabel* keywordsPrompt = nullptr;
  QLabel* createdByPrompt = nullptr;
  QLineEdit* presetNameEdit = nullptr;
  QLineEdit* createdByEdit = nullptr;
  QTextEdit* descriptionTextEdit = nullptr;
  QTextEdit* keywordsTextEdit = nullptr;
  QDialogButtonBox* dialogButtons = nullptr;
  QString savedName;
  QString savedDescription;
  QString savedCreatedBy;
  QString savedAuthorId;  // no control sets it
  QString savedKeywords;
  QString savedAlsoGoodFor;  // no control sets it
  KvPresets* presetsPanel = nullptr;  // not owned
  QListWidget* saveInList = nullptr;
  QPushButton* newCollectionButton = nullptr;
  QString chosenCollection;
  // True while the chosen collection is the one made in this dialog.
  bool isNewCollection = false;

 protected:
  void changeEvent(QEvent* event) override;

 private slots:
  void cancelClicked();
  void okClicked();
  void saveInNewCollection();
  void collectionItemClicked(QListWidgetItem* item_p);

 private:
  KvPresetsDialogs dialogs;
  QString newCollection;  // the name made in this dialog
  bool editing = false;   // the edit form: the name is locked
  QString editedName;     // the edit form's name, as given
};
