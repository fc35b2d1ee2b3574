// Plug-in loading from a folder, the effect table, parameter maps, update
// events, the default plug-ins folder, and a cancel through a plug-in step.

#include <gtest/gtest.h>

#include <QFile>
#include <QPluginLoader>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "engine_test_support.h"
#include "filterengine/KVEffectLoader.h"

using enginetest::EngineHarness;
using enginetest::makeImage;

namespace {

// QFile::copy does not overwrite, so this returns false when the name is already taken in the
// folder.
bool copyInto(const QString& from, const QString& folder, const QString& name) {
  return QFile::copy(from, QDir(folder).absoluteFilePath(name));
}

// The root object the engine's loader got for a file.
QObject* rootOf(const QString& folder, const QString& name) {
  // Qt shares one root object between all loaders of the same file, so a temporary loader is
  // enough to reach the instance the engine uses. Destroying that loader does not unload the
  // plug-in, and the caller does not own the result.
  return QPluginLoader(QDir(folder).absoluteFilePath(name)).instance();
}

// A plug-in folder: A as "xPLUGINy.so", B as "libSecondPlugin.so", A again
// under a name without the word, a Qt plug-in of another interface, a file
// that is no plug-in, and a folder with the word in its name.
class PluginFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    enginetest::ensureApplication();
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path();
    ASSERT_TRUE(copyInto(KV_FAKE_PLUGIN_A, path, "xPLUGINy.so"));
    ASSERT_TRUE(copyInto(KV_FAKE_PLUGIN_B, path, "libSecondPlugin.so"));
    ASSERT_TRUE(copyInto(KV_FAKE_PLUGIN_A, path, "noplug.so"));
    ASSERT_TRUE(copyInto(KV_FAKE_PLUGIN_OTHER, path, "otherplugin.so"));
    // The name contains the word, so the loader does try this file and fails on its content, which
    // the tests on error reasons rely on.
    QFile text(QDir(path).absoluteFilePath("brokenplugin.so"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a shared library\n");
    // Closing writes the buffered text to disk before an engine looks at the file.
    text.close();
    ASSERT_TRUE(QDir(path).mkdir("plugins.d"));
  }

  // Which of A and B the folder lists later.
  QString laterOfAAndB() const {
    // Both plug-ins serve m5vignette and the one listed later keeps it. An unsorted listing has no
    // fixed order between file systems, so the expected owner is worked out from the same kind of
    // listing instead of being written down.
    const QStringList order = QDir(dir.path()).entryList(QDir::Files, QDir::Unsorted);
    return order.indexOf("xPLUGINy.so") > order.indexOf("libSecondPlugin.so") ? "A" : "B";
  }

  QTemporaryDir dir;
};

// Why an effect is not served: the editor's own plug-in file missing, not
// loading (with the loader's reason), or present without the effect.
TEST_F(PluginFolder, AnEffectNoPlugInServesIsExplained) {
  // The three states of the editor's own file are played through in one folder. A new harness is
  // built for each, because the folder is read while the engine is being constructed.
  const QString own = QDir(dir.path()).absoluteFilePath(KVEffectLoader::kEffectPluginFile);
  {
    EngineHarness h(dir.path());
    EXPECT_EQ(h.engine().missingPluginReason("m5ambrel"), own + " is missing");
  }
  ASSERT_TRUE(QFile::copy(QDir(dir.path()).absoluteFilePath("brokenplugin.so"), own));
  {
    EngineHarness h(dir.path());
    const QString reason = h.engine().missingPluginReason("m5ambrel");
    EXPECT_TRUE(reason.startsWith(own + " cannot be loaded: ")) << reason.toStdString();
    // The text after the colon comes from the system's loader and varies, so only its presence is
    // checked.
    EXPECT_GT(reason.size(), (own + " cannot be loaded: ").size());
  }
  // The unloadable file has to go first, since the copy that follows would fail on an existing
  // name.
  ASSERT_TRUE(QFile::remove(own));
  ASSERT_TRUE(copyInto(KV_FAKE_PLUGIN_A, dir.path(), KVEffectLoader::kEffectPluginFile));
  {
    EngineHarness h(dir.path());
    const QString reason = h.engine().missingPluginReason("m5nowhere");
    // Now the own file loads but does not serve the effect, so the answer changes to a general one
    // that names the folder and adds the files that failed to load, brokenplugin.so first.
    EXPECT_TRUE(reason.startsWith("no effect plug-in in " + QDir::cleanPath(dir.path()) +
                                  " serves the effect \"m5nowhere\"; " + dir.path() + "/brokenplugin.so cannot be loaded: "))
        << reason.toStdString();
  }
  EngineHarness none;
  EXPECT_EQ(none.engine().missingPluginReason("m5x"), "no effect plug-in serves the effect \"m5x\" (no plug-in folder is set)");
}

TEST_F(PluginFolder, TakesFilesNamedPluginThatServeTheInterface) {
  EngineHarness h(dir.path());
  const QMap<QString, KVEffectInterface*>& table = h.engine().pluginLoader()->effectPlugins();
  // QMap sorts its keys by character code, which puts the capital M of "M5Upper" before the
  // lower-case names. The table keeps each name as the plug-in spells it.
  EXPECT_EQ(table.keys(), QStringList({"M5Upper", "m5ambrel", "m5fake", "m5other", "m5vignette"}));

  KVEffectInterface* a = h.engine().getPluginForEffect("m5fake");
  KVEffectInterface* b = h.engine().getPluginForEffect("m5other");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // The fake plug-ins answer errorString() with their own letter, which serves here as a mark of
  // identity.
  EXPECT_EQ(a->errorString(), "A");
  EXPECT_EQ(b->errorString(), "B");
  // The copy without the word in its name was never loaded.
  EXPECT_FALSE(QPluginLoader(QDir(dir.path()).absoluteFilePath("noplug.so")).isLoaded());
  // Pointer equality confirms that rootOf reaches the very object the engine calls, so properties
  // set on it affect the engine's steps.
  EXPECT_EQ(a, qobject_cast<KVEffectInterface*>(rootOf(dir.path(), "xPLUGINy.so")));
  EXPECT_EQ(h.engine().getPluginForEffect("m5vignette")->errorString(), laterOfAAndB());
  // The broken file and the plug-in of another interface are passed over silently: no message box
  // and no trace entry, even though missingPluginReason can still name the failure later.
  EXPECT_TRUE(h.capture().boxes().empty());
  EXPECT_TRUE(h.capture().trace().contents().isEmpty());
}

// The requested name is lowered before the lookup, but the names in the table are not. "M5AmBrEl"
// therefore finds m5ambrel, while "M5Upper" is looked up as "m5upper" and misses its own entry.
TEST_F(PluginFolder, NamesAreFoundInLowerCaseOnly) {
  EngineHarness h(dir.path());
  EXPECT_EQ(h.engine().getPluginForEffect("M5AmBrEl"), h.engine().getPluginForEffect("m5ambrel"));
  EXPECT_NE(h.engine().getPluginForEffect("M5AMBREL"), nullptr);
  EXPECT_EQ(h.engine().getPluginForEffect("M5Upper"), nullptr);
  EXPECT_EQ(h.engine().getPluginForEffect("m5upper"), nullptr);
  EXPECT_EQ(h.engine().getPluginForEffect("m5none"), nullptr);
}

TEST_F(PluginFolder, ParameterMapsComeFromTheServingPlugin) {
  EngineHarness h(dir.path());
  QMap<QString, float>* map = h.engine().effectDLLParams("m5vignette");
  ASSERT_NE(map, nullptr);
  // Each fake puts a key with its own letter into the map, so this shows that the parameters come
  // from the same plug-in that won the effect.
  EXPECT_TRUE(map->contains("owner_" + laterOfAAndB()));
  EXPECT_EQ(h.engine().effectDLLParams("m5none"), nullptr);
}

TEST_F(PluginFolder, ASecondLoadGoesOverTheTable) {
  EngineHarness h(dir.path());
  KVEffectLoader* loader = h.engine().pluginLoader();
  KVEffectInterface* before = h.engine().getPluginForEffect("m5fake");
  // Deleting the file does not disturb the library already in memory, so the effects of A stay
  // usable while its file drops out of the next listing.
  ASSERT_TRUE(QFile::remove(QDir(dir.path()).absoluteFilePath("xPLUGINy.so")));
  h.engine().loadPlugins();
  // Nothing is forgotten; what is listed again is taken again.
  EXPECT_EQ(loader->effectPlugins().size(), 5);
  EXPECT_EQ(h.engine().getPluginForEffect("m5fake"), before);
  // Only B is listed the second time, so it takes the shared effect again, whichever of the two
  // held it before.
  EXPECT_EQ(h.engine().getPluginForEffect("m5vignette")->errorString(), "B");
}

TEST(PluginLoading, MissingOrRelativeFoldersLoadNothing) {
  enginetest::ensureApplication();
  KVEffectLoader loader(nullptr);
  loader.loadPlugins();
  loader.loadPluginsFrom("/nonexistent/folder");
  EXPECT_TRUE(loader.effectPlugins().isEmpty());

  QTemporaryDir dir;
  ASSERT_TRUE(copyInto(KV_FAKE_PLUGIN_A, dir.path(), "relplugin.so"));
  const QString previous = QDir::currentPath();
  // The current folder now holds a loadable plug-in, so "." and "" would find it if relative paths
  // were accepted. An empty table is then proof of refusal and not of an empty folder.
  ASSERT_TRUE(QDir::setCurrent(dir.path()));
  loader.loadPluginsFrom(".");
  loader.loadPluginsFrom("");
  // The current folder belongs to the whole process, so it is put back before the check and before
  // the temporary folder disappears.
  QDir::setCurrent(previous);
  EXPECT_TRUE(loader.effectPlugins().isEmpty());
}

TEST(PluginLoading, DefaultFolderIsTheDataRootsCommonLibElseTheBuildTree) {
  const QByteArray previous = qgetenv("VELTO_DATA_ROOT");
  // qgetenv returns the same empty array for an unset variable and an empty one. The separate flag
  // lets the end of the test restore the right one of the two.
  const bool had = qEnvironmentVariableIsSet("VELTO_DATA_ROOT");
  QTemporaryDir root;
  qputenv("VELTO_DATA_ROOT", root.path().toLocal8Bit());
  const QString build = QDir::cleanPath(KV_BUILD_LIB_DIR);
  // The named root exists but has no Common/lib yet, so the build folder is the answer; once the
  // folder is made, the next call picks it.
  EXPECT_EQ(kvDefaultPluginsFolder(), build);
  ASSERT_TRUE(QDir(root.path()).mkpath("Common/lib"));
  EXPECT_EQ(kvDefaultPluginsFolder(), QDir::cleanPath(root.path() + "/Common/lib"));
  qputenv("VELTO_DATA_ROOT", "relative/root");
  EXPECT_TRUE(QDir::isAbsolutePath(kvDefaultPluginsFolder()));
  if (had)
    qputenv("VELTO_DATA_ROOT", previous);
  else
    qunsetenv("VELTO_DATA_ROOT");
}

#ifdef KV_REAL_PLUGIN
TEST(PluginLoading, TheEditorsPluginIsFoundInTheBuildTree) {
  const QString folder = QFileInfo(KV_REAL_PLUGIN).absolutePath();
  EngineHarness h(folder);
  // The name is asked for in mixed case on purpose, as a script may write it.
  KVEffectInterface* plugin = h.engine().getPluginForEffect("M5Ambrel");
  ASSERT_NE(plugin, nullptr);
  EXPECT_TRUE(plugin->effectNames().contains("m5vignette"));
  EXPECT_NE(h.engine().effectDLLParams("m5ambrel"), nullptr);
}
#endif

// Records update events in one shared log: "tag:event".
class EventPlugin : public KVEffectInterface {
 public:
  // The log is shared and not owned: it must outlive the plug-ins, and several of them can write
  // to it so that their order shows.
  EventPlugin(const QString& tag, QStringList* log) : m_tag(tag), m_log(log) {}
  QStringList effectNames() override { return {}; }
  QMap<QString, float>* libParamsMap(const QString&) override { return nullptr; }
  void updateParamValue(const QString&, double) override {}
  int applyEffect(const QString&, KVEffectPluginIO*) override { return 1; }
  QString errorString() override { return m_tag; }
  void deAlloc(KVPImage*) override {}
  int uiFeedbackImage(KVQtImage*, KVUIFeedbackImageType) override { return 6; }
  bool hasAdjustableMaskOutput(const QString&) override { return false; }
  void setMaskFilename(const QString&) override {}
  // The event is written as its number, so an entry reads "P1:1".
  void updateEvent(KVQPluginUpdateEventType type) override { *m_log << QStringLiteral("%1:%2").arg(m_tag).arg(type); }
  void setCurve(const QPolygon&, KVCurveMode) override {}
  void setPath(const QString&, KVQPluginPathType) override {}
  int requirements() override { return 0; }

