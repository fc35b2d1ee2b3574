// The photo-library edit plug-in: its listing of the installed
// applications, the folder-name parser, and edit sessions driven the way
// the library drives them (the plug-in loaded from the build tree as a Qt
// plug-in, a fake edit manager handing out a copy of a picture, the fake
// editor saving it or not), with the C-level trace on.

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <signal.h>

#include <climits>
#include <sstream>

#include "ApertureTestHost.h"
#include "FakeEditManager.h"
#include "kvBindoraAperture.h"
#include "launcher_test_util.h"

using launchtest::EnvGuard;
using launchtest::q;
using launchtest::s;
using launchtest::makeBundle;
using launchtest::manifest;
using launchtest::readFile;
using launchtest::recordedArguments;
using launchtest::TempDir;

namespace {


// KV_SHARE_DIR is joined to the rest at compile time, so the build must define it as a quoted
// string literal.
const QString kPicture = QStringLiteral(KV_SHARE_DIR "/samples/sample.jpg");

// Polls `done` while the event loop runs, so timers, signals and process notifications are
// delivered meanwhile. Gives up after 60 s and returns false, which is why callers wrap it in
// ASSERT_TRUE.
bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 60000); }

// The fake editor's last step and process id (see fake_editor/main.cpp).
struct EditorState {
  // Empty, with pid 0, as long as no state line could be read.
  std::string step;
  pid_t pid = 0;
};
// "saved 4711" gives step "saved" and pid 4711. The fake editor renames its state file into place,
// so a read during an update sees the old line or the new one, not a mixture. With empty text both
// extractions fail and the defaults stay.
EditorState editorState(const std::string& file) {
  EditorState st;
  std::istringstream(readFile(file)) >> st.step >> st.pid;
  return st;
}

// True once the process is gone and reaped.
bool reaped(pid_t pid) { return pid > 0 && ::kill(pid, 0) != 0; }

// A closing newline adds no empty entry: "a\nb\n" gives two lines.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A data root, a library holding a copy of a real photograph, the fake
// editor's record and state files, and the trace in a cache folder of the
// test's own.
class Aperture : public ::testing::Test {
 protected:
  // create_directories is true only when it made something, so the first assertion also demands a
  // root that did not exist before. The application object has to be there before a test makes a
  // window.
  void SetUp() override {
    launchtest::ensureApplication();
    ASSERT_TRUE(std::filesystem::create_directories(root));
    ASSERT_FALSE(library.picturePath().isEmpty());
    ASSERT_TRUE(QFileInfo::exists(library.picturePath()));
  }

  // An application below the data root: <folder>/<bundle>.app with the
  // fake editor as <executable>.
  std::string app(const std::string& folder, const std::string& bundle, const std::string& manifestText,
                  bool runnable = true) {
    // The bundle's name serves as the executable's name too, so a manifest passed in must name
    // that same executable for the application to start.
    return makeBundle(root + "/" + folder, bundle + ".app", bundle, manifestText, runnable);
  }
  // The one application of most session tests. Being alone in the list, it is started without a
  // row being chosen.
  std::string editorApp(bool runnable = true) {
    return app("Ambrel 7", "Velto Ambrel 7", manifest("Velto Ambrel 7"), runnable);
  }

  // Reads the file anew at each call, so it can be polled inside waitFor.
  EditorState editor() const { return editorState(work / "state"); }
  std::string trace() const { return readFile(work / "cache/VeltoLabs/kvtrace/kvtrace.txt"); }
  // The added newline makes the match end where the line ends: "handleSessionEnd" is not satisfied
  // by "handleSessionEnd ending session". The start is not anchored.
  bool traced(const std::string& line) const { return trace().find(line + "\n") != std::string::npos; }

