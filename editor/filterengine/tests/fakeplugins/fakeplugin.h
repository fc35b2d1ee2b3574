#pragma once
// A stand-in effect plug-in. The tests steer and read it through dynamic
// properties of its root object:
//   "progressCalls" (int, 2): progress reports per step;
//   "honourCancel" (bool, true): a report answered 0 ends the step with 14;
//   "result" (int, 1): result of a step that was not cancelled;
//   "requirements" (int, 0): answer of requirements();
//   "workMs" (int, 0): time a step works, pumping events;
//   "keepMb" (int, 0): megabytes a step fills and keeps until the next one;
//   "applied" (int), "lastEffect" (QString), "events" (QVariantList of the
//   update events received) are written by the plug-in, and of the last
//   step "inputs", "masks" (QVariantList of record addresses as qulonglong),
//   "output" (qulonglong), "range", "max", "hasCallback", "user",
//   "specialCase"; "deAllocs" (int) counts records given back with planes,
//   "maskFiles" and "paths" (QStringList) what was handed in.
// Each effect has the entry "<effect>Amount" in the shared parameter map.
// A step fills an output record without planes with one plane of a static
// buffer, so nothing the tests hand in is ever allocated by the plug-in.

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
  void deAlloc(KVPImage* image) override;
  int uiFeedbackImage(KVQtImage*, KVUIFeedbackImageType) override { return 6; }
  bool hasAdjustableMaskOutput(const QString&) override { return false; }
  void setMaskFilename(const QString& path) override;
  void updateEvent(KVQPluginUpdateEventType type) override;
  void setCurve(const QPolygon&, KVCurveMode) override {}
  void setPath(const QString& path, KVQPluginPathType kind) override;
  int requirements() override;

 private:
  QMap<QString, float> m_params;
};
