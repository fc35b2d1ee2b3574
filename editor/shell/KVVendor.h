#pragma once
// The vendor link table: the web addresses the editor opens for help and
// service (support, product page, preset gallery, forum, tutorials, the two
// guides, purchase, downloads, customer account). An address depends on the
// link type, the product key and a vendor number: vendors up to 31 get the
// maker's own pages, larger numbers the vendor pages, most of which end in
// the vendor number.
//
// The maker's web site, gallery site and download site are settings (an
// https scheme, a host and an optional port); a missing value, or one that
// names no https server, gives the built-in address.

#include <QObject>
#include <QString>

enum KVVendorURLType : int {
  KVSupportURL = 0,
  KVProductURL = 1,
  KVGalleryURL = 2,
  KVForumURL = 3,
  KVTutorialURL = 4,
  KVUserGuideURL = 5,
  KVQuickStartURL = 6,
  KVPurchaseURL = 7,
  KVDownloadsURL = 8,
  KVMyAccountURL = 9,
};

class KVVendor : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kSiteKey = "VENDOR_SITE";
  static constexpr const char* kGallerySiteKey = "VENDOR_GALLERY_SITE";
  static constexpr const char* kDownloadSiteKey = "VENDOR_DOWNLOAD_SITE";
  static constexpr const char* kDefaultSite = "https://www.veltolabs.com";
  static constexpr const char* kDefaultGallerySite = "https://gallery.veltolabs.com";
  static constexpr const char* kDefaultDownloadSite = "https://downloads.veltolabs.com";

  // The one table, made on first use and kept until the process ends.
  static KVVendor* instance();

  // The address of a link type (KVVendorURLType) for a product key and a
  // vendor number; the empty text for a type outside 0 to 9.
  QString getURL(int vendor, const QString& productKey, int type) const;
  // The maker's address and the vendor's, for a key already prepared by
  // getURL ("VeltoAmbrel" becomes "ambrel").
  QString getDefaultURL(const QString& key, int type) const;
  QString getVendorURL(const QString& vendor, const QString& key, int type) const;

  // The base address (scheme, host, port; no trailing slash) held by the
  // setting key, or fallback when the setting is missing or is not an
  // https address with a host.
  static QString httpsBase(const char* key, const char* fallback);
  static QString site() { return httpsBase(kSiteKey, kDefaultSite); }
  static QString gallerySite() { return httpsBase(kGallerySiteKey, kDefaultGallerySite); }
  static QString downloadSite() { return httpsBase(kDownloadSiteKey, kDefaultDownloadSite); }

 private:
  KVVendor() = default;
};
