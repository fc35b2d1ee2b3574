// The application object's key and tooltip hook, the style, and the common
// start-up steps one by one (names, font, style sheet, Qt plug-in folder,
// trace, translators, run choice).

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSlider>
#include <QStyleFactory>
#include <QTranslator>

#include <functional>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "shell/KVApp.h"
#include "shell/KvCommandLine.h"
#include "shell/KvExitStatus.h"
#include "shell/KvStartup.h"
#include "shell/KvStyle.h"
#include "mainwindow/KvImProc.h"
#include "ipc_test_util.h"
#include "shell/ipc/KVIPCFolder.h"
#include "startup_test_util.h"

using startuptest::SettingsScope;
using startuptest::TraceScope;

namespace {

// ---- application object ------------------------------------------------------

struct FakeSpaceWindow {
  // What the window says to each call: true means that it used the key.
  bool answer = true;
  // One entry for each call, in order: true for a press, false for a release. An empty list proves
  // that the handler was not asked at all.
  std::vector<bool> calls;
  // The handler keeps a pointer to this object, so the window must outlive it and stay in place
  // while it is in use.
  KVApp::SpaceKeyHandler handler() {
    return [this](bool pressed) {
      calls.push_back(pressed);
      return answer;
    };
  }
};

// For Space, the window's answer is the result of consumesEvent(). For other keys the handler is
// not called and the event goes on.
TEST(KvAppHook, SpaceGoesToTheWindowFirst) {
  SettingsScope settings;
  struct Case {
    QEvent::Type type;
    int key;
    // True also in the rows for A and Return: the window would take the key, so a result of false
    // can only come from not asking it.
    bool windowUsesIt;
    bool consumed;
    std::vector<bool> calls;
  };
  const Case cases[] = {
      {QEvent::KeyPress, Qt::Key_Space, true, true, {true}},
      {QEvent::KeyPress, Qt::Key_Space, false, false, {true}},
      {QEvent::KeyRelease, Qt::Key_Space, true, true, {false}},
      {QEvent::KeyRelease, Qt::Key_Space, false, false, {false}},
      {QEvent::KeyPress, Qt::Key_A, true, false, {}},
      {QEvent::KeyRelease, Qt::Key_Return, true, false, {}},
  };
  for (const Case& c : cases) {
    FakeSpaceWindow window;
    window.answer = c.windowUsesIt;
    QKeyEvent event(c.type, c.key, Qt::NoModifier);
    // A new state for each case. It remembers a press the window took, and a release after such a
    // press is held back. The release rows have no press before them, so their release reaches the
    // window at once.
    KVApp::SpaceKeyState space;
    EXPECT_EQ(KVApp::consumesEvent(window.handler(), &event, space), c.consumed) << c.type << " key " << c.key;
    EXPECT_EQ(window.calls, c.calls) << c.type << " key " << c.key;
  }
}

// Holding Space: the keyboard repeats the key as release and press pairs,
// flagged as repeats or (when the platform did not see the press behind the
// release) not. Neither reaches the window: its release waits until no
// press follows (releaseHeldSpace, which the application calls a moment
// later). Where the window did not take the press (a dialog's text field
// has the key), everything is delivered, so the blanks repeat there.
TEST(KvAppHook, AHeldSpaceReachesTheWindowOnceDownAndOnceUp) {
  // With repeats unflagged, a repeat's release looks just like the real one, so the event alone
  // cannot tell them apart and the kept state has to.
  for (const bool flagged : {true, false})
    for (const bool windowUsesIt : {true, false}) {
      SCOPED_TRACE(std::string(flagged ? "flagged repeats, " : "unflagged repeats, ") +
                   (windowUsesIt ? "window takes the key" : "window leaves the key"));
      FakeSpaceWindow window;
      window.answer = windowUsesIt;
      // One state for the whole sequence, unlike the test above: what is checked here is what it
      // carries from one event to the next.
      KVApp::SpaceKeyState space;
      auto consumed = [&](QEvent::Type type, bool repeat) {
        QKeyEvent event(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), repeat);
        return KVApp::consumesEvent(window.handler(), &event, space);
      };
      EXPECT_EQ(consumed(QEvent::KeyPress, false), windowUsesIt);
      // Each repeat is a release followed by a press, the order in which a held key arrives after
      // its first press.
      for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(consumed(QEvent::KeyRelease, flagged), windowUsesIt) << "repeat " << i;
        EXPECT_EQ(consumed(QEvent::KeyPress, flagged), windowUsesIt) << "repeat " << i;
      }
      const std::vector<bool> pressOnly{true}, pressAndRelease{true, false};
      // The calls are compared only where the window takes the key. In the other case the results
      // of consumesEvent() are what counts: false each time, so the text field gets every blank.
      if (windowUsesIt) {
        EXPECT_EQ(window.calls, pressOnly) << "the repeats do not reach the window";
      }
      // The real release. No press follows it, but consumesEvent() cannot know that yet, so it
      // holds this one back like those of the repeats.
      EXPECT_EQ(consumed(QEvent::KeyRelease, false), windowUsesIt);
      if (windowUsesIt) {
        EXPECT_EQ(window.calls, pressOnly) << "the release waits";
        // Stands in for the application's delayed call. It passes the waiting release to the
        // window and returns true because there was one.
        EXPECT_TRUE(KVApp::releaseHeldSpace(window.handler(), space));
      }
      // Nothing waits any more, so the result is false and the window gets no second release.
      // Where the window left the key this is the first call, and it finds nothing either, as no
      // release was held back.
      EXPECT_FALSE(KVApp::releaseHeldSpace(window.handler(), space)) << "once";
      if (windowUsesIt) {
        EXPECT_EQ(window.calls, pressAndRelease);
      }
      // After the key went up a press is a press again.
      window.calls.clear();
      EXPECT_EQ(consumed(QEvent::KeyPress, false), windowUsesIt);
      // The list was cleared, so the single true is the new press. Had the state still counted the
      // key as held, the press would have been swallowed as a repeat and the list would be empty.
      EXPECT_EQ(window.calls, pressOnly);
    }
}

