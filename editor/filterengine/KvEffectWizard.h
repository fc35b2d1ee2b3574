#pragma once
// The small modal "Create Effect" dialog: the name of a new effect and its
// author, 30 characters each, with OK and Cancel. Only the form exists: the
// engine shows it and discards the answers.

#include <QDialog>

class QDialogButtonBox;
class QLabel;
class QLineEdit;

class KvEffectWizard : public QDialog {
  Q_OBJECT

 public:
  KvEffectWizard();
  ~KvEffectWizard() override;

  QLineEdit* effectNameEdit() const { return effectName; }
  QLineEdit* authorEdit() const { return author; }

 public slots:
  void cancelClicked();
  void okClicked();

 private:
  void setupUI();

  QLabel* effectNameLabel = nullptr;
  QLineEdit* effectName = nullptr;
  QLabel* authorLabel = nullptr;
  QLineEdit* author = nullptr;
  QDialogButtonBox* buttonBox = nullptr;
};
