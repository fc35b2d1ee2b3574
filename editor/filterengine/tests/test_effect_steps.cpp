// Effect steps through a recording stand-in plug-in: step numbers, the
// plug-in's input and output records, progress ranges and cancel, parameter
// values, final mode (update events, mask release, freed outputs), output
// release and mask files.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include "engine_test_support.h"

using enginetest::EngineHarness;
using enginetest::makeImage;

namespace {

// Runs effect steps against a plug-in object that records each call in its properties, then
// compares those records with the expected numbers and addresses. Images are told apart by pointer
// value, not by content. Most tests call the effect directly in the order prepare, choose inputs,
// apply; the cancel and headless tests go through doFilter with a replaced script body. The
// plug-in object is state shared by all engines on the folder, so tests compare its counters
// before and after a call or reset them first.
qulonglong addressOf(const void* p) { return qulonglong(reinterpret_cast<quintptr>(p)); }

// Keeps the order of the list, which the comparisons with the recorded lists depend on. A null
// pointer still gives an entry, with value 0.
QVariantList addresses(std::initializer_list<const void*> list) {
  QVariantList out;
  for (const void* p : list) out << addressOf(p);
  return out;
}

// An engine over a folder holding the stand-in plug-in C (m5fake and the
// selective names), set up with a script that does nothing itself, with one
// input, one mask and one output image.
class Steps : public ::testing::Test {
 protected:
  // The plug-in has to be in the folder before the engine is built on it. setupFilter comes before
  // any use of body(), because it loads the script that defines the variable body() replaces.
  void SetUp() override {
    enginetest::ensureApplication();
    plugin = enginetest::installPlugin(KV_FAKE_PLUGIN_C, dir.path(), "libStepsPlugin.so");
    ASSERT_NE(plugin, nullptr);
    h = std::make_unique<EngineHarness>(dir.path());
    filter = enginetest::writeScript(h->folder(), "steps.js",
                                     "KV.filtername = \"Steps\";\n"
                                     "KV.effectsused = [];\n"
                                     "var body = function() {};\n"
                                     "function setupFilter() {}\n"
                                     "function doFilter() { body(); }\n");
    ASSERT_EQ(h->engine().setupFilter(filter), KVFE_RESULT_OK);
    h->engine().setupImageIO({&in}, {&mask}, {&out});
    e = h->engine().effect();
  }

  // Sets the script's doFilter body.
  void body(const QString& code) {
    // doFilter looks up the variable when it runs, so the new function takes effect without
    // another setup. The line breaks around the code keep a trailing line comment in it from
    // swallowing the closing brace.
    h->engine().scriptEngine()->evaluate(QStringLiteral("body = function() {\n%1\n};").arg(code));
  }

  // Returns the step number. Input choices belong between the two calls, since a prepare resets
  // them; tests that choose inputs therefore make the calls themselves.
  int step(const char* effect = "m5fake") {
    e->prepareEffect(effect);
    return e->applyEffect();
  }

  QVariantList inputs() const { return plugin->property("inputs").toList(); }
  int applied() const { return plugin->property("applied").toInt(); }