// A default-made handler stands for having no window. It must be checked before it is called, and
// both kinds of event then go on to their receiver.
TEST(KvAppHook, WithoutWindowEverythingIsDelivered) {
  SettingsScope settings;
  // Tooltips are switched off here, so that the tooltip below would be consumed if there were a
  // window. Its delivery shows that the missing handler decides before the setting does.
  QSettings().setValue(KVApp::kTooltipKey, false);
  QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
  QHelpEvent tip(QEvent::ToolTip, QPoint(1, 1), QPoint(1, 1));
  KVApp::SpaceKeyState state;
  EXPECT_FALSE(KVApp::consumesEvent(KVApp::SpaceKeyHandler(), &space, state));
  EXPECT_FALSE(KVApp::consumesEvent(KVApp::SpaceKeyHandler(), &tip, state));
}

// The same event is sent three times and only the setting changes in between, so a value read once
// and kept would fail here.
TEST(KvAppHook, TooltipsFollowTheSettingOnEveryTooltip) {
  SettingsScope settings;
  FakeSpaceWindow window;
  QHelpEvent tip(QEvent::ToolTip, QPoint(1, 1), QPoint(1, 1));
  KVApp::SpaceKeyState space;
  EXPECT_FALSE(KVApp::consumesEvent(window.handler(), &tip, space)) << "default true shows tooltips";
  QSettings().setValue(KVApp::kTooltipKey, false);
  EXPECT_TRUE(KVApp::consumesEvent(window.handler(), &tip, space));
  QSettings().setValue(KVApp::kTooltipKey, true);
  EXPECT_FALSE(KVApp::consumesEvent(window.handler(), &tip, space));
  // Tooltips are decided by the setting alone; the window's handler, which would have answered
  // true, is not asked.
  EXPECT_TRUE(window.calls.empty());
}

// ---- style -------------------------------------------------------------------

