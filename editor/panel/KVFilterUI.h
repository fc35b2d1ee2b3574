#pragma once
// The parameter panel of the filter engine. The engine makes exactly one, at
// its construction, and forwards to it building the panel, collapsing it,
// whether a category is open, images, history rows, values shown in controls
// and the result of every run.
//
// The panel is a QObject without a parent and no widget of its own: each
// generateFilterUI discards the previous panel's widgets and has the builder
// (KVFilterUICreator) put the current effect's headers and controls into the
// frame and layout the caller hands in. Controls are found again by key in
// widgetMap:
//   category key (the name as declared)        the category header
//   group name as declared                     the group header
//   group key + parameter key                  a parameter's control
//
// Header tracking reports every header that opens or closes to the engine
// (filterGroupClicked). Only one category and one group are remembered as
// open; the one opened before is reported closed when another opens, though
// it stays open on screen.
//
// doFilter runs the current effect and reports its result: codes 3 to 7 and
// 17 become a warning box titled with the effect's name, sent through the
// panel's message sink. The default sink runs the box through the trace
// object, which in headless runs writes it to the trace and stderr instead of
// showing it.
//
// Control handlers write a parameter the same way: the group key must name a
// group of the engine's model, the record is found by the parameter name's
// key and changed in place (the engine's own record, read by the next run),
// then the effect runs through doFilter. The handlers live beside this file:
// KVFilterUIValues.cpp (sliders), KVFilterUICurve.cpp, KVFilterUIGrain.cpp,
// KVFilterUIHandlers.cpp, KVFilterUIRadio.cpp and KVFilterUIUndo.cpp (group
// and global undo, the history list).
//
// Members are public: the builder and the control handlers read and write
// them directly. The widget lists, the key map, the remembered headers and
// frames, the curve control and the choice button waiting for its repeat
// hold guarded pointers, because the widgets are children of the caller's
// frame and may go with it (or with a rebuild).

#include <QBoxLayout>
#include <QColor>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPalette>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

#include "filterengine/KVFilterPanelInterface.h"

class QAction;
class QImage;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTimer;
class KVFilterCheckbox;
class KVFilterColorPicker;
class KVFilterCurveWidget;
class KVFilterPushButton;
class KVFilterUICreator;
class KVVisualFeedbackFrame;
class KvFilterGroupButton;
class KvFilterGroupCombo;
class KvSlider;
struct KVFilterParamDetails;
struct KVFilterParamGroup;

// Where the panel's warning boxes go: title and text of one box.
using KVPanelMessageSink = std::function<void(const QString& title, const QString& text)>;
// The mask file dialog: caption, start folder and name filter in, the chosen
// existing file out (empty when cancelled).
using KVPanelFileChooser =
    std::function<QString(const QString& caption, const QString& folder, const QString& filter)>;

class KVFilterUI : public QObject, public KVFilterPanelInterface {
  Q_OBJECT

 public:
  static constexpr int kGroupWidth = 205;
  static constexpr int kCategoryWidth = 245;
  // Side of the buffer the plug-in's feedback image is converted into.
  static constexpr int kFeedbackSide = 101;

  explicit KVFilterUI(KVFiltersAndEffectsModule* engine);
  ~KVFilterUI() override;

  // ---- the engine's operations ------------------------------------------
  void generateFilterUI(QFrame* frame, QVBoxLayout* layout, int unused) override;
  void forceOpenCategory(const QString& name, bool open) override;
  void forceOpenGroup(const QString& name, bool open) override;
  QVector<QPoint> controlPoints() override;
  void forceCollapseCategories() override;
  bool isBusy() override;
  void handleGlobalUndo(bool restore) override;
  void setHistogramImage(QImage* image) override;
  void doMaskPreviews(QImage* image, const QString& name) override;
  void doGrainPreview(QImage* image, const QString& name) override;
  void updateHistoryWidget(const QString& name, bool enabled) override;
  void handlePluginError(int status) override;
  void updateWidget(const QString& group, const QString& param, const QString& kind, double value) override;
  void updateWidget(const QString& group, const QString& param, const QString& kind, double value,
                    int element) override;
  void updateWidget(const QString& group, const QString& param, const QString& kind, double a, double b,
                    double c) override;
  void updateWidget(const QString& group, const QString& param, const QString& kind, const QString& format,
                    const QString& text) override;
  void updateCurve(const QString& group, const QString& param, const QString& kind,
                   const QPolygon& points) override;