 private:
  QString m_tag;
  QStringList* m_log;
};

// Events follow the order of the effect names, not the order of registration: m5a gives P2, then
// m5b and m5c give P1 twice. A plug-in is told once for each effect it served, not once per run.
TEST(PluginEvents, UsedPluginsGetTheEventInEffectOrderOncePerEffect) {
  EngineHarness h;
  const QFileInfo filter = h.addFilter("F");
  // Set-up has to come before addUsedPlugin, because it empties the list of used plug-ins, as the
  // last part of the test shows.
  ASSERT_EQ(h.engine().setupFilter(filter), KVFE_RESULT_OK);
  QStringList log;
  EventPlugin p1("P1", &log), p2("P2", &log);
  // The steps of the filter used three effects of two plug-ins.
  h.engine().effect()->addUsedPlugin("m5b", &p1);
  h.engine().effect()->addUsedPlugin("m5a", &p2);
  h.engine().effect()->addUsedPlugin("m5c", &p1);
  EXPECT_EQ(h.engine().doFilter(filter), KVFE_RESULT_OK);
  EXPECT_EQ(log, QStringList({"P2:1", "P1:1", "P1:1"}));

  // A new set-up forgets the used plug-ins.
  log.clear();
  ASSERT_EQ(h.engine().setupFilter(filter), KVFE_RESULT_OK);
  h.engine().pluginEvent(KVQPLUGIN_EVENT_FINAL_STEP);
  EXPECT_TRUE(log.isEmpty());
}

// A filter whose run is one step of m5fake.
class Cancel : public PluginFolder {
 protected:
  // The base set-up must run first: the engine reads the folder during construction and would find
  // no plug-in otherwise. That is also why the harness is held by pointer and not built as a plain
  // member.
  void SetUp() override {
    PluginFolder::SetUp();
    h = std::make_unique<EngineHarness>(dir.path());
    filter = enginetest::writeScript(h->folder(), "step.js",
                                     "KV.filtername = \"Step\";\n"
                                     "function setupFilter() {}\n"
                                     "function doFilter() { T.apply(\"M5Fake\"); }\n");
    ASSERT_EQ(h->engine().setupFilter(filter), KVFE_RESULT_OK);
    h->engine().setupImageIO({&in}, {}, {&out});
    plugin = rootOf(dir.path(), "xPLUGINy.so");
    ASSERT_NE(plugin, nullptr);
    // The fake reports progress this many times per step, which gives a cancel the chance to
    // arrive after the first report with two still to come.
    plugin->setProperty("progressCalls", 3);
    plugin->setProperty("events", QVariantList());
  }

