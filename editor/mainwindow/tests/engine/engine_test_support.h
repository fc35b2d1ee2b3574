#pragma once
// Helpers of the main window's parameter, effect, start-mode, mask, tool and
// undo tests: a filter engine that records what reaches it, the caller's
// 16-bit planes, a headless trace that counts error reports, and a window
// built headless on them. The friend struct reaches the window's private
// state.

#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QMap>
#include <QStringList>
#include <QToolButton>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "filterengine/KVFiltersAndEffectsModule.h"
#include "mainwindow/KvMainWindow.h"
#include "shell/KvTrace.h"

// Readable test messages for Qt texts.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

struct KvMainWindowTestAccess {
  static QMap<QString, QMap<QString, QString>>& presetValues(KvMainWindow& w) { return w.presetValues; }
  static bool& noUI(KvMainWindow& w) { return w.noUI; }
  static bool& ready(KvMainWindow& w) { return w.ready; }
  static bool& loupeMode(KvMainWindow& w) { return w.loupeMode; }
  static bool& depthMapReady(KvMainWindow& w) { return w.depthMapReady; }
  static bool& doFilterEnabled(KvMainWindow& w) { return w.doFilterEnabled; }
  static bool& selectingProgrammatically(KvMainWindow& w) { return w.selectingProgrammatically; }
  static bool& effectApplied(KvMainWindow& w) { return w.effectApplied; }
  static bool& progressShown(KvMainWindow& w) { return w.progressShown; }
  static QListWidget* effectsList(KvMainWindow& w) { return w.effectsList; }
  static QMap<QString, QString>& effectNames(KvMainWindow& w) { return w.effectNames; }
  static QMap<QString, QFileInfo>& filterFiles(KvMainWindow& w) { return w.filterFiles; }
  static QString& toolGroup(KvMainWindow& w) { return w.toolGroup; }
  static QString& toolParam(KvMainWindow& w) { return w.toolParam; }
  static QString& toolKind(KvMainWindow& w) { return w.toolKind; }
  static int& toolCommand(KvMainWindow& w) { return w.toolCommand; }
  static int& brushSize(KvMainWindow& w) { return w.brushSize; }
  static QProgressBar* progressBar(KvMainWindow& w) { return w.progressBar; }
  static QTimer* filterSelectTimer(KvMainWindow& w) { return w.filterSelectTimer; }
  static QImage* viewImage(KvMainWindow& w, int i) { return w.viewImages[i]; }
  static int viewMode(KvMainWindow& w, int i) { return w.viewModes[i]; }
  static QLabel* statusTip(KvMainWindow& w) { return w.statusTip; }
  static KvPresets* presetsPanel(KvMainWindow& w) { return w.presetsPanel; }
  static KVQuickLookWidget* quickLook(KvMainWindow& w) { return w.quickLook; }
  static void setEngine(KvMainWindow& w, KVFiltersAndEffectsModule* e);
  static KVFiltersAndEffectsModule* engine(KvMainWindow& w) { return w.engine; }
  // The panel's control of a parameter (group key, display name); null
  // without one.
  static QWidget* panelControl(KvMainWindow& w, const QString& group, const QString& name);
  // The panel's widget under a key of its own (a category key, a group's
  // name); null without one.
  static QWidget* panelWidget(KvMainWindow& w, const QString& key);
  // The engine's record of a parameter; null without one.
  static const KVFilterParamDetails* paramRecord(KvMainWindow& w, const QString& group, const QString& name);
  static void filterItemSelected(KvMainWindow& w, QListWidgetItem* item) { w.filterItemSelected(item); }
  static void filterAtIndexSelected(KvMainWindow& w, int i) { w.filterAtIndexSelected(i); }
  static void filterItemSelectedFromFE(KvMainWindow& w, QListWidgetItem* item) { w.filterItemSelectedFromFE(item); }
  static void onSelectFilterItem(KvMainWindow& w, const QString& name) { w.onSelectFilterItem(name); }
  static void onFilterUISignaled(KvMainWindow& w, int id, double v) { w.onFilterUISignaled(id, v, QString(), QString()); }
  static void doApplyEffect(KvMainWindow& w) { w.doApplyEffect(); }
  static int callDoFilter(KvMainWindow& w) { return w.callDoFilter(); }
  static void updateProgressBar(KvMainWindow& w, int a, int b) { w.updateProgressBar(a, b); }
  // Rebuilds the effects list from the current engine.
  static void refillEffects(KvMainWindow& w);

