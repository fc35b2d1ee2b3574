#include "presets/KvPresetsDialogs.h"

#include <QAbstractButton>
#include <QInputDialog>
#include <QPixmap>

#include <cstdio>

#include "shell/KvTrace.h"

bool KvPresetsDialogs::askText(const QString& title, const QString& label, const QString& initial,
                               QString* text) const {
  if (getText) return getText(title, label, initial, text);
  bool ok = false;
  const QString entered = QInputDialog::getText(nullptr, title, label, QLineEdit::Normal, initial, &ok);
  if (ok && text) *text = entered;
  return ok;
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
  return clicked ? box.standardButton(clicked) : QMessageBox::NoButton;
}

void kvPresetsReportException(const char* tag, const QString& text) {
  kvTrace(tag, QVariant(text.isEmpty() ? QStringLiteral("exception") : text));
  if (gKvTrace_p) {
    gKvTrace_p->reportError(kvErrUnknownException, kvErrorTitle(kvErrUnknownException), text);
    return;
  }
  std::fprintf(stderr, "%s: %s\n", tag, text.toLocal8Bit().constData());
  std::fflush(stderr);
}
