/*
 * Fixes the size at 22 x 22; onClicked() needs connecting from outside.
 */
#include "KVFilterPushButton.h"

KVFilterPushButton::KVFilterPushButton(QWidget* parent) : QToolButton(parent) { setFixedSize(22, 22); }

void KVFilterPushButton::onClicked() { emit btnClicked(this); }
