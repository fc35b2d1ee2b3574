/*
 * Edits one tone curve per channel on top of a painted histogram and writes the result into a
 * KVColorTransformation as a table of 256 levels. With curves on, a channel's control points are
 * handles for a fitted spline; with curves off, the points themselves are the table, one per
 * column. Mouse handlers change the points and call handleSelectedPointsChanged(), which refits,
 * samples, stores and signals. Points live in graph units from 0 to 255 with y upward, and the
 * scales set in resizeEvent() map them to pixels. Editing works on currentChannel, so the channel
 * must be chosen first.
 */
#include "KVHistogramWidget.h"

#include <QDebug>
#include <QMouseEvent>
#include <QPainter>

#include <qwt_curve_fitter.h>

#include <algorithm>
#include <cmath>
#include <limits>

// Marks the part of a histogram column shared by all three channels, which is painted gray because
// white would vanish on the white background.
const QColor kAllChannelsColor(255, 255, 255);

namespace {

// Handles of neighbouring control points stay more than this far apart in x.
constexpr int kPointGap = 4;
constexpr int kHandleSize = 5;

// Guards the per-channel arrays, which are indexed directly by the channel number.
bool validChannel(int channel) { return channel >= 0 && channel < kKVChannelCount; }

}  // namespace

// Linear interpolation at column x: between (0,0) and (10,20), x = 5 gives y = 10. A vertical pair
// has no slope, so p1 is returned, with a log line if x lies elsewhere.
QPointF InterpolatePoint(int x, QPointF p1, QPointF p2) {
  if (p1.x() != p2.x()) return QPointF(x, p1.y() + (x - p1.x()) * (p2.y() - p1.y()) / (p2.x() - p1.x()));
  if (x == p1.x()) return p1;
  qDebug() << "Problems in TransformForPoints lastPoint() " << p1 << " nextPoint " << p2 << "index " << x;
  return p1;
}

KVHistogramWidget::KVHistogramWidget(QWidget* parent) : QFrame(parent) {
  setFrameShape(QFrame::Panel);
  setFrameShadow(QFrame::Raised);
  setLineWidth(3);
  colorTransformation = new KVColorTransformation(this);
  connect(colorTransformation, &KVColorTransformation::histogramChanged, this,
          &KVHistogramWidget::handleHistogramChanged);
}

KVHistogramWidget::~KVHistogramWidget() = default;

bool KVHistogramWidget::usesCurves(int channel) const { return validChannel(channel) && usingCurves[channel]; }

bool KVHistogramWidget::usesLogarithmicDisplay(int channel) const {
  return validChannel(channel) && logDisplay[channel];
}

QPolygon KVHistogramWidget::controlPoints(KVChannelIndex channel) const {
  return validChannel(channel) ? channelControlPoints[channel] : QPolygon();
}

// Stores the points as given and refits the curve, but leaves the colour table alone and signals
// nothing. The points must be sorted by ascending x, since the neighbour checks and the sampling
// rely on it.
void KVHistogramWidget::setControlPoints(const QPolygon& points, KVChannelIndex channel) {
  if (!validChannel(channel)) return;
  channelControlPoints[channel] = points;
  generateCurve(channel);
}

QPolygonF KVHistogramWidget::getCurvePoints(int channel) const {
  return validChannel(channel) ? channelCurves[channel] : QPolygonF();
}

// The upper bounds are one below the graph's maximum, so a point at x or y 255 is refused.
bool KVHistogramWidget::acceptablePoint(QPoint p) {
  return p.x() >= 0 && p.x() <= kGraphMaxX - 1 && p.y() >= 0 && p.y() <= kGraphMaxY - 1;
}

// Keeps the points sorted with one per x: an equal x is overwritten, otherwise the point goes
// before the first larger x. A full freehand table therefore stays at 256 points. A point to the
// right of the last one changes nothing.
void KVHistogramWidget::setControlPoint(QPoint point) {
  if (!acceptablePoint(point)) return;
  QPolygon& points = channelControlPoints[currentChannel];
  if (points.isEmpty()) {
    points.append(point);
    return;
  }
  for (int i = 0; i < points.size(); ++i) {
    if (points[i].x() == point.x()) {
      points[i] = point;
      return;
    }
  }
  for (int i = 0; i < points.size(); ++i) {
    if (points[i].x() > point.x()) {
      points.insert(i, point);
      return;
    }
  }
}

