#pragma once
// The filter engine: the editor's single entry to the effects. It owns the
// script engine in which the effect scripts run, the script-visible effect
// object (`KV`), the script loader, the plug-in loader and the parameter
// panel. A filter is one effect script; running it evaluates the script's
// "doFilter()" on the images the main window handed in. Applied filters are
// kept in a history and replayed in front of the current one, each on the
// output of the one before.
//
// States: 0 new, 1 ready, 2 running, 3 cancel asked. Only a ready engine
// starts a run; any other state answers 13, so a request made while a run
// pumps events (progress) never starts a second effect. The panel's event 3
// asks a running filter to stop: feProgProc then answers 0 and the step ends
// with 14. Every run returns the engine to ready.
//
// Modal boxes of the engine, the effect object and the panel go through
// message(), which uses the trace object: headless runs trace the box and
// print it to stderr instead of showing it.

#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QMessageBox>
#include <QObject>
#include <QScriptEngine>
#include <QScriptValue>
#include <QSet>
#include <QString>
#include <QVector>

#include <memory>

#include "KVEffectInterface.h"
#include "KVFilterModuleInterace.h"
#include "KVFilterPanelInterface.h"
#include "KVScriptEngineRoom.h"
#include "KVScriptWatchdog.h"

class QWidget;
class KVEffect;
class KVEffectLoader;
class KVFilterLoader;

// Progress callback of every plug-in step; user is the engine. Answers 0
// (stop) when a cancel was asked, after telling the user; otherwise emits the
// engine's updateProgressBar and answers 1.
int feProgProc(int current, int maximum, void* user);

class KVFiltersAndEffectsModule : public QObject, public KVFilterModuleInterace {
  Q_OBJECT
  Q_INTERFACES(KVFilterModuleInterace)

 public:
  // Builds the loaders, the effect object and the panel (made by
  // panelFactory; without one, the editor's panel), publishes the effect
  // object as `KV`, evaluates the scripts and then loads the plug-ins. The
  // progress record is not used.
  KVFiltersAndEffectsModule(QWidget* parent, const QString& filtersPath, const QString& pluginsPath,
                            const QString& masksPath, const QString& grainPath, KVProgress* progress,
                            const KVFilterPanelFactory& panelFactory = KVFilterPanelFactory());
  ~KVFiltersAndEffectsModule() override;

  // ---- KVFilterModuleInterace --------------------------------------------
  int setupFilter(const QFileInfo& filter) override;
  int doFilter(const QFileInfo& filter) override;
  int doFilterForThumb(const QFileInfo& filter) override;
  KVFilterParamGroupMap uiGroups() override;
  KVFilterParamGroupMap uiGroupsSnapshot() override;
  QMap<QString, QFileInfo> getFilterMap() override;
  QMap<QString, int> getFilterPriorityMap() override;
  void updateParamValue(const QString& group, const QString& param, double value) override;
  void updateParamValue(const QString& group, const QString& param, int element, double value) override;
  void updateParamValue(const QString& group, const QString& param, const QString& value) override;
  void setupImageIO(const KVPImageList& inputs, const KVPImageList& masks, const KVPImageList& outputs) override;
  void setupImageIO(const KVPImageList& inputs, const KVPImageList& masks, const KVPImageList& outputs,
                    KVROI roi) override;
  void setROI(KVROI roi) override;
  KVFilterInfo filterInfo() override;
  void getFilterUI(QFrame* frame, QVBoxLayout* layout, int unused) override;
  void updateUIGroups(const KVFilterParamGroupMap& groups) override;
  QString getParamType(const QString& group, const QString& param) override;
  void setProgressBar(KVProgress* progress) override;
  void setMaskQImage(QImage* image, const QString& name) override;
  void setHistogramQImage(QImage* image) override;
  int doFECommand(KVFilterEngineCustomCommand command, const KVPImageList& inputs, const KVPImageList& masks,
                  const KVPImageList& outputs) override;
  void setFinal() override;
  void globalUndo(bool restore) override;
  void setThumbnailMode(bool on) override;
  void setInteractiveMode(bool on) override;
  void setEnableDoFilter(bool on) override;
  bool isBusy() override;
  void resetUI() override;
  QVector<QPoint> getControlPoints() override;
  void setColorForPoint(QPoint point, unsigned int rgb) override;
  void setEnableGroup(bool on) override;

