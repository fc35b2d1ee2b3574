/*
 * Builds the curve editor's frame from three child widgets and hands nearly all the work on curves
 * to the histogram widget. Every size derives from graphSide(): the rectangle methods place the
 * children from the origin, and layoutForRect() shifts all three by one offset when the layout
 * receives a new rectangle. A channel is chosen by its text: setColorMode() turns the name into an
 * index, passes it to the histogram widget and both bars, then signals that channel's flags so
 * that controls can follow. Changes to the colour table travel outward through
 * colorTransformationChanged.
 */
#include "KVGraphWidget.h"

#include <QAbstractButton>
#include <QLinearGradient>
#include <QPainter>

#include "KVHistogramWidget.h"

namespace {
// Serves as the left bar's width, the lower bar's height and the graph's left offset, so the three
// stay aligned.
constexpr int kSidebarWidth = 16;
}

// The match is exact and case-sensitive, so "red" gives KVValueChannel.
KVChannelIndex kvChannelIndexForName(const QString& name) {
  if (name == QLatin1String(kRedChannelText)) return KVRedChannel;
  if (name == QLatin1String(kGreenChannelText)) return KVGreenChannel;
  if (name == QLatin1String(kBlueChannelText)) return KVBlueChannel;
  if (name == QLatin1String(kAlphaChannelText)) return KVAlphaChannel;
  return KVValueChannel;
}

// ---- KVGradientBarWidget

KVGradientBarWidget::KVGradientBarWidget(bool vertical, QWidget* parent) : QFrame(parent), vertical(vertical) {
  setFrameShape(QFrame::Panel);
  setFrameShadow(QFrame::Raised);
  setLineWidth(3);
}

void KVGradientBarWidget::setColorMode(KVChannelIndex channel) { mode = channel; }

void KVGradientBarWidget::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  const int w = lineWidth();
  const QRect inner = rect().adjusted(w, w, -w, -w);
  // The vertical bar runs from bottom to top, so its transparent end lies at level 0 of the graph,
  // whose y axis points up.
  QLinearGradient gradient = vertical ? QLinearGradient(0, inner.height(), 0, 0)
                                      : QLinearGradient(0, 0, inner.width(), 0);
  QColor end;
  switch (mode) {
    case KVRedChannel: end = QColor(255, 0, 0); break;
    case KVGreenChannel: end = QColor(0, 255, 0); break;
    case KVBlueChannel: end = QColor(0, 0, 255); break;
    default: end = QColor(255, 255, 255); break;
  }
  gradient.setColorAt(0, QColor(0, 0, 0, 0));
  gradient.setColorAt(1, end);
  QPainter painter(this);
  painter.fillRect(inner, gradient);
}

// ---- KVGraphLayout

KVGraphLayout::KVGraphLayout(KVGraphWidget* graphWidget) : QLayout(graphWidget), graphWidget(graphWidget) {}

// The layout keeps no items: the graph widget places its children itself, so count() is 0 and the
// item accessors return null.
void KVGraphLayout::addItem(QLayoutItem* item) { Q_UNUSED(item); }

QLayoutItem* KVGraphLayout::itemAt(int index) const {
  Q_UNUSED(index);
  return nullptr;
}

QLayoutItem* KVGraphLayout::takeAt(int index) {
  Q_UNUSED(index);
  return nullptr;
}

int KVGraphLayout::count() const { return 0; }

QSize KVGraphLayout::sizeHint() const { return graphWidget->sizeHint(); }

bool KVGraphLayout::hasHeightForWidth() const { return true; }

// The height is the same for any width, because the graph is sized by its scale alone.
int KVGraphLayout::heightForWidth(int width) const {
  Q_UNUSED(width);
  return sizeHint().height();
}

void KVGraphLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  graphWidget->layoutForRect(rect);
}

// ---- KVGraphWidget

KVGraphWidget::KVGraphWidget(float scale, QWidget* parent) : QFrame(parent), graphScale(scale) {
  new KVGraphLayout(this);  // installs itself
  setMinimumSize(sizeHint());
  verticalBar = new KVGradientBarWidget(true, this);
  verticalBar->setGeometry(verticalSidebarRect());
  horizontalBar = new KVGradientBarWidget(false, this);
  horizontalBar->setGeometry(horizontalSidebarRect());
  histogramWidget = new KVHistogramWidget(this);
  histogramWidget->setGeometry(graphRect());
  // With false the curves become straight lines, but the colour table is not reset and nothing is
  // signalled.
  histogramWidget->resetAllCurves(false);
  connect(histogramWidget, &KVHistogramWidget::colorTransformationChanged, this,
          &KVGraphWidget::colorTransformationChanged);
}

