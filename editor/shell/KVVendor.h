#pragma once
// The vendor link table: the web address of each kind of link of a
// product (0 support, 1 product page, 2 gallery, 4 tutorials, 9 customer
// account). An unknown product or kind has no address (empty text), and an
// empty address opens nothing.

#include <QString>

class KVVendor {
 public:
  static KVVendor* instance();

  // The setting "VENDOR_URL_<kind>" when set, else the maker's page for the
  // kind.
  QString getURL(int product, const QString& productKey, int kind) const;

 private:
  KVVendor() = default;
};
