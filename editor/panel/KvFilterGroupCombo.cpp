/*
 * Forwards the user's picks as choiceMade; entries selected by program stay unreported, since
 * setCurrentIndex does not emit textActivated.
 */
#include "KvFilterGroupCombo.h"

KvFilterGroupCombo::KvFilterGroupCombo(QWidget* parent) : QComboBox(parent) {
  connect(this, &QComboBox::textActivated, this, &KvFilterGroupCombo::comboActivated);
}

KvFilterGroupCombo::~KvFilterGroupCombo() = default;

void KvFilterGroupCombo::comboActivated(const QString& text) { emit choiceMade(text, this); }
