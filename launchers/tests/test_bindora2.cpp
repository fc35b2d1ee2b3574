// The launcher dialog: discovery of the installed applications, choosing
// one, starting it on the image and waiting for it, the image path from the
// command line, a file-open event or the file dialog, and the program's
// main().

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QFileOpenEvent>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "Bindora2.h"
#include "ImageFormats.h"
#include "launcher_test_util.h"

using launchtest::EnvGuard;
using launchtest::q;
using launchtest::s;
using launchtest::makeBundle;
using launchtest::recordedArguments;
using launchtest::TempDir;
using launchtest::waitUntilEnded;

namespace {


QTreeWidget* treeOf(Bindora2& d) { return d.findChild<QTreeWidget*>(QStringLiteral("treeWidget")); }
QPushButton* runOf(Bindora2& d) { return d.findChild<QPushButton*>(QStringLiteral("pushButtonRun")); }

QStringList rowsOf(Bindora2& d) {
  QStringList rows;
  for (int i = 0; i < treeOf(d)->topLevelItemCount(); ++i) rows << treeOf(d)->topLevelItem(i)->text(0);
  return rows;
}

QPoint rowCentre(Bindora2& d, int row) {
  return treeOf(d)->visualItemRect(treeOf(d)->topLevelItem(row)).center();
}

void clickRow(Bindora2& d, int row) {
  QTest::mouseClick(treeOf(d)->viewport(), Qt::LeftButton, {}, rowCentre(d, row));
}

// A data root of its own (with a blank and a non-ASCII letter in its path)
// and the fake editor's record file.
class Launcher : public ::testing::Test {
 protected:
  void SetUp() override {
    launchtest::ensureApplication();
    ASSERT_TRUE(std::filesystem::create_directories(root));
  }

  // An application of the plain kind: <root>/<folder>/Velto <folder>.app.
  std::string app(const std::string& folder, bool runnable = true) {
    const std::string bundle = "Velto " + folder;
    return makeBundle(root + "/" + folder, bundle + ".app", bundle, launchtest::manifest(bundle), runnable);
  }

  std::vector<std::string> recorded() const { return recordedArguments(work / "argv"); }

  // A file in the work folder that starts as a JPEG (or, by its suffix, a
  // TIFF) does: the launcher looks at no more.
  std::string image(const std::string& name) {
    const bool tiff = name.size() > 4 && (name.substr(name.size() - 4) == ".tif" || name.substr(name.size() - 5) == ".tiff");
    const std::string path = work / name;
    launchtest::writeFile(path, tiff ? std::string("II*\0\x08\0\0\0", 8) : std::string("\xFF\xD8\xFF\xE0 jpeg"));
    return path;
  }

  TempDir work;
  const std::string root = work / "Velto Labs \xC3\xA9";
  EnvGuard rootVar{"VELTO_DATA_ROOT", root};
  EnvGuard recordVar{"KV_FAKE_EDITOR_RECORD", work / "argv"};
  EnvGuard holdVar{"KV_FAKE_EDITOR_HOLD", std::nullopt};
};

TEST_F(Launcher, DiscoveryListsFoldersWhoseBundleExists) {
  struct Case {
    const char* folder;
    const char* bundle;  // created in the folder; null for none
    bool listed;
    const char* chosen;  // the bundle a click chooses
  };
  const Case cases[] = {
      {"Alpha 2", "Velto Alpha 2.app", true, "Velto Alpha 2.app"},
      {"beta", nullptr, false, nullptr},                             // no bundle
      {"Gamma", "Gamma.app", false, nullptr},                        // not the expected name
      {"Common", "Velto Common.app", false, nullptr},                // excluded
      {"Bindora 2", "Velto Bindora 2.app", false, nullptr},          // excluded
      {"common", "Velto common.app", true, "Velto common.app"},      // exclusion is case-sensitive
      {"Lumigrain 2", "Velto Lumigrain 2_x64.app", true, "Velto Lumigrain 2_x64.app"},
      {"Tintbox 3", "Velto Tintbox 3.app", false, nullptr},          // its Run bundle is the _x64 one
      {"Photoframe 3", "Velto Photoframe 3_64.app", true, "Velto Photoframe 3_64.app"},
      {"Denoisa 5", "Velto Denoisa.app", true, "Velto Denoisa.app"}, // the fixed bundle name
      {"Denoisa 5 beta", "Velto Denoisa.app", false, nullptr},       // whole names only
      {"zeta", "Velto zeta.app", true, "Velto zeta.app"},
      {"Eta", "Velto Eta.app", true, "Velto Eta.app"},
  };
  for (const Case& c : cases) {
    std::filesystem::create_directories(root + "/" + c.folder);
    if (!c.bundle) continue;
    const std::string bundle = c.bundle;
    makeBundle(root + "/" + c.folder, bundle, bundle.substr(0, bundle.size() - 4), "");
  }
  launchtest::writeFile(root + "/Velto Loose.app", "a file, not a folder\n");

  // Listing and choosing print nothing.
  static QStringList messages;
  messages.clear();
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { messages << text; });
  struct Restore {
    QtMessageHandler handler;
    ~Restore() { qInstallMessageHandler(handler); }
  } restore{previous};