  // Masks, tools and undo.
  static ImageView* view(KvMainWindow& w, int i) { return w.views[i]; }
  static int numViews(KvMainWindow& w) { return w.numViews; }
  static QImage* defaultMask(KvMainWindow& w) { return w.defaultMask; }
  static QImage* selAdjMask(KvMainWindow& w, int i) { return w.selAdjMasks[i]; }
  static KVPImage* selAdjRecord(KvMainWindow& w, int i) { return w.selAdjRecords[i]; }
  static QImage* maskThumbnail(KvMainWindow& w) { return w.maskThumbnail; }
  static int& selectiveBrush(KvMainWindow& w) { return w.selectiveBrush; }
  static bool& maskDirty(KvMainWindow& w) { return w.maskDirty; }
  static bool& applying(KvMainWindow& w) { return w.applying; }
  static std::function<std::unique_ptr<QImage>(int, int)>& newMaskImage(KvMainWindow& w) { return w.newMaskImage; }
  static KvHistory* history(KvMainWindow& w) { return w.history; }
  static int mouseMode(KvMainWindow& w) { return w.mouseMode; }
  static QString& pickParam(KvMainWindow& w) { return w.pickParam; }
  static QPoint loupePos(KvMainWindow& w) { return w.loupePos; }
  static int& brushValue(KvMainWindow& w) { return w.brushValue; }
  static int& gradientEndValue(KvMainWindow& w) { return w.gradientEndValue; }
  static QToolButton* undoButton(KvMainWindow& w) { return w.undoButton; }
  static QToolButton* redoButton(KvMainWindow& w) { return w.redoButton; }
  static void positionSelected(KvMainWindow& w, QPoint pos) { w.onPositionSelected(pos); }
  static void setLoupeAt(KvMainWindow& w, QPoint pos, bool updateParams) { w.setLoupeAt(pos, updateParams); }

  // Presets glue.
  static PresetItem*& currentPreset(KvMainWindow& w) { return w.currentPreset; }
  static KVPresetPreviewWidget* presetPreview(KvMainWindow& w) { return w.presetPreview; }
  static void handleQuickLook(KvMainWindow& w, const QString& text) { w.handleQuickLook(text); }
  static void gradientLine(KvMainWindow& w, QPoint from, QPoint to, int width) { w.onDrawGradientLine(from, to, width); }
};

namespace mwengine {

void ensureApp();

// Lets events through for ms milliseconds.
void settle(int ms);
// Lets events through until done() holds or ms milliseconds passed; done().
// The default is a bound for a loaded machine.
bool waitFor(const std::function<bool()>& done, int ms = 60000);
// The window's push button whose text is text, null without one.
QPushButton* button(KvMainWindow& w, const char* text);
// Largest difference of a colour channel, and the PSNR over red, green and
// blue (99 dB for equal pictures), of two pictures of one size; pictures of
// two sizes are as far apart as can be.
struct Difference {
  int largest = 0;
  double psnr = 0;
};
Difference differenceOf(const QImage& a, const QImage& b);

// Opens a category or group header of the panel as the user's click does
// (keyed as the panel keys them: category key, group name); a failure when
// there is no such header or it stays closed.
void openHeader(KvMainWindow& w, const QString& key);
// Runs file mode on file (with a preset: batch mode) with the real window
// and the build tree's libraries; session runs in place of the event loop.
// The program's exit status.
int runEditor(const QString& file, const QString& preset, const std::function<void(KvMainWindow&)>& session);

// The build tree holds the main effect's script and the effect plug-in
// (the tests of the real road run them).
bool mainEffectBuilt();

// One parameter of a fake effect: group key, name, kind, min, max, default.
struct FakeParam {
  QString group;
  QString name;
  QString kind;
  float min = 0, max = 1, value = 0;
};

// One installed fake effect.
struct FakeEffect {
  QString name;
  int priority = 0;
  QVector<FakeParam> params;
  bool needsInputMask = false;
  int zoomSupport = 0;
  QString about;
};

// A filter engine whose effects, groups and run results the test sets, and
// which records every call that matters here. A final run inverts the
// input into the output, like an effect that changes every sample.
class FakeEngine : public KVFiltersAndEffectsModule {
 public:
  FakeEngine();
  ~FakeEngine() override;

  void addEffect(const FakeEffect& effect);

