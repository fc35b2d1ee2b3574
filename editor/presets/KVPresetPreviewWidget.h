#pragma once
// The main window's floating preset preview: a large picture of a preset
// applied to the image and a line of text. A repeating timer hides the
// panel factor x 3000 ms after the text was last set, when the setting
// "AUTO_HIDE_PREVIEW" allows it; a press on the panel hides it.

#include <QFrame>
#include <QPixmap>
#include <QString>

class QLabel;
class QTimer;

class KVPresetPreviewWidget : public QFrame {
  Q_OBJECT

 public:
  // size: side of the square panel; infoBelow: the text under the picture
  // (else above it); framed: a visible border.
  KVPresetPreviewWidget(int size, QWidget* parent = nullptr, bool infoBelow = true,
                        bool framed = false);

  // Base of the hiding delay, multiplied by the hiding factor.
  static constexpr int kHideDelayMs = 3000;

  void setPixmap(const QPixmap& pixmap);
  // Shows the text (translated) and restarts the hiding countdown.
  void setInfo(const QString& text);
  // Takes effect at the next setInfo.
  void setDelayHidingFactor(int factor) { hidingFactor = factor; }
  QString name() const { return infoText; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QLabel* imageLabel = nullptr;
  QLabel* infoLabel = nullptr;
  QString infoText;
  int hidingFactor = 1;
  QTimer* hideTimer = nullptr;
};
