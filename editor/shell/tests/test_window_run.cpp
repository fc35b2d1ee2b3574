// The runs' adapter over the real main window: it builds the window on the
// run's planes and forwards the flags and results the runs read.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mainwindow/KvMainWindow.h"
#include "shell/KvMainWindowRun.h"
#include "startup_test_util.h"

namespace {

// Builds one run over three planes filled with 1000, then checks both directions: parameters and
// the host flag going into the window, and the result code coming back out of it.
TEST(MainWindowRun, ForwardsToTheWindow) {
  startuptest::SettingsScope settings;
  startuptest::TraceScope trace(true);
  std::vector<uint16_t> planes[3];
  for (auto& p : planes) p.assign(16 * 8, 1000);
  piParam block;
  std::memset(&block, 0, sizeof block);
  block.regions = 4.0;
  block.amount = 0.75;
  KvWindowArgs args;
  for (int c = 0; c < 3; ++c) args.planes[c] = reinterpret_cast<unsigned char*>(planes[c].data());
  // Counted in bytes: 16 samples of 2 bytes make 32, so rows lie in the 16 * 8 vectors without
  // padding.
  args.rowBytes = 32;
  args.width = 16;
  args.height = 8;
  args.mode = 3;
  args.params = &block;
  args.noUserInterface = true;

  KvMainWindowRun run(args);
  // Fatal on null, because the checks below dereference the window.
  ASSERT_NE(run.window(), nullptr);
  EXPECT_TRUE(run.window()->isNoUI());
  EXPECT_FALSE(run.window()->isVisible());

  const piParam copied = run.currentParams();
  EXPECT_EQ(copied.regions, 4.0);
  EXPECT_EQ(copied.amount, 0.75);
  block.regions = 9.0;
  EXPECT_EQ(run.currentParams().regions, 4.0) << "the window keeps its own copy of the block";

  run.setParamsFromOutside(true);
  EXPECT_TRUE(run.window()->paramsFromHost);
  // Clearing it as well catches a setter that ignores its argument and just sets the flag.
  run.setParamsFromOutside(false);
  EXPECT_FALSE(run.window()->paramsFromHost);

  run.window()->resultCode = 1;
  EXPECT_EQ(run.resultCode(), 1);
}

}  // namespace