  // ---- runs and state ------------------------------------------------------
  // Evaluates the current script's "doFilter()" when ready; 13 otherwise.
  int executeFilter();
  // Runs the history entries that are enabled (and the current filter when
  // it is one of them), oldest first; the status of the last one run, 1 when
  // none ran.
  int doFilterFromHistory();
  // Moves the state by one event (KVFilterEngineEvent); other pairs change
  // nothing.
  void updateFEState(int event);
  int feState() const { return m_feState; }

  // ---- history ---------------------------------------------------------------
  void addToHistory();
  void addFilter(const QFileInfo& filter);
  // The masks of a plug-in step: the mask stored with the current filter's
  // history entry, else the mask list of the run.
  KVPImageList inputMasks() const;

  // ---- images ----------------------------------------------------------------
  KVPImageList inputImages() const { return m_inputs; }
  KVPImageList outputImages() const { return m_outputs; }
  KVROI roi() const { return m_roi; }
  void clearCache();
  void setNeedUpdateFlag();
  void clearNeedUpdateFlag();
  void setupNextInput();

  // ---- scripts -----------------------------------------------------------------
  // Reads, unscrambles and evaluates a script file: 1, or 17 after a script
  // error (already reported in the "QtScript" box).
  int evaluateFilter(const QFileInfo& filter);
  // Publishes the effect object to the scripts as `KV`.
  void createQtScriptObject();
  void loadTranslator();
  QScriptEngine* scriptEngine() { return &m_scriptEngine; }
  // Bounds every evaluation; plug-in steps are counted apart through it.
  KVScriptWatchdog* scriptWatchdog() { return &m_watchdog; }
  QString filterName() const;
  int priority() const;
  QFileInfo currentFilter() const { return m_currentFilter; }
  void loadPlugins();
  void loadFilters();

  // ---- plug-ins ------------------------------------------------------------------
  KVEffectInterface* getPluginForEffect(const QString& name) const;
  // Why no plug-in serves the effect, in words (KVEffectLoader).
  QString missingPluginReason(const QString& name) const;
  // The serving plug-in's parameter map for the effect; null without one.
  QMap<QString, float>* effectDLLParams(const QString& name) const;
  // Sends an update event to the plug-ins the current filter used, in
  // effect-name order, once per effect.
  void pluginEvent(KVQPluginUpdateEventType type);

  // ---- panel forwarding ------------------------------------------------------------
  void forceOpen(const QString& name, bool open);

  // Shows the "Create Effect" dialog modally and discards its answers; a
  // headless run shows nothing.
  void execEffectWizard();

  // ---- mode flags ----------------------------------------------------------------
  bool isInteractiveMode() const { return m_interactiveMode; }
  bool isEnableGroupSet() const { return m_enableGroup; }
  bool isThumbnailMode() const { return m_thumbnailMode; }
  bool isDoFilterEnabled() const { return m_enableDoFilter; }

  // ---- members for the effect object and the panel ------------------------------
  KVEffect* effect() const { return m_effect.get(); }
  KVEffectLoader* pluginLoader() const { return m_pluginLoader.get(); }
  KVFilterLoader* filterLoader() const { return m_filterLoader.get(); }
  KVFilterPanelInterface* filterUI() const { return m_filterUI.get(); }
  QWidget* clientWidget() const { return m_clientWidget; }
  const QString& filtersPath() const { return m_filtersPath; }
  const QString& pluginsPath() const { return m_pluginsPath; }
  const QString& masksPath() const { return m_masksPath; }
  const QString& grainPath() const { return m_grainPath; }
  const KVProgress& progressRecord() const { return m_progress; }

  // ---- signal emitters ------------------------------------------------------------
  void filterDone(int errorCode) { emit filterProcessingDone(errorCode); }
  void filterWidgetsUpdated() { emit filterUIUpdated(); }
  void filterWidgetsSignaled(int id, double value, const QString& group, const QString& param) {
    emit filterUISignaled(id, value, group, param);
  }
  void emitFilterGroupClicked(const QString& group, bool opened) { emit filterGroupClicked(group, opened); }
  void emitSelectCenter(const QString& group, const QString& param) { emit selectCenter(group, param); }
  void handleProgressBar(int portion, int total) { emit updateProgressBar(portion, total); }
  void userInfo(const QString& message) { emit showUserInfo(message); }
  void emitSelectFilterItem(const QString& name) { emit selectFilterItem(name); }
  void emitFreeMask(int maskId) { emit freeMask(maskId); }
  void emitSelectColor() { emit selectColor(QString(), QString()); }

