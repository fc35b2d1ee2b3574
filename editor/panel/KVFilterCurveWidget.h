#pragma once
// The curve control of the parameter panel (and, in histogram-only mode, of
// the main window's navigator): the curve editor frame with its graph alone.
// It keeps the last control points and the computed curve of channel 0 as
// integer points and reports every finished edit with itself.

#include <QPolygon>
#include <QString>
#include <QWidget>

class QImage;
class KVColorTransformWidget;
class KVColorTransformation;

enum KVFilterCurveWidgetMode : int {
  KVCurveSingle = 0,         // one curve: the panel's "curvetool" parameters
  KVCurveThreeChannel = 1,   // red, green and blue curves
  KVCurveHistogramOnly = 2,  // histogram only: the navigator
};

class KVFilterCurveWidget : public QWidget {
  Q_OBJECT

 public:
  KVFilterCurveWidget(QWidget* parent, KVFilterCurveWidgetMode mode);
  ~KVFilterCurveWidget() override;

  void setName(const QString& name) { m_name = name; }
  QString name() const { return m_name; }
  void setGroup(const QString& group) { m_group = group; }
  QString group() const { return m_group; }

  void setControlPoints(const QPolygon& points);
  // Read from the editor (channel 0), stored and returned.
  QPolygon controlPoints();
  // The editor's curve of channel 0 at the nearest integer points.
  QPolygon curvePoints();
  // What the last refresh stored, without asking the editor.
  const QPolygon& storedControlPoints() const { return m_controlPoints; }
  const QPolygon& storedCurvePoints() const { return m_curvePoints; }

  void setImage(QImage* image);
  KVColorTransformWidget* editor() const { return m_editor; }

 public slots:
  void onUpdate(KVColorTransformation* transformation);

 signals:
  void updated(KVFilterCurveWidget* curve);

 private:
  QString m_name;
  QString m_group;
  QPolygon m_controlPoints;
  QPolygon m_curvePoints;
  KVColorTransformWidget* m_editor;
};
