/*
 * Holds one picture at a time and hands it to a child label on the first paint after setImage; the
 * frame then filters its own paint events until setImage removes the filter again.
 */
#include "KVVisualFeedbackFrame.h"

#include <QEvent>
#include <QLabel>
#include <QPixmap>

KVVisualFeedbackFrame::KVVisualFeedbackFrame(QWidget* parent, int width, int height)
    : QFrame(parent), m_label(new QLabel(this)) {
  setFixedSize(width, height);
  m_label->setFixedSize(width, height);
  m_label->setWindowOpacity(1.0);
  m_fit = true;
}

KVVisualFeedbackFrame::~KVVisualFeedbackFrame() = default;

void KVVisualFeedbackFrame::setImage(QImage* image, bool fit) {
  m_fit = fit;
  m_image = image ? image->convertToFormat(QImage::Format_RGB32) : QImage();
  removeEventFilter(this);
}

void KVVisualFeedbackFrame::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  if (m_image.width() <= 0) return;
  if (m_fit) {
    m_label->setPixmap(
        QPixmap::fromImage(m_image.scaled(width(), height(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  } else {
    const int w = m_image.width();
    const int h = m_image.height();
    // Integer division: a 300 by 200 picture gives the 100 by 66 block that starts at (100, 66),
    // at its own pixel size.
    m_label->setPixmap(QPixmap::fromImage(m_image.copy(w / 3, h / 3, w / 3, h / 3)));
  }
  installEventFilter(this);
}

bool KVVisualFeedbackFrame::eventFilter(QObject* watched, QEvent* event) {
  if (watched == this && event->type() == QEvent::Paint) return true;
  return QFrame::eventFilter(watched, event);
}