// Tests a new place for the selected point. Both gaps are strict: with neighbours at x 100 and
// 120, only 105 to 115 is accepted, which also stops a drag from changing the order of the points.
bool KVHistogramWidget::validPointPos(QPoint point) const {
  const QPolygon& points = channelControlPoints[currentChannel];
  const int k = selectedPoint;
  if (k < 0 || k >= points.size() || !acceptablePoint(point)) return false;
  if (k > 0 && !(points[k - 1].x() + kPointGap < point.x())) return false;
  if (k < points.size() - 1 && !(point.x() < points[k + 1].x() - kPointGap)) return false;
  return true;
}

void KVHistogramWidget::generateCurve(int channel) {
  if (!validChannel(channel)) return;
  // Default fitter: automatic mode, 250 points from the first to the last
  // control point; two points or fewer come back unchanged.
  QwtSplineCurveFitter fitter;
  QPolygonF curve = fitter.fitCurve(QPolygonF(channelControlPoints[channel]));
  // A spline can swing beyond its control points, so y is brought back into the graph before the
  // curve is painted or sampled.
  for (QPointF& p : curve) p.setY(std::clamp(p.y(), 0.0, double(kGraphMaxY)));
  channelCurves[channel] = curve;
}

// Samples a curve at each whole x. A curve from (10,20) to (200,180) gives y 20 for columns 0 to
// 9, interpolated values up to 200, and y 180 from 201 to 255. An empty curve gives the identity
// line.
QPolygonF KVHistogramWidget::incrementalPolygon(const QPolygonF& curve) const {
  QPolygonF out;
  out.reserve(kGraphMaxX + 1);
  if (curve.isEmpty()) {
    for (int i = 0; i <= kGraphMaxX; ++i) out << QPointF(i, i);
    return out;
  }
  // One point per integer x, consecutive from 0, so the result always has
  // 256 points, also for curves that reach outside the graph.
  const QPointF first = curve.first();
  const QPointF last = curve.last();
  // Truncation lets the first segment cover a fractional start: with a first x of 10.6, columns 0
  // to 9 are flat and column 10 is computed from the first segment's slope.
  const double firstX = std::trunc(first.x());
  int x = 0;
  for (; x <= kGraphMaxX && x < firstX; ++x) out << QPointF(x, first.y());

  if (curve.size() >= 2) {
    int nextIndex = 1;
    QPointF prev = curve[0];
    QPointF next = curve[1];
    for (; x <= kGraphMaxX; ++x) {
      // Several curve points can lie between two whole columns, so segments that end before x are
      // skipped. The index check stops at the last point.
      while (x > next.x() && nextIndex + 1 < curve.size()) {
        prev = next;
        next = curve[++nextIndex];
      }
      if (x > next.x()) break;  // curve used up
      if (x == prev.x())
        out << prev;
      else if (x == next.x())
        out << next;
      else
        out << InterpolatePoint(x, prev, next);
    }
  }

  // Flat extension to the right, continuing after the last point emitted.
  for (x = out.size(); x <= kGraphMaxX; ++x) out << QPointF(x, last.y());
  return out;
}

// The table needs exactly one point per colour level; any other size is logged and dropped,
// leaving the old entries in place.
void KVHistogramWidget::updateHistogramWithCurve(KVChannelIndex channel, QPolygonF table) {
  if (table.size() != kKVColorLevels) {
    qDebug() << "histogramPoints.count() != numOfColors, histogramPoints.count() " << table.size()
             << " histogramPoints\n"
             << table;
    return;
  }
  if (!colorTransformation || !validChannel(channel)) return;
  for (int i = 0; i < kKVColorLevels; ++i) {
    const double y = table[i].y();
    // The value channel stores a factor instead of a level: y 150 at level 100 is stored as 1.5.
    // Level 0 stores y itself, which avoids a division by zero.
    if (channel != KVValueChannel)
      colorTransformation->setColorModify(channel, i, y);
    else
      colorTransformation->setColorModify(channel, i, i == 0 ? y : y / i);
  }
}

