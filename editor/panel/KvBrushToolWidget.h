#pragma once
// The tool panel of a "brushtool" parameter: a history box (Undo, Redo,
// Reset, Fill) and a brush box with brush, eraser and gradient and five
// sliders (size, the always hidden value, opacity, hardness, edge
// awareness). Every user action
// is reported as updated(self, code, value) with the codes of KvToolCodes.h;
// updateTool sets buttons, sliders and the brush kind shown on button 0.

#include <QString>
#include <QWidget>

class QButtonGroup;
class QGroupBox;
class QToolButton;
class KvSlider;

class KvBrushToolWidget : public QWidget {
  Q_OBJECT

 public:
  explicit KvBrushToolWidget(QWidget* parent);

  void setName(const QString& name) { m_name = name; }
  void setGroup(const QString& group) { m_group = group; }
  QString getName() const { return m_name; }
  QString getGroup() const { return m_group; }

  void updateTool(int code, double value);

  // The level the Fill button asks for (the whole adjustment).
  static constexpr double kFillLevel = 255.0;

  QGroupBox* historyBox() const { return m_historyBox; }
  QGroupBox* brushBox() const { return m_brushBox; }
  QButtonGroup* buttonGroup() const { return m_buttons; }
  QToolButton* button(int id) const;
  QToolButton* undoButton() const { return m_undo; }
  QToolButton* redoButton() const { return m_redo; }
  QToolButton* resetButton() const { return m_reset; }
  QToolButton* fillButton() const { return m_fill; }
  KvSlider* sizeSlider() const { return m_size; }
  KvSlider* valueSlider() const { return m_value; }
  KvSlider* opacitySlider() const { return m_opacity; }
  KvSlider* hardnessSlider() const { return m_hardness; }
  KvSlider* edgeSlider() const { return m_edge; }

 public slots:
  void onToolButtonClicked(int id);
  void onUndoClicked();
  void onRedoClicked();
  void onResetClicked();
  void onSliderChanged(KvSlider* slider);
  void onSliderMoved(KvSlider* slider);
  void onFillClicked();

 signals:
  void updated(QWidget* panel, int code, double value);

 private:
  void setupUI();
  void setupConnections();
  QToolButton* makeHistoryButton(const QString& icon, const QString& toolTip);
  // Relabels and recolours button 0 for a brush kind (codes 23 to 28).
  void showBrushKind(int code);

  QString m_name;
  QString m_group;
  QGroupBox* m_historyBox = nullptr;
  QGroupBox* m_brushBox = nullptr;
  QButtonGroup* m_buttons = nullptr;
  QToolButton* m_undo = nullptr;
  QToolButton* m_redo = nullptr;
  QToolButton* m_reset = nullptr;
  QToolButton* m_fill = nullptr;
  KvSlider* m_size = nullptr;
  KvSlider* m_value = nullptr;
  KvSlider* m_opacity = nullptr;
  KvSlider* m_hardness = nullptr;
  KvSlider* m_edge = nullptr;
};
