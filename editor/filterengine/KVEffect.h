#pragma once
// The script-visible effect object, published to every effect script as the
// global `KV`. A script sees the editor only through its twelve properties
// and its slots: in "setupFilter()" it describes its panel (categories,
// groups, parameters, translations), in "doFilter()" it reads the current
// values, the image size and the centre points and runs effect steps.
//
// Errors. Every failing call reports one information box titled with the
// effect's name (reportScriptError) and leaves its code in status(); the
// description slots, the value reads and the steps do nothing while the
// status is not 1, so a script runs to its end without effect after its
// first failure. clear() (the effect is chosen again) sets it back to 1.
//
// The step slots (prepareEffect ... checkMask) are declared here in their
// place of the slot table; their bodies live in KVEffectSteps.cpp.

#include <QList>
#include <QMap>
#include <QObject>
#include <QPoint>
#include <QPolygon>
#include <QScriptable>
#include <QString>
#include <QStringList>

#include "KVEffectInterface.h"
#include "KVEffectPluginIO.h"
#include "KVFilterParams.h"

class KVFiltersAndEffectsModule;

class KVEffect : public QObject, public QScriptable {
  Q_OBJECT
  Q_PROPERTY(QString filtername READ getFiltName WRITE setFiltName)
  Q_PROPERTY(QString provider READ getFiltProvider WRITE setFiltProvider)
  Q_PROPERTY(QString about READ getAboutFilt WRITE setAboutFilt)
  Q_PROPERTY(int formatsupport READ getFormatSupport WRITE setFormatSupport)
  Q_PROPERTY(QStringList effectsused READ getEffectsUsed WRITE setEffectsUsed)
  Q_PROPERTY(QStringList genres READ getGenres WRITE setGenres)
  Q_PROPERTY(bool allowtuning READ getAllowTuning WRITE setAllowTuning)
  Q_PROPERTY(QString url READ getProviderURL WRITE setProviderURL)
  Q_PROPERTY(QString email READ getProviderEmailAddr WRITE setProviderEmailAddr)
  Q_PROPERTY(bool needsInputMask READ getNeedsInputMask WRITE setNeedsInputMask)
  Q_PROPERTY(int zoomsupport READ getZoomSupport WRITE setZoomSupport)
  Q_PROPERTY(int priority READ getPriority WRITE setPriority)

 public:
  // Which script function is running, for messages.
  static constexpr const char* kPhaseSetup = "setupFilter";
  static constexpr const char* kPhaseRun = "doFilter";
  // Translation context of script texts without a translation of their own.
  static constexpr const char* kTranslationContext = "ClassicCollection";

  explicit KVEffect(KVFiltersAndEffectsModule* engine);
  ~KVEffect() override;

  KVFiltersAndEffectsModule* engine() const { return m_engine; }

  // Properties.
  QString getFiltName() const { return m_filtername; }
  void setFiltName(const QString& v) { m_filtername = v; }
  QString getFiltProvider() const { return m_provider; }
  void setFiltProvider(const QString& v) { m_provider = v; }
  QString getAboutFilt() const { return m_about; }
  void setAboutFilt(const QString& v) { m_about = v; }
  int getFormatSupport() const { return m_formatsupport; }
  void setFormatSupport(int v) { m_formatsupport = v; }
  QStringList getEffectsUsed() const { return m_effectsused; }
  void setEffectsUsed(const QStringList& v) { m_effectsused = v; }
  QStringList getGenres() const { return m_genres; }
  void setGenres(const QStringList& v) { m_genres = v; }
  bool getAllowTuning() const { return m_allowtuning; }
  void setAllowTuning(bool v) { m_allowtuning = v; }
  QString getProviderURL() const { return m_url; }
  void setProviderURL(const QString& v) { m_url = v; }
  QString getProviderEmailAddr() const { return m_email; }
  void setProviderEmailAddr(const QString& v) { m_email = v; }
  bool getNeedsInputMask() const { return m_needsInputMask; }
  void setNeedsInputMask(bool v) { m_needsInputMask = v; }
  int getZoomSupport() const { return m_zoomsupport; }
  void setZoomSupport(int v) { m_zoomsupport = v; }
  int getPriority() const { return m_priority; }
  void setPriority(int v) { m_priority = v; }

  // 1 while no error happened, else the code of the first failure; the
  // engine returns it as the result of a run.
  int status() const { return m_status; }
  void setStatus(int status) { m_status = status; }
  // Records a failure that has a reason in words (a missing plug-in, a
  // script that threw): the first failure's code and reason are kept.
  void fail(int code, const QString& reason);
  // The reason of the failure in status(), when one was recorded.
  QString statusReason() const { return m_statusReason; }