  Bindora2 d;
  // Case-insensitive name order.
  const QStringList expected{"Alpha 2", "common", "Denoisa 5", "Eta", "Lumigrain 2", "Photoframe 3", "zeta"};
  EXPECT_EQ(rowsOf(d), expected);
  EXPECT_EQ(d.folderNames(), expected);
  EXPECT_EQ(treeOf(d)->columnCount(), 1);
  EXPECT_FALSE(runOf(d)->isEnabled());

  d.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
  for (const Case& c : cases) {
    if (!c.listed) continue;
    const int row = expected.indexOf(QLatin1String(c.folder));
    clickRow(d, row);
    EXPECT_EQ(d.chosenBundle(), QLatin1String(c.chosen)) << c.folder;
    EXPECT_EQ(d.chosenFolder(), q(root + "/" + c.folder)) << c.folder;
    EXPECT_TRUE(runOf(d)->isEnabled());
  }
  EXPECT_TRUE(messages.isEmpty()) << s(messages.join('\n'));
}

TEST_F(Launcher, NoMakerFolderGivesAnEmptyListAndNoRun) {
  EnvGuard missing("VELTO_DATA_ROOT", root + "/missing");
  Bindora2 d;
  EXPECT_TRUE(rowsOf(d).isEmpty());
  EXPECT_FALSE(runOf(d)->isEnabled());
  // Run without a chosen application starts nothing.
  EXPECT_EQ(d.runPlugin(), 0);
  EXPECT_EQ(d.child().pid, -1);
}

TEST_F(Launcher, TheEditorOfTheBuildTreeIsListed) {
  EnvGuard unset("VELTO_DATA_ROOT", std::nullopt);
  Bindora2 d;
  const int row = d.folderNames().indexOf(QStringLiteral("Ambrel 5"));
  ASSERT_GE(row, 0) << s(d.folderNames().join(", "));
  EXPECT_FALSE(d.folderNames().contains(QStringLiteral("samples")));
  d.updateSelectedPlugin(treeOf(d)->topLevelItem(row), 0);
  EXPECT_EQ(d.chosenBundle(), QStringLiteral("Velto Ambrel 5.app"));
  EXPECT_EQ(d.chosenFolder(), QDir::cleanPath(QStringLiteral(KV_BUILD_DIR "/share/Ambrel 5")));
  const QFileInfo exe(d.chosenFolder() + QStringLiteral("/Velto Ambrel 5.app/Contents/MacOS/Velto Ambrel 5"));
  EXPECT_EQ(exe.canonicalFilePath(), QFileInfo(QStringLiteral(KV_EDITOR_PROGRAM)).canonicalFilePath());
}

TEST_F(Launcher, RunStartsExactlyThreeArgumentsAndWaits) {
  const std::string exe = app("Photo Lab \xC3\xBC 3");
  const std::string image = work / "my photo \xC3\xA4\xC3\xB6 1.jpg";
  launchtest::writeFile(image, "\xFF\xD8\xFF\xE0 jpeg");
  int polls = 0;
  {
    Bindora2 d;
    d.setSleepFunction([&](unsigned seconds) {
      EXPECT_EQ(seconds, 1u);
      ++polls;
      ASSERT_TRUE(waitUntilEnded(d.child().pid));
    });
    QFileOpenEvent open(q(image));
    ASSERT_TRUE(d.eventFilter(qApp, &open));
    d.show();
    ASSERT_EQ(d.folderNames().size(), 1);
    d.updateSelectedPlugin(treeOf(d)->topLevelItem(0), 0);
    EXPECT_EQ(d.runPlugin(), 0);
    EXPECT_FALSE(d.isVisible());
    // Reaped by the poll: nothing is left to wait for.
    EXPECT_EQ(::waitpid(d.child().pid, nullptr, WNOHANG), -1);
  }
  // After the child has ended, the first poll ends the loop.
  EXPECT_EQ(polls, 1);
  EXPECT_EQ(recorded(), (std::vector<std::string>{exe, "-i", image}));
}

