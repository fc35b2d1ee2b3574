/*
 * onClick() must be connected from outside, as the constructor connects nothing.
 */
#include "KVFilterCheckbox.h"

KVFilterCheckbox::KVFilterCheckbox(QWidget* parent) : QCheckBox(parent) {}

void KVFilterCheckbox::onClick() { emit checkboxChecked(this); }