// Carries an edit of the current channel through to the colour table. A caller that can undo
// passes the points from before the edit in old; if the fit is rejected, points and curve are
// restored, the table stays as it was, nothing is signalled and false is returned. With a null old
// the edit is accepted unchecked.
bool KVHistogramWidget::handleSelectedPointsChanged(QPolygon* old, bool emitChange) {
  const int ch = currentChannel;
  QPolygonF lookup;
  if (usingCurves[ch]) {
    QPolygonF keptCurve;
    // The curve must be copied before generateCurve() overwrites it.
    if (old) keptCurve = channelCurves[ch];
    generateCurve(ch);
    lookup = incrementalPolygon(channelCurves[ch]);
    if (old) {
      for (const QPoint& p : channelControlPoints[ch]) {
        if (p.x() < 0 || p.x() > kGraphMaxX) continue;
        const QPointF fitted = lookup[p.x()];
        // The sampled curve may miss a handle by at most one level: a handle at y 100 with a
        // sampled 101.5 rejects the edit.
        if (std::abs(p.y() - fitted.y()) > 1.0) {
          qDebug() << "Point does not fit selected Point" << p << " Fitted Point " << fitted;
          channelCurves[ch] = keptCurve;
          channelControlPoints[ch] = *old;
          return false;
        }
      }
    }
  } else {
    // Freehand points serve as the table without fitting, so there must be one for each level or
    // updateHistogramWithCurve() drops them.
    lookup = QPolygonF(channelControlPoints[ch]);
  }
  updateHistogramWithCurve(static_cast<KVChannelIndex>(ch), lookup);
  // Without emitChange the table is already updated but listeners are not told, which lets a drag
  // postpone the signal to the button release.
  if (emitChange) emit colorTransformationChanged(colorTransformation);
  update();
  return true;
}

// Sets the straight line on which output equals input. The curve is written directly, as two
// points need no fitting. The colour table is not touched here.
void KVHistogramWidget::resetCurve(int channel) {
  if (!validChannel(channel)) return;
  channelControlPoints[channel] = QPolygon() << QPoint(0, 0) << QPoint(kGraphMaxX, kGraphMaxY);
  channelCurves[channel] = QPolygonF() << QPointF(0.0, 0.0) << QPointF(kGraphMaxX, kGraphMaxY);
}

// The array must have room for kKVChannelCount values.
void KVHistogramWidget::getAllCurvesSettings(bool* settings) const {
  if (!settings) return;
  std::copy(usingCurves, usingCurves + kKVChannelCount, settings);
}

// Replaces the mode flags without converting the points between handles and freehand table, unlike
// setUsingCurves(). With regenerate, channels in curve mode are refitted, but the colour table is
// not written.
void KVHistogramWidget::setAllCurvesSettings(const bool* settings, bool regenerate) {
  if (!settings) return;
  std::copy(settings, settings + kKVChannelCount, usingCurves);
  if (!regenerate) return;
  for (int ch = 0; ch < kKVChannelCount; ++ch)
    if (usingCurves[ch]) generateCurve(ch);
}

QRect KVHistogramWidget::graphRect() const {
  const int w = lineWidth();
  return rect().adjusted(w, w, -w, -w);
}

QPointF KVHistogramWidget::transformPointToView(QPointF graphPoint) const {
  const QRect r = graphRect();
  // QRect::bottom() is the last pixel row, so the added 1 gives the true lower edge, where y = 0
  // lies. With yScale 2, y = 10 is drawn 20 pixels above it.
  return QPointF(r.left() + xScale * graphPoint.x(), r.bottom() + 1 - yScale * graphPoint.y());
}

QPointF KVHistogramWidget::transformPointFromView(QPointF viewPoint) const {
  const QRect r = graphRect();
  const double x = (viewPoint.x() - r.left()) / xScale;
  const double y = (r.bottom() + 1 - viewPoint.y()) / yScale;
  // Clamping gives a drag outside the graph the nearest border value.
  return QPointF(std::clamp(x, 0.0, double(kGraphMaxX)), std::clamp(y, 0.0, double(kGraphMaxY)));
}

// Histogram columns and linear heights are already pixels, so xScale and yScale are not applied.
// On the logarithmic scale a value of h - 1 reaches about the full height h: in a graph 256 high,
// 255 maps to about 256 and 15 to about 128. Adding 1 keeps a value of 0 away from log(0).
QPoint KVHistogramWidget::transformHistogramPointToView(QPoint histogramPoint, bool logarithmic) const {
  const QRect r = graphRect();
  int height = histogramPoint.y();
  if (logarithmic)
    height = histogramPoint.y() < 0 ? 0 : int(std::trunc(logScale * std::log(histogramPoint.y() + 1.0)));
  return QPoint(r.left() + histogramPoint.x(), r.bottom() + 1 - height);
}

