#pragma once
// The tool panel of a "masktools" parameter: the four basic trimap brushes
// (keep, erase, background, flood fill) and a brush size. Every user action
// is reported as updated(self, code, value) with the codes of KvToolCodes.h;
// updateTool sets a button or the slider from outside.

#include <QString>
#include <QWidget>

class QButtonGroup;
class QGroupBox;
class QToolButton;
class KvSlider;

class KvMaskingToolWidget : public QWidget {
  Q_OBJECT

 public:
  explicit KvMaskingToolWidget(QWidget* parent);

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
  void onUndoClicked();
  void onRedoClicked();
  void onComputeClicked();
  void onResetClicked();
  void onSliderChanged(KvSlider* slider);

 signals:
  void updated(QWidget* panel, int code, int value);

 private:
  void setupUI();
  void setupConnections();

  QString m_name;
  QString m_group;
  QGroupBox* m_toolBox = nullptr;
  QButtonGroup* m_buttons = nullptr;
  KvSlider* m_sizeSlider = nullptr;
};
