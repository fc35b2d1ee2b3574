#pragma once
// How the presets panel asks the user: the dialogs it opens (behind a seam
// that tests replace) and its message boxes, which go through the trace
// object so that a run without a user shows none and traces them instead.

#include <QMessageBox>
#include <QString>

#include <exception>
#include <functional>
#include <memory>

class KvSavePresetDialog;
class QWidget;

// A progress dialog as the panel drives it; released when done.
class KvPresetsProgress {
 public:
  virtual ~KvPresetsProgress() = default;
  virtual bool wasCanceled() = 0;
  virtual void setValue(int value) = 0;
  virtual void setLabelText(const QString& text) = 0;
};

// An empty member stands for the real dialog.
struct KvPresetsDialogs {
  // The input dialog (title, label, initial text): true with the text
  // entered when accepted, false when cancelled.
  std::function<bool(const QString& title, const QString& label, const QString& initial, QString* text)> getText;
  // A modal progress dialog with a title bar only, shown at once, over the
  // range minimum..maximum; it closes when its value reaches the maximum.
  std::function<std::unique_ptr<KvPresetsProgress>(const QString& title, int minimum, int maximum)> progress;
  // Runs the save (or edit) dialog modally; the dialog's result.
  std::function<int(KvSavePresetDialog& dialog)> saveDialog;
  // The open-file and save-file dialogs without parent (caption, starting
  // folder, filter): the path chosen, empty when cancelled.
  std::function<QString(const QString& caption, const QString& folder, const QString& filter)> openFile;
  std::function<QString(const QString& caption, const QString& folder, const QString& filter)> saveFile;

  bool askText(const QString& title, const QString& label, const QString& initial, QString* text,
               QWidget* parent = nullptr) const;
  std::unique_ptr<KvPresetsProgress> openProgress(const QString& title, int minimum, int maximum) const;
  int runSaveDialog(KvSavePresetDialog& dialog) const;
  QString chooseOpenFile(const QString& caption, const QString& folder, const QString& filter) const;
  QString chooseSaveFile(const QString& caption, const QString& folder, const QString& filter) const;
};

// A modal box without parent, with the application's picture as its icon:
// text, informative text, buttons and default button. Returns the standard
// button that closed it; NoButton when none did, or when no box can be
// shown (a run without a user: the texts go to the trace and to stderr).
QMessageBox::StandardButton kvPresetsBox(const QString& text, const QString& informative = QString(),
                                         QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                         QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

// A box with a title, the standard icon and the buttons, without parent,
// through the trace object as above.
QMessageBox::StandardButton kvPresetsMessage(QMessageBox::Icon icon, const QString& title, const QString& text,
                                             QMessageBox::StandardButtons buttons = QMessageBox::Ok);

// Runs a slot's body: an exception is reported (error 2007 with its text)
// and goes no further.
void kvPresetsReportException(const char* tag, const QString& text);

template <class Body>
void kvPresetsGuard(const char* tag, Body&& body) {
  try {
    body();
  } catch (const char* text) {
    kvPresetsReportException(tag, QString::fromLocal8Bit(text ? text : ""));
  } catch (const std::exception& e) {
    kvPresetsReportException(tag, QString::fromLocal8Bit(e.what()));
  } catch (...) {
    kvPresetsReportException(tag, QString());
  }
}
