#pragma once
// A 20 x 20 colour button of the parameter panel. A click opens one
// non-blocking colour dialog (never a second while it is open); a chosen
// colour becomes the button's colour and is reported with the button.

#include <QColor>
#include <QPushButton>
#include <QString>

#include <functional>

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

  // Opens, without blocking, a modal colour dialog with a size grip that is
  // not the platform's and has no parent (so it is not drawn inside the
  // panel), starting at current when that is valid. A chosen colour goes to
  // chosen; a cancel and the end of the dialog go to ended, both called in
  // owner's thread and only while owner lives. The dialog deletes itself
  // once closed, or with owner.
  static void openColorDialog(QObject* owner, const QColor& current, const std::function<void(const QColor&)>& chosen,
                              const std::function<void()>& ended);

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
