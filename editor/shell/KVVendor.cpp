#include "KVVendor.h"

#include <QSettings>

KVVendor* KVVendor::instance() {
  static KVVendor vendor;
  return &vendor;
}

QString KVVendor::getURL(int product, const QString& productKey, int kind) const {
  if (product != 99 || productKey != QLatin1String("VeltoAmbrel")) return QString();
  const QVariant custom = QSettings().value(QStringLiteral("VENDOR_URL_%1").arg(kind));
  if (custom.isValid()) return custom.toString();
  switch (kind) {
    case 0: return QStringLiteral("https://www.veltolabs.com/support");
    case 1: return QStringLiteral("https://www.veltolabs.com/ambrel");
    case 2: return QStringLiteral("https://www.veltolabs.com/ambrel/gallery");
    case 4: return QStringLiteral("https://www.veltolabs.com/ambrel/tutorials");
    case 9: return QStringLiteral("https://www.veltolabs.com/account");
    default: return QString();
  }
}