  // Members are built in this order: the root, the guards and the library take their paths from
  // `work`, so it must stay first. It is also destroyed last.
  TempDir work;
  const std::string root = work / "Velto Labs";
  EnvGuard rootVar{"VELTO_DATA_ROOT", root};
  EnvGuard recordVar{"KV_FAKE_EDITOR_RECORD", work / "argv"};
  EnvGuard stateVar{"KV_FAKE_EDITOR_STATE", work / "state"};
  // Given no value here and for the hold below, so that by default the editor neither saves nor
  // waits. A test that wants either puts its own guard over this one before the editor starts.
  EnvGuard saveVar{"KV_FAKE_EDITOR_SAVE", std::nullopt};
  EnvGuard holdVar{"KV_FAKE_EDITOR_HOLD", std::nullopt};
  EnvGuard cacheVar{"XDG_CACHE_HOME", work / "cache"};
  EnvGuard traceVar{"KVTRACE", std::string("1")};
  // Declared before `api`, which keeps company with it through a plain pointer and must not
  // outlive it.
  FakeEditManager library{kPicture, q(work / "library")};
  FakeApiManager api{&library};
};

// ---- listing ------------------------------------------------------------------

TEST(ApertureNames, FolderNamesSplitIntoNameAndVersion) {
  struct Case {
    QString text;
    // The expected return value: false when the text holds no letters to make a name of.
    bool found;
    QString name;
    int version;
  };
  // Name and version are found independently: "123" yields no name but still version 123, and a
  // number too large for int is held at INT_MAX instead of wrapping.
  const Case cases[] = {
      {"Ambrel 5", true, "Ambrel", 5},
      {"Color Tone", true, "Color", 1},  // no digit: version 1
      {"X-Pro 2", true, "X", 2},         // the first run of letters only
      {"Glowbox 12", true, "Glowbox", 12},
      {"2 Lens 3b45", true, "Lens", 45},  // the last run of digits
      {QStringLiteral("\u00c9clat 3"), true, QStringLiteral("\u00c9clat"), 3},
      {"Big 99999999999", true, "Big", INT_MAX},
      {"123", false, "", 123},
      {"", false, "", 1},
  };
  for (const Case& c : cases) {
    // Start values that no case expects, so an output the parser leaves unwritten shows up as a
    // failure, also where it returns false.
    QString name = "unset";
    int version = -1;
    EXPECT_EQ(kvBindoraAperture::nameAndVersionForString(c.text, &name, &version), c.found) << s(c.text);
    EXPECT_EQ(name, c.name) << s(c.text);
    EXPECT_EQ(version, c.version) << s(c.text);
  }
}