// Puts a 5 by 5 square around the centre and shifts it inside the bounds, so a handle in a corner
// stays whole. handleAt() uses the same square, which makes the clickable area match the painted
// one.
QRectF KVHistogramWidget::pointRectForPoint(QPointF centre, const QRect& bounds) {
  const QRectF b(bounds);
  QRectF square(centre.x() - 2, centre.y() - 2, kHandleSize, kHandleSize);
  if (square.left() < b.left()) square.moveLeft(b.left());
  if (square.bottom() > b.bottom()) square.moveBottom(b.bottom());
  if (square.top() < b.top()) square.moveTop(b.top());
  if (square.right() > b.right()) square.moveRight(b.right());
  return square;
}

QColor KVHistogramWidget::curveColorForMode(int channel) {
  switch (channel) {
    case KVRedChannel: return QColor(255, 0, 0);
    case KVGreenChannel: return QColor(0, 255, 0);
    case KVBlueChannel: return QColor(0, 0, 255);
    default: return QColor(0, 0, 0);
  }
}

void KVHistogramWidget::paintHistogram(QPainter& painter, const QRect& r) {
  Q_UNUSED(r);
  const bool logarithmic = logDisplay[currentChannel];
  for (int x = 0; x < histogramView.size(); ++x) {
    const double values[3] = {histogramView[x].red, histogramView[x].green, histogramView[x].blue};
    // Stacked segments: the part all three channels share, then the part
    // two share, then the rest of the highest channel.
    double lower = -1.0;
    // Each pass draws from the last height to the next higher value. Red 10, green 30 and blue 20
    // give gray from 0 to 10, cyan from 10 to 20 and green from 20 to 30.
    for (;;) {
      double upper = std::numeric_limits<float>::max();
      for (double v : values)
        if (v > lower && v < upper) upper = v;
      int rgb[3] = {0, 0, 0};
      int count = 0;
      for (int c = 0; c < 3; ++c) {
        if (values[c] > lower) {
          rgb[c] = 255;
          ++count;
        }
      }
      // In gray mode only the part shared by all three channels is drawn.
      if (isGrayScale && count <= 2) break;
      // The start of -1 lets channels with value 0 count in the first pass; drawing itself must
      // begin at 0.
      lower = std::max(lower, 0.0);
      // Happens when the remaining channels ended at the same height; upper then still holds the
      // float maximum and must not be drawn.
      if (count == 0) break;
      QColor color(rgb[0], rgb[1], rgb[2]);
      if (color == kAllChannelsColor) color = QColor(Qt::gray);
      painter.setPen(color);
      painter.drawLine(transformHistogramPointToView(QPoint(x, int(std::trunc(lower))), logarithmic),
                       transformHistogramPointToView(QPoint(x, int(std::trunc(upper))), logarithmic));
      lower = upper;
      if (count - 1 <= 0) break;
    }
  }
}

void KVHistogramWidget::paintRuleLines(QPainter& painter, const QRect& r) {
  painter.setPen(QColor(Qt::darkGray));
  for (int k = 1; k <= 7; ++k) {
    const int y = r.top() + k * (r.height() / 8);
    painter.drawLine(r.left(), y, r.right(), y);
    const int x = r.left() + k * (r.width() / 8);
    painter.drawLine(x, r.top(), x, r.bottom());
  }
}

void KVHistogramWidget::paintCurve(QPainter& painter, int channel, QColor color) {
  if (histogramOnlyMode || !validChannel(channel)) return;
  painter.setPen(color);
  // Curve or point polyline, and the handles, follow the current channel's mode.
  const bool curves = usingCurves[currentChannel];
  const QPolygon& points = channelControlPoints[channel];
  const QPolygonF source = curves ? channelCurves[channel] : QPolygonF(points);
  QPolygonF mapped;
  mapped.reserve(source.size());
  for (const QPointF& p : source) mapped << transformPointToView(p);
  painter.drawPolyline(mapped);

  if (!points.isEmpty()) {
    const QPoint first = points.first();
    const QPoint last = points.last();
    // Shows the same flat extension on both sides that incrementalPolygon() puts into the table.
    if (first.x() > 0) painter.drawLine(transformPointToView(QPointF(0, first.y())), transformPointToView(first));
    if (last.x() < kGraphMaxX)
      painter.drawLine(transformPointToView(QPointF(kGraphMaxX, last.y())), transformPointToView(last));
  }
  // Handles appear only in curve mode, since a freehand table has a point in every column.
  if (curves) {
    const QRect bounds = graphRect();
    for (const QPoint& p : points) painter.drawRect(pointRectForPoint(transformPointToView(p), bounds));
  }
}

