// The engine's state machine and runs: the event table, refusals before a
// successful set-up and while running, disabled running, script errors, the
// thumbnail run and the custom command.

#include <gtest/gtest.h>

#include "engine_test_support.h"
#include "filterengine/KVFilterLoader.h"

using enginetest::EngineHarness;
using enginetest::makeImage;

namespace {

// Drives a new engine into a state through the event table.
void driveTo(KVFiltersAndEffectsModule& engine, int state) {
  // Each entry lists the events that lead from a new engine to the state of that index. For state
  // 3, event 0 moves 0 to 1, event 1 moves 1 to 2 and event 3 moves 2 to 3. A state outside 0 to 3
  // makes at() throw.
  static const std::vector<std::vector<int>> paths = {{}, {0}, {0, 1}, {0, 1, 3}};
  for (int event : paths.at(state)) engine.updateFEState(event);
  // A failed ASSERT returns from this helper alone, so the calling test goes on with the engine in
  // whatever state it reached.
  ASSERT_EQ(engine.feState(), state);
}

// Rows are the state before the event, columns the events 0 to 4. For example next[2][2] is 1:
// event 2 takes state 2 back to 1.
TEST(EngineState, EventTable) {
  // next[state][event]; events 5 and -1 never move the state.
  const int next[4][5] = {
      {1, 0, 0, 0, 0},
      {1, 2, 1, 1, 1},
      {2, 2, 1, 3, 2},
      {1, 3, 3, 3, 1},
  };
  for (int state = 0; state < 4; ++state) {
    // The range runs one past the table on both sides, so -1 and 5 check that unknown events are
    // ignored.
    for (int event = -1; event <= 5; ++event) {
      // Each pair gets its own harness, because the event under test leaves the engine in another
      // state.
      EngineHarness h;
      driveTo(h.engine(), state);
      h.engine().updateFEState(event);
      // The range test has to come before the lookup, as next has just five columns and -1 or 5
      // would read outside the row.
      const int expected = (event < 0 || event > 4) ? state : next[state][event];
      EXPECT_EQ(h.engine().feState(), expected) << "state " << state << " event " << event;
    }
  }
}

TEST(EngineState, RunsAreRefusedUntilASetUpSucceeds) {
  EngineHarness h;
  const QFileInfo good = h.addFilter("Good");
  // This script evaluates without an error and fails when its setupFilter function is called, so
  // the failure belongs to the set-up.
  const QFileInfo bad = enginetest::writeScript(h.folder(), "bad.js", "KV.filtername = \"Bad\";\n"
                                                                       "function setupFilter() {\n"
                                                                       "  throw new Error(\"no groups\");\n"
                                                                       "}\n");
  EXPECT_EQ(h.engine().feState(), KVFE_STATE_NEW);
  EXPECT_EQ(h.engine().doFilter(good), KVFE_RESULT_BUSY);
  EXPECT_EQ(h.engine().executeFilter(), KVFE_RESULT_BUSY);

  // A failed set-up must leave the engine as closed to runs as it was before: the state is still
  // new, doFilter stays busy and no step is recorded.
  EXPECT_EQ(h.engine().setupFilter(bad), KVFE_RESULT_SCRIPT_ERROR);
  EXPECT_EQ(h.engine().feState(), KVFE_STATE_NEW);
  EXPECT_EQ(h.engine().doFilter(bad), KVFE_RESULT_BUSY);
  EXPECT_TRUE(h.steps().runs.empty());
  ASSERT_EQ(h.capture().boxes().size(), 1u);
  const enginetest::Box& box = h.capture().boxes().front();
  EXPECT_EQ(box.icon, QMessageBox::Critical);
  EXPECT_EQ(box.title, "QtScript");
  EXPECT_EQ(box.text, bad.absoluteFilePath() + ":3: Error: no groups");

  EXPECT_EQ(h.engine().setupFilter(good), KVFE_RESULT_OK);
  EXPECT_EQ(h.steps().setups, QStringList({"Good"}));
  EXPECT_EQ(h.engine().feState(), KVFE_STATE_READY);
  EXPECT_EQ(h.engine().filterName(), "Good");
  EXPECT_EQ(h.engine().priority(), 3);
  EXPECT_EQ(h.engine().doFilter(good), KVFE_RESULT_OK);
  EXPECT_EQ(h.steps().runOrder(), QStringList({"Good"}));
  // The step records the engine's state while it runs. It has to be running here and ready again
  // once doFilter has returned.
  EXPECT_EQ(h.steps().runs.front().state, KVFE_STATE_RUNNING);
  EXPECT_EQ(h.engine().feState(), KVFE_STATE_READY);
}

TEST(EngineState, ASyntaxErrorInTheFileIsReportedWithItsLine) {
  EngineHarness h;
  const QFileInfo broken = enginetest::writeScript(h.folder(), "broken.js", "KV.filtername = \"Broken\";\n\nvar = ;\n");
  EXPECT_EQ(h.engine().evaluateFilter(broken), KVFE_RESULT_SCRIPT_ERROR);
  ASSERT_EQ(h.capture().boxes().size(), 1u);
  EXPECT_TRUE(h.capture().boxes().front().text.startsWith(broken.absoluteFilePath() + ":3: SyntaxError"))
      << qPrintable(h.capture().boxes().front().text);
  // The script engine is usable again afterwards.
  EXPECT_EQ(h.engine().setupFilter(h.addFilter("Fine")), KVFE_RESULT_OK);
}

TEST(EngineState, ARelativeScriptPathIsNeverRead) {
  EngineHarness h;
  h.addFilter("Here");
  const QString previous = QDir::currentPath();
  // With the scripts' folder as current directory the relative name would resolve to the file just
  // written, so a missing file can't explain the result.
  ASSERT_TRUE(QDir::setCurrent(h.folder()));
  EXPECT_EQ(h.engine().evaluateFilter(QFileInfo("Here.js")), KVFE_RESULT_OK);
  // The current directory belongs to the whole process, so it is put back for the tests that
  // follow.
  QDir::setCurrent(previous);
  // The OK result alone doesn't tell whether the file was read. The empty name does, since
  // evaluating the script would have set it.
  EXPECT_TRUE(h.engine().filterName().isEmpty());
}

TEST(EngineState, DisabledRunningEvaluatesNothingAndKeepsCaches) {
  EngineHarness h;
  const QFileInfo filter = h.addFilter("F");
  ASSERT_EQ(h.engine().setupFilter(filter), KVFE_RESULT_OK);
  KVPImage in = makeImage(10), out = makeImage(0);
  h.engine().setFinal();
  h.engine().setupImageIO({&in}, {}, {&out});
  h.engine().setEnableDoFilter(false);

  // Switched-off running is no error: both kinds of run answer OK, and the empty list of runs
  // shows that no step was reached.
  EXPECT_EQ(h.engine().doFilter(filter), KVFE_RESULT_OK);
  EXPECT_EQ(h.engine().doFilterForThumb(filter), KVFE_RESULT_OK);
  EXPECT_TRUE(h.steps().runs.empty());
  h.engine().clearCache();
  // Input and output change places here, so in can be checked for a stray change mark and out is
  // the current input for the second half.
  h.engine().setupImageIO({&out}, {}, {&in});
  EXPECT_EQ(in.memFlags & KV_MEM_CHANGED, 0u);
  EXPECT_EQ(h.engine().inputImages(), KVPImageList({&out}));  // the lists are still replaced

  h.engine().setEnableDoFilter(true);
  h.engine().clearCache();
  // The same clearCache call now marks the input, which is out since the swap above. This shows
  // that the earlier call was held back by the switch.
  EXPECT_EQ(out.memFlags & KV_MEM_CHANGED, KV_MEM_CHANGED);
}

TEST(EngineState, TheFirstOutputBecomesTheNextInput) {
  EngineHarness h;
  const QFileInfo filter = h.addFilter("F");
  ASSERT_EQ(h.engine().setupFilter(filter), KVFE_RESULT_OK);
  KVPImage in = makeImage(10), out = makeImage(0), other = makeImage(0);
  h.engine().setupImageIO({&in}, {}, {&out, &other});
  // The step is made to fail, to show that the output moves to the input even after an error.
  h.steps().statusFor["F"] = KVSTEP_LIB_ERROR;

  EXPECT_EQ(h.engine().doFilter(filter), KVSTEP_LIB_ERROR);
  // The run itself still saw the old input; the list is replaced after it, and with the first
  // output alone, so other doesn't appear.
  EXPECT_EQ(h.steps().runs.front().input, &in);
  EXPECT_EQ(h.engine().inputImages(), KVPImageList({&out}));
  EXPECT_TRUE(h.panel().calls.contains("handlePluginError 6"));

  // Without outputs the inputs stay.
  h.engine().setupImageIO({&in}, {}, {});
  // The status set for F stays until it is changed, so the error from above has to be replaced
  // before a run can succeed. A step status of 1 comes back as KVFE_RESULT_OK.
  h.steps().statusFor["F"] = 1;
  EXPECT_EQ(h.engine().doFilter(filter), KVFE_RESULT_OK);
  EXPECT_EQ(h.engine().inputImages(), KVPImageList({&in}));
}

TEST(EngineState, AScriptErrorInsideDoFilterIsNoSuccess) {
  EngineHarness h;
  const QFileInfo filter = enginetest::writeScript(h.folder(), "throws.js",
                                                   "KV.filtername = \"Throws\";\n"
                                                   "function setupFilter() {}\n"
                                                   "function doFilter() {\n"
                                                   "  T.run(\"Throws\");\n"
                                                   "  undefinedCall();\n"
                                                   "}\n");
  ASSERT_EQ(h.engine().setupFilter(filter), KVFE_RESULT_OK);
  EXPECT_EQ(h.engine().doFilter(filter), KVFE_RESULT_SCRIPT_ERROR);
  EXPECT_EQ(h.engine().effect()->status(), KVFE_RESULT_SCRIPT_ERROR);
  // The reason the panel reports: the script's file, the line of the throw
  // and the error.
  EXPECT_EQ(h.engine().effect()->statusReason(),
            filter.absoluteFilePath() + ":5: ReferenceError: Can't find variable: undefinedCall");
  EXPECT_TRUE(h.panel().calls.contains("handlePluginError 17"));
  EXPECT_TRUE(h.capture().trace().contents().contains("undefinedCall"));
  // The engine leaves the running state after a throw as well; otherwise later runs would be
  // refused.
  EXPECT_EQ(h.engine().feState(), KVFE_STATE_READY);
  EXPECT_TRUE(h.capture().boxes().empty());  // the panel reports it, not the engine
}

TEST(EngineState, ThumbnailRunTakesNoHistoryAndNoEvent) {
  EngineHarness h;
  const QFileInfo a = h.addFilter("A");
  const QFileInfo c = h.addFilter("C");
  ASSERT_EQ(h.engine().setupFilter(a), KVFE_RESULT_OK);
  h.engine().addToHistory();
  ASSERT_EQ(h.engine().setupFilter(c), KVFE_RESULT_OK);
  KVPImage in = makeImage(10), out = makeImage(0);
  h.engine().setupImageIO({&in}, {}, {&out});
  EXPECT_EQ(h.engine().doFilterForThumb(a), KVFE_RESULT_OK);
  // The script set up last is the one that runs, not the file passed in: A is given, C is
  // recorded.
  EXPECT_EQ(h.steps().runOrder(), QStringList({"C"}));
  // Unlike doFilter, the thumbnail run leaves the input list alone, although an output was given.
  EXPECT_EQ(h.engine().inputImages(), KVPImageList({&in}));

  h.engine().updateFEState(KVFE_EVENT_START);
  EXPECT_EQ(h.engine().doFilterForThumb(a), KVFE_RESULT_OK);  // not ready: nothing runs
  EXPECT_EQ(h.steps().runs.size(), 1u);
}

TEST(EngineState, CustomCommand) {
  EngineHarness h;
  const QFileInfo filter = h.addFilter("F");
  KVPImage in = makeImage(10), mask = makeImage(3), out = makeImage(0);
  // The command is checked before the state: the engine isn't set up yet, but the answer is
  // unknown command and not busy.
  EXPECT_EQ(h.engine().doFECommand(static_cast<KVFilterEngineCustomCommand>(1), {&in}, {}, {&out}),
            KVFE_RESULT_UNKNOWN_COMMAND);
  EXPECT_EQ(h.engine().doFECommand(KVFE_COMMAND_DO_FILTER, {&in}, {}, {&out}), KVFE_RESULT_BUSY);
  // A refused command must not take over the image lists it was given.
  EXPECT_TRUE(h.engine().inputImages().isEmpty());

  ASSERT_EQ(h.engine().setupFilter(filter), KVFE_RESULT_OK);
  h.steps().statusFor["F"] = KVSTEP_LIB_NOT_LOADED;
  // The step's own error code is handed back unchanged, and the run sees the images and masks
  // passed with the command, with no setupImageIO call before it.
  EXPECT_EQ(h.engine().doFECommand(KVFE_COMMAND_DO_FILTER, {&in}, {&mask}, {&out}), KVSTEP_LIB_NOT_LOADED);
  ASSERT_EQ(h.steps().runs.size(), 1u);
  EXPECT_EQ(h.steps().runs.front().input, &in);
  EXPECT_EQ(h.steps().runs.front().masks, KVPImageList({&mask}));
  EXPECT_EQ(h.steps().runs.front().state, KVFE_STATE_RUNNING);
  EXPECT_EQ(h.engine().feState(), KVFE_STATE_READY);
  EXPECT_TRUE(h.panel().calls.contains("handlePluginError 4"));
  // No history, no next input, no event.
  EXPECT_EQ(h.engine().inputImages(), KVPImageList({&in}));
}

TEST(EngineScripts, ScrambleIsItsOwnInverse) {
  // The sample reaches from a control character to 0xff, the last one of Latin-1, because the
  // round trip has to hold for that whole range.
  const QString plain = QString::fromLatin1("KV.filtername = \"Caf\xe9\";\n\x01\xff");
  const QString stored = KVFilterLoader::encryptDecrypt(plain);
  EXPECT_EQ(stored.size(), plain.size());
  EXPECT_NE(stored, plain);
  EXPECT_EQ(KVFilterLoader::encryptDecrypt(stored), plain);
  // A null string comes back empty.
  EXPECT_TRUE(KVFilterLoader::encryptDecrypt(QString()).isEmpty());
  // A character outside Latin-1 counts as 0.
  EXPECT_EQ(KVFilterLoader::encryptDecrypt(QString(QChar(0x20AC))), QString(QChar(KVFilterLoader::kScrambleKey)));
}

}  // namespace