TEST_F(Launcher, PollsUntilTheEditorEnds) {
  app("Alpha");
  EnvGuard hold("KV_FAKE_EDITOR_HOLD", work / "release");
  Bindora2 d;
  QFileOpenEvent open(q(image("a.jpg")));
  d.eventFilter(qApp, &open);
  int polls = 0;
  d.setSleepFunction([&](unsigned) {
    // Still running at the first two polls; released before the third.
    if (++polls == 3) {
      launchtest::writeFile(work / "release", "");
      ASSERT_TRUE(waitUntilEnded(d.child().pid));
    }
  });
  d.show();
  d.updateSelectedPlugin(treeOf(d)->topLevelItem(0), 0);
  d.runPlugin();
  EXPECT_EQ(polls, 3);
  EXPECT_TRUE(WIFEXITED(d.child().status));
  EXPECT_EQ(WEXITSTATUS(d.child().status), 0);
  EXPECT_FALSE(d.isVisible());
}

TEST_F(Launcher, ABundleWhoseProgramCannotRunIsGreyedWithTheReason) {
  struct Case {
    const char* folder;
    const char* content;  // of Contents/MacOS/<program>; null: no program
    mode_t mode;
    const char* reason;
  };
  const Case cases[] = {
      {"Alpha", nullptr, 0, "Alpha (broken: program missing)"},
      {"Beta", "not a program\n", 0644, "Beta (broken: program not executable)"},
  };
  for (const Case& c : cases) {
    const std::string macos = root + "/" + c.folder + "/Velto " + c.folder + ".app/Contents/MacOS";
    std::filesystem::create_directories(macos);
    if (c.content) {
      launchtest::writeFile(macos + "/Velto " + c.folder, c.content);
      ::chmod((macos + "/Velto " + c.folder).c_str(), c.mode);
    }
  }
  app("Gamma");
  Bindora2 d;
  int told = 0;
  d.setMessageFunction([&](QWidget*, const QString&) { ++told; });
  QFileOpenEvent open(q(image("a.jpg")));
  d.eventFilter(qApp, &open);
  d.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
  ASSERT_EQ(rowsOf(d).size(), 3);
  for (int row = 0; row < 2; ++row) {
    SCOPED_TRACE(cases[row].folder);
    EXPECT_EQ(rowsOf(d).at(row), QLatin1String(cases[row].reason));
    EXPECT_FALSE(d.problems().at(row).isEmpty());
    EXPECT_EQ(treeOf(d)->topLevelItem(row)->toolTip(0),
              q(root + "/" + cases[row].folder + "/Velto " + cases[row].folder + ".app/Contents/MacOS/Velto " +
                cases[row].folder));
    EXPECT_FALSE(treeOf(d)->topLevelItem(row)->flags() & Qt::ItemIsEnabled);
    // Neither a click nor a Run chooses or starts it.
    clickRow(d, row);
    d.updateSelectedPlugin(treeOf(d)->topLevelItem(row), 0);
    EXPECT_TRUE(d.chosenBundle().isEmpty());
    EXPECT_FALSE(runOf(d)->isEnabled());
    EXPECT_EQ(d.runPlugin(), 0);
    EXPECT_EQ(d.child().pid, -1);
  }
  EXPECT_EQ(rowsOf(d).at(2), QStringLiteral("Gamma"));
  EXPECT_TRUE(d.problems().at(2).isEmpty());
  EXPECT_EQ(told, 0);
  EXPECT_TRUE(recorded().empty());
}

