#pragma once
// How the presets panel asks the user: the dialogs it opens (behind a seam
// that tests replace) and its message boxes, which go through the trace
// object so that a run without a user shows none and traces them instead.

#include <QMessageBox>
#include <QString>

#include <exception>
#include <functional>

// An empty member stands for the real dialog.
struct KvPresetsDialogs {
  // The input dialog (title, label, initial text): true with the text
  // entered when accepted, false when cancelled.
  std::function<bool(const QString& title, const QString& label, const QString& initial, QString* text)> getText;

  bool askText(const QString& title, const QString& label, const QString& initial, QString* text) const;
};

// A modal box without parent, with the application's picture as its icon:
// text, informative text, buttons and default button. Returns the standard
// button that closed it; NoButton when none did, or when no box can be
// shown (a run without a user: the texts go to the trace and to stderr).
QMessageBox::StandardButton kvPresetsBox(const QString& text, const QString& informative = QString(),
                                         QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                         QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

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
