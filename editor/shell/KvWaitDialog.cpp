/*
 * Builds a fixed-size dark box around a single label. setMessage and message work directly on that
 * label, which is the only place the text is kept.
 */
#include "KvWaitDialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>

void kvSetWaitPalette(QWidget* widget, const QColor& window) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::All, QPalette::Window, window);
  palette.setColor(QPalette::All, QPalette::WindowText, QColor(200, 200, 200));
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

KvWaitDialog::KvWaitDialog() : QDialog(nullptr) {
  QFont font;
  font.setPointSize(11);
  frame = new QFrame(this);
  messageLabel = new QLabel(frame);
  // The size is fixed and word wrap is off, so a long message is cut rather than enlarging the
  // box.
  messageLabel->setFixedSize(225, 60);
  messageLabel->setFont(font);
  messageLabel->setText(tr("Processing... Please Wait !"));
  layout = new QHBoxLayout(this);
  layout->setAlignment(Qt::AlignCenter);
  layout->addWidget(frame);
  // The label inherits this palette from the dialog and needs no colours of its own.
  kvSetWaitPalette(this, Qt::black);
  setWindowModality(Qt::WindowModal);
  setFixedSize(240, 80);
}

KvWaitDialog::~KvWaitDialog() = default;

void KvWaitDialog::setMessage(const QString& text) { messageLabel->setText(text); }

QString KvWaitDialog::message() const { return messageLabel->text(); }