  // Declared before the engine so that it is destroyed after it: members go in reverse order, and
  // the folder must outlast its user.
  QTemporaryDir dir;
  QObject* plugin = nullptr;
  std::unique_ptr<EngineHarness> h;
  QFileInfo filter;
  KVEffect* e = nullptr;
  KVPImage in = makeImage(10), mask = makeImage(10), out = makeImage(0);
};

TEST_F(Steps, StepsAreNumberedFromOneAndTheFinalStepEndsTheRun) {
  EXPECT_EQ(step(), 1);
  KVPImage* first = e->stepOutput(1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(plugin->property("output").toULongLong(), addressOf(first));
  EXPECT_EQ(step(), 2);
  e->prepareEffect("m5fake");
  // The final step returns 0 instead of its number, here 3, and writes to the engine's own output
  // image rather than to a step record.
  EXPECT_EQ(e->applyFinalEffect(), 0);
  EXPECT_EQ(plugin->property("output").toULongLong(), addressOf(&out));  // the engine's output
  EXPECT_EQ(e->phase(), "setupFilter");
  EXPECT_EQ(e->lastCall(), "");

  // The next run starts at 1 again and reuses step 1's record.
  EXPECT_EQ(step(), 1);
  EXPECT_EQ(e->stepOutput(1), first);
  EXPECT_EQ(e->status(), KVSTEP_OK);
  EXPECT_EQ(e->plugins().keys(), QStringList({"m5fake"}));
  EXPECT_TRUE(h->capture().boxes().empty());
}

TEST_F(Steps, InputsAndMasksFollowTheStepChoices) {
  struct Case {
    const char* name;
    std::function<void(KVEffect*)> choose;  // after the prepare of the last step
    int earlier;                            // steps run before it
    // Functions rather than lists, because the address of a step's output is known only after the
    // earlier steps have run.
    std::function<QVariantList(KVEffect*)> images;
    std::function<QVariantList(KVEffect*)> masks;
  };
  auto engineIn = [this](KVEffect*) { return addresses({&in}); };
  auto engineMask = [this](KVEffect*) { return addresses({&mask}); };
  // The inner lambda copies s, as the parameter of the outer one is gone by the time a case runs.
  auto outputOf = [](int s) { return [s](KVEffect* fx) { return addresses({fx->stepOutput(s)}); }; };
  // In useSteps, 0 stands for the engine's input and 1 for the output of step 1, so {0, 1} must
  // reach the plug-in as two images in that order. A mask that can't be found is no failure: the
  // step stays OK and one null entry is passed.
  const std::vector<Case> cases = {
      {"plain", [](KVEffect*) {}, 1, engineIn, engineMask},
      {"useOutputOf ignored at step 1", [](KVEffect* fx) { fx->useOutputOf(-1); }, 0, engineIn, engineMask},
      {"useOutputOf 1", [](KVEffect* fx) { fx->useOutputOf(1); }, 1, outputOf(1), engineMask},
      {"useSteps 0 1", [](KVEffect* fx) { fx->useSteps({0, 1}); }, 1,
       [this](KVEffect* fx) { return addresses({&in, fx->stepOutput(1)}); }, engineMask},
      {"useMaskOutputOf 1", [](KVEffect* fx) { fx->useMaskOutputOf(1); }, 1, engineIn, outputOf(1)},
      {"missing mask passed as null", [](KVEffect* fx) { fx->useMaskOutputOf(-2); }, 1, engineIn,
       [](KVEffect*) { return addresses({nullptr}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Restarts the numbering, as these cases have no final step to end the run; without it the
    // expected number, earlier + 1, would drift from case to case.
    e->clearCashedImages();
    for (int i = 0; i < c.earlier; ++i) step();
    e->prepareEffect("m5fake");
    c.choose(e);
    EXPECT_EQ(e->applyEffect(), c.earlier + 1);
    EXPECT_EQ(e->status(), KVSTEP_OK);
    EXPECT_EQ(inputs(), c.images(e));
    EXPECT_EQ(plugin->property("masks").toList(), c.masks(e));
  }
  // A prepare resets the choices.
  e->useOutputOf(1);
  e->useMaskOutputOf(1);
  step();
  EXPECT_EQ(inputs(), addresses({&in}));
  EXPECT_EQ(plugin->property("masks").toList(), addresses({&mask}));

  EXPECT_TRUE(e->checkMask(0));
  EXPECT_FALSE(e->checkMask(1));  // the number of masks
  EXPECT_FALSE(e->checkMask(-1));
  EXPECT_TRUE(h->capture().boxes().empty());
}

TEST_F(Steps, AStepNumberBeyondTheCountFailsTheRest) {
  step();
  step();
  // Two steps have run, so 3 is the first number out of range. The failure shows at the choice
  // itself, before any apply.
  e->useOutputOf(3);
  EXPECT_EQ(e->status(), KVFE_RESULT_SCRIPT_ERROR);
  ASSERT_EQ(h->capture().boxes().size(), 1u);
  EXPECT_TRUE(h->capture().boxes().front().text.endsWith("\n3 not found !"))
      << qPrintable(h->capture().boxes().front().text);
  const int before = applied();
  // A failed run doesn't count on: the call returns 2, the last number reached, and the plug-in
  // isn't called.
  EXPECT_EQ(step(), 2);
  EXPECT_EQ(applied(), before);
  // useSteps after a failure says nothing and changes nothing.
  e->useSteps({0, 1});
  EXPECT_EQ(h->capture().boxes().size(), 1u);

  // Lifts the failure, without which the following calls would do nothing. One unusable entry,
  // here 2, then fails the whole list even though step 1 has run.
  e->clear();
  step();
  e->prepareEffect("m5fake");
  e->useSteps({1, 2});
  EXPECT_EQ(e->status(), KVFE_RESULT_SCRIPT_ERROR);
  EXPECT_TRUE(h->capture().boxes().back().text.endsWith("\nInvalid input steps not found !"));
}

TEST_F(Steps, AnInputWithoutOutputFailsTheStepWithoutReachingThePlugin) {
  step();
  e->freeOutputOf(1);
  e->prepareEffect("m5fake");
  e->useOutputOf(1);
  const int before = applied();
  // Unlike a number out of range, a freed output is a library error and the failing step still
  // takes its number, 2.
  EXPECT_EQ(e->applyEffect(), 2);
  EXPECT_EQ(e->status(), KVSTEP_LIB_ERROR);
  EXPECT_EQ(applied(), before);
}

TEST_F(Steps, ProgressRangeSplitsTheFullRangeOverTheEffectsUsed) {
  struct Case {
    int effects;
    std::vector<int> ranges;  // of steps 1, 2, ...
  };
  // Each step's range is its number times the whole-number share of 100000. With 3 effects the
  // share is 33333, so step 3 ends at 99999, not 100000. With 4, a fifth step goes past the full
  // range to 125000 without being capped. No effects or one leaves the range at 100000 for every
  // step tried.
  const std::vector<Case> cases = {
      {0, {100000, 100000}}, {1, {100000, 100000}}, {3, {33333, 66666, 99999}}, {4, {25000, 50000, 75000, 100000, 125000}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.effects);
    e->clearCashedImages();
    e->setEffectsUsed(QStringList(QVector<QString>(c.effects, "m5fake").toList()));
    for (size_t s = 0; s < c.ranges.size(); ++s) {
      step();
      EXPECT_EQ(plugin->property("range").toInt(), c.ranges[s]) << "step " << s + 1;
      EXPECT_EQ(plugin->property("max").toInt(), 100000);
      EXPECT_TRUE(plugin->property("hasCallback").toBool());
      EXPECT_EQ(plugin->property("user").toULongLong(), addressOf(&h->engine()));
    }
  }
  h->engine().setInteractiveMode(true);
  step();
  EXPECT_FALSE(plugin->property("hasCallback").toBool());
}

TEST_F(Steps, ACancelEndsTheStepWith14AndLaterStepsDoNothing) {
  body("KV.prepareEffect('m5fake'); KV.applyEffect();\n"
       "KV.prepareEffect('m5fake'); KV.applyEffect();\n"
       "KV.prepareEffect('m5fake'); KV.applyFinalEffect();");
  // The lambda has no receiver object, so it runs inside the signal's emission and the cancel
  // arrives during the first step's progress report.
  QObject::connect(&h->engine(), &KVFiltersAndEffectsModule::updateProgressBar,
                   [this](int, int) { h->engine().updateFEState(KVFE_EVENT_CANCEL); });
  QSignalSpy info(&h->engine(), &KVFiltersAndEffectsModule::showUserInfo);
  EXPECT_EQ(h->engine().doFilter(filter), KVSTEP_CANCELLED);
  EXPECT_EQ(applied(), 1);
  // One message for the whole run, although two more steps follow the cancelled one.
  ASSERT_EQ(info.size(), 1);
  EXPECT_EQ(info[0].at(0).toString(), "Cancelling Current Processing!");
  EXPECT_EQ(e->stepOutput(1), nullptr);
  EXPECT_EQ(e->stepCount(), 0);  // the final step still ended the run
}

TEST_F(Steps, SetValueWritesExistingEntriesOnly) {
  struct Case {
    const char* name;
    bool accepted;
  };
  // Names match by exact case. An entry of another effect is accepted too, even while m5fake is
  // the prepared one.
  const std::vector<Case> cases = {
      {"m5fakeAmount", true}, {"owner_C", true}, {"m5selburnAmount", true},  // another effect's entry
      {"M5FAKEAMOUNT", false}, {"nope", false}, {"", false}};
  e->prepareEffect("m5selburn");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the failure of a rejected name, which would otherwise make the next case fail as
    // well.
    e->clear();
    e->prepareEffect("m5fake");
    e->setValue(c.name, 0.5f);
    EXPECT_EQ(e->status(), c.accepted ? KVFE_RESULT_OK : KVFE_RESULT_SCRIPT_ERROR);
    // The map is asked for under a name no case prepares and must still hold the value, so entries
    // aren't kept apart by effect. The 0.5 differs from the 0 that value() gives for a missing
    // key.
    QMap<QString, float>* map = h->engine().getPluginForEffect("m5fake")->libParamsMap("m5none");
    if (c.accepted) {
      EXPECT_EQ(map->value(c.name), 0.5f);
    }
    EXPECT_FALSE(map->contains("nope"));
  }
  // One box for each of the three rejected names; clear() doesn't empty the capture.
  EXPECT_EQ(h->capture().boxes().size(), 3u);
}

TEST_F(Steps, SetValueBeforeAnyPrepareIs17AndHeadlessGoesToTraceAndStderr) {
  h->capture().trace().setHeadless(true);
  // The name is one that is accepted after a prepare, so the missing prepare alone causes the
  // error.
  body("KV.setValue('m5fakeAmount', 1);");
  testing::internal::CaptureStderr();
  EXPECT_EQ(h->engine().doFilter(filter), KVFE_RESULT_SCRIPT_ERROR);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(h->capture().boxes().empty());
  EXPECT_NE(err.find("m5fakeAmount not found !"), std::string::npos) << err;
  EXPECT_TRUE(h->capture().trace().contents().contains("m5fakeAmount not found !"));
  EXPECT_EQ(applied(), 0);
}

TEST_F(Steps, FinalModeTellsThePluginsFreesSelectiveMasksAndAllOutputs) {
  struct Case {
    const char* effect;
    bool final;
    QList<int> freed;
  };
  // The lists hold the mask numbers released by the first step. m5selburnadj releases none
  // although its name begins with m5selburn, and m5selburn itself releases none outside final
  // mode.
  const std::vector<Case> cases = {{"m5selburn", true, {0, 2}},  {"m5selburnadj", true, {}},
                                   {"m5brushout", true, {0, 6}}, {"m5selcolordetail", true, {0, 3}},
                                   {"m5fake", true, {}},         {"m5selburn", false, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.effect) + (c.final ? " final" : ""));
    // A new engine for each case keeps final mode and cached outputs from carrying over. The
    // plug-in object stays the same, which is why its records are reset below.
    EngineHarness fresh(dir.path());
    ASSERT_EQ(fresh.engine().setupFilter(filter), KVFE_RESULT_OK);
    fresh.engine().setupImageIO({&in}, {&mask}, {&out});
    KVEffect* fx = fresh.engine().effect();
    fx->setFinal(c.final);
    plugin->setProperty("events", QVariantList());
    plugin->setProperty("deAllocs", 0);
    QSignalSpy freed(&fresh.engine(), &KVFiltersAndEffectsModule::freeMask);
    fx->prepareEffect(c.effect);
    EXPECT_EQ(fx->applyEffect(), 1);
    QList<int> got;
    for (const QList<QVariant>& signal : freed) got << signal.at(0).toInt();
    EXPECT_EQ(got, c.freed);
    fx->prepareEffect("m5fake");
    fx->applyEffect();
    fx->prepareEffect("m5fake");
    EXPECT_EQ(fx->applyFinalEffect(), 0);
    // All three steps send an event in final mode, the last one included. Only two outputs are
    // given back, as the last step writes to the engine's image.
    EXPECT_EQ(plugin->property("events").toList().size(), c.final ? 3 : 0);
    // Final mode gives the two step outputs back at the end; otherwise they
    // stay cached for the next preview run.
    EXPECT_EQ(plugin->property("deAllocs").toInt(), c.final ? 2 : 0);
    EXPECT_EQ(fx->stepOutput(1) == nullptr, c.final);
  }
  // Cached outputs are given back with the engine.
  EXPECT_EQ(plugin->property("deAllocs").toInt(), 2);
}

TEST_F(Steps, FreeOutputOfGivesBackOneCachedOutput) {
  step();
  // 0 and 2 lie on either side of the only step that has run, and both are ignored.
  e->freeOutputOf(0);
  e->freeOutputOf(2);
  EXPECT_EQ(plugin->property("deAllocs").toInt(), 0);
  e->freeOutputOf(1);
  EXPECT_EQ(plugin->property("deAllocs").toInt(), 1);
  EXPECT_EQ(e->stepOutput(1), nullptr);
  e->freeOutputOf(1);
  EXPECT_EQ(plugin->property("deAllocs").toInt(), 1);
  // An output already given back must not be returned a second time by the general clean-up.
  e->clearCashedImages();
  EXPECT_EQ(plugin->property("deAllocs").toInt(), 1);
}

TEST_F(Steps, MaskFileOnlyOnceAndGrainPathWhenRequired) {
  e->prepareEffect("m5fake");
  e->setMaskFilename("first.png");
  e->setMaskFilename("second.png");
  // The first name wins until the next prepare or later, and it is resolved against the engine's
  // masks folder.
  EXPECT_EQ(plugin->property("maskFiles").toStringList(), QStringList({h->engine().masksPath() + "/first.png"}));

  e->applyEffect();
  EXPECT_TRUE(plugin->property("paths").toStringList().isEmpty());
  // Read at each step: the step before this change passed no path, the one after it passes exactly
  // one.
  plugin->setProperty("requirements", 1);
  step();
  EXPECT_EQ(plugin->property("paths").toStringList(), QStringList({h->engine().grainPath() + " 0"}));
}

TEST_F(Steps, NoPluginIs3WithItsReasonAtPrepareAndSilentAtApply) {
  e->prepareEffect("m5nowhere");
  EXPECT_EQ(e->status(), KVSTEP_NO_PLUGIN);
  EXPECT_TRUE(e->statusReason().endsWith("/libkvAmbrelPlugin.so is missing")) << e->statusReason().toStdString();
  EXPECT_TRUE(h->capture().boxes().empty());
  e->clear();
  EXPECT_TRUE(e->statusReason().isEmpty());
  // The clear dropped the failed prepare along with its reason. An apply with nothing prepared
  // still takes number 1, and reports the missing plug-in by status alone.
  EXPECT_EQ(e->applyEffect(), 1);  // nothing prepared
  EXPECT_EQ(e->status(), KVSTEP_NO_PLUGIN);
  EXPECT_TRUE(h->capture().boxes().empty());
}

}  // namespace
