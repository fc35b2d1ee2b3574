#pragma once
// The effect plug-in interface: the contract between the editor's filter
// engine and every effect plug-in. The engine's loader casts each loaded
// plug-in to it through KVEffectInterface_iid, so both sides must share this
// one definition.

#include <QMap>
#include <QPolygon>
#include <QString>
#include <QStringList>
#include <QtPlugin>

#include "KVEffectPluginIO.h"
#include "KVPImage.h"

// Events of the filter engine (plain ints across the interface). The engine
// sends 1 after every run of a filter and 4 before each step of the final
// full-size apply; 2 and 3 are defined but never sent.
enum KVQPluginUpdateEventType : int {
  KVQPLUGIN_EVENT_FILTER_DONE = 1,
  KVQPLUGIN_EVENT_FLAG_ON = 2,
  KVQPLUGIN_EVENT_FLAG_OFF = 3,
  KVQPLUGIN_EVENT_FINAL_STEP = 4
};

// Kinds of feedback image; the editor only asks for the effect's main one.
enum KVUIFeedbackImageType : int { KVUI_FEEDBACK_MAIN = 0 };

// Kinds of folder path handed to a plug-in.
enum KVQPluginPathType : int { KVQPLUGIN_PATH_GRAIN = 0 };

// Curve modes; the parameter panel always sends 0 with its curve points.
enum KVCurveMode : int { KVCURVE_MODE_PANEL = 0 };

// Step result codes shared by the engine and the plug-ins.
enum KVStepResult : int {
  KVSTEP_NOT_SERVED = 0,
  KVSTEP_OK = 1,
  KVSTEP_NO_PLUGIN = 3,
  KVSTEP_LIB_NOT_LOADED = 4,
  KVSTEP_FUNC_NOT_FOUND = 5,
  KVSTEP_LIB_ERROR = 6,
  KVSTEP_LIB_NO_MEMORY = 7,
  KVSTEP_BUSY = 13,
  KVSTEP_CANCELLED = 14
};

class KVEffectInterface {
 public:
  virtual ~KVEffectInterface() {}

  // The effect identifiers this plug-in serves.
  virtual QStringList effectNames() = 0;
  // Resets the effect's parameter names to their defaults and returns the
  // plug-in's one parameter map, valid while the plug-in lives.
  virtual QMap<QString, float>* libParamsMap(const QString& effect) = 0;
  virtual void updateParamValue(const QString& name, double value) = 0;
  // Runs one effect step; returns a step result code.
  virtual int applyEffect(const QString& effect, KVEffectPluginIO* io) = 0;
  // The imaging library's error text.
  virtual QString errorString() = 0;
  // Releases the planes the library allocated for an image record.
  virtual void deAlloc(KVPImage* image) = 0;
  // 1 on success, else a step result code.
  virtual int uiFeedbackImage(KVQtImage* view, KVUIFeedbackImageType kind) = 0;
  virtual bool hasAdjustableMaskOutput(const QString& effect) = 0;
  virtual void setMaskFilename(const QString& path) = 0;
  virtual void updateEvent(KVQPluginUpdateEventType type) = 0;
  virtual void setCurve(const QPolygon& points, KVCurveMode mode) = 0;
  virtual void setPath(const QString& path, KVQPluginPathType kind) = 0;
  // 1 when the plug-in needs the path of kind 0 before each step.
  virtual int requirements() = 0;
};

#define KVEffectInterface_iid "com.veltolabs.common.KVEffectInterface/1.0"

Q_DECLARE_INTERFACE(KVEffectInterface, KVEffectInterface_iid)
