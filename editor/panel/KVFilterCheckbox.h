#pragma once
// A check box of the parameter panel that carries the parameter and group it
// stands for and reports a click with itself; the panel reads the state.

#include <QCheckBox>
#include <QString>

class KVFilterCheckbox : public QCheckBox {
  Q_OBJECT

 public:
  explicit KVFilterCheckbox(QWidget* parent);

  void setName(const QString& name) { m_name = name; }
  QString name() const { return m_name; }
  void setGroup(const QString& group) { m_group = group; }
  QString group() const { return m_group; }

 public slots:
  void onClick();

 signals:
  void checkboxChecked(KVFilterCheckbox* checkbox);

 private:
  QString m_name;
  QString m_group;
};
