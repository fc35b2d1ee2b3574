#pragma once
// The editor's widget style: Qt's "Windows" style with the editor's dark
// palette, and sliders whose groove jumps straight to a left or middle click.

#include <QProxyStyle>

class KvStyle : public QProxyStyle {
  Q_OBJECT

 public:
  KvStyle();

  // SH_Slider_AbsoluteSetButtons answers 5 (left and middle button); every
  // other hint comes from the base style.
  int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                QStyleHintReturn* returnData = nullptr) const override;

  // Replaces the palette: every role derived from the button colour
  // (50, 50, 50), then Window (50, 50, 50), Base and Light (88, 88, 88) and
  // Highlight (66, 128, 255), in all colour groups.
  void polish(QPalette& palette) override;
  using QProxyStyle::polish;

  static QPalette editorPalette();
};
