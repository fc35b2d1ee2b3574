/*
 * Builds web addresses from a link type, a product key and a vendor number. getURL() normalises
 * the key and picks the default or the vendor table; both tables put their paths behind a base
 * address from httpsBase(). The settings are read on every call, so a changed site applies to the
 * next link.
 */
#include "KVVendor.h"

#include <QSettings>
#include <QUrl>

KVVendor* KVVendor::instance() {
  static KVVendor* vendor = new KVVendor;
  return vendor;
}

QString KVVendor::httpsBase(const char* key, const char* fallback) {
  // Only scheme, host and port are carried over, so a path, query or user name in the setting is
  // dropped. Without a port, port() gives -1, which setPort() takes as none.
  const QUrl url(QSettings().value(QLatin1String(key)).toString().trimmed(), QUrl::StrictMode);
  if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 ||
      url.host().isEmpty())
    return QLatin1String(fallback);
  QUrl base;
  base.setScheme(QStringLiteral("https"));
  base.setHost(url.host());
  base.setPort(url.port());
  return base.toString();
}

QString KVVendor::getURL(int vendor, const QString& productKey, int type) const {
  // Lower case must come first because remove() is case-sensitive: "Velto Ambrel" becomes "velto
  // ambrel", then "veltoambrel", then "ambrel".
  QString key = productKey.toLower().trimmed();
  key.remove(QLatin1Char(' '));
  key.remove(QLatin1String("velto"));
  // Vendor 31 still gets the default table; 32 is the first to get its own pages.
  if (vendor > 31) return getVendorURL(QString::number(vendor), key, type);
  return getDefaultURL(key, type);
}

QString KVVendor::getDefaultURL(const QString& key, int type) const {
  switch (type) {
    case KVSupportURL: return site() + QLatin1String("/support");
    case KVProductURL: return site() + QLatin1Char('/') + key;
    case KVGalleryURL: return gallerySite() + QLatin1String("/keyword/") + key;
    case KVForumURL: return site() + QLatin1String("/forum/");
    case KVTutorialURL: return site() + QLatin1String("/tutorials/") + key;
    case KVUserGuideURL: return downloadSite() + QLatin1Char('/') + key + QLatin1String("/doc/en/usersguide.pdf");
    case KVQuickStartURL: return downloadSite() + QLatin1Char('/') + key + QLatin1String("/doc/en/quickstart.pdf");
    case KVPurchaseURL: return site() + QLatin1String("/purchase/");
    case KVDownloadsURL: return site() + QLatin1String("/downloads/");
    case KVMyAccountURL: return site() + QLatin1String("/my-account");
    default: return QString();
  }
}

QString KVVendor::getVendorURL(const QString& vendor, const QString& key, int type) const {
  switch (type) {
    case KVSupportURL: return site() + QLatin1String("/support/") + vendor;
    case KVProductURL: return site() + QLatin1Char('/') + key;
    case KVGalleryURL: return gallerySite() + QLatin1String("/keyword/") + key + QLatin1Char('/') + vendor;
    case KVForumURL: return site() + QLatin1String("/forum/") + vendor;
    case KVTutorialURL: return site() + QLatin1String("/tutorials/") + key + QLatin1Char('/') + vendor;
    // Vendor guides are pages on the main site, unlike the default table's PDF files on the
    // download site.
    case KVUserGuideURL: return site() + QLatin1String("/userguide/") + key + QLatin1Char('/') + vendor;
    case KVQuickStartURL: return site() + QLatin1String("/quickstart/") + key + QLatin1Char('/') + vendor;
    case KVPurchaseURL: return site() + QLatin1String("/purchase/") + vendor;
    case KVDownloadsURL: return site() + QLatin1String("/downloads/") + vendor;
    case KVMyAccountURL: return site() + QLatin1String("/my-account/") + vendor;
    default: return QString();
  }
}
