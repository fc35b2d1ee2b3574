#pragma once
// A label that reports a left press with itself, so that one slot can serve
// many labels; it carries a caller's id, name and colour to tell them apart,
// and optionally shows its own cursor while the mouse is over it.

#include <QColor>
#include <QLabel>
#include <QString>

class KVClickableLabel : public QLabel {
  Q_OBJECT

 public:
  explicit KVClickableLabel(QWidget* parent = nullptr);

  int id() const { return mId; }
  void setID(int id) { mId = id; }
  // The label's look is not changed; callers set a style sheet themselves.
  QColor bgColor() const { return mBgColor; }
  void setBGColor(const QColor& color) { mBgColor = color; }
  QString name() const { return mName; }
  void setName(const QString& name) { mName = name; }
  // Resource path of the cursor image shown while hovering; empty leaves
  // the cursor alone.
  void setCursorIconForHover(const QString& path) { cursorIconForHover = path; }

 signals:
  void labelClicked(KVClickableLabel* label);
  // Declared for receivers; the label itself never emits these two.
  void labelEntered(KVClickableLabel* label);
  void labelExited(KVClickableLabel* label);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  int mId = -1;
  QColor mBgColor;
  QString mName;
  QString cursorIconForHover;
};