TEST_F(Launcher, AProgramThatDoesNotStartIsReportedAndTheDialogStays) {
  // Executable, but no program the system can run.
  const std::string exe = root + "/Alpha/Velto Alpha.app/Contents/MacOS/Velto Alpha";
  launchtest::writeFile(exe, "not a program\n");
  ::chmod(exe.c_str(), 0755);
  Bindora2 d;
  QStringList told;
  d.setMessageFunction([&](QWidget* parent, const QString& text) {
    EXPECT_EQ(parent, &d);
    told << text;
  });
  int polls = 0;
  d.setSleepFunction([&](unsigned) { ++polls; });
  QFileOpenEvent open(q(image("a.jpg")));
  d.eventFilter(qApp, &open);
  d.show();
  ASSERT_TRUE(d.problems().at(0).isEmpty());
  d.updateSelectedPlugin(treeOf(d)->topLevelItem(0), 0);
  EXPECT_EQ(d.runPlugin(), 0);
  ASSERT_EQ(told.size(), 1);
  EXPECT_EQ(told[0], QStringLiteral("Cannot start \"%1\": %2.").arg(q(exe), QString::fromLocal8Bit(std::strerror(ENOEXEC))));
  EXPECT_EQ(polls, 0);
  EXPECT_FALSE(d.editorStarted());
  EXPECT_TRUE(d.isVisible());
  // The child ended at once, without running any of the launcher's code,
  // and is reaped.
  EXPECT_TRUE(WIFEXITED(d.child().status));
  EXPECT_EQ(WEXITSTATUS(d.child().status), 127);
  EXPECT_EQ(::waitpid(d.child().pid, nullptr, WNOHANG), -1);
  EXPECT_TRUE(recorded().empty());
}

