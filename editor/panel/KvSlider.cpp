/*
 * Keeps a double value, the integer position of a track and a text label in step. Input from the
 * track's signals, the bracket keys or a double click updates value and label and leaves as
 * sliderMoved or sliderChanged; values from outside enter through updateSlider. trackUnits and
 * setValue are the two directions of the conversion, both through scale, so scale has to be set
 * before the track gets its range. The palette is derived separately, from colorBG and the track's
 * position.
 */
#include "KvSlider.h"

#include <QAbstractSlider>
#include <QBrush>
#include <QColor>
#include <QEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

#include "KvPanelResources.h"

namespace {

constexpr int kKeyStep = 10;  // track units of "[" and "]"

// Background words, tested in this order with "contains": a word that is
// part of a later one ("bluebg" in "custombluebg") comes after it.
struct BackgroundWord {
  const char* word;
  const char* picture;  // Window role picture, or null
  bool hue;             // Light and Base take the hue colour
  QColor light;         // Light role when not hue
};

const BackgroundWord kBackgrounds[] = {
    {"colorbg", ":/resources/hsv.png", true, QColor()},
    {"temperature", ":/resources/temperature.png", true, QColor()},
    {"redbg", nullptr, false, QColor(255, 0, 0)},
    {"custombluebg", nullptr, false, QColor(26, 71, 170)},
    {"bluebg", nullptr, false, QColor(0, 0, 255)},
    {"yellowbg", nullptr, false, QColor(255, 255, 0)},
    {"greenbg", nullptr, false, QColor(0, 255, 0)},
    {"cyanbg", nullptr, false, QColor(0, 255, 255)},
    {"magentabg", nullptr, false, QColor(255, 0, 255)},
    {"whitebg", nullptr, false, QColor(Qt::white)},
    {"blackbg", nullptr, false, QColor(Qt::black)},
    {"lightgraybg", nullptr, false, QColor(192, 192, 192)},
    {"graybg", nullptr, false, QColor(160, 160, 164)},
};

}  // namespace

KvSlider::KvSlider(QWidget* parent, const QString& paramName_, const QString& toolTip, double minValue_,
                   double maxValue_, double defaultValue_, const QString& format_, bool tracking_)
    : QWidget(parent),
      toolTipText(toolTip),
      minValue(minValue_),
      maxValue(maxValue_),
      defaultValue(defaultValue_),
      format(format_),
      paramName(paramName_) {
  kvInitPanelResources();
  // Index 3 of "%3.0f" is "0", so scale becomes 1; "%3.2f" has "2" there and gets 100, which maps
  // a maximum of 1.5 to track unit 150. The length test keeps at(3) inside the string.
  integerDisplay = format.length() > 3 && format.at(3) == QLatin1Char('0');
  scale = integerDisplay ? 1 : 100;
  value = defaultValue;
  tracking = tracking_;

  setupUi(this, paramName);

  // The track's valueChanged is left unconnected, so moving the track from code while its handle
  // is not held down emits nothing here.
  connect(slider, &QSlider::sliderMoved, this, &KvSlider::setValue);
  connect(slider, &QSlider::sliderReleased, this, &KvSlider::doSliderReleased);
  connect(slider, &QSlider::actionTriggered, this, &KvSlider::doActionTriggered);

  // A child widget does not fill its own background by default; this lets the Window brush set in
  // updateBGColor show.
  setAutoFillBackground(true);
  slider->installEventFilter(this);
}

KvSlider::~KvSlider() {
  // Both signals are cut first so that no owner is handed a control whose children are going away.
  // Deleting a child takes it off its parent's list, so QWidget does not delete it a second time.
  disconnect(this, &KvSlider::sliderChanged, nullptr, nullptr);
  disconnect(this, &KvSlider::sliderMoved, nullptr, nullptr);
  delete slider;
  delete nameLabel;
  delete valueLabel;
}

