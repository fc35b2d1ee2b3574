/*
 * Declares an editor that keeps its layout flags itself and leaves the curves to the graph.
 * Changes made in the graph come out through colorTransformationChanged, while the setShows slots
 * rebuild the control rows.
 */
#pragma once

// The complete curve editor: the graph plus, as configured, a row of red,
// green and blue channel buttons, a Reset button, a channel list and the
// curve/freehand and linear/logarithmic radio pairs.

#include <QFrame>
#include <QPointer>
#include <QPolygon>
#include <QPolygonF>

#include "KVColorTransformation.h"

class QComboBox;
class QGridLayout;
class QPushButton;
class QVBoxLayout;
class KVGraphWidget;

class KVColorTransformWidget : public QFrame {
  Q_OBJECT

 public:
  KVColorTransformWidget(float scale, QWidget* parent, bool showsChannelsCombo, bool showsLinearLogarithmic,
                         bool showsCurveFreehand, bool threeChannelMode, bool histogramOnlyMode);
  ~KVColorTransformWidget() override;

  void setupControls();
  void setChannelsComboItems(bool withAlpha);
  void setHasAlpha(bool hasAlpha);
  void addCurvesButtonsToLayout(QGridLayout* grid, int row);
  void addLogarthmicButtonsToLayout(QGridLayout* grid, int row);

  KVColorTransformation* colorTransformation() const;
  void setIsGrayScale(bool b);
  QPolygonF getCurvePoints(KVChannelIndex channel) const;
  QPolygon controlPoints(KVChannelIndex channel) const;
  void setControlPoints(const QPolygon& points, KVChannelIndex channel);
  void getAllCurvesSettings(bool* settings) const;
  void setAllCurvesSettings(const bool* settings, bool regenerate);

 signals:
  void colorTransformationChanged(KVColorTransformation* transformation);
  // These four signals drive the radio buttons from inside: setUsingCurves and setUsingLogarithm
  // emit them with true, and the buttons of the current rows listen.
  void setCurvesChecked(bool b);
  void setFreehandChecked(bool b);
  void setLogarithmicChecked(bool b);
  void setLinearChecked(bool b);

 public slots:
  void setUsingCurves(bool b);
  void setUsingLogarithm(bool b);
  void setShowsChannelsCombo(bool b);
  void setShowsLinearLogarithmic(bool b);
  void setShowsCurveFreehand(bool b);
  void setContinuousUpdate(bool b);
  void setThreeChannelMode(bool b);

 private:
  // Guarded pointers, because Qt's parent ownership can delete these widgets first; the channel
  // list, for one, disappears with optionsFrame and then reads as null.
  QPointer<KVGraphWidget> graphWidget;
  QPointer<QComboBox> channelsCombo;
  // The three shows flags are read at each rebuild, so they must be updated before setupControls
  // is called.
  bool showsChannelsCombo;
  bool showsLinearLogarithmic;
  bool showsCurveFreehand;
  bool threeChannelMode;
  bool histogramOnlyMode;
  QVBoxLayout* mainLayout = nullptr;
  QPointer<QFrame> optionsFrame;
  QPointer<QFrame> channelFrame;
  // Created once and kept across rebuilds, unlike the frames.
  QPushButton* resetButton = nullptr;
};