TEST_F(Launcher, AFileTheEditorCannotOpenIsRefusedBeforeAnythingStarts) {
  app("Alpha");
  std::filesystem::create_directories(work / "folder.jpg");
  launchtest::writeFile(work / "empty.jpg", "");
  launchtest::writeFile(work / "notes.jpg", "shopping list\n");
  launchtest::writeFile(work / "layers.psd", "8BPS\0\1");
  // Named like photos: a named pipe (opened with a wait for a writer, it
  // would freeze the dialog) and a device.
  const tracetest::NamedPipe pipe(work / "pipe.jpg");
  ASSERT_TRUE(pipe.made());
  ASSERT_EQ(::symlink("/dev/zero", (work / "zero.jpg").c_str()), 0);
  const QString formats = QStringLiteral("JPEG, JPEG 2000, TIFF, PNG, WebP, BMP, GIF or PNM");
  struct Case {
    const char* file;
    QString text;
  };
  const Case cases[] = {
      {"none.jpg", QStringLiteral("The file \"%1\" does not exist.")},
      {"folder.jpg", QStringLiteral("\"%1\" is a folder, not an image file.")},
      {"empty.jpg", QStringLiteral("\"%1\" is not an image file the editor opens (") + formats + ")."},
      {"notes.jpg", QStringLiteral("\"%1\" is not an image file the editor opens (") + formats + ")."},
      {"layers.psd", QStringLiteral("\"%1\" is not an image file the editor opens (") + formats + ")."},
      {"pipe.jpg", QStringLiteral("\"%1\" is a named pipe, device or socket, not an image file.")},
      {"zero.jpg", QStringLiteral("\"%1\" is a named pipe, device or socket, not an image file.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = work / c.file;
    Bindora2 d;
    QStringList told;
    d.setMessageFunction([&](QWidget*, const QString& text) { told << text; });
    int asked = 0;
    d.setOpenFileFunction([&](QWidget*, const QString&, const QString&, const QString&) {
      ++asked;
      return QString();
    });
    QFileOpenEvent open(q(path));
    d.eventFilter(qApp, &open);
    d.show();
    d.updateSelectedPlugin(treeOf(d)->topLevelItem(0), 0);
    EXPECT_EQ(d.runPlugin(), 0);
    EXPECT_EQ(told, QStringList{c.text.arg(q(path))}) << s(told.join(QLatin1Char('\n')));
    EXPECT_EQ(d.child().pid, -1);
    EXPECT_TRUE(d.isVisible());
    // The next Run asks for another file.
    EXPECT_TRUE(d.imagePath().isEmpty());
    d.runPlugin();
    EXPECT_EQ(asked, 1);
  }
  EXPECT_TRUE(recorded().empty());
}

TEST(LauncherImageFiles, EveryFormatIsKnownByItsFirstBytesAndOffered) {
  struct Case {
    std::string head;
    const char* format;  // null: none
  };
  const Case cases[] = {
      {"\xFF\xD8\xFF\xE1....Exif", "JPEG"},
      {std::string("\0\0\0\x0CjP  \r\n\x87\n", 12), "JPEG 2000"},
      {"\xFF\x4F\xFF\x51\0\x2F", "JPEG 2000"},
      {std::string("II*\0\x08\0\0\0", 8), "TIFF"},
      {std::string("MM\0*\0\0\0\x08", 8), "TIFF"},
      {std::string("II+\0\x08\0\0\0", 8), "TIFF"},
      {"\x89PNG\r\n\x1A\n\0\0\0\rIHDR", "PNG"},
      {std::string("RIFF\x24\0\0\0WEBPVP8 ", 16), "WebP"},
      {std::string("RIFF\x24\0\0\0WAVEfmt ", 16), nullptr},
      {"BM\x36\0\x0C\0", "BMP"},
      {"GIF89a\x10\0", "GIF"},
      {"P6\n64 48\n255\n", "PNM"},
      {"P6", nullptr},
      {"P7\nWIDTH 4\n", nullptr},
      {"\xFF\xD8", nullptr},
      {"8BPS\0\1", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    const KvImageFormat* f =
        kvImageFormatOf(reinterpret_cast<const unsigned char*>(c.head.data()), c.head.size());
    EXPECT_EQ(f ? std::string(f->name) : std::string("none"), c.format ? c.format : "none") << c.head;
  }
  // The dialog offers each format by its extensions, in both cases.
  const QString filter = Bindora2::imageFileFilter();
  EXPECT_TRUE(filter.startsWith(QStringLiteral("Images (*.jpg *.JPG *.jpeg ")));
  for (const char* ext : {"png", "PNG", "tif", "TIFF", "jp2", "webp", "bmp", "gif", "ppm", "pnm"})
    EXPECT_TRUE(filter.contains(QStringLiteral("*.") + QLatin1String(ext) + QLatin1Char(' ')) ||
                filter.contains(QStringLiteral("*.") + QLatin1String(ext) + QLatin1Char(')')))
        << ext;
}

TEST_F(Launcher, RealPollLoopEndsAfterTheEditor) {
  const std::string exe = app("Alpha");
  // Against a hang only: the fake editor is released long before this.
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::thread guard([&] {
    std::unique_lock<std::mutex> lock(m);
    if (!cv.wait_for(lock, std::chrono::minutes(2), [&] { return done; })) {
      std::fprintf(stderr, "the launcher's poll loop hangs\n");
      std::_Exit(1);
    }
  });
  Bindora2 d;
  QFileOpenEvent open(q(image("b.tif")));
  d.eventFilter(qApp, &open);
  d.show();
  d.updateSelectedPlugin(treeOf(d)->topLevelItem(0), 0);
  d.runPlugin();
  {
    std::lock_guard<std::mutex> lock(m);
    done = true;
  }
  cv.notify_one();
  guard.join();
  EXPECT_EQ(recorded(), (std::vector<std::string>{exe, "-i", work / "b.tif"}));
  EXPECT_FALSE(d.isVisible());
}

TEST_F(Launcher, DoubleClickRunsTheRow) {
  app("Alpha");
  const std::string beta = app("Beta");
  Bindora2 d;
  QFileOpenEvent open(q(image("c.jpg")));
  d.eventFilter(qApp, &open);
  d.setSleepFunction([&](unsigned) { waitUntilEnded(d.child().pid); });
  d.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
  // What the desktop sends for a double click: press, release, press,
  // double click, release.
  QWidget* view = treeOf(d)->viewport();
  const QPoint at = rowCentre(d, 1);
  QTest::mouseClick(view, Qt::LeftButton, {}, at);
  QTest::mousePress(view, Qt::LeftButton, {}, at);
  QTest::mouseDClick(view, Qt::LeftButton, {}, at);
  QTest::mouseRelease(view, Qt::LeftButton, {}, at);
  EXPECT_EQ(recorded(), (std::vector<std::string>{beta, "-i", work / "c.jpg"}));
  EXPECT_FALSE(d.isVisible());
}

TEST_F(Launcher, RunWithoutAnImageAsksForOne) {
  const std::string exe = app("Alpha");
  struct Case {
    const char* answer;  // of the file dialog; empty: cancelled
    bool started;
  };
  for (const Case c : {Case{"", false}, Case{"picked.tiff", true}}) {
    Bindora2 d;
    ASSERT_TRUE(d.imagePath().isEmpty());
    int asked = 0;
    const std::string answer = *c.answer ? image(c.answer) : std::string();
    d.setOpenFileFunction([&](QWidget* parent, const QString& caption, const QString& folder, const QString& filter) {
      ++asked;
      EXPECT_EQ(parent, &d);
      EXPECT_EQ(caption, QStringLiteral("Open Image File"));
      EXPECT_EQ(folder, QDir::homePath());
      EXPECT_EQ(filter, Bindora2::imageFileFilter());
      return q(answer);
    });
    int polls = 0;
    d.setSleepFunction([&](unsigned) {
      ++polls;
      waitUntilEnded(d.child().pid);
    });
    d.show();
    d.updateSelectedPlugin(treeOf(d)->topLevelItem(0), 0);
    QTest::mouseClick(runOf(d), Qt::LeftButton);
    EXPECT_EQ(asked, 1) << c.answer;
    if (c.started) {
      EXPECT_EQ(polls, 1);
      EXPECT_EQ(recorded(), (std::vector<std::string>{exe, "-i", answer}));
      EXPECT_FALSE(d.isVisible());
    } else {
      // Cancelled: nothing started, the dialog stays.
      EXPECT_EQ(polls, 0);
      EXPECT_EQ(d.child().pid, -1);
      EXPECT_TRUE(recorded().empty());
      EXPECT_TRUE(d.isVisible());
    }
  }
}

TEST_F(Launcher, FileOpenEventsOnlyAreConsumed) {
  Bindora2 d;
  QFileOpenEvent open(QStringLiteral("/pictures/dropped \u00e9.jpg"));
  EXPECT_TRUE(d.eventFilter(qApp, &open));
  EXPECT_EQ(d.imagePath(), QStringLiteral("/pictures/dropped \u00e9.jpg"));
  QEvent other(QEvent::MouseButtonPress);
  EXPECT_FALSE(d.eventFilter(qApp, &other));
  EXPECT_EQ(d.imagePath(), QStringLiteral("/pictures/dropped \u00e9.jpg"));
}

TEST_F(Launcher, Form) {
  Bindora2 d;
  EXPECT_EQ(d.objectName(), QStringLiteral("Bindora2Class"));
  EXPECT_EQ(d.windowTitle(), QStringLiteral("Velto Labs Bindora 2"));
  EXPECT_EQ(d.size(), QSize(478, 458));
  EXPECT_EQ(d.minimumSize(), QSize(478, 458));
  EXPECT_EQ(d.maximumSize(), QSize(478, 458));
  EXPECT_FALSE(d.isModal());
  EXPECT_FALSE(d.isSizeGripEnabled());
  EXPECT_FALSE(d.windowIcon().isNull());
  const QLabel* logo = d.findChild<QLabel*>(QStringLiteral("label"));
  ASSERT_TRUE(logo);
  EXPECT_EQ(logo->pixmap(Qt::ReturnByValue).size(), QSize(81, 71));
  EXPECT_EQ(treeOf(d)->headerItem()->text(0), QStringLiteral("Velto Labs Plugins"));
  EXPECT_EQ(treeOf(d)->geometry(), QRect(10, 10, 371, 441));
  EXPECT_EQ(runOf(d)->text(), QStringLiteral("Run"));
  EXPECT_EQ(runOf(d)->geometry(), QRect(390, 360, 81, 30));
  // Cancel closes the dialog.
  d.show();
  QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("pushButtonCancel")), Qt::LeftButton);
  EXPECT_FALSE(d.isVisible());
}

// main() runs in a test process of its own (a death test re-runs the
// binary for this test alone), with an application object of its own; a
// pre-routine of that object schedules the test's steps into its event
// loop, which then ends with a code the test chooses.
std::function<void()> g_mainSteps;
void scheduleMainSteps() { QTimer::singleShot(0, [] { g_mainSteps(); }); }

Bindora2* shownDialog() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<Bindora2*>(w)) return d;
  return nullptr;
}