  // At the first progress report the panel asks for a new run, as a slider
  // moved while the step runs would.
  void requestRunAtFirstReport() {
    QObject::connect(&h->engine(), &KVFiltersAndEffectsModule::updateProgressBar, [this](int, int) {
      // The signal arrives while the step is still running, so this request nests inside the outer
      // doFilter. The value -1 means that nothing was asked yet and keeps later reports from
      // asking again.
      if (nestedResult == -1) nestedResult = h->panel().doFilter(false);
    });
  }

  std::unique_ptr<EngineHarness> h;
  QFileInfo filter;
  QObject* plugin = nullptr;
  KVPImage in = makeImage(10), out = makeImage(0);
  int nestedResult = -1;
};

// The nested request is refused as busy, but it also asks the running step to stop. The plug-in
// learns of that through its progress report, gives up, and the outer run returns as cancelled
// with the engine ready.
TEST_F(Cancel, EventThreeMidRunStopsTheStepAndEventFourMakesItReady) {
  requestRunAtFirstReport();
  QSignalSpy info(&h->engine(), &KVFiltersAndEffectsModule::showUserInfo);
  QSignalSpy progress(&h->engine(), &KVFiltersAndEffectsModule::updateProgressBar);

  EXPECT_EQ(h->engine().doFilter(filter), KVSTEP_CANCELLED);
  EXPECT_EQ(nestedResult, KVFE_RESULT_BUSY);
  EXPECT_EQ(plugin->property("applied").toInt(), 1);
  EXPECT_EQ(plugin->property("lastEffect").toString(), "m5fake");
  // One report out of three shows that the step stopped at the first chance.
  EXPECT_EQ(progress.size(), 1);
  ASSERT_EQ(info.size(), 1);
  EXPECT_EQ(info[0].at(0).toString(), "Cancelling Current Processing!");
  EXPECT_TRUE(h->panel().calls.contains("handlePluginError 13"));  // the refused request
  EXPECT_TRUE(h->panel().calls.contains("handlePluginError 14"));
  EXPECT_EQ(h->engine().feState(), KVFE_STATE_READY);
  // A cancelled run still sends the used plug-in its event, just as a finished run does.
  EXPECT_EQ(plugin->property("events").toList(), QVariantList({1}));

  // Ready again: the next run goes through.
  EXPECT_EQ(h->engine().doFilter(filter), KVFE_RESULT_OK);
}

// Here the plug-in ignores the request and finishes its step, so the run counts as successful. The
// unused request must not linger: the second run has to complete too, which brings the applied
// count to 2.
TEST_F(Cancel, ARunThatEndsWellAfterACancelRequestIsReadyAgain) {
  plugin->setProperty("honourCancel", false);
  requestRunAtFirstReport();
  EXPECT_EQ(h->engine().doFilter(filter), KVFE_RESULT_OK);
  EXPECT_EQ(nestedResult, KVFE_RESULT_BUSY);
  EXPECT_EQ(h->engine().feState(), KVFE_STATE_READY);
  EXPECT_EQ(h->engine().doFilter(filter), KVFE_RESULT_OK);
  EXPECT_EQ(plugin->property("applied").toInt(), 2);
}

TEST_F(Cancel, InteractiveStepsGetProgressAndNoCancelOtherwise) {
  QSignalSpy progress(&h->engine(), &KVFiltersAndEffectsModule::updateProgressBar);
  EXPECT_EQ(h->engine().doFilter(filter), KVFE_RESULT_OK);
  ASSERT_EQ(progress.size(), 3);
  // Progress is reported out of 100000, and the last of the three reports reaches the full amount.
  EXPECT_EQ(progress[2].at(0).toInt(), 100000);
  EXPECT_EQ(progress[2].at(1).toInt(), 100000);
  // The callback can also be called with a null third argument, and then answers 1.
  EXPECT_EQ(feProgProc(1, 2, nullptr), 1);
}

}  // namespace