// Deleting a child also takes it off its Qt parent's list, so the base destructor does not delete
// it again.
KVGraphWidget::~KVGraphWidget() {
  delete verticalBar;
  delete horizontalBar;
  delete histogramWidget;
}

// The result is truncated to whole pixels: scale 1 gives 262 and scale 0.5 gives 134.
int KVGraphWidget::graphSide() const {
  // 256 pixels of graph per unit of scale plus the 3-pixel frame on both sides.
  return int(256.0f * graphScale + 6.0f);
}

QRect KVGraphWidget::graphRect() const { return QRect(kSidebarWidth, 0, graphSide(), graphSide()); }

QRect KVGraphWidget::verticalSidebarRect() const { return QRect(0, 0, kSidebarWidth, graphSide()); }

QRect KVGraphWidget::horizontalSidebarRect() const {
  // Its top row is the graph's bottom row.
  return QRect(kSidebarWidth, graphSide() - 1, graphSide(), kSidebarWidth);
}

QSize KVGraphWidget::sizeHint() const { return QSize(graphSide() + kSidebarWidth, graphSide() + kSidebarWidth); }

QSize KVGraphWidget::minimumSizeHint() const { return sizeHint(); }

// Uses only the size of the rectangle, not its position. At scale 1 the content is 278 wide, so a
// width of 300 gives dx = 11. All three children must exist before this runs.
void KVGraphWidget::layoutForRect(const QRect& rect) {
  const QSize s = sizeHint();
  const int dx = (rect.width() - s.width()) / 2;
  const int dy = (rect.height() - s.height()) / 2;
  verticalBar->setGeometry(verticalSidebarRect().translated(dx, dy));
  horizontalBar->setGeometry(horizontalSidebarRect().translated(dx, dy));
  histogramWidget->setGeometry(graphRect().translated(dx, dy));
}

KVColorTransformation* KVGraphWidget::colorTransformation() const {
  return histogramWidget ? histogramWidget->transformation() : nullptr;
}

void KVGraphWidget::setIsGrayScale(bool b) { histogramWidget->setIsGrayScale(b); }

void KVGraphWidget::getAllCurvesSettings(bool* settings) const { histogramWidget->getAllCurvesSettings(settings); }

void KVGraphWidget::setAllCurvesSettings(const bool* settings, bool regenerate) {
  histogramWidget->setAllCurvesSettings(settings, regenerate);
}

QPolygonF KVGraphWidget::getCurvePoints(KVChannelIndex channel) const { return histogramWidget->getCurvePoints(channel); }

QPolygon KVGraphWidget::controlPoints(KVChannelIndex channel) const { return histogramWidget->controlPoints(channel); }

void KVGraphWidget::setControlPoints(const QPolygon& points, KVChannelIndex channel) {
  histogramWidget->setControlPoints(points, channel);
}

void KVGraphWidget::setColorMode(QString name) {
  const KVChannelIndex channel = kvChannelIndexForName(name);
  histogramWidget->setColorMode(channel);
  verticalBar->setColorMode(channel);
  horizontalBar->setColorMode(channel);
  // The histogram widget must already be on the new channel here: a control that echoes the flag
  // back into setUsingCurves() then finds it unchanged, instead of converting the previous
  // channel's points.
  emit usingCurvesChecked(histogramWidget->usesCurves(channel));
  emit usingLogarithmsChecked(histogramWidget->usesLogarithmicDisplay(channel));
  update();
  verticalBar->update();
  horizontalBar->update();
  histogramWidget->update();
}

// The button's text is the key, so it must equal a channel name exactly.
void KVGraphWidget::setColorModeWithButton(QAbstractButton* button) {
  if (button) setColorMode(button->text());
}

void KVGraphWidget::setUsingCurves(bool b) { histogramWidget->setUsingCurves(b); }

void KVGraphWidget::setLogarithmicDisplay(bool b) { histogramWidget->setLogarithmicDisplay(b); }

// The histogram widget resets and signals without repainting, so the repaint is requested here.
void KVGraphWidget::resetCurrentCurve() {
  histogramWidget->resetCurrentCurve();
  histogramWidget->update();
}

// Passing true also resets the colour table and signals the change.
void KVGraphWidget::resetAllCurves() {
  histogramWidget->resetAllCurves(true);
  histogramWidget->update();
}

void KVGraphWidget::setContinuousUpdate(bool b) { histogramWidget->setContinuousUpdate(b); }

void KVGraphWidget::setThreeChannelMode(bool b) { histogramWidget->setThreeChannelMode(b); }

void KVGraphWidget::setHistogramOnlyMode(bool b) { histogramWidget->setHistogramOnlyMode(b); }
