#include "KVFirstTimeUI.h"

#include <QSettings>

KVFirstTimeUI::KVFirstTimeUI() : QDialog(nullptr) {
  setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
  setWindowModality(Qt::ApplicationModal);
  setAttribute(Qt::WA_DeleteOnClose);
}

void KVFirstTimeUI::paintNewFrame(int) {}

void KVFirstTimeUI::setSplashPixmap(bool aForward) { m_slide += aForward ? 1 : -1; }

void KVFirstTimeUI::handleNext() {
  if (m_slide < kSlides) setSplashPixmap(true);
}

void KVFirstTimeUI::handlePrev() {
  if (m_slide > 1) setSplashPixmap(false);
}

void KVFirstTimeUI::handleExit() { close(); }

void KVFirstTimeUI::handleCheckBox(int state) {
  QSettings().setValue(QLatin1String(kSettingKey), state == Qt::Checked);
}