  // The failure code becomes the status (a first failure is kept) and the
  // box "Filter Parameter Mismatch For Effect: ..." names the effect, the
  // running script function, the last call and item before " not found !".
  void reportScriptError(int code, const QString& item);
  // The text of that box.
  QString scriptErrorText(const QString& item) const;

  // Lower-cased name of the plug-in effect of the current step.
  QString currentEffect() const { return m_currentEffect; }
  // "setupFilter" or "doFilter", and the last recording slot.
  QString phase() const { return m_phase; }
  QString lastCall() const { return m_lastCall; }

  // The engine's final full-size apply; nothing sets it back.
  void setFinal(bool on) { m_final = on; }

  // Plug-ins the steps applied since the last clear, by effect name.
  QMap<QString, KVEffectInterface*> plugins() const { return m_usedPlugins; }
  void addUsedPlugin(const QString& effect, KVEffectInterface* plugin) { m_usedPlugins.insert(effect, plugin); }
  // The error text of the plug-in serving the current effect; empty without
  // one.
  QString getDLLErrorString() const;
  // Hands a tone curve to the plug-in of the current step. Before the first
  // step of a run there is none (a preset applied headless), so the curve is
  // kept and handed to the plug-in of the next step prepared.
  void handCurve(const QPolygon& points, KVCurveMode mode);

  // Resets the object for a new "setupFilter()": step state and cached step
  // images, the parameter model, the current effect and used plug-ins,
  // status 1, special case 0, phase "setupFilter". The properties, the
  // translations, the special values, the centre points, the final flag,
  // whether a mask file was handed on and a curve still to hand are kept.
  void clear();
  // Frees the cached step outputs and resets the step state.
  void clearCashedImages();
  // Gives every step output's planes back to the plug-in that made them and
  // destroys all step output records.
  void freeStepOutputs();
  // After an interrupted final step: in final mode frees the step outputs,
  // then resets the run as the final step does; nothing otherwise.
  void prepareForReApply();
  // Number of the last step applied in this run (0 before the first).
  int stepCount() const { return m_stepCount; }
  // The cached output of a step, null when there is none.
  KVPImage* stepOutput(int step) const { return m_stepOutputs.value(step, nullptr); }

  // The text the panel shows for a script text: the script's own
  // translation while no error happened, else the application's translation
  // in the context "ClassicCollection".
  QString getTranslationFor(const QString& text) const;
  const QMap<QString, QString>& translations() const { return m_translations; }
  const QMap<QString, float>& specialValues() const { return m_specialValues; }
  // Stores a special value (insert or replace) without declaring a parameter.
  void storeSpecialValue(const QString& name, float value) { m_specialValues.insert(name, value); }
  // Earlier centre points in per cent, most recent first.
  const QList<QPoint>& centrePoints() const { return m_centrePoints; }
  int specialCase() const { return m_specialCase; }

  // The parameter model.
  KVFilterParamModel& model() { return m_model; }
  const KVFilterParamModel& model() const { return m_model; }
  KVFilterParamGroupMap groups() const { return m_model.groups(); }
  KVFilterParamCategoryMap categories() const { return m_model.categories(); }
  KVFilterParamGroupMap groupsSnapshot() { return m_model.groupsSnapshot(); }
  QString getKeyForGroup(const QString& name) const { return m_model.getKeyForGroup(name); }
  QString getKeyForParam(const QString& name) const { return m_model.getKeyForParam(name); }

  // Copies the properties into the effect's description and returns it.
  KVFilterInfo filterInfo();

  // What scripts call. The order of this table is the order of the object's
  // slots; a default argument adds the shorter signature right after the
  // full one.
 public slots:
  // Effect steps (KVEffectSteps.cpp).
  int applyEffect();
  int applyFinalEffect();
  void prepareEffect(const QString& aEffect, bool aSaveOutput = false);
  void useOutputOf(int aStepId);
  void useMaskOutputOf(int aStepId);
  void useSteps(const QList<int>& aSteps);
  void freeOutputOf(int aStepId);