void KvSlider::setupUi(QWidget* widget, const QString& labelText) {
  QFont font;
  font.setPointSize(10);
  if (widget->objectName().isEmpty()) widget->setObjectName(QStringLiteral("KvSlider"));

  slider = new QSlider(Qt::Horizontal, widget);
  slider->setRange(trackUnits(minValue), trackUnits(maxValue));
  slider->setTracking(tracking);

  nameLabel = new QLabel(widget);
  nameLabel->setFont(font);
  nameLabel->setStyleSheet(QStringLiteral("background-color: transparent;"));
  nameLabel->setText(labelText);
  nameLabel->setBuddy(slider);

  valueLabel = new QLabel(widget);
  valueLabel->setFont(font);
  valueLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // The label can take focus by click or Tab; keys it does not use go up to keyPressEvent, so the
  // brackets work from it too.
  valueLabel->setFocusPolicy(Qt::StrongFocus);

  auto* row = new QHBoxLayout;
  row->addWidget(nameLabel);
  row->addStretch();
  row->addWidget(valueLabel);

  auto* column = new QVBoxLayout(widget);
  column->setSpacing(1);
  column->setContentsMargins(0, 0, 0, 0);
  column->addLayout(row);
  column->addWidget(slider);

  retranslateUi(widget);
  updateBGColor();
}

void KvSlider::retranslateUi(QWidget*) {}

// ---- owner's operations --------------------------------------------------------

void KvSlider::setNameText(const QString& text) { nameLabel->setText(text); }

// QWidget::setToolTip is not virtual: a call through a QWidget pointer sets the tooltip of the
// whole control, not the track's.
void KvSlider::setToolTip(const QString& text) { slider->setToolTip(text); }

void KvSlider::setColorBG(const QString& word) {
  colorBG = word;
  updateBGColor();
}

// The label keeps its old text until something writes it again, such as updateSlider or setValue.
void KvSlider::setFormat(const QString& format_) {
  format = format_;
  integerDisplay = format.length() > 3 && format.at(3) == QLatin1Char('0');
}

void KvSlider::updateSlider(double x) {
  // NaN fails both tests as well and shows the default.
  value = (x >= minValue && x <= maxValue) ? x : defaultValue;
  // value keeps its full precision while the track holds the truncated unit: 0.256 at scale 100
  // leaves the track at 25.
  slider->setValue(trackUnits(value));
  writeValueText();
  // Comes last because the hue words read the track position set above.
  updateBGColor();
}

void KvSlider::updateBGColor() {
  for (const BackgroundWord& bg : kBackgrounds) {
    if (!colorBG.contains(QLatin1String(bg.word))) continue;
    // Starting from an empty palette drops the roles an earlier word had set.
    QPalette palette;
    if (bg.hue) {
      // The position, not the value: during a track action the track takes
      // its new value only after reporting the action. Hues past 359 (tracks
      // longer than 32767 units) stay at the end of the circle.
      const int h =
          qBound(0, static_cast<int>(std::trunc(slider->sliderPosition() / 32767.0 * 255.0 * 1.15)), 359);
      // Position 0 gives hue 0, which is red; position 32767 gives 293, from 255 * 1.15 = 293.25.
      // Negative positions are held at 0.
      const QColor hue = QColor::fromHsv(h, 255, 255, 255);
      const QPixmap picture(QLatin1String(bg.picture));
      if (!picture.isNull()) palette.setBrush(QPalette::Window, QBrush(picture));
      palette.setBrush(QPalette::Light, QBrush(hue));
      palette.setBrush(QPalette::Base, QBrush(hue));
    } else {
      palette.setBrush(QPalette::Light, QBrush(bg.light));
    }
    setPalette(palette);
    return;
  }
}

QString KvSlider::valueText() const {
  if (integerDisplay) return QString::number(static_cast<qlonglong>(std::trunc(value)));
  return QString::number(value, 'f', 2);
}

// ---- slots ---------------------------------------------------------------------------

