// Sorting primitive: ascending in place, extremes and duplicates; refusals.

#include <gtest/gtest.h>

#include <vector>

#include "platform/ipp_sort.h"

TEST(PlatformSort, AscendingInPlaceAndRefusals) {
  std::vector<Ipp16s> v = {5, -32768, 32767, 0, 5, -1, 300};
  ASSERT_EQ(ippsSortAscend_16s_I(v.data(), 6), ippStsNoErr);  // the last element is outside
  EXPECT_EQ(v, (std::vector<Ipp16s>{-32768, -1, 0, 5, 5, 32767, 300}));
  EXPECT_LT(ippsSortAscend_16s_I(nullptr, 3), 0);
  EXPECT_LT(ippsSortAscend_16s_I(v.data(), 0), 0);
}