TEST(KvStyleTest, PaletteTable) {
  tracetest::ensureApplication();
  KvStyle style;
  QPalette palette;
  style.polish(palette);
  // The disabled group is held to the same colours, so a disabled control keeps the background of
  // its surroundings.
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    EXPECT_EQ(palette.color(g, QPalette::Window), QColor(50, 50, 50)) << g;
    EXPECT_EQ(palette.color(g, QPalette::Base), QColor(88, 88, 88)) << g;
    EXPECT_EQ(palette.color(g, QPalette::Light), QColor(88, 88, 88)) << g;
    EXPECT_EQ(palette.color(g, QPalette::Highlight), QColor(66, 128, 255)) << g;
    EXPECT_EQ(palette.color(g, QPalette::Button), QColor(50, 50, 50)) << g;
  }
  // The other roles are derived from the button colour.
  EXPECT_EQ(palette.color(QPalette::Active, QPalette::Dark), QPalette(QColor(50, 50, 50)).color(QPalette::Active, QPalette::Dark));
}

TEST(KvStyleTest, SlidersJumpToLeftAndMiddleClicks) {
  tracetest::ensureApplication();
  KvStyle style;
  // 5 is Qt::LeftButton (1) plus Qt::MiddleButton (4): the buttons that move the handle straight
  // to the click.
  EXPECT_EQ(style.styleHint(QStyle::SH_Slider_AbsoluteSetButtons), 5);
  // The paging buttons are compared with Qt's own Windows style instead of a number, so they must
  // stay as that style has them. The factory hands over ownership, hence the unique_ptr.
  std::unique_ptr<QStyle> windows(QStyleFactory::create(QStringLiteral("Windows")));
  EXPECT_EQ(style.styleHint(QStyle::SH_Slider_PageSetButtons), windows->styleHint(QStyle::SH_Slider_PageSetButtons));

  for (Qt::MouseButton button : {Qt::LeftButton, Qt::MiddleButton}) {
    QSlider slider(Qt::Horizontal);
    // setStyle() does not take ownership. The style is declared outside the loop and so outlives
    // each slider that uses it.
    slider.setStyle(&style);
    slider.setRange(0, 100);
    slider.setPageStep(10);
    slider.resize(220, 24);
    // 190 of 220 pixels is about 86 on the range of 0 to 100. A click that pages would move from 0
    // by the page step to 10, so the limit of 70 below tells the two apart and leaves room for the
    // handle's width.
    const QPoint at(190, 12);
    QMouseEvent press(QEvent::MouseButtonPress, at, at, button, button, Qt::NoModifier);
    // sendEvent() delivers before it returns, so the value can be read without running an event
    // loop.
    QApplication::sendEvent(&slider, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, at, button, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&slider, &release);
    EXPECT_GT(slider.value(), 70) << "button " << button << " pages instead of jumping";
  }
}

// ---- common start-up ---------------------------------------------------------

TEST(CommonStartup, FontFallsBackWhenTheResourceIsMissing) {
  tracetest::ensureApplication();
  const QFont font = kvstartup::applicationFont(11, QStringLiteral(":/fonts/no-such-font.ttf"));
  EXPECT_EQ(font.family(), QStringLiteral("Lucida Sans Unicode"));
  EXPECT_EQ(font.pointSize(), 11);
  EXPECT_EQ(font.weight(), QFont::Normal);
  EXPECT_FALSE(font.italic());
  EXPECT_EQ(font.styleStrategy(), QFont::PreferAntialias);

  tracetest::TempDir dir;
  // The second way to fail: the file is there but holds no font. It must end in the same fallback
  // family as a missing one.
  tracetest::writeFile(dir / "broken.ttf", "not a font");
  EXPECT_EQ(kvstartup::applicationFont(9, QString::fromStdString(dir / "broken.ttf")).family(),
            QStringLiteral("Lucida Sans Unicode"));
}

TEST(CommonStartup, FontFromAnAcceptedFile) {
  tracetest::ensureApplication();
  const QString dejavu = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  if (!QFile::exists(dejavu)) GTEST_SKIP() << "no TrueType font on this machine";
  const QFont font = kvstartup::applicationFont(13, dejavu);
  // The file is DejaVu Sans, yet the font asks for Open Sans Semibold: the family is a fixed name,
  // not one read from the accepted file.
  EXPECT_EQ(font.family(), QStringLiteral("Open Sans Semibold"));
  EXPECT_EQ(font.pointSize(), 13);
}