  // ---- panel operations ---------------------------------------------------
  // Discards the current panel: widgets, button groups, keys, header flags.
  // Row layouts left empty by earlier panels are removed from the panel
  // layout as well.
  void resetUI();
  // Layout exceptions of one group: "noheading" and "dontshow" for
  // "Simplify Mode", else empty.
  QString specialHandling(const QString& group, const QString& kind) const;
  QString translation(const QString& text) const;
  // Runs the current effect: asks a running one to stop, announces the
  // change when asked, runs, reports the result and refreshes the feedback.
  // Returns the run's result code.
  int doFilter(bool announce);
  // Fetches the plug-in's feedback image into the feedback frame.
  void doVisualFeedback();
  // Rebuilds the engine's ordered history from the rows of historyList
  // (KVFilterUIUndo.cpp); nothing without the list.
  void doUpdateHistFromUI();

  // ---- values (KVFilterUIValues.cpp) ----------------------------------------
  // Pushes a slider's value into its detail record after a programmatic
  // change: no comparison, no run, no usage box ticked, and a change of this
  // slider that the throttle held back is dropped.
  void forceSliderUpdate(KvSlider* slider);
  // Ticks the group's "usagecheckbox" parameters, record and control.
  void selectUsageComboForGroup(const QString& group);
  // Writes the slider's value into its detail record; true when it changed,
  // and then (with the engine's enable-group flag) the group's usage boxes
  // are ticked. While the throttle runs the change is dropped, and the
  // slider is remembered so that its value is delivered once the throttle
  // expires.
  bool filterSliderMovedOrChanged(KvSlider* slider);
  // Redirects the slider's value by a mode or side list of its group.
  void checkForSliderSpecialCase(KvSlider* slider);
  static constexpr int kSliderThrottleMs = 50;
  QPointer<KvSlider> droppedSlider;

  // ---- curve tool (KVFilterUICurve.cpp) ---------------------------------------
  // Writes the control's points as curve text into its parameter's choice.
  void recordControlPoints(KVFilterCurveWidget* curve);
  // A curve preset chosen in a list whose name holds "Curve": the group's
  // "Control Points" curve control shows it, the plug-in gets it, and its
  // curve text is recorded. No run.
  void setCurveControlPoints(const QString& choice, const QString& group, const QString& param);
  // The straight curve in curvePoints, the curve control and the plug-in.
  void resetCurve();
  // Shows curvePoints and the histogram copy in the curve control.
  void paintHistogram();
  void setControlPoints(const QPolygon& points);
  // "CURVE((x,y),...)", the form the engine parses back.
  static QString curveText(const QPolygon& points);

  // ---- grain presets (KVFilterUIGrain.cpp) ------------------------------------
  // A film stock chosen in the list "Grain" sets the group's "Grain Contrast"
  // and "Grain Size" sliders and records.
  void checkForGrain(const QString& group, const QString& param, const QString& choice);

  // ---- control handlers (KVFilterUIHandlers.cpp) ------------------------------
  // The mask file dialog; a chosen file goes to the plug-in and runs.
  void doSelectMask();
  void setFileChooser(const KVPanelFileChooser& chooser);
  // The default chooser: the dialog for one existing file, without parent.
  static QString chooseExistingFile(const QString& caption, const QString& folder, const QString& filter);
  // The engine's group record under a group key, or null.
  KVFilterParamGroup* groupRecord(const QString& group) const;
  // The record of the parameter named name in group (its key from the
  // effect object), or null. Writes through it change the engine's model.
  KVFilterParamDetails* paramRecord(KVFilterParamGroup* group, const QString& name) const;

  void setMessageSink(const KVPanelMessageSink& sink);
  // The default sink: a modal warning box without parent, one OK button and
  // no default button, run through the trace object (shown, or traced when
  // headless); shown directly when there is no trace object.
  static void showWarningBox(const QString& title, const QString& text);

