#pragma once
// The modal preferences dialog. This first form holds only its title and a
// Close button; the pages of settings come later.

#include <QDialog>

class KvPreferencesDialog : public QDialog {
  Q_OBJECT

 public:
  explicit KvPreferencesDialog(QWidget* parent = nullptr);
};
