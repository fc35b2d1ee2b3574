/*
 * Wraps the curve editor in a one-cell layout and mirrors its channel 0 as integer points. Points
 * set from outside go through setControlPoints() to the editor; an edit comes back as
 * colorTransformationChanged, upon which onUpdate() refreshes both copies and emits updated.
 * setImage() feeds the editor's histogram.
 */
#include "KVFilterCurveWidget.h"

#include <QGridLayout>
#include <QImage>
#include <QPolygonF>

#include "KVColorTransformWidget.h"
#include "KVColorTransformation.h"

namespace {
constexpr float kGraphScale = 0.64f;
}

KVFilterCurveWidget::KVFilterCurveWidget(QWidget* parent, KVFilterCurveWidgetMode mode)
    : QWidget(parent),
      m_editor(new KVColorTransformWidget(kGraphScale, this, false, false, false, mode == KVCurveThreeChannel,
                                          mode == KVCurveHistogramOnly)) {
  m_editor->setContinuousUpdate(false);
  setBackgroundRole(QPalette::Dark);
  auto* grid = new QGridLayout(this);
  grid->addWidget(m_editor, 0, 0);
  connect(m_editor, &KVColorTransformWidget::colorTransformationChanged, this, &KVFilterCurveWidget::onUpdate);
}

KVFilterCurveWidget::~KVFilterCurveWidget() = default;

void KVFilterCurveWidget::setControlPoints(const QPolygon& points) {
  // The old curve is dropped along with the old points; m_curvePoints is filled again when
  // curvePoints() asks the editor.
  m_controlPoints.clear();
  m_curvePoints.clear();
  m_controlPoints = points;
  m_editor->hide();
  m_editor->setControlPoints(points, KVRedChannel);
  m_editor->repaint();
  m_editor->show();
}

QPolygon KVFilterCurveWidget::controlPoints() {
  m_controlPoints = m_editor->controlPoints(KVRedChannel);
  return m_controlPoints;
}

QPolygon KVFilterCurveWidget::curvePoints() {
  m_curvePoints = m_editor->getCurvePoints(KVRedChannel).toPolygon();  // rounds to nearest
  return m_curvePoints;
}

void KVFilterCurveWidget::onUpdate(KVColorTransformation*) {
  // Both calls are made for their side effect: the stored polygons must be fresh before receivers
  // of updated read them.
  controlPoints();
  curvePoints();
  emit updated(this);
}

void KVFilterCurveWidget::setImage(QImage* image) {
  if (!image) return;
  m_editor->setHasAlpha(image->hasAlphaChannel());
  m_editor->setIsGrayScale(image->isGrayscale());
  if (KVColorTransformation* transformation = m_editor->colorTransformation())
    transformation->createHistogramFromImage(image);
}