// Thirteen folders and one plain file go in and three entries come out. Each folder uses the same
// bundle and executable name, "Velto X", so the listed names can only stem from the folder names.
TEST_F(Aperture, ListingRules) {
  // Without the compatibility key a product gets listed only if it is one the plug-in accepts by
  // name; Glowbox 12 passes this way and Quiet 2 does not.
  const std::string plain = manifest("Velto X", "x86_64", /*apertureCompatible=*/false);
  const std::string compatible = manifest("Velto X");
  struct Case {
    const char* folder;
    const char* manifest;
  };
  // "Ambrel Old 6" parses to name Ambrel and version 6, since only the first run of letters
  // counts. It therefore competes with "Ambrel 6" and does not form an entry of its own.
  const Case cases[] = {
      {"Ambrel 5", plain.c_str()},         // accepted: listed without the key
      {"Ambrel 6", plain.c_str()},         // the same name, higher: replaces it
      {"Ambrel Old 6", plain.c_str()},     // equal version: the first stays
      {"Ambrel 4", plain.c_str()},         // below the accepted lowest version
      {"Lumigrain 1", compatible.c_str()}, // below its lowest version (2)
      {"Glowbox 12", plain.c_str()},       // several digits
      {"Zoomer 3", compatible.c_str()},    // another product with the key
      {"Quiet 2", plain.c_str()},          // another product without it
      {"Common 2", compatible.c_str()},    // excluded words
      {"Bindora 2", compatible.c_str()},
      {"Tintbox 4", "Executable=Velto X\nArchitectures=i386,ppc\nApertureCompatible=1\n"},  // no x86_64
      {"Other 1", "Executable=Velto X\nArchitectures=i386\nApertureCompatible=1\n"},
      {"123", compatible.c_str()},         // no name
  };
  for (const Case& c : cases) app(c.folder, "Velto X", c.manifest);
  // The name would parse as a product with version 2, yet a plain file must be neither listed nor
  // reported in the log.
  launchtest::writeFile(root + "/Vignetta 2", "a file, not a folder\n");

  kvBindoraAperture plugin;
  QStringList logged;
  // Set before initWithAPIManager, because the list is built during that call and its reports
  // would otherwise miss `logged`.
  plugin.setSystemLog([&](const QString& m) { logged << m; });
  ASSERT_EQ(plugin.initWithAPIManager(&api), &plugin);

  struct Listed {
    QString name;
    int version;
    std::string folder;
  };
  // Accepted products are shown with "Velto " before the name, others under the bare folder name.
  // The order of the entries is part of the expectation.
  const std::vector<Listed> expected = {
      {"Velto Ambrel", 6, "Ambrel 6"}, {"Velto Glowbox", 12, "Glowbox 12"}, {"Zoomer", 3, "Zoomer 3"}};
  // Must be fatal: the loop below indexes the plug-in's list by the expected length.
  ASSERT_EQ(plugin.plugins().size(), static_cast<int>(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(plugin.plugins()[i].name, expected[i].name) << i;
    EXPECT_EQ(plugin.plugins()[i].version, expected[i].version) << i;
    EXPECT_EQ(plugin.plugins()[i].folderPath, q(root + "/" + expected[i].folder)) << i;
  }
  // An accepted product without a usable bundle is reported; others are
  // passed over.
  EXPECT_EQ(logged, QStringList{"Could not get App Bundle for Velto Tintbox 4"});
  // The path is put together from the entry's folder, the bundle found in it, Contents/MacOS and
  // the manifest's Executable.
  EXPECT_EQ(plugin.pathForPluginDictionary(plugin.plugins()[0]),
            q(root + "/Ambrel 6/Velto X.app/Contents/MacOS/Velto X"));
}

// Of the four bundles, A lacks x86_64 and D is no .app although its manifest would do. B and C
// both qualify and B comes first. The folder still makes a single entry.
TEST_F(Aperture, TheBundleIsTheFirstAppForX86_64) {
  const std::string folder = root + "/Zoomer 3";
  makeBundle(folder, "A Old.app", "Velto Old", "Executable=Velto Old\nArchitectures=ppc\nApertureCompatible=1\n");
  makeBundle(folder, "B New.app", "Velto New", manifest("Velto New"));
  makeBundle(folder, "C Later.app", "Velto Later", manifest("Velto Later"));
  makeBundle(folder, "D Tool.bundle", "Velto Tool", manifest("Velto Tool"));
  kvBindoraAperture plugin;
  plugin.setSystemLog([](const QString&) {});
  ASSERT_TRUE(plugin.initWithAPIManager(&api));
  EXPECT_EQ(plugin.appBundleForArchitectureInFolder(q(folder)), q(folder + "/B New.app"));
  ASSERT_EQ(plugin.plugins().size(), 1);
  EXPECT_EQ(plugin.pathForPluginDictionary(plugin.plugins()[0]), q(folder + "/B New.app/Contents/MacOS/Velto New"));
  // A manifest may not point out of its bundle.
  makeBundle(root + "/Yonder 1", "Velto Y.app", "Velto Y", "Executable=../../../B New.app/Contents/MacOS/Velto New\n"
                                                            "Architectures=x86_64\nApertureCompatible=1\n");
  // Building again replaces the list: Zoomer is found a second time, but the size becomes 2, not
  // 3.
  plugin.buildPluginsList(q(root));
  ASSERT_EQ(plugin.plugins().size(), 2);
  EXPECT_EQ(plugin.plugins()[0].name, QStringLiteral("Yonder"));
  // The entry itself is listed; the Executable value is refused when the path is asked for, and an
  // empty path is the answer.
  EXPECT_EQ(plugin.pathForPluginDictionary(plugin.plugins()[0]), QString());
}

TEST_F(Aperture, NoEditManagerOrNoFolder) {
  kvBindoraAperture plugin;
  FakeApiManager none(nullptr);
  // Initialising without an edit manager returns null, and the manager is asked for by name
  // exactly once. A null API manager gives the same result.
  EXPECT_EQ(plugin.initWithAPIManager(&none), nullptr);
  EXPECT_EQ(none.asked(), QStringList{"ApertureEditManager"});
  EXPECT_EQ(plugin.initWithAPIManager(nullptr), nullptr);

  // An unreadable folder lists nothing; the window offers only Cancel.
  EnvGuard missing("VELTO_DATA_ROOT", root + "/missing");
  // A second plug-in, initialised while the guard above is in force, so that it looks in the
  // missing folder.
  kvBindoraAperture empty;
  // An empty list is no failure of initialisation; the library still gets a plug-in and a window
  // that can be cancelled.
  ASSERT_TRUE(empty.initWithAPIManager(&api));
  EXPECT_TRUE(empty.plugins().isEmpty());
  QWidget* window = empty.editWindow();
  EXPECT_FALSE(window->findChild<QPushButton*>("_runButton")->isEnabled());
  EXPECT_TRUE(window->findChild<QPushButton*>("_cancelButton")->isEnabled());
  // With nothing to start, making the window must not ask the library for a selection or an
  // editable copy.
  EXPECT_TRUE(library.calls().isEmpty());
}

TEST_F(Aperture, TheEditorOfTheBuildTreeIsListed) {
  // Takes away the fixture's root, so the plug-in falls back to the folder of the build tree.
  EnvGuard unset("VELTO_DATA_ROOT", std::nullopt);
  kvBindoraAperture plugin;
  plugin.setSystemLog([](const QString&) {});
  ASSERT_TRUE(plugin.initWithAPIManager(&api));
  // Searched by name, since the build tree may hold further products at other positions.
  const auto it = std::find_if(plugin.plugins().cbegin(), plugin.plugins().cend(),
                               [](const KvAperturePlugin& p) { return p.name == QLatin1String("Velto Ambrel"); });
  ASSERT_NE(it, plugin.plugins().cend());
  EXPECT_EQ(it->version, 5);
  EXPECT_EQ(it->folderPath, QDir::cleanPath(QStringLiteral(KV_BUILD_DIR "/share/Ambrel 5")));
  // Both sides are resolved to canonical paths, so a bundle executable that is a link to the
  // editor program compares equal.
  EXPECT_EQ(QFileInfo(plugin.pathForPluginDictionary(*it)).canonicalFilePath(),
            QFileInfo(QStringLiteral(KV_EDITOR_PROGRAM)).canonicalFilePath());
}

// ---- sessions through the loaded plug-in -----------------------------------------

class ApertureSession : public Aperture {
 protected:
  // The signal is connected before the session begins, because a single listed application starts
  // at once. A failed ASSERT only returns from this function, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE to stop the test as well.
  void start() {
    QString error;
    plugIn = host.load(&error);
    ASSERT_TRUE(plugIn) << s(error);
    ASSERT_EQ(plugIn->initWithAPIManager(&api), plugIn);
    library.setPlugIn(plugIn);
    QObject::connect(&library, &FakeEditManager::sessionEnded, [this] { ++ended; });
    plugIn->beginEditSession();
    window = plugIn->editWindow();
    ASSERT_TRUE(window);
  }
  // The plug-in is loaded at run time, so its controls are reached by their Qt object names. This
  // and the two below need `window`, and so a completed start().
  QPushButton* run() const { return window->findChild<QPushButton*>("_runButton"); }
  QPushButton* cancel() const { return window->findChild<QPushButton*>("_cancelButton"); }
  QString message() const { return window->findChild<QLabel*>("_messageText")->text(); }
  // Session calls, and the calls that came after the first end or cancel.
  int sessionEnds() const { return library.count("endEditSession") + library.count("cancelEditSession"); }
  // Lets a late notification of the plug-in's task arrive.
  void settle(pid_t editor) {
    // A process that has ended but was not waited for still answers signal 0, so this passes only
    // once it has been reaped. The further 100 ms of event loop give a wrong second end or cancel
    // the chance to be counted.
    ASSERT_TRUE(waitFor([&] { return reaped(editor); }));
    QTest::qWait(100);
  }

  // Owns the loaded plug-in: after host.release() neither `plugIn` nor `window` may be used.
  ApertureTestHost host{QStringLiteral(KV_APERTURE_PLUGIN)};
  ApertureEditPlugIn* plugIn = nullptr;
  QWidget* window = nullptr;
  // Counts the library's sessionEnded signals; tests wait for it to leave 0.
  int ended = 0;
};

TEST_F(ApertureSession, OneListedApplicationStartsOnTheEditableCopy) {
  const std::string exe = editorApp();
  // Must be set before start(), as the editor receives its environment when it is launched.
  EnvGuard save("KV_FAKE_EDITOR_SAVE", std::string("1"));
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(waitFor([&] { return ended > 0; }));
  // The first argument is the path inside the bundle, not the target of the link that lies there.
  EXPECT_EQ(recordedArguments(work / "argv"), (std::vector<std::string>{exe, "-i", s(library.editablePath())}));
  EXPECT_EQ(library.calls(), (QStringList{"selectedVersionIds", "editableVersionsOfVersions picture-1 stacked",
                                          "pathOfEditableFileForVersion picture-1-edit", "endEditSession"}));
  EXPECT_NE(library.imported().indexOf("edited by fake_editor"), -1);
  // The editor's exit brings a notification of its own, which must not end the session a second
  // time.
  settle(editor().pid);
  EXPECT_EQ(sessionEnds(), 1);
}

TEST_F(ApertureSession, Outcomes) {
  struct Case {
    const char* what;
    bool save;
    bool copyMissing;
    // Expected calls of each kind; 0 and 0 stands for a session that is left open.
    int ends, cancels;
  };
  const Case cases[] = {
      {"saved", true, false, 1, 0},
      {"unchanged", false, false, 0, 1},
      {"no stored date", false, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The application is made anew for each case, and creating its link would throw if the
    // previous one were still there.
    std::filesystem::remove_all(root);
    editorApp();
    // A library and folder per case, so the call counts start from zero and no earlier copy is
    // met.
    FakeEditManager lib(kPicture, q(work / (std::string("library ") + c.what)));
    lib.setEditableCopyMissing(c.copyMissing);
    FakeApiManager apiOf(&lib);
    EnvGuard save("KV_FAKE_EDITOR_SAVE", c.save ? std::optional<std::string>("1") : std::nullopt);
    // The previous case left "ending <pid>" behind, which the wait below would take for the new
    // editor's last step.
    std::filesystem::remove(work / "state");

    ApertureTestHost h{QStringLiteral(KV_APERTURE_PLUGIN)};
    ApertureEditPlugIn* p = h.load();
    ASSERT_TRUE(p && p->initWithAPIManager(&apiOf));
    QWidget* w = p->editWindow();
    QPushButton* ok = w->findChild<QPushButton*>("_runButton");
    // Written just before the process exits, so settle() still has to wait for the exit itself.
    ASSERT_TRUE(waitFor([&] { return editor().step == "ending"; }));
    settle(editor().pid);
    EXPECT_EQ(lib.count("endEditSession"), c.ends);
    EXPECT_EQ(lib.count("cancelEditSession"), c.cancels);
    if (c.ends + c.cancels == 0) {
      // Undetermined: the session stays open, OK enabled again.
      EXPECT_TRUE(traced("BindoraAperture - launchPluginWithIndex (!error && attributes) false"));
      EXPECT_TRUE(traced("BindoraAperture - fileChangeStatus (!_fileModificationDate)"));
      EXPECT_EQ(ok->text(), QStringLiteral("OK"));
      EXPECT_TRUE(ok->isEnabled());
      // OK tells nothing more; Cancel is the way out.
      ok->click();
      EXPECT_EQ(lib.count("endEditSession") + lib.count("cancelEditSession"), 0);
      // Even with the outcome undetermined, Cancel must close the session, and with one call.
      w->findChild<QPushButton*>("_cancelButton")->click();
      EXPECT_EQ(lib.count("cancelEditSession"), 1);
    }
  }
}

TEST_F(ApertureSession, CancelWhileRunningEndsTheSessionOnce) {
  editorApp();
  // This file is never made. The editor would wait 12000 times 10 ms, two minutes, while settle()
  // gives up after one; so its end within that time shows that Cancel stopped it.
  EnvGuard hold("KV_FAKE_EDITOR_HOLD", work / "never");
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(waitFor([&] { return editor().step == "started"; }));
  EXPECT_EQ(run()->text(), QStringLiteral("OK"));
  // No other application can be chosen while one is running.
  EXPECT_FALSE(window->findChild<QTableView*>("_tableView")->isEnabled());
  const pid_t pid = editor().pid;
  cancel()->click();
  EXPECT_EQ(library.count("cancelEditSession"), 1);
  // The stopped editor's end, OK and Cancel again make no further call.
  settle(pid);
  EXPECT_EQ(editor().step, "started");  // stopped, it never came to its end
  run()->click();
  cancel()->click();
  EXPECT_EQ(sessionEnds(), 1);
}

TEST_F(ApertureSession, ATimerTickAfterTheSaveEndsTheSessionWhileTheEditorRuns) {
  editorApp();
  EnvGuard save("KV_FAKE_EDITOR_SAVE", std::string("1"));
  EnvGuard hold("KV_FAKE_EDITOR_HOLD", work / "release");
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(waitFor([&] { return editor().step == "saved"; }));
  // The save alone ends nothing: until the library becomes active or the editor exits, no check of
  // the file's date has been made.
  EXPECT_EQ(sessionEnds(), 0);
  // The library becomes active again: the check timer starts and its tick
  // sees the new date.
  ASSERT_TRUE(QMetaObject::invokeMethod(host.object(), "appDidActivate"));
  ASSERT_TRUE(waitFor([&] { return ended > 0; }));
  EXPECT_EQ(library.calls().back(), QStringLiteral("endEditSession"));
  EXPECT_EQ(editor().step, "saved");  // still running
  // Signal 0 is not delivered; it only tells whether the process exists.
  EXPECT_EQ(::kill(editor().pid, 0), 0);

  // Lets the editor go on to its end, whose notification now finds a session already ended and
  // must add no call.
  launchtest::writeFile(work / "release", "");
  ASSERT_TRUE(waitFor([&] { return editor().step == "ending"; }));
  settle(editor().pid);
  EXPECT_EQ(sessionEnds(), 1);
}

// A photo the editor writes into under its lock has a new date before it is
// whole: neither a timer tick nor OK hands it to the library until the lock
// is gone.
TEST_F(ApertureSession, AFileStillBeingWrittenIsNotTakenUntilItIsWhole) {
  editorApp();
  EnvGuard save("KV_FAKE_EDITOR_SAVE", std::string("inplace"));
  EnvGuard writing("KV_FAKE_EDITOR_WRITE_HOLD", work / "written");
  EnvGuard hold("KV_FAKE_EDITOR_HOLD", work / "release");
  ASSERT_NO_FATAL_FAILURE(start());
  // At this step half the text is written and the date has moved forward, while the exclusive lock
  // is still held.
  ASSERT_TRUE(waitFor([&] { return editor().step == "writing"; }));
  ASSERT_TRUE(QMetaObject::invokeMethod(host.object(), "appDidActivate"));
  QTest::qWait(600);  // three ticks of the check timer
  run()->click();
  EXPECT_EQ(sessionEnds(), 0);
  EXPECT_TRUE(traced("BindoraAperture - fileChangeStatus (file being written)"));

  // The editor now appends the rest, sets the same date as before and closes the file, which drops
  // the lock. The date does not change again, so the plug-in must not have counted it as dealt
  // with during the locked phase.
  launchtest::writeFile(work / "written", "");
  ASSERT_TRUE(waitFor([&] { return editor().step == "saved"; }));
  ASSERT_TRUE(QMetaObject::invokeMethod(host.object(), "appDidActivate"));
  ASSERT_TRUE(waitFor([&] { return ended > 0; }));
  EXPECT_EQ(library.calls().back(), QStringLiteral("endEditSession"));
  // The sentence is written in two halves, "edited " before the hold and the rest after it, so
  // finding it whole proves that the import came after both.
  EXPECT_NE(library.imported().indexOf("edited in place by fake_editor"), -1);
  launchtest::writeFile(work / "release", "");
  settle(editor().pid);
  EXPECT_EQ(sessionEnds(), 1);
}

TEST_F(ApertureSession, TheEditorOutlivesThePlugIn) {
  editorApp();
  EnvGuard hold("KV_FAKE_EDITOR_HOLD", work / "release");
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(waitFor([&] { return editor().step == "started"; }));
  const pid_t pid = editor().pid;
  // Destroys the plug-in while its editor is still waiting for the release file.
  host.release();
  EXPECT_TRUE(traced("BindoraAperture - dealloc"));
  ASSERT_EQ(::kill(pid, 0), 0) << "the editor was stopped with the plug-in";
  launchtest::writeFile(work / "release", "");
  ASSERT_TRUE(waitFor([&] { return editor().step == "ending"; }));
  // The editor remains a child of this process, so something here must still wait for it after the
  // plug-in is gone; otherwise it would stay a zombie and this would time out.
  ASSERT_TRUE(waitFor([&] { return reaped(pid); }));
  EXPECT_EQ(sessionEnds(), 0);
}

TEST_F(ApertureSession, RowsRunAndDoubleClicks) {
  const std::string alpha = app("Alpha 1", "Velto Alpha", manifest("Velto Alpha"));
  const std::string beta = app("Beta 1", "Velto Beta", manifest("Velto Beta"));
  ASSERT_NO_FATAL_FAILURE(start());
  // Shown and exposed first, so that the rows have a laid-out position for the mouse events.
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  auto* table = window->findChild<QTableView*>("_tableView");
  ASSERT_EQ(table->model()->rowCount(), 2);
  EXPECT_EQ(table->model()->index(1, 0).data().toString(), QStringLiteral("Beta"));
  // Nothing starts by itself with two applications; Run waits for a row.
  EXPECT_FALSE(run()->isEnabled());
  EXPECT_EQ(library.calls(), QStringList());
  EXPECT_EQ(plugIn->editWindow(), window);  // made once

  QWidget* view = table->viewport();
  const QPoint at = table->visualRect(table->model()->index(1, 0)).center();
  // A single click only selects the row, which enables Run; the double click that follows launches
  // without the button.
  QTest::mouseClick(view, Qt::LeftButton, {}, at);
  EXPECT_TRUE(run()->isEnabled());
  QTest::mousePress(view, Qt::LeftButton, {}, at);
  QTest::mouseDClick(view, Qt::LeftButton, {}, at);
  QTest::mouseRelease(view, Qt::LeftButton, {}, at);
  ASSERT_TRUE(waitFor([&] { return ended > 0; }));
  // The recorded path is Beta's, so the row under the pointer decided what was started.
  EXPECT_EQ(recordedArguments(work / "argv"), (std::vector<std::string>{beta, "-i", s(library.editablePath())}));
  EXPECT_EQ(message(), QStringLiteral("The Velto Plugin \"Beta\" is running."));
  (void)alpha;
}

TEST_F(ApertureSession, NoSelectedPictureStartsNothing) {
  editorApp();
  // Set before start(), as the selection is asked for when the single application is about to
  // launch.
  library.setSelection({});
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(library.calls(), QStringList{"selectedVersionIds"});
  EXPECT_EQ(message(), QStringLiteral("Select a picture in the library first."));
  EXPECT_EQ(run()->text(), QStringLiteral("Run"));
  // Writing this file is the first thing the editor does, so its absence means that no editor was
  // started.
  EXPECT_FALSE(launchtest::fs::exists(work / "state"));
}

TEST_F(ApertureSession, TheTraceHoldsTheMethods) {
  editorApp();
  EnvGuard save("KV_FAKE_EDITOR_SAVE", std::string("1"));
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(waitFor([&] { return ended > 0; }));
  // The import notice can arrive after the session's end, so it is awaited before the plug-in is
  // released.
  ASSERT_TRUE(waitFor([&] { return traced("BindoraAperture - didImportImageAtPath"); }));
  // Releasing writes the "dealloc" line, so the trace must be read after this.
  host.release();
  const std::vector<std::string> got = lines(trace());
  ASSERT_GE(got.size(), 12u);
  // The cache folder belongs to this test alone, so the first line is this session's.
  EXPECT_EQ(got[0], "BindoraAperture init new session");
  // Checks only that each line is present, not the order in which they came.
  for (const char* method :
       {"setUpPluginsDefaults", "buildPluginsList", "nameAndVersionForString", "appBundleForArchitectureInFolder",
        "addPluginWithName", "beginEditSession", "editWindow", "launchPluginWithIndex",
        "pathForPluginDictionary", "directoryPathForDictionary", "pluginDidTerminate", "handleSessionEnd",
        "fileChangeStatus", "handleSessionEnd ending session", "setTerminated", "didImportImageAtPath", "dealloc"})
    EXPECT_TRUE(traced(std::string("BindoraAperture - ") + method)) << method;
  // The timer's callback writes no line.
  EXPECT_EQ(trace().find("checkForTaskDone"), std::string::npos);
  // Exactly owner read and write, mode 0600; the mask leaves special bits such as set-user-ID out
  // of the comparison.
  EXPECT_EQ(launchtest::fs::status(work / "cache/VeltoLabs/kvtrace/kvtrace.txt").permissions() &
                launchtest::fs::perms::all,
            launchtest::fs::perms::owner_read | launchtest::fs::perms::owner_write);
}

// ---- launch failures and the library's program -------------------------------------

TEST_F(Aperture, AStartFailureIsLoggedAndRunStays) {
  // A file without execute permission is still listed, so the failure appears only when it is
  // started.
  app("Alpha 1", "Velto Alpha", manifest("Velto Alpha"), /*runnable=*/false);
  app("Beta 1", "Velto Beta", manifest("Velto Beta"));
  kvBindoraAperture plugin;
  QStringList logged;
  plugin.setSystemLog([&](const QString& m) { logged << m; });
  ASSERT_TRUE(plugin.initWithAPIManager(&api));
  QWidget* window = plugin.editWindow();
  auto* table = window->findChild<QTableView*>("_tableView");
  auto* run = window->findChild<QPushButton*>("_runButton");

  // Run without a selected row starts nothing.
  plugin.launchPlugin();
  EXPECT_EQ(logged, QStringList{"Unselected _tableView in launchPlugin."});

  // Row 0 is Alpha, the one that cannot start.
  table->selectRow(0);
  ASSERT_TRUE(run->isEnabled());
  run->click();
  ASSERT_EQ(logged.size(), 2);
  EXPECT_TRUE(logged[1].startsWith("Exception launching plugin ")) << s(logged[1]);
  EXPECT_TRUE(traced("BindoraAperture - launchPluginWithIndex launch exception"));
  // With no task kept, the window returns to its state before the launch, and the session is
  // neither ended nor cancelled.
  EXPECT_EQ(plugin.task(), nullptr);
  EXPECT_EQ(run->text(), QStringLiteral("Run"));
  EXPECT_TRUE(run->isEnabled());
  EXPECT_TRUE(table->isEnabled());
  EXPECT_EQ(library.count("endEditSession") + library.count("cancelEditSession"), 0);

  // The other row still starts.
  table->selectRow(1);
  run->click();
  ASSERT_TRUE(plugin.task());
  EXPECT_EQ(run->text(), QStringLiteral("OK"));
  // This wait watches the process only; the loop after it lets the plug-in finish handling the
  // exit.
  ASSERT_TRUE(plugin.task()->waitForFinished(60000));
  ASSERT_TRUE(waitFor([&] { return plugin.isTerminated(); }));
  // KV_FAKE_EDITOR_SAVE is unset, so the copy is unchanged and the editor's exit cancels the
  // session.
  EXPECT_EQ(library.count("cancelEditSession"), 1);
}

TEST_F(Aperture, TheLibraryProgramDrivesBothOutcomes) {
  editorApp();
  for (const bool save : {true, false}) {
    QProcess hostProgram;
    // Taken from the current environment, so the fixture's data root, record and state paths reach
    // the program and the editor it starts.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    if (save)
      env.insert("KV_FAKE_EDITOR_SAVE", "1");
    else
      env.remove("KV_FAKE_EDITOR_SAVE");
    hostProgram.setProcessEnvironment(env);
    // Each outcome has its own work folder, so the unchanged run does not meet the copy saved
    // before it.
    hostProgram.start(QStringLiteral(KV_APERTURE_HOST),
                      {"--edit-plugin", QStringLiteral(KV_APERTURE_PLUGIN), "--image", kPicture, "--work",
                       q(work / (save ? "saved" : "unchanged"))});
    ASSERT_TRUE(hostProgram.waitForFinished(120000));
    const QString out = QString::fromUtf8(hostProgram.readAllStandardOutput());
    EXPECT_EQ(hostProgram.exitCode(), 0) << s(out);
    // Matched below as one unbroken piece, so a second call or another line between the last
    // request and the exit would fail.
    const QString last = save ? "host.call=endEditSession\nhost.changed=1\n" : "host.call=cancelEditSession\nhost.changed=0\n";
    EXPECT_TRUE(out.contains("host.call=pathOfEditableFileForVersion picture-1-edit\n" + last + "host.exit=0\n"))
        << s(out);
  }
}

}  // namespace
