#pragma once
// What the filter engine asks of its parameter panel. The engine creates one
// panel at its construction (through a factory, so tests can hand in a
// double) and forwards to it the operations the window and the parameter
// updates need: building, collapsing, the curve points, images, history rows,
// values shown in controls and the report of a run's result.

#include <QColor>
#include <QPoint>
#include <QPolygon>
#include <QString>
#include <QVector>

#include <functional>

class QFrame;
class QImage;
class QVBoxLayout;
class KVFiltersAndEffectsModule;

class KVFilterPanelInterface {
 public:
  virtual ~KVFilterPanelInterface() {}

  // Empties the panel and builds the current filter's controls; the int is
  // not used.
  virtual void generateFilterUI(QFrame* frame, QVBoxLayout* layout, int unused) = 0;
  virtual void forceOpenCategory(const QString& name, bool open) = 0;
  virtual void forceOpenGroup(const QString& name, bool open) = 0;
  virtual void handleColorSelected(const QColor& colour) = 0;
  virtual QVector<QPoint> controlPoints() = 0;
  virtual void forceCollapseCategories() = 0;
  virtual bool isBusy() = 0;
  virtual void handleGlobalUndo(bool restore) = 0;
  virtual void setHistogramImage(QImage* image) = 0;
  virtual void doMaskPreviews(QImage* image, const QString& name) = 0;
  virtual void doGrainPreview(QImage* image, const QString& name) = 0;
  virtual void updateHistoryWidget(const QString& name, bool enabled) = 0;
  // Shows the message of a run's result; 14 acknowledges a cancel with the
  // engine's event 4.
  virtual void handlePluginError(int status) = 0;

  // A value shown in the control registered under group key + param.
  virtual void updateWidget(const QString& group, const QString& param, const QString& kind, double value) = 0;
  virtual void updateWidget(const QString& group, const QString& param, const QString& kind, double value,
                            int element) = 0;
  virtual void updateWidget(const QString& group, const QString& param, const QString& kind, double a, double b,
                            double c) = 0;
  virtual void updateWidget(const QString& group, const QString& param, const QString& kind, const QString& format,
                            const QString& text) = 0;
  virtual void updateCurve(const QString& group, const QString& param, const QString& kind,
                           const QPolygon& points) = 0;
};

// Makes the engine's panel; the engine owns what it returns (null: no panel).
using KVFilterPanelFactory = std::function<KVFilterPanelInterface*(KVFiltersAndEffectsModule* engine)>;
