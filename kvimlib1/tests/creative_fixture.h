#pragma once
// Tests of the creative entries start with a clear busy flag and an empty
// error ring, and leave the flag clear for the next test.

#include <gtest/gtest.h>

#include "kvimlib.h"
#include "src/effecta.h"

class CreativeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kvBusyFlag = 0;
    clearErrMsg();
  }
  void TearDown() override { kvBusyFlag = 0; }
};
