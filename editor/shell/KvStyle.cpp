/*
 * Wraps Qt's "Windows" style, which the proxy then owns, and changes just the palette and one
 * slider hint.
 */
#include "KvStyle.h"

#include <QStyleFactory>

KvStyle::KvStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Windows"))) {}

int KvStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                       QStyleHintReturn* returnData) const {
  if (hint == QStyle::SH_Slider_AbsoluteSetButtons) return Qt::LeftButton | Qt::MiddleButton;
  return QProxyStyle::styleHint(hint, option, widget, returnData);
}

QPalette KvStyle::editorPalette() {
  // QPalette(button) derives every role of every group from the button colour.
  QPalette palette(QColor(50, 50, 50));
  // Given no colour group, setBrush() changes the active, inactive and disabled groups alike, so
  // these calls must follow the constructor that derives them.
  palette.setBrush(QPalette::Window, QColor(50, 50, 50));
  palette.setBrush(QPalette::Base, QColor(88, 88, 88));
  palette.setBrush(QPalette::Light, QColor(88, 88, 88));
  palette.setBrush(QPalette::Highlight, QColor(66, 128, 255));
  return palette;
}

void KvStyle::polish(QPalette& palette) { palette = editorPalette(); }
