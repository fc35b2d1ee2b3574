#include "presets/KVClickableLabel.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPixmap>

#include "presets/KvPresetsResources.h"

KVClickableLabel::KVClickableLabel(QWidget* parent) : QLabel(parent) { kvInitPresetsResources(); }

void KVClickableLabel::mousePressEvent(QMouseEvent* event) {
  // The press is consumed here, whatever the button.
  if (event->button() == Qt::LeftButton) emit labelClicked(this);
}

void KVClickableLabel::enterEvent(QEvent* /*event*/) {
  if (cursorIconForHover.isEmpty()) return;
  unsetCursor();
  QPixmap pixmap = QPixmap(cursorIconForHover).scaled(15, 15, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  // A missing image leaves the default cursor.
  if (!pixmap.isNull()) setCursor(QCursor(pixmap, -1, -1));
}

void KVClickableLabel::leaveEvent(QEvent* /*event*/) {
  if (!cursorIconForHover.isEmpty()) setCursor(Qt::ArrowCursor);
}