void runMain(std::vector<std::string> args, std::function<void()> steps) {
  // A fixture's application object (the widget tests' one) goes first:
  // main()'s own would be a second one in the process, whose start takes
  // over Qt's widget and colour tables and loses the first one's.
  delete QCoreApplication::instance();
  g_mainSteps = std::move(steps);
  qAddPreRoutine(scheduleMainSteps);
  static std::vector<std::string> keep;
  keep = std::move(args);
  static std::vector<char*> argv;
  for (std::string& a : keep) argv.push_back(a.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(keep.size());
  std::exit(bindoraMain(argc, argv.data()));
}

void postFileOpenAndReport() {
  Bindora2* d = shownDialog();
  if (!d || !d->isVisible()) std::exit(90);
  QCoreApplication::postEvent(qApp, new QFileOpenEvent(QStringLiteral("/pictures/dropped.jpg")));
  QCoreApplication::sendPostedEvents();
  std::fprintf(stderr, "path=[%s] app=[%s %s %s %s]\n", d->imagePath().toUtf8().constData(),
               s(QCoreApplication::organizationName()).c_str(), s(QCoreApplication::organizationDomain()).c_str(),
               s(QCoreApplication::applicationName()).c_str(), s(QCoreApplication::applicationVersion()).c_str());
  // The program's result is the event loop's.
  qApp->exit(7);
}

TEST(LauncherMain, WithoutAnArgumentAFileOpenEventSetsThePath) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(runMain({"Bindora2"}, postFileOpenAndReport), ::testing::ExitedWithCode(7),
              "path=\\[/pictures/dropped.jpg\\] app=\\[VeltoLabs veltolabs.com veltobindora 2.0\\]");
}

