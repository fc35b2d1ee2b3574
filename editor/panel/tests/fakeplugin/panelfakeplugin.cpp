/*
 * Answers effect calls with results read from the object's dynamic properties and records what it
 * received in others, so a caller can steer and inspect it through QObject alone.
 */
#include "panelfakeplugin.h"

#include <QtGlobal>

namespace {

int intProperty(const QObject* object, const char* name, int fallback) {
  const QVariant v = object->property(name);
  // An invalid variant means the property was never set; a value that does not convert reads as 0,
  // not as fallback.
  return v.isValid() ? v.toInt() : fallback;
}

}  // namespace

int KVPanelFakePlugin::applyEffect(const QString&, KVEffectPluginIO*) {
  setProperty("applied", intProperty(this, "applied", 0) + 1);
  return intProperty(this, "result", 1);
}

int KVPanelFakePlugin::uiFeedbackImage(KVQtImage* view, KVUIFeedbackImageType) {
  setProperty("feedbackCalls", intProperty(this, "feedbackCalls", 0) + 1);
  // A null view is still counted, and returns 6 whatever feedbackResult says.
  if (!view) return 6;
  setProperty("seenWidth", view->width);
  setProperty("seenHeight", view->height);
  setProperty("seenType", view->qImType);
  setProperty("seenBytesPerLine", view->bytesPerLine);
  // Kept before the reported size overwrites the view: with a 100 pixel wide view and
  // feedbackWidth 150, the view reports 150 but only 100 pixels per row are painted.
  const int capacityW = view->width;
  const int capacityH = view->height;
  const int w = intProperty(this, "feedbackWidth", 0);
  const int h = intProperty(this, "feedbackHeight", 0);
  if (w > 0) view->width = w;
  if (h > 0) view->height = h;
  for (int y = 0; y < qMin(view->height, capacityH); ++y) {
    unsigned char* row = view->data + static_cast<long>(y) * view->bytesPerLine;
    for (int x = 0; x < qMin(view->width, capacityW); ++x) {
      row[4 * x + 0] = 10;
      row[4 * x + 1] = 20;
      row[4 * x + 2] = 30;
      row[4 * x + 3] = 255;
    }
  }
  return intProperty(this, "feedbackResult", 1);
}

void KVPanelFakePlugin::setCurve(const QPolygon& points, KVCurveMode mode) {
  setProperty("curveCalls", intProperty(this, "curveCalls", 0) + 1);
  QStringList text;
  for (const QPoint& p : points) text << QStringLiteral("%1,%2").arg(p.x()).arg(p.y());
  setProperty("curve", text.join(QLatin1Char(' ')));
  setProperty("curveMode", int(mode));
}
