#pragma once

// The graph of the curve editor: the square histogram and curve widget with
// a gradient bar to its left and one below it, sized from a scale factor and
// kept centred in whatever space the frame gets.

#include <QFrame>
#include <QLayout>
#include <QPolygon>
#include <QPolygonF>
#include <QString>

#include "KVColorTransformation.h"

class QAbstractButton;
class KVHistogramWidget;
class KVGraphWidget;

// Channel names: the labels shown and the keys that select a channel.
constexpr const char kRedChannelText[] = "Red";
constexpr const char kGreenChannelText[] = "Green";
constexpr const char kBlueChannelText[] = "Blue";
constexpr const char kAlphaChannelText[] = "Alpha";
constexpr const char kValueChannelText[] = "Value";

// "Red" 0, "Green" 1, "Blue" 2, "Alpha" 3, any other text 4 (value).
KVChannelIndex kvChannelIndexForName(const QString& name);

// One side bar: a gradient from transparent to the current channel's colour.
class KVGradientBarWidget : public QFrame {
  Q_OBJECT

 public:
  KVGradientBarWidget(bool vertical, QWidget* parent = nullptr);

  int colorMode() const { return mode; }

 public slots:
  void setColorMode(KVChannelIndex channel);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool vertical;
  int mode = KVValueChannel;
};

// Layout manager of the graph widget: it only asks the widget to place its
// three children.
class KVGraphLayout : public QLayout {
 public:
  explicit KVGraphLayout(KVGraphWidget* graphWidget);

  void addItem(QLayoutItem* item) override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  int count() const override;
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;
  void setGeometry(const QRect& rect) override;

 private:
  KVGraphWidget* graphWidget;
};

class KVGraphWidget : public QFrame {
  Q_OBJECT

 public:
  explicit KVGraphWidget(float scale, QWidget* parent = nullptr);
  ~KVGraphWidget() override;

  QRect graphRect() const;
  QRect verticalSidebarRect() const;
  QRect horizontalSidebarRect() const;
  void layoutForRect(const QRect& rect);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  KVColorTransformation* colorTransformation() const;
  void setIsGrayScale(bool b);
  void getAllCurvesSettings(bool* settings) const;
  void setAllCurvesSettings(const bool* settings, bool regenerate);
  QPolygonF getCurvePoints(KVChannelIndex channel) const;
  QPolygon controlPoints(KVChannelIndex channel) const;
  void setControlPoints(const QPolygon& points, KVChannelIndex channel);

 signals:
  void usingCurvesChecked(bool b);
  void usingLogarithmsChecked(bool b);
  void colorTransformationChanged(KVColorTransformation* transformation);

 public slots:
  void setColorMode(QString name);
  void setColorModeWithButton(QAbstractButton* button);
  void setUsingCurves(bool b);
  void setLogarithmicDisplay(bool b);
  void resetCurrentCurve();
  void resetAllCurves();
  void setContinuousUpdate(bool b);
  void setThreeChannelMode(bool b);
  void setHistogramOnlyMode(bool b);

 private:
  int graphSide() const;

  KVGradientBarWidget* verticalBar = nullptr;
  KVGradientBarWidget* horizontalBar = nullptr;
  KVHistogramWidget* histogramWidget = nullptr;
  float graphScale;
};