  int setupFilter(const QFileInfo& filter) override;
  int doFilter(const QFileInfo& filter) override;
  // A thumbnail or loupe run: recorded as "doFilterForThumb", its input's
  // place in the source (x, y, width, height) kept in thumbRegions, and the
  // output the inverted input, like a preview.
  int doFilterForThumb(const QFileInfo&) override;
  KVFilterParamGroupMap uiGroups() override { return m_groups; }
  KVFilterParamGroupMap uiGroupsSnapshot() override;
  QMap<QString, QFileInfo> getFilterMap() override;
  QMap<QString, int> getFilterPriorityMap() override;
  void updateParamValue(const QString& group, const QString& param, double value) override;
  void updateParamValue(const QString& group, const QString& param, int element, double value) override;
  void updateParamValue(const QString& group, const QString& param, const QString& value) override;
  void setupImageIO(const KVPImageList& in, const KVPImageList& m, const KVPImageList& out) override;
  void setupImageIO(const KVPImageList& in, const KVPImageList& m, const KVPImageList& out, KVROI) override;
  void setROI(KVROI) override {}
  KVFilterInfo filterInfo() override;
  void getFilterUI(QFrame*, QVBoxLayout*, int) override { ++panelBuilds; }
  QString getParamType(const QString& group, const QString& param) override;
  void setProgressBar(KVProgress*) override {}
  // Recorded as "setMaskQImage group WxH" ("null" for no image).
  void setMaskQImage(QImage* image, const QString& group) override;
  void setHistogramQImage(QImage*) override {}
  void setFinal() override { m_final = true; }
  void globalUndo(bool) override { calls.append(QStringLiteral("globalUndo")); }
  QVector<QPoint> getControlPoints() override { return {}; }
  void setEnableGroup(bool on) override { calls.append(QStringLiteral("setEnableGroup %1").arg(int(on))); }
  void setEnableDoFilter(bool on) override { calls.append(QStringLiteral("setEnableDoFilter %1").arg(int(on))); }
  // Recorded as "setColorForPoint x,y #rrggbb".
  void setColorForPoint(QPoint point, unsigned int colour) override;
  // The snapshot's values become the current groups' ("updateUIGroups").
  void updateUIGroups(const KVFilterParamGroupMap& groups) override;

  // Every call of note, in order ("setupFilter Name", "doFilter preview 1",
  // "doFilter final 1", "globalUndo", ...).
  QStringList calls;
  // Value updates since the last setupFilter, as "group|name=value".
  QStringList pushes;
  // pushes as they stood at the last final run.
  QStringList finalPushes;
  // What doFilter answers.
  int result = 1;
  // A final run that answers success with a result one column short.
  bool narrowerOutput = false;
  int panelBuilds = 0;
  QVector<QRect> thumbRegions;
  // The last image setMaskQImage received (not owned).
  QImage* maskImage = nullptr;
  // Called inside each run before its output is written, as the events a
  // real run's progress lets through (final: the full-size run); may throw.
  std::function<void(bool final)> duringRun;
  std::function<void()> duringThumb;
  int previewRuns() const { return calls.filter(QStringLiteral("doFilter preview")).size(); }
  int finalRuns() const { return calls.filter(QStringLiteral("doFilter final")).size(); }
  int setups() const { return calls.filter(QStringLiteral("setupFilter")).size(); }
  int thumbRuns() const { return calls.filter(QStringLiteral("doFilterForThumb")).size(); }

 private:
  void clearGroups();
  KVFilterParamDetails* find(const QString& group, const QString& param);
  // The input, inverted, into the output (one column short when narrower).
  void invertInputIntoOutput(bool narrower);

  QVector<FakeEffect> m_effects;
  const FakeEffect* m_current = nullptr;
  KVFilterParamGroupMap m_groups;
  KVPImageList m_inputs, m_outputs;
  bool m_final = false;
};

// The three 16-bit planes of the caller (0..32767): gradients and a block.
struct Planes {
  Planes(int width, int height);
  uchar* plane(int i) { return reinterpret_cast<uchar*>(data[i].data()); }
  int width, height;
  std::vector<int16_t> data[3];
};

// A window built headless on small planes, with a headless trace whose
// error reports are counted. The data root is a private folder, so the
// window's own engine finds the build tree's scripts and plug-ins, and the
// user's locations are Qt's test locations.
class WindowFixture {
 public:
  explicit WindowFixture(int width = 48, int height = 32);
  ~WindowFixture();
  // Replaces the planes by the photograph at path, read through the build
  // tree's image-file library as file mode reads it (before build); false
  // when it cannot be read.
  bool usePhoto(const QString& path);
  // Builds the window (noUI as start-up passes it for batch: false).
  void build(bool noUI = false, piParam* params = nullptr);
  // Replaces the window's engine by a fake (owned by the window).
  FakeEngine* useFakeEngine(const QVector<FakeEffect>& effects);
  // The main effect of the fake engine: priority 0, the block's groups.
  static FakeEffect mainEffect();
  // An effect named "Masks" whose group "1Mask" holds the tool control
  // "Tools" of the kind (masktools, smartmasktool, brushtool) and a slider
  // "Amount" (0 to 1, default 0.5).
  static FakeEffect toolEffect(const QString& kind, int priority = 0);
  // The fake engine with the tool effect selected: toolGroup "1Mask",
  // toolParam "Tools".
  FakeEngine* useToolEffect(const QString& kind = QStringLiteral("masktools"));
  // Writes text into a file of the temporary folder; its path.
  QString writeFile(const QString& name, const QByteArray& text);
  int reports(int code) const;
  bool planesUnchanged() const;

  std::unique_ptr<Planes> planes;
  std::vector<int16_t> original[3];
  KvTrace trace;
  QStringList reportTexts;
  std::unique_ptr<KvMainWindow> window;
  QTemporaryDir dir;

 private:
  KvTrace* m_previousTrace;
  QByteArray m_previousRoot;
  bool m_hadRoot;
};

}  // namespace mwengine
