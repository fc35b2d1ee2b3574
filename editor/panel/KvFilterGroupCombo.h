#pragma once
// The drop-down control of a "list" parameter shown as "combobox". It knows
// its parameter name and group key and reports every activation, also of the
// entry already shown, through choiceMade with the chosen text and itself.
// The box connects its own textActivated(QString) to comboActivated at
// construction; connecting it again would report each choice twice.

#include <QComboBox>
#include <QString>

class KvFilterGroupCombo : public QComboBox {
  Q_OBJECT

 public:
  explicit KvFilterGroupCombo(QWidget* parent = nullptr);
  ~KvFilterGroupCombo() override;

  void setName(const QString& name) { m_name = name; }
  QString name() const { return m_name; }
  void setGroup(const QString& group) { m_group = group; }
  QString group() const { return m_group; }

 public slots:
  void comboActivated(const QString& text);

 signals:
  void choiceMade(const QString& aChoice, KvFilterGroupCombo* aComboBox);

 private:
  QString m_name;
  QString m_group;
};
