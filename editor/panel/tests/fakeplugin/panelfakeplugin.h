#pragma once
// A stand-in effect plug-in for the panel tests, serving "m5panelfake".
// Steered through dynamic properties of its root object:
//   "result" (int, 1): what applyEffect returns;
//   "feedbackResult" (int, 1): what uiFeedbackImage returns;
//   "feedbackWidth", "feedbackHeight" (int, 0 = leave the caller's): the
//   size uiFeedbackImage reports; it paints that many pixels, at most the
//   caller's capacity, in blue, green, red 10, 20, 30.
// Written by the plug-in: "applied" and "feedbackCalls" (counts), and
// "seenWidth", "seenHeight", "seenType", "seenBytesPerLine" (the caller's
// view as it arrived); "curveCalls" (count), "curve" (the last curve as
// "x,y x,y ...") and "curveMode"; "maskFile" (the last mask path).

#include <QMap>
#include <QObject>
#include <QPolygon>
#include <QString>
#include <QStringList>

#include "KVEffectInterface.h"

class KVPanelFakePlugin : public QObject, public KVEffectInterface {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID KVEffectInterface_iid)
  Q_INTERFACES(KVEffectInterface)

 public:
  QStringList effectNames() override { return {QStringLiteral("m5panelfake")}; }
  QMap<QString, float>* libParamsMap(const QString&) override { return &m_params; }
  void updateParamValue(const QString&, double) override {}
  int applyEffect(const QString& effect, KVEffectPluginIO* io) override;
  QString errorString() override { return QString(); }
  void deAlloc(KVPImage*) override {}
  int uiFeedbackImage(KVQtImage* view, KVUIFeedbackImageType kind) override;
  bool hasAdjustableMaskOutput(const QString&) override { return false; }
  void setMaskFilename(const QString& path) override { setProperty("maskFile", path); }
  void updateEvent(KVQPluginUpdateEventType) override {}
  void setCurve(const QPolygon& points, KVCurveMode mode) override;
  void setPath(const QString&, KVQPluginPathType) override {}
  int requirements() override { return 0; }

 private:
  QMap<QString, float> m_params;
};