  // Panel description.
  void addUICategory(const QString& aCatName, const QString& aCatTooltip);
  void addUIGroup(const QString& aGroupName, const QString& aGroupTooltip, bool aSavePreset = true,
                  bool aNeedsUndo = true);
  void addUIGroup(const QString& aCategory, const QString& aGroupName, const QString& aGroupTooltip,
                  bool aSavePreset = true, bool aNeedsUndo = true);
  void addParameter(const QString& aParentGp, const QString& aParamName, const QString& aType,
                    const QString& aParamTooltip);
  void setParameter(const QString& aParentGp, const QString& aParamName, float aMin, float aMax, float aDefault,
                    const QString& aFormat);
  void setParameter(const QString& aParentGp, const QString& aParamName, const QStringList& aChoiceList,
                    const QString& aDefaultChoice, const QString& aFormat);
  void setSpecial(const QString& aParentGp, const QString& aParamName, const QString& aSpecialType);

  // Effect steps (KVEffectSteps.cpp).
  void setValue(const QString& aDLLParam, float aValue);

  // Values.
  float value(const QString& aGroup, const QString& aParam);
  float specialValue(const QString& aSpecialCase) const;
  void setSpecialValue(const QString& aGroup, const QString& aSpecialParam, float aValue);
  float colorValue(const QString& aGroup, const QString& aColor, const QString& aParam);
  QString choice(const QString& aGroup, const QString& aParam);

  // Image size and centre points, in pixels of the full-size image or per
  // cent of the image's size.
  int width();
  int height();
  int centerPtX();
  int centerPtY();
  int previousCenterPtX(int aPosition) const;
  int previousCenterPtY(int aPosition) const;
  void recordCenterPoint(int aPtX, int aPtY);
  void setCenterPoint(int aPtX, int aPtY);
  int focalPlane();

  // Effect steps (KVEffectSteps.cpp).
  void setMaskFilename(const QString& aFilename);
  void setSpecialCase(int aSpecialCase);
  bool checkMask(int aIndex) const;
  bool isFinal() const { return m_final; }

  // Translations.
  void setName(const QString& aText, const QString& aTrText);
  void setName(const QString& aCatName, const QString& aText, const QString& aTrText);
  void setName(const QString& aGrpName, const QStringList& aTextList, const QStringList& aTrTextList);

 private:
  // Slot entry: records the slot as the last call; prepareEffect also
  // moves the phase to "doFilter".
  void enter(const char* slot);
  // The record of a parameter for a value read or an update; null after
  // reporting the missing group or parameter.
  KVFilterParamDetails* findParam(const QString& group, const QString& param);
  // The size of the region the engine's first input image covers, in
  // full-size pixels; (0, 0) without an input.
  QPoint inputRegion(bool* present = nullptr) const;
  // Per cent of extent; 50 when extent is not positive.
  static int perCent(int position, int extent);
  // Step runner (KVEffectSteps.cpp).
  void fillStepInput(KVEffectPluginInput& input) const;
  KVPImage* stepOutputRecord();
  void freeMasksAfterStep();
  void resetRun();
  // Tells the engine's script watchdog how many bytes the step outputs hold.
  void reportKeptBytes() const;

  KVFiltersAndEffectsModule* m_engine;

  QString m_filtername;
  QString m_provider;
  QString m_about;
  int m_formatsupport = 0;
  QStringList m_effectsused;
  QStringList m_genres;
  bool m_allowtuning = true;
  QString m_url;
  QString m_email;
  bool m_needsInputMask = false;
  int m_zoomsupport = 0;
  int m_priority = 0;

  int m_status = 1;
  QString m_statusReason;
  QString m_currentEffect;
  QString m_phase = QLatin1String(kPhaseSetup);
  QString m_lastCall;
  QMap<QString, QString> m_translations;
  QMap<QString, float> m_specialValues;
  QList<QPoint> m_centrePoints{QPoint(33, 66), QPoint(66, 33)};
  int m_specialCase = 0;
  bool m_final = false;
  bool m_maskFileSent = false;
  // A curve that no plug-in has taken yet (kept through clear()).
  QPolygon m_pendingCurve;
  KVCurveMode m_pendingCurveMode = KVCURVE_MODE_PANEL;
  QMap<QString, KVEffectInterface*> m_usedPlugins;

  // Step state of a run.
  QMap<QString, float>* m_paramMap = nullptr;
  int m_stepCount = 0;
  QMap<int, KVPImage*> m_stepOutputs;
  // Output records by step number, reused when a step number runs again,
  // each with the plug-in that last filled it.
  QMap<int, KVPImage*> m_stepImages;
  QMap<int, KVEffectInterface*> m_stepPlugins;
  int m_inputStep = 0;
  int m_maskStep = 0;
  QList<int> m_inputSteps;
  bool m_useInputSteps = false;
  bool m_finalStep = false;

  KVFilterParamModel m_model;
  KVFilterInfo m_info;
};
