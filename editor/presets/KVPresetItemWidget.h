#pragma once
// One row of the presets panel's list: favourite star, the preset's name as
// a flat button, a dot telling whether a preview is available, an optional
// bar showing the preset's palette in proportion to its colour weights, and
// a divider. The row keeps its selected and hovered state and reports
// clicks, hovering and the star with its PresetItem.

#include <QColor>
#include <QIcon>
#include <QString>
#include <QWidget>

class KVClickableLabel;
class PresetItem;
class QHBoxLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;

class KVPresetItemWidget : public QWidget {
  Q_OBJECT

 public:
  // width: the row is trunc(width x 1.25) wide; index: display position;
  // item: not owned.
  KVPresetItemWidget(int width, const QString& name, int index, PresetItem* item,
                     QWidget* parent = nullptr, bool previewAvailable = false);

  QString name() const { return mName; }
  int id() const { return mId; }
  PresetItem* presetItem() const { return mPresetItem; }
  bool isSelected() const { return selected; }
  int rowWidth() const { return mRowWidth; }

  // Stores the icon and shows it on the star button.
  void setIcon(const QIcon& icon);
  // Same as handlePreset(): emits only when the row was not selected.
  void setSelected();
  // Selects unconditionally and always emits presetClicked.
  void setSelectedViaKeyPress();
  // Selected state and look without emitting anything (the panel marks
  // rows showing the same preset this way).
  void setSelectedQuietly();
  void setUnSelected();
  // Same as the mouse leaving the row.
  void setUnHovered();

  // The star pictures: rating 1 (and a new row), rating 2 or more.
  static constexpr const char* kStar221Icon = ":/images/icons/221Icons/BWIcons221_0000s_0003_star_48.png";
  static constexpr const char* kStar140Icon = ":/images/icons/140Icons/BWIcons140_0000s_0003_star_48.png";

  static const char* normalStyle();
  static const char* hoveredStyle();
  static const char* selectedStyle();

 signals:
  void presetClicked(PresetItem* item);
  void presetHoverEntered(PresetItem* item);
  // Declared for the panel's connections; the row never emits these three.
  void presetHoverExit(PresetItem* item);
  void icon1Clicked(PresetItem* item);
  void findSimilar2Clicked(QColor first, QColor second);
  void findSimilarClicked(QColor color);


 public:
  // The dot marks the preset last applied: the "available" picture when
  // applied, else the "unavailable" one (nothing without previews).
  void showApplied(bool applied);

 public slots:
  void showPreviewAvailable();
  void handlePreset();
  void handleFav();
  void handleLabelClicked(KVClickableLabel* label);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void buildPaletteBar();

  QHBoxLayout* colorBarLayout = nullptr;
  QHBoxLayout* topRowLayout = nullptr;
  QVBoxLayout* mainLayout = nullptr;
  QToolButton* favoriteButton = nullptr;
  QToolButton* nameButton = nullptr;
  QLabel* previewDot = nullptr;
  QString mName;
  int mId = 0;
  int mRowWidth = 0;
  bool selected = false;
  bool hovered = false;
  bool showPreviews = true;
  PresetItem* mPresetItem = nullptr;
  QIcon favoriteIcon;
};