TEST(LauncherMain, WithAnArgumentFileOpenEventsAreNotFiltered) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(runMain({"Bindora2", "/pictures/given one.tif", "ignored"}, postFileOpenAndReport),
              ::testing::ExitedWithCode(7), "path=\\[/pictures/given one.tif\\]");
}

TEST(LauncherMain, ClosingTheDialogWithNothingStartedEndsWithOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(runMain({"Bindora2"},
                      [] {
                        if (Bindora2* d = shownDialog()) d->close();
                      }),
              ::testing::ExitedWithCode(1), "Bindora2: no editor was started");
}

// The editor failed (as the editor does on a grey photo: status 255, or
// ended by a signal): the launcher ends with 1 and says which editor, on
// which image, and how.
TEST_F(Launcher, MainSaysWhichEditorFailedAndEndsWithOne) {
  app("Alpha");
  const std::string photo = image("given.jpg");
  const struct {
    const char* what;
    const char* variable;
    const char* value;
    const char* said;
  } cases[] = {
      {"exit status 255", "KV_FAKE_EDITOR_EXIT", "255", "failed \\(exit status 255\\)"},
      {"a signal", "KV_FAKE_EDITOR_SIGNAL", "9", "was ended by signal 9 \\(Killed\\)"},
  };
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EnvGuard how(c.variable, std::string(c.value));
    EXPECT_EXIT(runMain({"Bindora2", photo},
                        [] {
                          Bindora2* d = shownDialog();
                          if (!d) std::exit(90);
                          d->updateSelectedPlugin(d->findChild<QTreeWidget*>()->topLevelItem(0), 0);
                          d->runPlugin();
                        }),
                // The child runs the fixture anew, in folders of its own.
                ::testing::ExitedWithCode(1),
                "Bindora2: the editor [^\n]*/Alpha/Velto Alpha\\.app/Contents/MacOS/Velto Alpha on [^\n]*/given\\.jpg " +
                    std::string(c.said) + "\n");
  }
}

TEST_F(Launcher, MainEndsWithZeroAfterAnEditorRan) {
  // The death test's child runs the fixture anew: its own data root, photo
  // and record.
  app("Alpha");
  const std::string photo = image("given.jpg");
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(runMain({"Bindora2", photo},
                      [] {
                        Bindora2* d = shownDialog();
                        if (!d) std::exit(90);
                        d->updateSelectedPlugin(d->findChild<QTreeWidget*>()->topLevelItem(0), 0);
                        d->runPlugin();
                      }),
              ::testing::ExitedWithCode(0), "");
}

}  // namespace
