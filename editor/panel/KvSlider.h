#pragma once
// The editor's labelled numeric control: a name label, a value label and a
// horizontal track. A double parameter (minimum, maximum, default) is mapped
// onto the track's integers by `scale`: 1 for whole-number formats (fourth
// character "0", as in "%3.0f"), else 100. The range and the scale are fixed
// at construction.
//
// Owners learn of changes through two signals that carry the control:
// sliderChanged when a change is finished (release, keyboard, a click on the
// track, a double click, a forced replay) and sliderMoved while the value
// moves (drag, steps). updateSlider sets a value from outside silently.
//
// The track background can be tinted or filled with a picture by a word in
// colorBG (see updateBGColor). The mouse wheel never changes a slider.
//
// Members are public: the panel, the tool panels and the window read them
// directly.

#include <QString>
#include <QWidget>

#include <cstdint>

class QEvent;
class QKeyEvent;
class QLabel;
class QMouseEvent;
class QSlider;

class KvSlider : public QWidget {
  Q_OBJECT

 public:
  KvSlider(QWidget* parent, const QString& paramName, const QString& toolTip, double minValue, double maxValue,
           double defaultValue, const QString& format, bool tracking);
  ~KvSlider() override;

  void setupUi(QWidget* widget, const QString& labelText);
  void retranslateUi(QWidget* widget);

  void setNameText(const QString& text);
  // The tooltip of the track.
  void setToolTip(const QString& text);
  void setColorBG(const QString& word);
  // Changes the text form only; scale and range stay as constructed.
  void setFormat(const QString& format);
  // Shows x without a signal; a value outside [minValue, maxValue] shows the
  // default instead.
  void updateSlider(double x);
  // Applies colorBG to the control's palette; unknown words change nothing.
  void updateBGColor();

  // The value as the label shows it: a whole number (truncated) or two
  // decimals.
  QString valueText() const;

  QSlider* slider = nullptr;
  QLabel* nameLabel = nullptr;
  QLabel* valueLabel = nullptr;
  QString toolTipText;
  double minValue = 0.0;
  double maxValue = 0.0;
  double value = 0.0;
  double defaultValue = 0.0;
  QString format;
  bool tracking = false;
  bool integerDisplay = false;
  std::int32_t scale = 100;
  QString paramName;
  QString groupName;
  QString colorBG;

 public slots:
  // The track moved to trackValue: the value follows (clamped), the text is
  // written and sliderMoved emitted.
  void setValue(int trackValue);
  void forceDynTouched();
  void doSliderReleased();
  void doActionTriggered(int action);
  void doValueChanged(const QString& text);
  void doSliderPressed();
  void doEditFinished();

 signals:
  void sliderChanged(KvSlider* slider);
  void sliderMoved(KvSlider* slider);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // trunc(scale * v), saturated to the int range.
  int trackUnits(double v) const;
  void writeValueText();
};
