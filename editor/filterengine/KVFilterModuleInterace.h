#pragma once
// The filter engine as the main window sees it: the one abstract interface
// through which the window sets up and runs filters, hands in images and
// parameter values, and reaches the parameter panel. The engine object
// answers the Qt cast for "KVFilterModuleInterace" with this part.

#include <QFileInfo>
#include <QMap>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QVector>

#include "KVPImage.h"
#include "KVFilterParams.h"

class QFrame;
class QImage;
class QVBoxLayout;

// Custom commands of doFECommand; only 0 exists.
enum KVFilterEngineCustomCommand : int { KVFE_COMMAND_DO_FILTER = 0 };

// Engine states.
enum KVFilterEngineState : int {
  KVFE_STATE_NEW = 0,        // no filter set up yet
  KVFE_STATE_READY = 1,
  KVFE_STATE_RUNNING = 2,
  KVFE_STATE_CANCEL_ASKED = 3
};

// Events of updateFEState.
enum KVFilterEngineEvent : int {
  KVFE_EVENT_RESET = 0,      // new or cancel asked -> ready
  KVFE_EVENT_START = 1,      // ready -> running
  KVFE_EVENT_DONE = 2,       // running -> ready
  KVFE_EVENT_CANCEL = 3,     // running -> cancel asked
  KVFE_EVENT_CANCELLED = 4   // cancel asked -> ready
};

// Results the engine itself produces; step results (3 to 7, 14) come from
// the effect object and the plug-ins (KVStepResult).
enum KVFilterEngineResult : int {
  KVFE_RESULT_OK = 1,
  KVFE_RESULT_UNKNOWN_COMMAND = 2,
  KVFE_RESULT_BUSY = 13,
  KVFE_RESULT_TRANSLATION_LISTS = 15,
  KVFE_RESULT_SCRIPT_ERROR = 17
};

using KVPImageList = QVector<KVPImage*>;

class KVFilterModuleInterace {
 public:
  virtual ~KVFilterModuleInterace() {}

  // Set-up and runs.
  virtual int setupFilter(const QFileInfo& filter) = 0;  // 1 or 17
  virtual int doFilter(const QFileInfo& filter) = 0;
  virtual int doFilterForThumb(const QFileInfo& filter) = 0;

  // Parameter model of the current filter.
  virtual KVFilterParamGroupMap uiGroups() = 0;
  virtual KVFilterParamGroupMap uiGroupsSnapshot() = 0;

  // Filter lists: name to script file, name to priority.
  virtual QMap<QString, QFileInfo> getFilterMap() = 0;
  virtual QMap<QString, int> getFilterPriorityMap() = 0;

  // Parameter updates from outside the script.
  virtual void updateParamValue(const QString& group, const QString& param, double value) = 0;
  virtual void updateParamValue(const QString& group, const QString& param, int element, double value) = 0;
  virtual void updateParamValue(const QString& group, const QString& param, const QString& value) = 0;

  // Images of the next run (the caller keeps them).
  virtual void setupImageIO(const KVPImageList& inputs, const KVPImageList& masks, const KVPImageList& outputs) = 0;
  virtual void setupImageIO(const KVPImageList& inputs, const KVPImageList& masks, const KVPImageList& outputs,
                            KVROI roi) = 0;
  virtual void setROI(KVROI roi) = 0;

  virtual KVFilterInfo filterInfo() = 0;
  virtual void getFilterUI(QFrame* frame, QVBoxLayout* layout, int unused) = 0;
  virtual void updateUIGroups(const KVFilterParamGroupMap& groups) = 0;
  virtual QString getParamType(const QString& group, const QString& param) = 0;
  virtual void setProgressBar(KVProgress* progress) = 0;
  virtual void setMaskQImage(QImage* image, const QString& name) = 0;
  virtual void setHistogramQImage(QImage* image) = 0;
  virtual int doFECommand(KVFilterEngineCustomCommand command, const KVPImageList& inputs, const KVPImageList& masks,
                          const KVPImageList& outputs) = 0;
  virtual void setFinal() = 0;
  virtual void globalUndo(bool restore) = 0;
  virtual void setThumbnailMode(bool on) = 0;
  virtual void setInteractiveMode(bool on) = 0;
  virtual void setEnableDoFilter(bool on) = 0;
  virtual bool isBusy() = 0;
  virtual void resetUI() = 0;
  virtual QVector<QPoint> getControlPoints() = 0;
  virtual void setColorForPoint(QPoint point, unsigned int rgb) = 0;
  virtual void setEnableGroup(bool on) = 0;
};

#define KVFilterModuleInterace_iid "com.veltolabs.editor.KVFilterModuleInterace/1.0"

Q_DECLARE_INTERFACE(KVFilterModuleInterace, KVFilterModuleInterace_iid)