  // The one road of every modal box: through the trace object when there is
  // one (headless: traced and printed, not shown), else shown directly.
  static QMessageBox::StandardButton message(QMessageBox::Icon icon, const QString& title, const QString& text);

  // Shared with the panel: filter name to file, to enabled flag, to the mask
  // in use when the entry was added; and the files, oldest first.
  QList<QFileInfo> historyList;
  QMap<QString, QFileInfo> historyFiles;
  QMap<QString, bool> historyEnabled;
  QMap<QString, KVPImage*> historyMasks;

  // Last centre point (pixels of the full-size image) and focal plane.
  int centerPointY = 0;
  int centerPointX = 0;
  int focalPlanePosition = 0;

 signals:
  void filterProcessingDone(int errorCode);
  void filterUIUpdated();
  void filterUISignaled(int aId, double aValue, const QString& aGroup, const QString& aParam);
  void filterGroupClicked(const QString& aGroup, bool aOpened);
  void selectCenter(const QString& aGroup, const QString& aParam);
  void updateProgressBar(int aPortion, int aTotal);
  void showUserInfo(const QString& aMessage);
  void loadLastUserSettings(const QString& aEffectName);
  void selectFilterItem(const QString& aEffectName);
  void freeMask(int aMaskId);
  void selectColor(const QString& aGroup, const QString& aParam);

 public slots:
  void handleDelayTimer();

 private:
  // Evaluates "doFilter()" of the state-2 engine, reports the status to the
  // panel and returns to ready.
  int runDoFilter();
  // Takes the engine's uncaught exception: "<file path>:<line>: <error>".
  QString takeScriptError(const QFileInfo& filter);
  // Shows a script error in the "QtScript" box.
  void reportScriptError(const QString& text);
  // "No valid filters were found !" when no script is listed, once for each
  // loading of the scripts.
  void sayWhenNoFilters();
  // Reports an evaluation stopped at its time or memory limit in the
  // "QtScript" box: the script's path, what was running ("setupFilter()",
  // ...) and the limit. A run without a user then ends when endsRun.
  void reportTimeLimit(bool endsRun);
  // Evaluates program of the filter under the limits, its value into
  // *result when given. False once a stop at a limit (function names what
  // ran; endsRun as for reportTimeLimit) or an uncaught exception has been
  // reported and cleared; with once, an exception reported before in the
  // same words is not reported again.
  bool evaluateReported(const QString& program, const QFileInfo& filter, const QString& function, bool endsRun,
                        QScriptValue* result = nullptr, bool once = false);
  // Pixels of the first input image (the run's image), 0 without one.
  int64_t runImagePixels() const;

  std::unique_ptr<KVEffectLoader> m_pluginLoader;
  std::unique_ptr<KVFilterLoader> m_filterLoader;
  std::unique_ptr<KVEffect> m_effect;
  std::unique_ptr<KVFilterPanelInterface> m_filterUI;
  // Before the script engine: a process that cannot hold its reservation
  // throws KVOutOfMemory here instead of crashing in its construction.
  KVScriptEngineRoom m_scriptEngineRoom;
  QScriptEngine m_scriptEngine;
  KVScriptWatchdog m_watchdog{m_scriptEngine, [this] { return runImagePixels(); }};
  QScriptValue m_effectScriptValue;
  QScriptValue m_lastEvaluation;
  QFileInfo m_currentFilter;
  QWidget* m_clientWidget;
  KVPImageList m_inputs;
  KVPImageList m_masks;
  KVPImageList m_outputs;
  KVProgress m_progress{};
  QString m_filtersPath;
  QString m_pluginsPath;
  QString m_masksPath;
  QString m_grainPath;
  int m_feState = KVFE_STATE_NEW;
  bool m_thumbnailMode = false;
  bool m_interactiveMode = false;
  bool m_enableDoFilter = true;
  bool m_enableGroup = true;
  QFileInfo m_savedFilter;
  KVROI m_roi{1, 0, 0, 0, 0};
  QSet<QString> m_reportedErrors;
  bool m_saidNoFilters = false;
};
