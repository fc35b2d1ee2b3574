#include "KvUpdateManager.h"

#include <QDate>
#include <QSettings>

#include "mainwindow/KvMainWindow.h"

KvUpdateManager::KvUpdateManager(KvMainWindow* window) : QObject(nullptr), m_window(window) {}

KvUpdateManager::~KvUpdateManager() = default;

void KvUpdateManager::doUpdate(bool automatic) {
  if (!automatic) return;  // the manual check comes with the feed
  QSettings settings;
  if (!settings.value(QStringLiteral("ENABLE_AUTOUPD"), false).toBool()) return;
  const QDate last =
      QDate::fromString(settings.value(QStringLiteral("LAST_AUTOUPD"), QStringLiteral("20100101")).toString(),
                        QStringLiteral("yyyyMMdd"));
  const QDate today = QDate::currentDate();
  if (last.isValid() && last >= today) return;
  settings.setValue(QStringLiteral("LAST_AUTOUPD"), today.toString(QStringLiteral("yyyyMMdd")));
}

void KvUpdateManager::autoUpd_cancelled() { m_downloading = false; }
