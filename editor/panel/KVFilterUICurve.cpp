// The curve tool of the panel: the curve goes to the effect's plug-in
// whenever it changes, its control points are recorded as curve text in the
// parameter (so presets and history carry them), named presets chosen in a
// list of the group replace it, and the engine's histogram is shown behind
// it.

#include <QImage>

#include "KVFilterCurveWidget.h"
#include "KVFilterUI.h"
#include "filterengine/KVEffect.h"
#include "filterengine/KVFilterParams.h"
#include "filterengine/KVFiltersAndEffectsModule.h"

namespace {

struct CurvePreset {
  const char* name;
  int count;
  int xy[12];  // x, y of each point, in order
};

// Tried in this order; any other choice is the identity curve.
constexpr CurvePreset kCurvePresets[] = {
    {"Lighter", 3, {0, 0, 110, 137, 255, 255}},
    {"Darker", 3, {0, 0, 141, 118, 255, 255}},
    {"Negative", 2, {0, 254, 254, 0}},  // ends at 254 on both axes
    {"Light Contrast", 4, {0, 0, 74, 68, 179, 184, 255, 255}},
    {"Medium Contrast", 4, {0, 0, 83, 71, 171, 179, 255, 255}},
    {"Medium Contrast II", 6, {0, 0, 46, 31, 83, 71, 171, 179, 209, 225, 255, 255}},
    {"Strong Contrast", 5, {0, 0, 49, 35, 75, 64, 184, 198, 255, 255}},
    {"Strong Contrast II", 4, {0, 0, 85, 71, 168, 187, 255, 255}},
};

constexpr int kHistogramWidth = 100;

QPolygon identityCurve() {
  QPolygon points;
  points << QPoint(0, 0) << QPoint(255, 255);
  return points;
}

QPolygon presetPoints(const CurvePreset& preset) {
  QPolygon points;
  for (int i = 0; i < preset.count; ++i) points << QPoint(preset.xy[2 * i], preset.xy[2 * i + 1]);
  return points;
}

}  // namespace

QString KVFilterUI::curveText(const QPolygon& points) {
  QString text = QStringLiteral("CURVE(");
  for (int i = 0; i < points.size(); ++i) {
    if (i > 0) text += QLatin1Char(',');
    text += QStringLiteral("(%1,%2)").arg(points.at(i).x()).arg(points.at(i).y());
  }
  return text + QLatin1Char(')');
}

bool KVFilterUI::handCurveToPlugin(KVFilterCurveWidget* curve) {
  KVEffectInterface* plugin = engine->getPluginForEffect(engine->effect()->currentEffect());
  if (!plugin) return false;
  plugin->setCurve(curve->curvePoints(), KVCURVE_MODE_PANEL);
  return true;
}

void KVFilterUI::handleCurveTool(KVFilterCurveWidget* curve) {
  if (!curve) return;
  selectUsageComboForGroup(curve->group());
  setCurve();
  recordControlPoints(curve);
  doFilter(true);
}

void KVFilterUI::setCurve() {
  KVFilterCurveWidget* curve = curveWidget.data();
  if (!curve) return;
  // Before the first step of a run there is no plug-in: the effect hands the
  // curve to the first one prepared. The points are kept either way, since
  // the histogram's repaint after the run puts them back into the control
  // (an edit made before any run vanished there).
  if (!handCurveToPlugin(curve)) engine->effect()->handCurve(curve->curvePoints(), KVCURVE_MODE_PANEL);
  curvePoints = curve->controlPoints();
}

void KVFilterUI::recordControlPoints(KVFilterCurveWidget* curve) {
  if (!curve) return;
  KVFilterParamGroup* group = groupRecord(curve->group());
  if (!group) return;
  // The control's name is its parameter key.
  auto it = group->params.find(curve->name());
  if (it != group->params.end()) it->choice = curveText(curve->controlPoints());
}

void KVFilterUI::updateCurve(const QString& group, const QString& param, const QString& kind,
                             const QPolygon& points) {
  if (!kvIsParamKind(kind, KVParamKind::kCurveTool)) return;
  auto* curve = qobject_cast<KVFilterCurveWidget*>(widgetMap.value(group + param).data());
  if (!curve) return;
  curve->setControlPoints(points);
  curvePoints = points;
  // A preset applied before any step ran (a batch or host run) has no
  // plug-in yet: the effect hands the curve to the first one prepared.
  engine->effect()->handCurve(curve->curvePoints(), KVCURVE_MODE_PANEL);
}

void KVFilterUI::setCurveControlPoints(const QString& choice, const QString& group, const QString& param) {
  if (!param.contains(QLatin1String("Curve"))) return;
  QPolygon points = identityCurve();
  for (const CurvePreset& preset : kCurvePresets) {
    if (translation(QLatin1String(preset.name)) == choice) {
      points = presetPoints(preset);
      break;
    }
  }
  const QString key = engine->effect()->getKeyForParam(QStringLiteral("Control Points"));
  updateCurve(group, key, QLatin1String(KVParamKind::kCurveTool), points);
  curvePoints = points;
  // The curve the control shows and the plug-in has is also the one that
  // presets and history save.
  recordControlPoints(qobject_cast<KVFilterCurveWidget*>(widgetMap.value(group + key).data()));
}

void KVFilterUI::resetCurve() {
  curvePoints = identityCurve();
  if (KVFilterCurveWidget* curve = curveWidget.data()) curve->setControlPoints(curvePoints);
  // The plug-in keeps the last curve it was handed.
  engine->effect()->handCurve(curvePoints, KVCURVE_MODE_PANEL);
}

QVector<QPoint> KVFilterUI::controlPoints() { return curvePoints; }

void KVFilterUI::setHistogramImage(QImage* image) {
  if (!image) return;
  histogramImage = std::make_unique<QImage>(
      image->isNull() ? QImage() : image->scaledToWidth(kHistogramWidth, Qt::FastTransformation));
  paintHistogram();
}

void KVFilterUI::paintHistogram() {
  KVFilterCurveWidget* curve = curveWidget.data();
  if (!curve || !histogramImage || histogramImage->width() <= 0) return;
  curve->setControlPoints(QPolygon(curvePoints));
  curve->setImage(histogramImage.get());
}

void KVFilterUI::setControlPoints(const QPolygon& points) {
  curvePoints = points;
  if (KVFilterCurveWidget* curve = curveWidget.data()) curve->setControlPoints(points);
  setCurve();
}
