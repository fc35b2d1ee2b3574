/*
 * Lays out a fixed square panel with a picture and a line of text, and hides it by timer or by a
 * press. Callers fill it through setPixmap and setInfo; only setInfo starts the countdown, and
 * neither one shows a hidden panel.
 */
#include "presets/KVPresetPreviewWidget.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>

#include "presets/KvPresetsResources.h"

KVPresetPreviewWidget::KVPresetPreviewWidget(int size, QWidget* parent, bool infoBelow, bool framed)
    : QFrame(parent) {
  kvInitPresetsResources();
  setFixedWidth(size);

  // A panel of 300 gets a picture square of 270.
  const int side = static_cast<int>(size * 0.9);
  imageLabel = new QLabel(this);
  imageLabel->setObjectName(QStringLiteral("imageLabel"));
  imageLabel->setFixedSize(side, side);
  imageLabel->setAlignment(Qt::AlignCenter);
  infoLabel = new QLabel(this);
  infoLabel->setObjectName(QStringLiteral("infoLabel"));
  infoLabel->setAlignment(Qt::AlignCenter);

  auto* topRow = new QHBoxLayout();
  topRow->addStretch();
  if (!infoBelow) {
    topRow->addWidget(infoLabel);
    topRow->addStretch();
  }

  auto* layout = new QVBoxLayout(this);
  if (framed)
    layout->setContentsMargins(20, 6, 20, 20);
  else
    layout->setContentsMargins(25, 20, 20, 6);
  layout->addLayout(topRow);
  layout->addWidget(imageLabel);
  if (infoBelow) {
    layout->addSpacing(4);
    layout->addWidget(infoLabel);
  }
  layout->addStretch();

  setAutoFillBackground(true);
  setFixedSize(size, size);
  setStyleSheet(framed ? QStringLiteral("background-color: #272727;border-color: rgb(190,190,190);"
                                        "border-width: 1px;border-style: double;\t")
                       : QStringLiteral("background-color: #272727;border-color: rgb(190,190,190);"
                                        "border-width: 0px;border-style: solid;\t"));
  // The panel's sheet has no selector and so reaches its children too; without these two lines a
  // framed panel would draw its border around both labels as well.
  infoLabel->setStyleSheet(QStringLiteral("border-width: 0px;"));
  imageLabel->setStyleSheet(QStringLiteral("border-width: 0px;"));

  hideTimer = new QTimer(this);
  hideTimer->setObjectName(QStringLiteral("hideTimer"));
  // Read once, here. With the setting off the timer still runs, but its timeout does nothing.
  if (QSettings().value(QStringLiteral("AUTO_HIDE_PREVIEW"), true).toBool())
    connect(hideTimer, &QTimer::timeout, this, &QWidget::hide);
}

// The picture is not scaled: a smaller one is centred in the label, a larger one is cut off at its
// edges.
void KVPresetPreviewWidget::setPixmap(const QPixmap& pixmap) {
  imageLabel->hide();
  imageLabel->setPixmap(pixmap);
  imageLabel->show();
}

// infoText keeps the untranslated text, which name() returns. With a factor of 2 the delay is 6000
// ms.
void KVPresetPreviewWidget::setInfo(const QString& text) {
  infoText = text;
  infoLabel->setText(QCoreApplication::translate("QObject", text.toUtf8().constData()));
  if (hideTimer->isActive()) hideTimer->stop();
  hideTimer->start(hidingFactor * kHideDelayMs);
}

void KVPresetPreviewWidget::mousePressEvent(QMouseEvent* /*event*/) { hide(); }

void KVPresetPreviewWidget::enterEvent(QEvent* /*event*/) {}

void KVPresetPreviewWidget::leaveEvent(QEvent* /*event*/) {}