  // ---- state (see the header comment) ---------------------------------------
  KVFiltersAndEffectsModule* engine;
  std::unique_ptr<KVFilterUICreator> creator;
  QPointer<KvFilterGroupButton> openGroupButton;
  QPointer<KvFilterGroupButton> openCategoryButton;
  bool noGroupOpen = true;
  bool noCategoryOpen = true;
  QList<QPointer<QWidget>> panelWidgets;
  QMap<QString, QPointer<QWidget>> widgetMap;
  QList<QPointer<QBoxLayout>> panelLayouts;
  QList<QObject*> buttonGroups;
  QPointer<QVBoxLayout> panelLayout;
  int groupWidth = kGroupWidth;
  int categoryWidth = kCategoryWidth;
  bool hasVisualFeedback = false;
  bool hasMaskPreview = false;
  QPointer<KVVisualFeedbackFrame> feedbackFrame;
  QString centerSelectGroup;
  QString centerSelectParam;
  QString colorSelectGroup;
  QString colorSelectParam;
  QString colorPickerGroup;
  bool colorDialogOpen = false;
  bool radioReclickEnabled = true;
  QPointer<KVFilterPushButton> pendingRadioButton;
  QPointer<QPushButton> applyButton;
  QPointer<QListWidget> historyList;
  QPointer<QAction> removeAction;
  std::unique_ptr<QImage> histogramImage;
  QPalette basePalette;
  QColor headerColor{26, 71, 170, 255};
  QTimer* throttleTimer = nullptr;
  QPointer<KVFilterCurveWidget> curveWidget;
  QVector<QPoint> curvePoints{QPoint(0, 0), QPoint(255, 255)};

 public slots:
  void handleURLClicked();                                           // 0
  void handleEmailClicked();                                         // 1
  void filterSliderChanged(KvSlider* slider);                        // 2
  void filterSliderMoved(KvSlider* slider);                          // 3
  void filterComboParamSelected(const QString& choice, KvFilterGroupCombo* combo);  // 4
  void trackExpandedGroup(KvFilterGroupButton* header);              // 5
  void trackExpandedCategory(KvFilterGroupButton* header);           // 6
  void handleGroupCollapse(KvFilterGroupButton* header);             // 7
  void handleRadioBtn(KVFilterPushButton* button);                   // 8
  void handleColorPickerBtn();                                       // 9
  void handleColorSelected(const QColor& colour) override;           // 10
  void handleColorToolCancel();                                      // 11
  void handleMaskSelectBtn();                                        // 12
  void handleCenterSelectBtn();                                      // 13
  void handleColorSelectBtn();                                       // 14
  void handleMaskWidgetSignal(QWidget* widget, int id, int value);   // 15
  void handleSmartBrushWidgetSignal(QWidget* widget, int id, double value);  // 16
  void handleBrushWidgetSignal(QWidget* widget, int id, double value);       // 17
  void historyClicked();                                             // 18
  void handleRemoveFromHistory();                                    // 19
  void handleHistListUpdated(QListWidgetItem* item);                 // 20
  void handleUndoButton(KVFilterPushButton* button);                 // 21
  void handleCurveTool(KVFilterCurveWidget* curve);                  // 22
  void setCurve();                                                   // 23
  void handleFilterColorPicker(KVFilterColorPicker* picker);         // 24
  void handleCheckbox(KVFilterCheckbox* checkbox);                   // 25

 private slots:
  void forceClickRadioBtn();                                         // 26
  // The throttle expired: the slider whose change it dropped last, when
  // still part of the panel, gets its current value through once.
  void deliverDroppedSlider();

 private:
  // The engine's filterGroupClicked with the header's name.
  void reportHeader(KvFilterGroupButton* header, bool opened);
  void message(const QString& text);
  // Hands the control's computed curve to the current effect's plug-in;
  // false when there is none.
  bool handCurveToPlugin(KVFilterCurveWidget* curve);
  // Back to the declared colour: button, record and style; false without
  // the button.
  bool resetColorButton(const QString& group, const QString& key, KVFilterParamDetails& details);

  KVPanelMessageSink m_messageSink;
  KVPanelFileChooser m_fileChooser;
};
