#pragma once

// The square drawing area of the curve editor: the histogram of the current
// preview and, over it, one editable tone curve per channel. Curves live in
// a graph space of 0..255 on both axes; after every edit the current
// channel's curve becomes a 256-entry lookup table in the colour-modify
// table of the editor's KVColorTransformation.

#include <QColor>
#include <QFrame>
#include <QPoint>
#include <QPolygon>
#include <QPolygonF>
#include <QVector>

#include "KVColorTransformation.h"

constexpr int kGraphMaxX = 255;
constexpr int kGraphMaxY = 255;
// Histogram segment where the red, green and blue channels overlap.
extern const QColor kAllChannelsColor;

// Point at x on the line through p1 and p2 (p1 when the line is vertical).
QPointF InterpolatePoint(int x, QPointF p1, QPointF p2);

class KVHistogramWidget : public QFrame {
  Q_OBJECT

 public:
  explicit KVHistogramWidget(QWidget* parent = nullptr);
  ~KVHistogramWidget() override;

  KVColorTransformation* transformation() const { return colorTransformation; }
  int channel() const { return currentChannel; }
  int selectedPointIndex() const { return selectedPoint; }
  bool usesCurves(int channel) const;
  bool usesLogarithmicDisplay(int channel) const;

  QPolygon controlPoints(KVChannelIndex channel) const;
  void setControlPoints(const QPolygon& points, KVChannelIndex channel);
  QPolygonF getCurvePoints(int channel) const;
  void setControlPoint(QPoint point);
  bool validPointPos(QPoint point) const;
  void generateCurve(int channel);
  QPolygonF incrementalPolygon(const QPolygonF& curve) const;
  void updateHistogramWithCurve(KVChannelIndex channel, QPolygonF table);
  // False when the edit was undone because the curve missed a control point.
  bool handleSelectedPointsChanged(QPolygon* old, bool emitChange);
  void resetCurve(int channel);
  void getAllCurvesSettings(bool* settings) const;
  void setAllCurvesSettings(const bool* settings, bool regenerate);

  QRect graphRect() const;
  QPointF transformPointToView(QPointF graphPoint) const;
  QPointF transformPointFromView(QPointF viewPoint) const;
  QPoint transformHistogramPointToView(QPoint histogramPoint, bool logarithmic) const;
  static QRectF pointRectForPoint(QPointF centre, const QRect& bounds);

  void paintHistogram(QPainter& painter, const QRect& r);
  void paintRuleLines(QPainter& painter, const QRect& r);
  void paintCurve(QPainter& painter, int channel, QColor color);

 public slots:
  void setColorMode(KVChannelIndex channel);
  void setUsingCurves(bool b);
  void setLogarithmicDisplay(bool b);
  void resetAllCurves(bool resetTable);
  void resetAllCurves();
  void resetCurrentCurve();
  void setContinuousUpdate(bool b);
  void setThreeChannelMode(bool b);
  void setHistogramOnlyMode(bool b);
  void handleHistogramChanged();
  void setIsGrayScale(bool b);

 signals:
  void colorTransformationChanged(KVColorTransformation* transformation);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  static bool acceptablePoint(QPoint p);
  static QColor curveColorForMode(int channel);
  QPoint graphPointForEvent(const QMouseEvent* event) const;
  int handleAt(QPointF viewPos) const;

  KVColorTransformation* colorTransformation = nullptr;
  int currentChannel = KVRedChannel;
  QPolygon channelControlPoints[kKVChannelCount];
  QPolygonF channelCurves[kKVChannelCount];
  bool usingCurves[kKVChannelCount] = {true, true, true, true, true};
  int selectedPoint = -1;
  bool logDisplay[kKVChannelCount] = {false, false, false, false, false};
  float xScale = 1.0f;
  float yScale = 1.0f;
  float logScale = 1.0f;
  QVector<KVHistogramEntry> histogramView;
  QPoint lastFreehandPoint{-1, -1};
  bool continuousUpdate = true;
  bool threeChannelMode = true;
  bool histogramOnlyMode = false;
  bool isGrayScale = false;
};
