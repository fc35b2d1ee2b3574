#pragma once
// The system's effect plug-in: serves the effects of the table in
// KVAmbrelPlugin.cpp through the imaging library's exported functions, which
// it looks up by name in the library it loads at run time.

#include <QLibrary>
#include <QMap>
#include <QObject>
#include <QPolygon>
#include <QString>
#include <QStringList>
#include <memory>

#include "KVEffectInterface.h"
#include "KVEffectParams.h"

// Context slot of each library call site. The library keeps an effect's state
// in its slot; the plug-in never reads, frees or resets one.
enum KVAmbrelSlot : int {
  SLOT_AMBREL = 0,
  SLOT_CURVE = 1,
  SLOT_VIGNETTE = 2,
  SLOT_BORDER = 3,
  SLOT_MERGE = 4,
  SLOT_DIFFUSION = 5,
  SLOT_RGB2GRAY = 6,
  SLOT_GRAY2RGB = 7,
  SLOT_SIMGRAIN = 8,
  SLOT_TEMPERATURE = 9,
  SLOT_TONE = 10,
  SLOT_TONE_MERGE = 11,
  SLOT_BRUSHOUT = 12,
  SLOT_SELDODGE = 13,
  SLOT_SELBURN = 14,
  SLOT_SELDETAIL = 15,
  SLOT_SELDODGEADJ = 16,
  SLOT_SELBURNADJ = 17,
  SLOT_SELDETAILADJ = 18,
  SLOT_SELSMOOTHADJ = 19,
  SLOT_SELSMOOTH = 20,
  SLOT_FINISH = 21,
  SLOT_COUNT = 22
};

// Fills the main effect's record from the parameter map and input image 0
// (null allowed). Returns 1, or 6 when a value cannot be carried: a field
// that would not be finite, or a truncated field outside the int32 range.
int kvBuildAmb50Params(const QMap<QString, float>& params, const KVPImage* input, Amb50Params* record);

class KVAmbrelPlugin : public QObject, public KVEffectInterface {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID KVEffectInterface_iid)
  Q_INTERFACES(KVEffectInterface)

 public:
  // Binds the imaging library found by kvResolveLibraryPath.
  KVAmbrelPlugin();
  // Binds the library file at an absolute path (tests use a stand-in).
  explicit KVAmbrelPlugin(const QString& imagingLibraryPath);
  ~KVAmbrelPlugin() override;

  QStringList effectNames() override;
  QMap<QString, float>* libParamsMap(const QString& effect) override;
  void updateParamValue(const QString& name, double value) override;
  int applyEffect(const QString& effect, KVEffectPluginIO* io) override;
  QString errorString() override;
  void deAlloc(KVPImage* image) override;
  int uiFeedbackImage(KVQtImage* view, KVUIFeedbackImageType kind) override;
  bool hasAdjustableMaskOutput(const QString& effect) override;
  void setMaskFilename(const QString& path) override;
  void updateEvent(KVQPluginUpdateEventType type) override;
  void setCurve(const QPolygon& points, KVCurveMode mode) override;
  void setPath(const QString& path, KVQPluginPathType kind) override;
  int requirements() override;

  // Library result to step result: 1 gives 1; anything else first asks the
  // handle to unload, then 0 (cancelled) gives 14 and the rest 6.
  static int handleImProcReturnCode(int result, QLibrary* library);

  // The absolute path every library handle of this plug-in is given.
  const QString& imagingLibraryPath() const { return m_libraryPath; }

 protected:
  // Seams for tests: the records the plug-in holds.
  KVPImage& feedbackImage() { return m_feedbackImage; }
  void* const* contextSlots() const { return m_slots; }

 private:
  struct EffectRow;
  static const EffectRow kEffects[];

  // Adapters, one per served effect.
  int doAmbrel(KVEffectPluginIO* io);
  int doFinish(KVEffectPluginIO* io);
  int doVignette(KVEffectPluginIO* io);
  int doTone(KVEffectPluginIO* io);
  int doBorder(KVEffectPluginIO* io);
  int doSimGrain(KVEffectPluginIO* io);
  int doTemperature(KVEffectPluginIO* io);
  int doDiffusion(KVEffectPluginIO* io);
  int doRGB2Gray(KVEffectPluginIO* io);
  int doGray2RGB(KVEffectPluginIO* io);
  int doMerge(KVEffectPluginIO* io);
  int dokvbCurve(KVEffectPluginIO* io);
  int doSelectiveDodge(KVEffectPluginIO* io);
  int doSelectiveBurn(KVEffectPluginIO* io);
  int doSelectiveDetail(KVEffectPluginIO* io);
  int doSelectiveSmooth(KVEffectPluginIO* io);
  int doBrushOut(KVEffectPluginIO* io);
  int doSelectiveDodgeAdjust(KVEffectPluginIO* io);
  int doSelectiveBurnAdjust(KVEffectPluginIO* io);
  int doSelectiveDetailsAdjust(KVEffectPluginIO* io);
  int doSelectiveSmoothAdjust(KVEffectPluginIO* io);

  // The selective blenders: input 1 over input 0 through mask element `mask`.
  int runLayerBlend(KVEffectPluginIO* io, int mask, KVAmbrelSlot slot);

  // A new handle on the imaging library, loaded, or null when it cannot be
  // loaded. The first success also loads the plug-in's own long-lived handle.
  std::unique_ptr<QLibrary> openLibrary();

  // The adapter frame: load (4), resolve `exportName` (5), build the record
  // (build() returns 1 or a step code), call, map the library's result.
  template <typename Fn, typename Build, typename Invoke>
  int runAdapter(const char* exportName, Build&& build, Invoke&& invoke);
  // The same with a second export called on the same handle once the first
  // call gave 1; the second is resolved only then.
  template <typename Fn, typename Fn2, typename Build, typename Invoke, typename Build2, typename Invoke2>
  int runAdapter(const char* exportName, Build&& build, Invoke&& invoke, const char* secondName, Build2&& secondBuild,
                 Invoke2&& secondInvoke);
  // The frame for the common call (slot, progress, input 0, output 0,
  // record): fill(Record*) completes the zeroed record and returns 1 or a
  // step code.
  template <typename Fn, typename Record, typename Fill>
  int runImageAdapter(KVEffectPluginIO* io, const char* exportName, KVAmbrelSlot slot, Fill&& fill);
  // Resolve, build, call and map on a loaded handle.
  template <typename Fn, typename Build, typename Invoke>
  int callExport(QLibrary* library, const char* exportName, Build&& build, Invoke&& invoke);

  QString m_libraryPath;
  // Loaded from the first use until the plug-in is destroyed, so an unload
  // request made after a failed call never unmaps the code behind the states
  // in the slots.
  QLibrary m_residentLibrary;
  bool m_residentLoaded = false;

  KVPImage m_workImage{};
  KVPImage m_feedbackImage{};
  KVPImage m_eventImage{};
  std::unique_ptr<KVPImage> m_heapImage;

  QPolygon m_curve;
  KVCurveMode m_curveMode = KVCURVE_MODE_PANEL;
  bool m_firstFlag = false;
  bool m_secondFlag = false;
  void* m_slots[SLOT_COUNT] = {};
  QMap<QString, float> m_params;
  QString m_path;
};
