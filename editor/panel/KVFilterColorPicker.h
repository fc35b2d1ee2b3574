#pragma once
// A 20 x 20 colour button of the parameter panel. A click opens one
// non-blocking colour dialog (never a second while it is open); a chosen
// colour becomes the button's colour and is reported with the button.

#include <QColor>
#include <QPushButton>
#include <QString>

class KVFilterColorPicker : public QPushButton {
  Q_OBJECT

 public:
  explicit KVFilterColorPicker(QWidget* parent);

  void setName(const QString& name) { m_name = name; }
  QString name() const { return m_name; }
  void setGroup(const QString& group) { m_group = group; }
  QString group() const { return m_group; }

  QColor color() const { return m_color; }
  QColor defaultColor() const { return m_defaultColor; }
  bool isDialogOpen() const { return m_dialogOpen; }

  // Sets both the default colour and the colour, and shows it.
  void setDefaultColor(const QColor& color);
  // Shows one of the named colours ("red", "blue", "yellow", "green", "cyan",
  // "magenta", "black") without storing it; other texts change nothing.
  void setDefaultColor(const QString& name);
  void setColor(const QColor& color);
  // The colour becomes the default colour (invalid when none was set).
  void resetColor();

  // The style sheet the panel gives a colour button: "background-color:
  // rgb(R,G,B);" with the numbers in decimal.
  static QString styleSheetFor(int red, int green, int blue);

 public slots:
  void onClicked();
  void handleColorSelected(const QColor& color);
  void handleColorToolCancel();

 signals:
  void btnClicked(KVFilterColorPicker* picker);

 private:
  // A fresh palette whose Button role is a solid brush of the colour.
  void showColor(const QColor& color);

  QString m_name;
  QString m_group;
  bool m_dialogOpen = false;
  QColor m_color;
  QColor m_defaultColor;
};