void KVHistogramWidget::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  QPainter painter(this);
  const QRect r = graphRect();
  painter.fillRect(r, Qt::white);
  paintHistogram(painter, r);
  paintRuleLines(painter, r);
  if (threeChannelMode) {
    for (int ch = KVRedChannel; ch <= KVBlueChannel; ++ch)
      if (ch != currentChannel) paintCurve(painter, ch, curveColorForMode(ch));
    // The current channel is painted last so that its curve lies over the others.
    paintCurve(painter, currentChannel, curveColorForMode(currentChannel));
  } else {
    paintCurve(painter, currentChannel, QColor(0, 0, 0));
  }
}

void KVHistogramWidget::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  const QRect r = graphRect();
  // An empty graph keeps the earlier scales, because transformPointFromView() divides by them. A
  // width of 512 gives 2 pixels per level.
  if (r.width() != 0) xScale = r.width() / float(kGraphMaxX + 1);
  if (r.height() != 0) {
    yScale = r.height() / float(kGraphMaxY + 1);
    // h / ln(h) has no meaning for a graph of one pixel row or less.
    logScale = r.height() > 1 ? float(r.height() / std::log(double(r.height()))) : 1.0f;
  }
  // The histogram entries are made for one pixel size, so they must be fetched again after each
  // resize.
  handleHistogramChanged();
}

QPoint KVHistogramWidget::graphPointForEvent(const QMouseEvent* event) const {
  return transformPointFromView(event->localPos()).toPoint();
}

int KVHistogramWidget::handleAt(QPointF viewPos) const {
  // The handles as painted: squares around the points mapped to the view.
  const QPolygon& points = channelControlPoints[currentChannel];
  const QRect bounds = graphRect();
  for (int i = 0; i < points.size(); ++i)
    if (pointRectForPoint(transformPointToView(points[i]), bounds).contains(viewPos)) return i;
  return -1;
}

// Only the left button edits the curve: a right click opens the context
// menu ("What's This?") and must leave every point where it was.
void KVHistogramWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  // Cleared before the bounds check, so that in curve mode a press outside the graph leaves
  // nothing for the following moves to drag.
  selectedPoint = -1;
  if (!graphRect().contains(event->pos())) return;
  const QPoint p = graphPointForEvent(event);
  QPolygon& points = channelControlPoints[currentChannel];

  if (!usingCurves[currentChannel]) {
    setControlPoint(p);
    lastFreehandPoint = p;
    handleSelectedPointsChanged(nullptr, continuousUpdate);
    return;
  }

  // Copied before any change, as this is what a rejected fit restores.
  QPolygon old = points;
  const int hit = handleAt(event->localPos());
  if (hit >= 0) {
    selectedPoint = hit;
  } else if (points.isEmpty()) {
    points.append(p);
  } else {
    // Finds the place for a press that hit no handle. With a point at x 100, a press from 96 to
    // 104 moves that point, while 95 inserts a new one before it. A press further right than the
    // last point's gap adds nothing.
    for (int i = 0; i < points.size(); ++i) {
      if (points[i].x() + kPointGap < p.x()) continue;
      if (p.x() < points[i].x() - kPointGap)
        points.insert(i, p);
      else
        points[i] = p;
      selectedPoint = i;
      break;
    }
  }
  // An undone edit restores the old points, where the index means nothing.
  if (!handleSelectedPointsChanged(&old, continuousUpdate)) selectedPoint = -1;
}

void KVHistogramWidget::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) {
    event->ignore();
    return;
  }
  const QPoint p = graphPointForEvent(event);
  QPolygon& points = channelControlPoints[currentChannel];

  if (usingCurves[currentChannel]) {
    // An invalid position is skipped without ending the drag, so the point waits at its last
    // accepted place.
    if (selectedPoint < 0 || !validPointPos(p)) return;
    QPolygon old = points;
    points[selectedPoint] = p;
    handleSelectedPointsChanged(&old, continuousUpdate);
    return;
  }

  const QPoint l = lastFreehandPoint;
  const int n = std::abs(l.x() - p.x());
  // A negative x counts as having no previous position. Neighbouring columns need no filling, and
  // past this test n is at least 2, so the slope never divides by zero.
  if (l.x() < 0 || n <= 1) {
    setControlPoint(p);
  } else {
    // A fast stroke fills every column between the two positions.
    const QPoint s = l.x() < p.x() ? l : p;
    const QPoint e = l.x() < p.x() ? p : l;
    const float slope = float(e.y() - s.y()) / float(e.x() - s.x());
    const float base = float(s.y());
    // From (10,20) to (14,40) the slope is 5, and columns 10 to 14 get 20, 25, 30, 35 and 40.
    for (int i = 0; i <= n; ++i) setControlPoint(QPoint(s.x() + i, int(std::trunc(i * slope + base))));
  }
  lastFreehandPoint = p;
  handleSelectedPointsChanged(nullptr, continuousUpdate);
}

void KVHistogramWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  if (!usingCurves[currentChannel]) {
    selectedPoint = -1;
    return;
  }
  const QPoint p = graphPointForEvent(event);
  QPolygon& points = channelControlPoints[currentChannel];
  const int k = selectedPoint;
  // The first and last points are never deleted, so the curve keeps both ends.
  if (k > 0 && k < points.size() - 1 && !validPointPos(p)) {
    // An inner point dragged onto a neighbour or out of bounds is deleted.
    points.remove(k);
    handleSelectedPointsChanged(nullptr, true);
  } else if (!continuousUpdate) {
    // The drag updated the table silently, so its result is signalled now.
    handleSelectedPointsChanged(nullptr, true);
  }
  selectedPoint = -1;
}

// Only switches the channel; the caller repaints, and an invalid channel leaves the current one in
// place.
void KVHistogramWidget::setColorMode(KVChannelIndex channel) {
  if (validChannel(channel)) currentChannel = channel;
}

void KVHistogramWidget::setUsingCurves(bool b) {
  const int ch = currentChannel;
  // Returning early matters when a control merely echoes the flag: converting again would resample
  // the points and signal a change.
  if (usingCurves[ch] == b) return;
  usingCurves[ch] = b;
  if (b) {
    // Nine samples of the freehand table become the curve's control points.
    const QPolygonF lookup = incrementalPolygon(QPolygonF(channelControlPoints[ch]));
    QPolygon points;
    // The step is 32, giving x = 0, 32 and so on to 224; the point at 255 is added separately as
    // the ninth.
    for (int x = 0; x <= kGraphMaxX; x += (kGraphMaxX + 1) / 8) points << lookup[x].toPoint();
    points << lookup[kGraphMaxX].toPoint();
    channelControlPoints[ch] = points;
  } else {
    // The fitted curve is expanded to one rounded point per column, so freehand drawing starts
    // from the same shape.
    channelControlPoints[ch] = incrementalPolygon(channelCurves[ch]).toPolygon();
  }
  handleSelectedPointsChanged(nullptr, true);
}

void KVHistogramWidget::setLogarithmicDisplay(bool b) {
  if (logDisplay[currentChannel] == b) return;
  logDisplay[currentChannel] = b;
  update();
}

// Without resetTable only points and curves are reset, and no signal is sent.
void KVHistogramWidget::resetAllCurves(bool resetTable) {
  for (int ch = 0; ch < kKVChannelCount; ++ch) resetCurve(ch);
  if (resetTable && colorTransformation) {
    colorTransformation->resetColorModEntries();
    emit colorTransformationChanged(colorTransformation);
  }
}

void KVHistogramWidget::resetAllCurves() { resetAllCurves(false); }

void KVHistogramWidget::resetCurrentCurve() {
  resetCurve(currentChannel);
  if (colorTransformation) colorTransformation->resetColorModEntry(static_cast<KVChannelIndex>(currentChannel));
  emit colorTransformationChanged(colorTransformation);
}

void KVHistogramWidget::setContinuousUpdate(bool b) { continuousUpdate = b; }

void KVHistogramWidget::setThreeChannelMode(bool b) { threeChannelMode = b; }

// Switching on selects the alpha channel and stops paintCurve() from drawing; switching off does
// not bring back the earlier channel.
void KVHistogramWidget::setHistogramOnlyMode(bool b) {
  histogramOnlyMode = b;
  if (b) currentChannel = KVAlphaChannel;
}

// Keeps a copy of the entries for the graph's pixel size, which paintHistogram() then reads one
// column at a time.
void KVHistogramWidget::handleHistogramChanged() {
  if (colorTransformation) histogramView = colorTransformation->histogramEntriesForSize(graphRect().size());
}

void KVHistogramWidget::setIsGrayScale(bool b) { isGrayScale = b; }