void KvSlider::setValue(int trackValue) {
  value = static_cast<double>(trackValue) / static_cast<double>(scale);
  // A limit may lie between two track units: a minimum of 0.255 becomes unit 25, which reads back
  // as 0.25 and is raised to 0.255 again here.
  if (value > maxValue) value = maxValue;
  if (value < minValue) value = minValue;
  writeValueText();
  emit sliderMoved(this);
}

void KvSlider::forceDynTouched() { emit sliderChanged(this); }

// The value is already current, set by setValue during the drag, so the release only reports the
// finish.
void KvSlider::doSliderReleased() { emit sliderChanged(this); }

// Steps and jumps to an end count as finished changes: owners get sliderMoved from setValue and
// then sliderChanged. SliderMove gives sliderMoved only, since a drag is finished by
// doSliderReleased.
void KvSlider::doActionTriggered(int action) {
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
    case QAbstractSlider::SliderSingleStepSub:
    case QAbstractSlider::SliderPageStepAdd:
    case QAbstractSlider::SliderPageStepSub:
      // The track signals its action before it takes the new value: the
      // position already holds it.
      setValue(slider->sliderPosition());
      emit sliderChanged(this);
      break;
    case QAbstractSlider::SliderToMinimum:
      setValue(trackUnits(minValue));
      emit sliderChanged(this);
      break;
    case QAbstractSlider::SliderToMaximum:
      setValue(trackUnits(maxValue));
      emit sliderChanged(this);
      break;
    case QAbstractSlider::SliderMove:
      setValue(slider->sliderPosition());
      break;
    default:
      break;
  }
  updateBGColor();
}

// Takes the number unclamped, and text that is not a number becomes 0; doEditFinished brings the
// value back into range.
void KvSlider::doValueChanged(const QString& text) { value = text.toDouble(); }

void KvSlider::doSliderPressed() {}

void KvSlider::doEditFinished() {
  if (value > maxValue || value < minValue) {
    value = value > maxValue ? maxValue : minValue;
    // Written only when the value was clamped, with up to six significant digits and no padding: a
    // limit of 1.5 shows as "1.5", not "1.50".
    valueLabel->setText(QString::number(value, 'g', 6));
  }
  slider->setValue(trackUnits(value));
  emit sliderChanged(this);
}

// ---- events ----------------------------------------------------------------------------

bool KvSlider::eventFilter(QObject* watched, QEvent* event) {
  if (watched == slider && event->type() == QEvent::Wheel) return true;
  return QWidget::eventFilter(watched, event);
}

void KvSlider::mouseDoubleClickEvent(QMouseEvent*) {
  updateSlider(defaultValue);
  // updateSlider is silent, so the reset has to be reported here.
  emit sliderChanged(this);
}

void KvSlider::keyPressEvent(QKeyEvent* event) {
  // Steps count track units, so one key press moves the value by 10 at scale 1 and by 0.10 at
  // scale 100. Zero means another key, which goes to the base class so that a parent can still use
  // it.
  int step = 0;
  if (event->key() == Qt::Key_BracketLeft)
    step = -kKeyStep;
  else if (event->key() == Qt::Key_BracketRight)
    step = kKeyStep;
  if (step == 0) {
    QWidget::keyPressEvent(event);
    return;
  }
  // The track keeps its value inside its range.
  slider->setValue(static_cast<int>(
      qBound<qint64>(slider->minimum(), static_cast<qint64>(slider->value()) + step, slider->maximum())));
  // Reads the value back from the track, which also drops any finer fraction: 0.256 sits at unit
  // 25, moves to 35 and becomes 0.35.
  setValue(slider->value());
  emit sliderChanged(this);
}

void KvSlider::changeEvent(QEvent* event) { QWidget::changeEvent(event); }

// ---- helpers -----------------------------------------------------------------------------

int KvSlider::trackUnits(double v) const {
  const double units = std::trunc(static_cast<double>(scale) * v);
  // NaN passes neither limit test below, and casting it or an out-of-range double to int is
  // undefined, so all three cases return before the cast.
  if (std::isnan(units)) return 0;
  if (units >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (units <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(units);
}

void KvSlider::writeValueText() { valueLabel->setText(valueText()); }
