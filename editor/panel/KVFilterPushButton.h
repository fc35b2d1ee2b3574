#pragma once
// A small tool button of the parameter panel (radio tool buttons, per-group
// undo buttons). It carries the parameter and group it stands for and reports
// a click with itself; the panel's handlers then read its names.

#include <QString>
#include <QToolButton>

class KVFilterPushButton : public QToolButton {
  Q_OBJECT

 public:
  explicit KVFilterPushButton(QWidget* parent);

  void setName(const QString& name) { m_name = name; }
  QString name() const { return m_name; }
  void setGroup(const QString& group) { m_group = group; }
  QString group() const { return m_group; }
  void setBtnName(const QString& btnName) { m_btnName = btnName; }
  QString btnName() const { return m_btnName; }

 public slots:
  void onClicked();

 signals:
  void btnClicked(KVFilterPushButton* button);

 private:
  QString m_name;
  QString m_group;
  QString m_btnName;
};