TEST(CommonStartup, UserFontSizeSetting) {
  SettingsScope settings;
  // With nothing stored the size is 9 points.
  EXPECT_EQ(kvstartup::userFontSize(), 9);
  QSettings().setValue(QStringLiteral("UserFontSize"), 14);
  EXPECT_EQ(kvstartup::userFontSize(), 14);
}

TEST(CommonStartup, StyleSheetIsLatin1Text) {
  tracetest::ensureApplication();
  EXPECT_TRUE(kvstartup::styleSheet().contains(QStringLiteral("QToolTip")));
  tracetest::TempDir dir;
  // The byte E9 is an e with an acute accent in Latin-1 and does not form a valid character in
  // UTF-8 here. The expected text below spells the same letter as C3 A9, so a sheet decoded as
  // UTF-8 would not match.
  tracetest::writeFile(dir / "sheet.qss", "/* caf\xE9 */ QWidget {}");
  EXPECT_EQ(kvstartup::styleSheet(QString::fromStdString(dir / "sheet.qss")),
            QString::fromUtf8("/* caf\xC3\xA9 */ QWidget {}"));
  // A sheet that cannot be read gives an empty text, not an error.
  EXPECT_TRUE(kvstartup::styleSheet(QStringLiteral(":/qss/missing.qss")).isEmpty());
}

TEST(CommonStartup, QtPluginFolderIsAddedBesideTheSystemOnes) {
  tracetest::ensureApplication();
  tracetest::TempDir root;
  const QString folder = QString::fromStdString(root.path()) + QStringLiteral("/Common/Qt4.7/plugins");
  ASSERT_TRUE(QDir().mkpath(folder));
  // Has to be set before qtPluginFolder() is called, as the expected folder lies below this root.
  tracetest::EnvGuard env("VELTO_DATA_ROOT", root.path());
  const QStringList before = QCoreApplication::libraryPaths();
  // With an empty list the loop below would compare nothing and pass.
  ASSERT_FALSE(before.isEmpty()) << "Qt knows no plug-in folder of its own";

  EXPECT_EQ(kvstartup::qtPluginFolder(), QDir::cleanPath(folder));
  kvstartup::addQtPluginFolder();
  const QStringList after = QCoreApplication::libraryPaths();
  for (const QString& p : before) EXPECT_TRUE(after.contains(p)) << p.toStdString();
  // Qt stores library paths in canonical form, so the folder is looked up that way. A temporary
  // folder reached through a symbolic link would not be found under its plain name.
  EXPECT_TRUE(after.contains(QDir(folder).canonicalPath())) << after.join(';').toStdString();
  // The library paths belong to the whole process; left in, this one would point later tests at a
  // temporary folder.
  QCoreApplication::removeLibraryPath(folder);
}

TEST(CommonStartup, IdentityAndStyle) {
  tracetest::ensureApplication();
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  ASSERT_NE(app, nullptr);
  // QSettings objects made without arguments find their file by the organisation and application
  // names, so changing either string moves the user's settings. The script limit tests write that
  // file themselves, as VeltoLabs/veltoambrel5.conf.
  kvstartup::setIdentity(*app);
  EXPECT_EQ(QCoreApplication::organizationName(), QStringLiteral("VeltoLabs"));
  EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("veltoambrel5"));
  EXPECT_EQ(QCoreApplication::applicationVersion(), QStringLiteral("5.1.0"));
  EXPECT_FALSE(QCoreApplication::organizationDomain().isEmpty());
  EXPECT_NE(qobject_cast<KvStyle*>(QApplication::style()), nullptr);
  EXPECT_FALSE(app->windowIcon().isNull()) << "icon resource missing";
}

