#pragma once
// What the database module's developer dialogs ask the user, one question
// at a time. The default asks through Qt's static dialogs, without a parent
// window; tests script the answers instead.

#include <QString>
#include <QStringList>

class KVDBPrompter {
 public:
  virtual ~KVDBPrompter() = default;

  // A line of text; *ok false (and an empty text) when cancelled.
  virtual QString getText(const QString& title, const QString& label, bool* ok) = 0;
  // One of the items, the current one preselected; *ok false when cancelled.
  virtual QString getItem(const QString& title, const QString& label, const QStringList& items, int current,
                          bool editable, bool* ok) = 0;
  // A file to open; empty when cancelled.
  virtual QString getOpenFileName(const QString& caption, const QString& folder, const QString& filter) = 0;
  // A warning with an OK button.
  virtual void warning(const QString& title, const QString& text) = 0;

  // QInputDialog, QFileDialog and QMessageBox.
  static KVDBPrompter* qtDialogs();
};
