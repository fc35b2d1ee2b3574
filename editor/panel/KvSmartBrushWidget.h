#pragma once
// The tool panel of a "smartmasktool" parameter: the smart brush and its
// eraser and a brush size, reported as updated(self, code, value) with the
// codes of KvToolCodes.h; updateTool sets a button or the slider.

#include <QString>
#include <QWidget>

class QButtonGroup;
class QGroupBox;
class QToolButton;
class KvSlider;

class KvSmartBrushWidget : public QWidget {
  Q_OBJECT

 public:
  explicit KvSmartBrushWidget(QWidget* parent);

  void setName(const QString& name) { m_name = name; }
  void setGroup(const QString& group) { m_group = group; }
  QString getName() const { return m_name; }
  QString getGroup() const { return m_group; }

  void updateTool(int code, double value);

  QGroupBox* toolBox() const { return m_toolBox; }
  QButtonGroup* buttonGroup() const { return m_buttons; }
  QToolButton* button(int id) const;
  KvSlider* sizeSlider() const { return m_sizeSlider; }

 public slots:
  void onToolButtonClicked(int id);
  void onSliderChanged(KvSlider* slider);

 signals:
  void updated(QWidget* panel, int code, double value);

 private:
  void setupUI();
  void setupConnections();

  QString m_name;
  QString m_group;
  QGroupBox* m_toolBox = nullptr;
  QButtonGroup* m_buttons = nullptr;
  KvSlider* m_sizeSlider = nullptr;
};