// Without XDG_RUNTIME_DIR the start-up names a private folder of its own,
// <temp>/runtime-<user> at mode 0700; one it cannot trust leaves it unset.
TEST(CommonStartup, RuntimeFolderIsPrivateAndOnlyGivenWhenNoneIsSet) {
  std::string user;
  ASSERT_TRUE(KVIPCFolder::userName(user));
  const struct {
    const char* what;
    // Puts something in the folder's place before the start-up looks. The case open to others
    // calls chmod after mkdir because the umask would take bits from the mode given to mkdir.
    std::function<void(const std::string& folder)> prepare;
    // Whether XDG_RUNTIME_DIR is expected to be set afterwards.
    bool given;
  } cases[] = {
      {"missing", [](const std::string&) {}, true},
      {"open to others", [](const std::string& f) { ::mkdir(f.c_str(), 0777), ::chmod(f.c_str(), 0777); }, true},
      {"a link to a folder", [](const std::string& f) { (void)::symlink("/tmp", f.c_str()); }, false},
      {"a file", [](const std::string& f) { tracetest::writeFile(f, "x"); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh parent for each case, so that what one case leaves under the same runtime name
    // cannot meet the next.
    tracetest::TempDir tmp;
    const std::string folder = tmp / ("runtime-" + user);
    c.prepare(folder);
    tracetest::EnvGuard base("TMPDIR", tmp.path());
    tracetest::EnvGuard runtime("XDG_RUNTIME_DIR", std::nullopt);
    kvstartup::provideRuntimeFolder();
    if (c.given) {
      EXPECT_EQ(qgetenv("XDG_RUNTIME_DIR").toStdString(), folder);
      // Also for the folder that existed at 0777: it is accepted, but tightened to 0700 first.
      EXPECT_EQ(ipctest::modeOf(folder), mode_t(0700));
    } else {
      // Unset, not empty: a variable set to an empty text would still count as set here.
      EXPECT_FALSE(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"));
    }
  }
  tracetest::TempDir tmp;
  tracetest::EnvGuard base("TMPDIR", tmp.path());
  // A value that is already there is kept as it stands, and no folder is made beside it.
  tracetest::EnvGuard runtime("XDG_RUNTIME_DIR", std::string("/run/user/elsewhere"));
  kvstartup::provideRuntimeFolder();
  EXPECT_EQ(qgetenv("XDG_RUNTIME_DIR"), QByteArray("/run/user/elsewhere"));
  EXPECT_FALSE(tracetest::exists(tmp / ("runtime-" + user)));
}

TEST(CommonStartup, TraceStartsWithTheFirstLines) {
  tracetest::ensureApplication();
  for (bool headless : {false, true}) {
    kvstartup::startTrace(headless);
    ASSERT_NE(gKvTrace_p, nullptr);
    EXPECT_EQ(gKvTrace_p->isHeadless(), headless);
    const QString trace = QString::fromUtf8(gKvTrace_p->contents());
    const QStringList lines = trace.split('\n', Qt::SkipEmptyParts);
    // The text's last line break would give an empty fourth part; SkipEmptyParts drops it, leaving
    // exactly the three lines written so far.
    ASSERT_EQ(lines.size(), 3) << trace.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("KQ-Main() Ambrel 5 - begin - ")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Mac OSX Version - ")));
    // The version depends on the machine, so only its presence is checked: the line must be longer
    // than its prefix.
    EXPECT_GT(lines[1].size(), int(strlen("Mac OSX Version - ")));
    EXPECT_EQ(lines[2], QStringLiteral("KQ-Main() - load Translator - begin"));
    // startTrace() leaves its object in the global. It is deleted and the pointer cleared so that
    // the next pass checks a new trace and later tests do not meet a dangling one.
    delete gKvTrace_p;
    gKvTrace_p = nullptr;
  }
}

TEST(CommonStartup, TranslatorsAreInstalledEvenWhenMissing) {
  tracetest::ensureApplication();
  TraceScope trace;
  QTranslator app, scripts;
  // No translation exists for this made-up locale, so both translators stay empty. They are the
  // caller's objects and have to live as long as they are installed.
  kvstartup::installTranslators(app, scripts, QStringLiteral("xx_YY"));
  EXPECT_TRUE(app.isEmpty());
  EXPECT_TRUE(scripts.isEmpty());
  EXPECT_TRUE(trace.trace().contains(QStringLiteral("KQ-Main() - load Translator, end - xx_YY\n")));
  // Installed: removing them succeeds.
  EXPECT_TRUE(QCoreApplication::removeTranslator(&app));
  EXPECT_TRUE(QCoreApplication::removeTranslator(&scripts));
}

TEST(CommonStartup, ProcessingHandleFailureIs2000) {
  tracetest::ensureApplication();
  // The factories throw three kinds of value. The text after the bar is the thrown string itself,
  // the what() of a standard exception, or nothing for a type that has no text, such as the int.
  struct Case {
    kvstartup::ProcHandleFactory make;
    const char* box;
  } cases[] = {
      {[]() -> KvImProc* { throw "out of memory"; }, "Proc Engine Not Found - Error Code: 2000 | out of memory<p>"},
      {[]() -> KvImProc* { throw std::bad_alloc(); }, "Proc Engine Not Found - Error Code: 2000 | std::bad_alloc<p>"},
      {[]() -> KvImProc* { throw 7; }, "Proc Engine Not Found - Error Code: 2000 | <p>"},
  };
  for (const Case& c : cases) {
    // A new scope for each case, so the count of one box below covers this failure alone.
    TraceScope trace;
    EXPECT_FALSE(kvstartup::createProcHandle(c.make));
    EXPECT_EQ(gKvImProc_p, nullptr);
    ASSERT_EQ(trace.boxes.size(), 1);
    EXPECT_TRUE(trace.boxes[0].startsWith(QLatin1String(c.box))) << trace.boxes[0].toStdString();
  }
  TraceScope trace;
  // Without an argument the real factory is used, and this time the handle stays in the global.
  ASSERT_TRUE(kvstartup::createProcHandle());
  EXPECT_NE(gKvImProc_p, nullptr);
  EXPECT_TRUE(trace.trace().contains("KQ-KvImProc() - load library - begin"));
  // The trace text is read before this call, because releaseGlobals() clears the trace pointer as
  // well as the processing handle.
  kvstartup::releaseGlobals();
  EXPECT_EQ(gKvImProc_p, nullptr);
  EXPECT_EQ(gKvTrace_p, nullptr);
  EXPECT_EQ(kvExitNoProcHandle, 254);
}

// The command line as the program takes it: the three modes, the answers
// that need no image, Qt's own options passed over wherever they stand, and
// every other command line refused with its reason.
TEST(RunChoice, TheCommandLineIsTakenWholeOrRefused) {
  tracetest::TempDir dir;
  // This file must really exist: a bare argument is refused as "a file, not an option" when it
  // names one, and as "not an option" otherwise, as with none.jpg. Images after -i are not looked
  // up on disk here; their names are enough.
  const std::string existing = dir / "photo.jpg";
  tracetest::writeFile(existing, "jpeg");
  using Args = std::vector<std::string>;
  const struct Case {
    Args args;
    KvRequest request;
    // Compared only when the request is Run; the Host in the other rows is a filler. No arguments
    // give Host, -i with an image gives File, and a preset after the image makes it Batch.
    KvRunKind kind;
    // Qt's options are gone from here together with their values: "-i -qwindowtitle t a.jpg"
    // leaves "-i a.jpg". Some take the next argument, some carry the value after an equals sign,
    // and -reverse has none.
    Args taken;           // the run's arguments after the program name
    std::string refusal;  // the reason after "veltoambrel5: "
    // False where the refusal already shows the right command line, as for a preset given in the
    // image's place. Compared only for refused command lines.
    bool withUsage;
  } cases[] = {
      {{}, KvRequest::Run, KvRunKind::Host, {}, "", true},
      // What the launcher and the photo library's edit plug-in start.
      {{"-i", "/home/u/my photo \xC3\xBC.jpg"}, KvRequest::Run, KvRunKind::File, {"-i", "/home/u/my photo \xC3\xBC.jpg"}, "",
       true},
      {{"-i", "a.jpg", "b.vpp"}, KvRequest::Run, KvRunKind::Batch, {"-i", "a.jpg", "b.vpp"}, "", true},
      {{"-platform", "offscreen", "-i", "a.jpg", "b.vpp"}, KvRequest::Run, KvRunKind::Batch, {"-i", "a.jpg", "b.vpp"}, "",
       true},
      {{"-i", "a.jpg", "b.vpp", "--style", "fusion", "-reverse", "-stylesheet=x.qss", "-display", ":1"},
       KvRequest::Run, KvRunKind::Batch, {"-i", "a.jpg", "b.vpp"}, "", true},
      {{"-i", "-qwindowtitle", "t", "a.jpg"}, KvRequest::Run, KvRunKind::File, {"-i", "a.jpg"}, "", true},
      {{"--help"}, KvRequest::Help, KvRunKind::Host, {}, "", true},
      {{"-h"}, KvRequest::Help, KvRunKind::Host, {}, "", true},
      {{"--help", "-i", "a.jpg"}, KvRequest::Help, KvRunKind::Host, {}, "", true},
      {{"--version"}, KvRequest::Version, KvRunKind::Host, {}, "", true},
      // The editor's own process that tells of a run it had to end.
      {{"--script-stopped", "the text"}, KvRequest::ScriptStopped, KvRunKind::Host, {}, "", true},
      {{"--script-stopped"}, KvRequest::Usage, KvRunKind::Host, {}, "unknown option \"--script-stopped\"", true},
      {{"--frobnicate"}, KvRequest::Usage, KvRunKind::Host, {}, "unknown option \"--frobnicate\"", true},
      {{"--input", "a.jpg", "b.vpp"}, KvRequest::Usage, KvRunKind::Host, {}, "unknown option \"--input\"", true},
      {{"-x", "a.jpg"}, KvRequest::Usage, KvRunKind::Host, {}, "unknown option \"-x\"", true},
      {{"-i"}, KvRequest::Usage, KvRunKind::Host, {}, "-i needs the image after it", true},
      {{"-i", ""}, KvRequest::Usage, KvRunKind::Host, {}, "-i needs the image after it", true},
      {{"-i", "a.jpg", "b.vpp", "--verbose"}, KvRequest::Usage, KvRunKind::Host, {},
       "too many arguments: \"--verbose\" after the preset", true},
      {{"-i", "a.jpg", "b.vpp", "-o", "copy.jpg"}, KvRequest::Usage, KvRunKind::Host, {},
       "too many arguments: \"-o\" after the preset", true},
      {{"-i", "look.vpp", "a.jpg"}, KvRequest::Usage, KvRunKind::Host, {},
       "look.vpp is a preset, not an image: veltoambrel5 -i <image> <preset.vpp>", false},
      {{"-i", "Look.VPP"}, KvRequest::Usage, KvRunKind::Host, {},
       "Look.VPP is a preset, not an image: veltoambrel5 -i <image> <preset.vpp>", false},
      {{"-i", "a.jpg", "b.TIFF"}, KvRequest::Usage, KvRunKind::Host, {},
       "b.TIFF is an image, not a preset: veltoambrel5 -i <image> <preset.vpp>", false},
      {{existing, "b.vpp"}, KvRequest::Usage, KvRunKind::Host, {},
       existing + " is a file, not an option: name the image after -i", true},
      {{"none.jpg"}, KvRequest::Usage, KvRunKind::Host, {}, "\"none.jpg\" is not an option", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // A copy that can be changed, since argv needs pointers to writable characters. The program
    // name goes in before the pointers are taken, because inserting may move the strings.
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "/opt/v/bin/veltoambrel5");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    // By convention argv ends with a null pointer that argc does not count, so the size of args is
    // passed and not that of argv.
    argv.push_back(nullptr);
    const KvCommandLine line = kvParseCommandLine(int(args.size()), argv.data(), QStringLiteral("veltoambrel5"));
    EXPECT_EQ(line.request, c.request);
    if (c.request == KvRequest::Usage) {
      EXPECT_EQ(line.refusal.toStdString(), "veltoambrel5: " + c.refusal);
      EXPECT_EQ(line.withUsage, c.withUsage);
      continue;
    }
    EXPECT_TRUE(line.refusal.isEmpty());
    if (c.request != KvRequest::Run) continue;
    EXPECT_EQ(line.kind, c.kind);
    Args taken = c.taken;
    // The program name stays first in the run's arguments, so the table leaves it out and it is
    // added here.
    taken.insert(taken.begin(), "/opt/v/bin/veltoambrel5");
    EXPECT_EQ(line.arguments, taken);
  }
  // Only a run with both an image and a preset works without a window; with the image alone the
  // editor shows one.
  EXPECT_TRUE(kvRunIsHeadless(KvRunKind::Batch));
  EXPECT_FALSE(kvRunIsHeadless(KvRunKind::File));
}

}  // namespace
