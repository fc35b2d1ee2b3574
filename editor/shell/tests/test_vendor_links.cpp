// The vendor link table: the key, the maker's and the vendor's forms of
// every link type, and the base addresses from the settings.

#include <gtest/gtest.h>

#include <QSettings>

#include "shell/KVVendor.h"
#include "startup_test_util.h"

namespace {

class VendorLinks : public ::testing::Test {
 protected:
  // Goes through the shared instance, so the tests influence the result only by the arguments and
  // the settings.
  QString url(int vendor, const char* key, int type) {
    return KVVendor::instance()->getURL(vendor, QLatin1String(key), type);
  }
  startuptest::SettingsScope settings;
};

TEST_F(VendorLinks, EveryTypeInTheMakersAndTheVendorsForm) {
  const QString site = QStringLiteral("https://www.veltolabs.com");
  const QString gallery = QStringLiteral("https://gallery.veltolabs.com");
  const QString downloads = QStringLiteral("https://downloads.veltolabs.com");
  struct Case {
    int type;
    // Most types append the vendor's number to the address for vendor 32 and leave it out for
    // vendor 31.
    QString byMaker, byVendor;  // vendor 31, vendor 32
  };
  // Type 1 is the same for both vendors. Types 5 and 6 point the maker's users to a PDF on the
  // download server, but other vendors to a page on the site. 10 and -1 lie outside the table and
  // give an empty text.
  const Case cases[] = {
      {0, site + "/support", site + "/support/32"},
      {1, site + "/ambrel", site + "/ambrel"},
      {2, gallery + "/keyword/ambrel", gallery + "/keyword/ambrel/32"},
      {3, site + "/forum/", site + "/forum/32"},
      {4, site + "/tutorials/ambrel", site + "/tutorials/ambrel/32"},
      {5, downloads + "/ambrel/doc/en/usersguide.pdf", site + "/userguide/ambrel/32"},
      {6, downloads + "/ambrel/doc/en/quickstart.pdf", site + "/quickstart/ambrel/32"},
      {7, site + "/purchase/", site + "/purchase/32"},
      {8, site + "/downloads/", site + "/downloads/32"},
      {9, site + "/my-account", site + "/my-account/32"},
      {10, QString(), QString()},
      {-1, QString(), QString()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(url(31, "VeltoAmbrel", c.type), c.byMaker) << "type " << c.type;
    EXPECT_EQ(url(32, "VeltoAmbrel", c.type), c.byVendor) << "type " << c.type;
  }
  // A vendor number without special treatment is appended like 32 is.
  EXPECT_EQ(url(99, "VeltoAmbrel", KVGalleryURL), gallery + "/keyword/ambrel/99");
  EXPECT_EQ(url(99, "VeltoAmbrel", KVProductURL), url(0, "VeltoAmbrel", KVProductURL));
  // A negative vendor number gets the maker's form, without a suffix.
  EXPECT_EQ(url(-5, "VeltoAmbrel", KVSupportURL), site + "/support");
}

TEST_F(VendorLinks, KeyIsLowerCasedWithoutBlanksOrTheMakersName) {
  struct Case {
    const char *productKey, *key;
  };
  // In the third case, lower-casing and dropping the blanks leaves the maker's name at both ends;
  // both go, and tint remains.
  const Case cases[] = {{"VeltoAmbrel", "ambrel"},
                        {" Velto Ambrel ", "ambrel"},
                        {"VELTO  Tint Velto", "tint"},
                        {"Ambrel", "ambrel"}};
  // The product page is the site followed by nothing but the key, so it shows the key directly.
  for (const Case& c : cases)
    EXPECT_EQ(url(0, c.productKey, KVProductURL), QStringLiteral("https://www.veltolabs.com/") + c.key)
        << c.productKey;
}

TEST_F(VendorLinks, BaseAddressesComeFromTheSettingsWhenTheyNameAnHttpsServer) {
  QSettings s;
  // Only the server and its port are taken over; the path and the query must not turn up in the
  // links.
  s.setValue(QLatin1String(KVVendor::kSiteKey), QStringLiteral("https://shop.example.org:8443/path?x=1"));
  s.setValue(QLatin1String(KVVendor::kGallerySiteKey), QStringLiteral("https://pics.example.org/"));
  s.setValue(QLatin1String(KVVendor::kDownloadSiteKey), QStringLiteral("https://files.example.org"));
  EXPECT_EQ(url(0, "VeltoAmbrel", KVSupportURL), QStringLiteral("https://shop.example.org:8443/support"));
  EXPECT_EQ(url(0, "VeltoAmbrel", KVGalleryURL), QStringLiteral("https://pics.example.org/keyword/ambrel"));
  EXPECT_EQ(url(0, "VeltoAmbrel", KVUserGuideURL), QStringLiteral("https://files.example.org/ambrel/doc/en/usersguide.pdf"));

  // The values fail in different ways: a plain http scheme, a script scheme, no address at all,
  // and https without a host.
  for (const char* bad : {"http://shop.example.org", "javascript:alert(1)", "not a url", "https://"}) {
    // The new value counts on the very next call, so the base address must not be kept from an
    // earlier one.
    s.setValue(QLatin1String(KVVendor::kSiteKey), QLatin1String(bad));
    EXPECT_EQ(url(0, "VeltoAmbrel", KVSupportURL), QStringLiteral("https://www.veltolabs.com/support")) << bad;
  }
}

}  // namespace
