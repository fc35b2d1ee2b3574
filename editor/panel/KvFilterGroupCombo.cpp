#include "KvFilterGroupCombo.h"

KvFilterGroupCombo::KvFilterGroupCombo(QWidget* parent) : QComboBox(parent) {}

KvFilterGroupCombo::~KvFilterGroupCombo() = default;

void KvFilterGroupCombo::comboActivated(const QString& text) { emit choiceMade(text, this); }
