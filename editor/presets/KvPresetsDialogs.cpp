/*
 * Puts the presets panel's questions to the user, with Qt's dialogs as the default. Each
 * KvPresetsDialogs method first tries its replaceable function and opens the real dialog only when
 * that is empty. The message boxes look to the global trace object instead and run on their own
 * when there is none. The real dialogs block until answered, except the progress dialog, which its
 * owner drives step by step.
 */
#include "presets/KvPresetsDialogs.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QInputDialog>
#include <QPixmap>
#include <QProgressDialog>

#include <cstdio>

#include "presets/KvSavePresetDialog.h"
#include "shell/KvTrace.h"

bool KvPresetsDialogs::askText(const QString& title, const QString& label, const QString& initial, QString* text,
                               QWidget* parent) const {
  // A replacement is not given the parent and fills text itself; the real dialog leaves text
  // untouched on cancel.
  if (getText) return getText(title, label, initial, text);
  bool ok = false;
  const QString entered = QInputDialog::getText(parent, title, label, QLineEdit::Normal, initial, &ok);
  if (ok && text) *text = entered;
  return ok;
}

namespace {

class ProgressDialog : public KvPresetsProgress {
 public:
  ProgressDialog(const QString& title, int minimum, int maximum)
      : dialog(nullptr, Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    dialog.setWindowTitle(title);
    dialog.setFixedWidth(480);
    dialog.setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    dialog.setModal(true);
    dialog.setRange(minimum, maximum);
    // Shown explicitly, because QProgressDialog otherwise holds back until its minimum duration,
    // four seconds by default, is expected to pass.
    dialog.show();
    dialog.raise();
  }
  bool wasCanceled() override { return dialog.wasCanceled(); }
  // On a modal QProgressDialog this also processes pending events, so a click on Cancel gets
  // through during a long import, and other slots may run here.
  void setValue(int value) override { dialog.setValue(value); }
  void setLabelText(const QString& text) override { dialog.setLabelText(text); }

 private:
  QProgressDialog dialog;
};

}  // namespace

std::unique_ptr<KvPresetsProgress> KvPresetsDialogs::openProgress(const QString& title, int minimum,
                                                                  int maximum) const {
  if (progress) return progress(title, minimum, maximum);
  return std::make_unique<ProgressDialog>(title, minimum, maximum);
}

int KvPresetsDialogs::runSaveDialog(KvSavePresetDialog& dialog) const {
  // The callers compare the result with QDialog::Accepted, so a replacement has to return
  // QDialog's codes.
  if (saveDialog) return saveDialog(dialog);
  return dialog.exec();
}

QString KvPresetsDialogs::chooseOpenFile(const QString& caption, const QString& folder, const QString& filter) const {
  if (openFile) return openFile(caption, folder, filter);
  return QFileDialog::getOpenFileName(nullptr, caption, folder, filter);
}

QString KvPresetsDialogs::chooseSaveFile(const QString& caption, const QString& folder, const QString& filter) const {
  if (saveFile) return saveFile(caption, folder, filter);
  return QFileDialog::getSaveFileName(nullptr, caption, folder, filter);
}

QMessageBox::StandardButton kvPresetsMessage(QMessageBox::Icon icon, const QString& title, const QString& text,
                                             QMessageBox::StandardButtons buttons) {
  if (gKvTrace_p) return gKvTrace_p->message(icon, title, text, buttons);
  QMessageBox box(icon, title, text, buttons);
  box.exec();
  // With no clicked button the answer is NoButton; recreateDB, which goes on only for Yes, then
  // stops.
  return box.clickedButton() ? box.standardButton(box.clickedButton()) : QMessageBox::NoButton;
}

QMessageBox::StandardButton kvPresetsBox(const QString& text, const QString& informative,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton defaultButton) {
  QMessageBox box;
  box.setIconPixmap(QPixmap(QStringLiteral(":/resources/myApp_icon.png")));
  box.setText(text);
  if (!informative.isEmpty()) box.setInformativeText(informative);
  box.setStandardButtons(buttons);
  if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
  box.setModal(true);
  QAbstractButton* clicked = nullptr;
  if (gKvTrace_p) {
    clicked = gKvTrace_p->runBox(box);
  } else {
    box.exec();
    clicked = box.clickedButton();
  }
  // The button belongs to box and dies with it on return, so it is turned into its enum value
  // here.
  return clicked ? box.standardButton(clicked) : QMessageBox::NoButton;
}

void kvPresetsReportException(const char* tag, const QString& text) {
  // An exception of unknown type arrives with empty text: the trace then gets a placeholder word,
  // the report below the empty text.
  kvTrace(tag, QVariant(text.isEmpty() ? QStringLiteral("exception") : text));
  if (gKvTrace_p) {
    gKvTrace_p->reportError(kvErrUnknownException, kvErrorTitle(kvErrUnknownException), text);
    return;
  }
  std::fprintf(stderr, "%s: %s\n", tag, text.toLocal8Bit().constData());
  std::fflush(stderr);
}
