#pragma once
// A stand-in effect plug-in. The tests steer and read it through dynamic
// properties of its root object:
//   "progressCalls" (int, 2): progress reports per step;
//   "honourCancel" (bool, true): a report answered 0 ends the step with 14;
//   "result" (int, 1): result of a step that was not cancelled;
//   "applied" (int), "lastEffect" (QString), "events" (QVariantList of the
//   update events received) are written by the plug-in.

#include <QMap>
#include <QObject>
#include <QPolygon>
#include <QString>
#include <QStringList>

#include "KVEffectInterface.h"

class KVFakeEffectPlugin : public QObject, public KVEffectInterface {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID KVEffectInterface_iid)
  Q_INTERFACES(KVEffectInterface)

 public:
  KVFakeEffectPlugin();

  QStringList effectNames() override;
  QMap<QString, float>* libParamsMap(const QString& effect) override;
  void updateParamValue(const QString&, double) override {}
  int applyEffect(const QString& effect, KVEffectPluginIO* io) override;
  QString errorString() override;
  void deAlloc(KVPImage*) override {}
  int uiFeedbackImage(KVQtImage*, KVUIFeedbackImageType) override { return 6; }
  bool hasAdjustableMaskOutput(const QString&) override { return false; }
  void setMaskFilename(const QString&) override {}
  void updateEvent(KVQPluginUpdateEventType type) override;
  void setCurve(const QPolygon&, KVCurveMode) override {}
  void setPath(const QString&, KVQPluginPathType) override {}
  int requirements() override { return 0; }

 private:
  QMap<QString, float> m_params;
};
