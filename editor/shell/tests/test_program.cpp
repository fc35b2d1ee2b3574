// The editor program run as a child process: the exit statuses, batch mode
// end to end, and the host round trip through the test host. Each child
// gets settings and data folders of its own.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "filterengine/KVFilterLoader.h"
#include "shell/KvStartup.h"
#include "ipc_test_util.h"
#include "startup_test_util.h"

using ipctest::quoted;
using ipctest::RunResult;
using tracetest::TempDir;

namespace {

const std::string kEditor = std::string(KV_BUILD_DIR) + "/bin/veltoambrel5";
const std::string kHost = std::string(KV_BUILD_DIR) + "/bin/kvtesthost";

const char kValidPreset[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<root>\n <VeltoLabs>\n  <VeltoAmbrel Version=\"5.1.0\" FILTER=\"Ambrel\">\n"
    "   <Bright NAME=\"Bright\" AUTHOR=\"Test\" COLLECTION=\"My Collection\" WORKFLOW=\"VeltoAmbrel\">\n"
    "    <Parameters PARAM_GROUP=\"1Adaptive Exposure\" Use_Adaptive_Exposure=\"1000\" Adaptive_Exposure=\"800\""
    " Regions=\"4000\" Contrast=\"600\" Brightness=\"700\" Protect_Highlights=\"20\" Protect_Shadows=\"20\"/>\n"
    "    <Parameters PARAM_GROUP=\"2Details\" Use_Details=\"1000\" Strength=\"2000\" Detail_Boost=\"1500\""
    " Threshold=\"150\" Radius=\"25000\" Sharpen=\"1000\"/>\n"
    "   </Bright>\n  </VeltoAmbrel>\n </VeltoLabs>\n</root>\n";

// What saves of the file may have left beside it: "<name>.XXXXXX.tmp".
std::vector<std::string> temporariesBeside(const std::string& file) {
  std::vector<std::string> names;
  const std::filesystem::path path(file);
  const std::string prefix = path.filename().string() + ".";
  for (const auto& e : std::filesystem::directory_iterator(path.parent_path())) {
    const std::string name = e.path().filename().string();
    if (name.size() > prefix.size() + 4 && name.compare(0, prefix.size(), prefix) == 0 &&
        name.compare(name.size() - 4, 4, ".tmp") == 0)
      names.push_back(name);
  }
  return names;
}

QImage pixelsOf(const std::string& path) {
  return QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB888);
}

int countOf(const std::string& text, const std::string& word) {
  int n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) ++n;
  return n;
}

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    tracetest::ensureApplication();
    ASSERT_TRUE(tracetest::exists(kEditor)) << "the editor program is built with the test";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir_ / "work")));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir_ / "ipc")));
  }

  // The command line prefix: the child's own settings, data and channel
  // folders. Without the platform the child runs as on a machine with no
  // display.
  std::string envPrefix(bool offscreen = true) const {
    return "cd " + quoted(dir_ / "work") + " && env" +
           (offscreen ? " QT_QPA_PLATFORM=offscreen" : " -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY") +
           " XDG_CONFIG_HOME=" + quoted(dir_ / "config") + " XDG_DATA_HOME=" + quoted(dir_ / "data") +
           " XDG_CACHE_HOME=" + quoted(dir_ / "cache") + " VELTO_IPC_BASE=" + quoted(dir_ / "ipc") + " timeout 180 ";
  }

  RunResult editor(const std::string& args, const std::string& program = kEditor) {
    return ipctest::runProgram(envPrefix() + quoted(program) + " " + args);
  }

  RunResult editorWithoutDisplay(const std::string& args) {
    return ipctest::runProgram(envPrefix(false) + quoted(kEditor) + " " + args);
  }

  // The standard output and the standard error stream apart; env goes
  // before the program (for example "env -u X ").
  struct Streams {
    int status = -1;
    std::string out, err;
  };
  Streams editorStreams(const std::string& env, const std::string& args, bool offscreen = true) {
    const std::string errors = dir_ / "stderr.txt";
    std::remove(errors.c_str());
    const RunResult r = ipctest::runProgram("( " + envPrefix(offscreen) + env + quoted(kEditor) + " " + args + " 2>" +
                                            quoted(errors) + " )");
    return {r.status, r.output, tracetest::readFile(errors)};
  }

  RunResult host(const std::string& args) {
    return ipctest::runProgram(envPrefix() + quoted(kHost) + " --editor " + quoted(kEditor) + " " + args);
  }

  std::string file(const std::string& name, const std::string& text) {
    tracetest::writeFile(dir_ / name, text);
    return dir_ / name;
  }

  // A small crop of a real photograph (a pattern when none is installed).
  std::string photo(const std::string& name) {
    QImage img(QStringLiteral("/usr/share/doc/opencv-doc/examples/data/fruits.jpg"));
    img = img.isNull() ? startuptest::pattern8(64, 48) : img.copy(100, 100, 64, 48).convertToFormat(QImage::Format_RGB888);
    const std::string path = dir_ / name;
    EXPECT_TRUE(img.save(QString::fromStdString(path)));
    return path;
  }

  TempDir dir_;
};

// ---- exit statuses ------------------------------------------------------------

TEST_F(Program, OneArgumentGivesUsageAnd255) {
  const RunResult r = editor("-i");
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.output.find("Usage:"), std::string::npos) << r.output;
}

// The answers that need no image, and the refusals before any file is
// read: the status, what goes to each stream, and the photo left alone.
TEST_F(Program, CommandLineAnswersAndEarlyRefusals) {
  const std::string image = photo("early.png");
  const std::string preset = file("early.vpp", kValidPreset);
  const std::string before = tracetest::readFile(image);
  const std::string presetBefore = tracetest::readFile(preset);
  const std::string notAFolder = file("root-file", "x");
  const std::string emptyRoot = dir_ / "empty-root";
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(emptyRoot + "/Ambrel 5/Filters")));
  const std::string noDisplay = "env -u DISPLAY -u WAYLAND_DISPLAY ";
  const std::string appData = dir_ / "data/VeltoLabs/veltoambrel5";
  const std::vector<std::string> usage = {"Usage: veltoambrel5 [-i <image> [<preset.vpp>]]",
                                          "host mode",
                                          "file mode",
                                          "batch mode",
                                          "Exit status:",
                                          "254",
                                          "255",
                                          dir_ / "config/VeltoLabs/veltoambrel5.conf",
                                          appData + "/Presets",
                                          appData + "/Data/VeltoPresetsDB",
                                          std::string(KV_SHARE_DIR)};
  const std::string displayHint = "batch mode (-i <image> <preset.vpp>) runs without one";
  struct Case {
    const char* what;
    std::string env, args;
    bool offscreen;
    int status;
    std::vector<std::string> out, err;  // texts each stream holds; none: the stream is empty
    bool oneLine = false;               // the error stream is that one line
  } cases[] = {
      {"--help", "", "--help", true, 0, usage, {}},
      {"-h without a display", noDisplay, "-h", false, 0, usage, {}},
      {"--version", "", "--version", true, 0, {"Velto Ambrel 5 v5.1.0\n"}, {}},
      {"an unknown option", "", "--frobnicate", true, 255, {}, {"Usage: veltoambrel5", "veltoambrel5 --help"}},
      {"file mode without a display", noDisplay, "-i " + quoted(image), false, 255, {},
       {"veltoambrel5: file mode needs a display", displayHint}, true},
      {"a relative data root", "env VELTO_DATA_ROOT=share ", "-i " + quoted(image) + " " + quoted(preset), true, 255, {},
       {"VELTO_DATA_ROOT \"share\" is a relative path"}, true},
      {"an empty data root", "env VELTO_DATA_ROOT= ", "-i " + quoted(image) + " " + quoted(preset), true, 255, {},
       {"VELTO_DATA_ROOT is set but empty"}, true},
      {"a missing data root", "env VELTO_DATA_ROOT=" + quoted(dir_ / "none") + " ",
       "-i " + quoted(image) + " " + quoted(preset), true, 255, {},
       {"VELTO_DATA_ROOT \"" + (dir_ / "none") + "\" does not exist"}, true},
      {"a data root that is a file", "env VELTO_DATA_ROOT=" + quoted(notAFolder) + " ",
       "-i " + quoted(image) + " " + quoted(preset), true, 255, {}, {"\" is not a folder"}, true},
      {"a data root without the effect scripts", "env VELTO_DATA_ROOT=" + quoted(emptyRoot) + " ",
       "-i " + quoted(image) + " " + quoted(preset), true, 255, {},
       {"VELTO_DATA_ROOT \"" + emptyRoot + "\" holds no effect scripts (Ambrel 5/Filters/*.js)"}, true},
      // A wrong command line: refused before anything is read or written.
      {"a misspelt option", "", "--input " + quoted(image) + " " + quoted(preset), true, 255, {},
       {"veltoambrel5: unknown option \"--input\"\nUsage: veltoambrel5"}},
      {"a word after the preset", "", "-i " + quoted(image) + " " + quoted(preset) + " --verbose", true, 255, {},
       {"veltoambrel5: too many arguments: \"--verbose\" after the preset\nUsage: veltoambrel5"}},
      {"an output file after the preset", "", "-i " + quoted(image) + " " + quoted(preset) + " -o copy.jpg", true, 255,
       {}, {"veltoambrel5: too many arguments: \"-o\" after the preset\nUsage: veltoambrel5"}},
      {"preset and image swapped", "", "-i " + quoted(preset) + " " + quoted(image), true, 255, {},
       {"veltoambrel5: " + preset + " is a preset, not an image: veltoambrel5 -i <image> <preset.vpp>\n"}, true},
      {"an image where the preset belongs", "", "-i " + quoted(image) + " " + quoted(image), true, 255, {},
       {"veltoambrel5: " + image + " is an image, not a preset: veltoambrel5 -i <image> <preset.vpp>\n"}, true},
      {"-i forgotten", "", quoted(image) + " " + quoted(preset), true, 255, {},
       {"veltoambrel5: " + image + " is a file, not an option: name the image after -i\nUsage: veltoambrel5"}},
      {"-i forgotten, without a display", noDisplay, quoted(image) + " " + quoted(preset), false, 255, {},
       {"veltoambrel5: " + image + " is a file, not an option: name the image after -i\nUsage: veltoambrel5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Streams r = editorStreams(c.env, c.args, c.offscreen);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    for (const auto& [expected, stream] : {std::make_pair(&c.out, &r.out), std::make_pair(&c.err, &r.err)}) {
      if (expected->empty()) {
        EXPECT_EQ(*stream, "");
      }
      for (const std::string& text : *expected) EXPECT_NE(stream->find(text), std::string::npos) << text << "\n" << *stream;
    }
    if (c.oneLine) {
      EXPECT_EQ(countOf(r.err, "\n"), 1) << r.err;
    }
    EXPECT_EQ(tracetest::readFile(image), before);
    EXPECT_EQ(tracetest::readFile(preset), presetBefore);
    EXPECT_TRUE(temporariesBeside(image).empty());
  }
  EXPECT_EQ(editorStreams("", "--version").out, kvstartup::windowTitle().toStdString() + "\n");
}

// A display number no X server of this machine answers on.
std::string displayWithoutServer() {
  for (int n = 90; n < 200; ++n) {
    const std::string id = std::to_string(n);
    if (!tracetest::exists("/tmp/.X11-unix/X" + id) && !tracetest::exists("/tmp/.X" + id + "-lock")) return ":" + id;
  }
  return ":199";
}

// Display variables that name nothing that can be opened, and a platform
// that does not exist: batch mode does not depend on them (only -platform
// on its own command line counts); file and host mode end at once with one
// line and 255, never Qt's abort; a host that handed over its photo reads
// the line in its record; the notice of a stopped script becomes its line.
TEST_F(Program, DisplaysThatCannotBeOpenedStopFileAndHostModeInOneLine) {
  ASSERT_TRUE(tracetest::exists(kHost)) << "the test host is built with the test";
  const std::string display = displayWithoutServer();
  const std::string preset = file("look.vpp", kValidPreset);
  const std::string ipcBase = dir_ / "ipc";  // made by the fixture
  const std::string hint = "; batch mode (-i <image> <preset.vpp>) runs without one\n";
  const std::string notSet = "DISPLAY and WAYLAND_DISPLAY are not set";
  const struct {
    const char* what;
    std::string env, qtArgs;
    std::string why;  // the reason the line gives
  } cases[] = {
      {"a display naming no server", "env DISPLAY=" + display + " ", "",
       "DISPLAY \"" + display + "\" names no display that can be opened"},
      {"xcb without a display", "env QT_QPA_PLATFORM=xcb ", "",
       "Qt's platform \"xcb\" (QT_QPA_PLATFORM) cannot be started, " + notSet},
      {"wayland without a compositor", "env QT_QPA_PLATFORM=wayland ", "",
       "Qt's platform \"wayland\" (QT_QPA_PLATFORM) cannot be started, " + notSet},
      {"WAYLAND_DISPLAY naming no compositor", "env WAYLAND_DISPLAY=kv-no-compositor ", "",
       "WAYLAND_DISPLAY \"kv-no-compositor\" names no display that can be opened"},
      {"no display at all", "", "", "DISPLAY or WAYLAND_DISPLAY is not set"},
      {"a platform that does not exist", "env DISPLAY=" + display + " ", "-platform bogus ",
       "Qt's platform \"bogus\" (-platform) cannot be started, DISPLAY is \"" + display + "\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool platformArgument = !c.qtArgs.empty();
    {
      SCOPED_TRACE("batch mode");
      const std::string image = photo("batch.png");
      const std::string before = tracetest::readFile(image);
      const Streams r = editorStreams(c.env, c.qtArgs + "-i " + quoted(image) + " " + quoted(preset), false);
      if (platformArgument) {
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, "veltoambrel5: " + c.why + "; batch mode needs no display: without -platform it runs without one\n");
        EXPECT_EQ(tracetest::readFile(image), before);
      } else {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(tracetest::readFile(image), before) << "the preset was not applied";
      }
      EXPECT_EQ(r.out, "");
    }
    {
      SCOPED_TRACE("file mode");
      const std::string image = photo("file.png");
      const std::string before = tracetest::readFile(image);
      const Streams r = editorStreams(c.env, c.qtArgs + "-i " + quoted(image), false);
      EXPECT_EQ(r.status, 255);
      EXPECT_EQ(r.err, "veltoambrel5: file mode needs a display (" + c.why + ")" + hint);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(tracetest::readFile(image), before);
    }
    if (platformArgument) continue;  // a host starts its editor without arguments
    {
      SCOPED_TRACE("the notice of a script that could not be stopped");
      const Streams r = editorStreams(c.env, "--script-stopped 'the script  ran on'", false);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, kvstartup::windowTitle().toStdString() + " - the script ran on\n");
    }
    // The host runs meet in a channel folder of the test's own.
    const std::string channels = "env VELTO_IPC_BASE=" + quoted(ipcBase) + " ";
    {
      SCOPED_TRACE("host mode, no host");
      const Streams r = editorStreams(channels + c.env, "", false);
      EXPECT_EQ(r.status, 255);
      // Said at once: not after waiting for a host.
      EXPECT_EQ(r.err, "veltoambrel5: host mode needs a display (" + c.why + ")" + hint);
    }
    {
      SCOPED_TRACE("host mode, a host waiting");
      const RunResult r =
          ipctest::runProgram(envPrefix(false) + channels + c.env + quoted(kHost) + " --editor " + quoted(kEditor) +
                              " --run-mode 1");
      ASSERT_EQ(r.values.count("host.exit"), 1u) << r.output;
      EXPECT_EQ(r.values.at("host.exit"), "255") << r.output;
      EXPECT_EQ(r.values.at("host.result"), "2");
      const std::string line = "host mode needs a display (" + c.why + ")" + hint;
      EXPECT_EQ(r.values.at("host.text"), ("not applied: " + line.substr(0, line.size() - 1)).substr(0, 257));
      EXPECT_EQ(countOf(r.output, "veltoambrel5: "), 1) << r.output;
      EXPECT_NE(r.output.find("veltoambrel5: " + line), std::string::npos) << r.output;
    }
  }
  // A platform Qt starts after one it could not: Qt's own word about the
  // first is still printed, and the run goes on.
  const RunResult r = ipctest::runProgram(envPrefix(false) + "env VELTO_IPC_BASE=" + quoted(ipcBase) +
                                          " QT_QPA_PLATFORM='bogus;offscreen' " + quoted(kHost) + " --editor " +
                                          quoted(kEditor) + " --run-mode 0");
  ASSERT_EQ(r.values.count("host.result"), 1u) << r.output;
  EXPECT_EQ(r.values.at("host.result"), "0") << r.output;
  EXPECT_EQ(countOf(r.output, "Could not find the Qt platform plugin \"bogus\""), 1) << r.output;
}

// The command lines that are taken: the launcher's and the photo library's
// (file mode on a path with blanks and non-ASCII letters), batch mode with
// Qt's own options before or after it.
TEST_F(Program, TheLaunchersAndQtsOptionsAreTaken) {
  const std::string preset = file("taken.vpp", kValidPreset);
  const struct {
    const char* what;
    std::string args;
  } batches[] = {
      {"Qt's platform first", "-platform offscreen -i IMAGE " + quoted(preset)},
      {"Qt's options after the preset", "-i IMAGE " + quoted(preset) + " -style fusion -reverse"},
  };
  for (const auto& b : batches) {
    SCOPED_TRACE(b.what);
    const std::string image = photo("taken.png");
    const std::string before = tracetest::readFile(image);
    std::string args = b.args;
    args.replace(args.find("IMAGE"), 5, quoted(image));
    const Streams r = editorStreams("", args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(tracetest::readFile(image), before) << "the preset was not applied";
  }
  // File mode waits for the user: still running when stopped, nothing said
  // about the command line, the photo as it was.
  const std::string image = photo("my photo \xC3\xBC.png");
  const std::string before = tracetest::readFile(image);
  const Streams r = editorStreams("timeout 4 ", "-i " + quoted(image));
  EXPECT_EQ(r.status, 124) << r.err;
  EXPECT_EQ(r.err.find("veltoambrel5:"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Usage"), std::string::npos) << r.err;
  EXPECT_EQ(tracetest::readFile(image), before);
}

// Runs that succeed print nothing, with no display and no runtime folder
// given either: the program makes its own private one.
TEST_F(Program, SuccessfulRunsPrintNothing) {
  ASSERT_TRUE(tracetest::exists(kHost)) << "the test host is built with the test";
  const std::string tmp = dir_ / "tmp";
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(tmp)));
  const std::string env = "env -u XDG_RUNTIME_DIR TMPDIR=" + quoted(tmp) + " ";
  const Streams batch =
      editorStreams("env -u DISPLAY -u WAYLAND_DISPLAY " + env,
                    "-i " + quoted(photo("quiet.png")) + " " + quoted(file("quiet.vpp", kValidPreset)), false);
  EXPECT_EQ(batch.status, 0);
  EXPECT_EQ(batch.out, "");
  EXPECT_EQ(batch.err, "");
  std::string user;
  ASSERT_TRUE(KVIPCFolder::userName(user));
  EXPECT_EQ(ipctest::modeOf(tmp + "/runtime-" + user), mode_t(0700));

  // Host run mode 0: the host's own lines, nothing from the editor.
  const RunResult r = ipctest::runProgram(envPrefix() + env + quoted(kHost) + " --editor " + quoted(kEditor) +
                                          " --run-mode 0");
  ASSERT_EQ(r.values.count("host.result"), 1u) << r.output;
  EXPECT_EQ(r.values.at("host.result"), "0");
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.rfind("host.", 0), 0u) << line;
}

// A start pays for the libraries it loads: the programs and the libraries
// they load at run time keep OpenCV's image codecs (and the hundred libraries
// they bring) out; the files the imaging library reads go through the
// image-file library.
TEST_F(Program, NothingTheProgramsLoadBringsOpenCVsImageCodecs) {
  const std::string lib = std::string(KV_BUILD_DIR) + "/lib/";
  for (const std::string& file : {kEditor, lib + "libkviAmbrel50.so", lib + "libkvAmbrelPlugin.so",
                                  lib + "libkvieffecta11.so", lib + "libkvImageIO.so"}) {
    SCOPED_TRACE(file);
    const RunResult r = ipctest::runProgram("ldd " + quoted(file));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("libc.so"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("libopencv_imgcodecs"), std::string::npos) << r.output;
  }
}

TEST_F(Program, MissingLibraryIs2002EvenWithOneInTheCurrentFolder) {
  // The program alone in a bin folder, without the library folder beside
  // it; a working kvImageIO in the current folder must not be taken.
  const std::string bin = dir_ / "bin";
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(bin)));
  ASSERT_TRUE(QFile::copy(QString::fromStdString(kEditor), QString::fromStdString(bin + "/veltoambrel5")));
  ASSERT_TRUE(QFile::copy(QStringLiteral(KV_BUILD_DIR "/lib/libkvImageIO.so"),
                          QString::fromStdString(dir_ / "work/libkvImageIO.so")));
  const std::string image = photo("lib.png");
  const std::string before = tracetest::readFile(image);
  const RunResult r = editor("-i " + quoted(image) + " " + quoted(file("p.vpp", kValidPreset)), bin + "/veltoambrel5");
  EXPECT_EQ(r.status, 255) << r.output;
  EXPECT_NE(r.output.find("Library Not Loaded - Error Code: 2002"), std::string::npos) << r.output;
  EXPECT_EQ(tracetest::readFile(image), before);
}

TEST_F(Program, BatchFailuresEndWith255AndLeaveTheFile) {
  QImage grey(8, 8, QImage::Format_Grayscale8);
  grey.fill(100);
  ASSERT_TRUE(grey.save(QString::fromStdString(dir_ / "grey.png")));
  file("image.psd", "8BPS not really");
  file("cmyk.tif", startuptest::cmykTiff(6, 4));
  const std::string valid = file("valid.vpp", kValidPreset);
  std::string broken(kValidPreset);
  broken = broken.substr(0, broken.find("<Bright"));  // ends before the first group
  std::string oldVersion(kValidPreset);
  oldVersion.replace(oldVersion.find("5.1.0"), 5, "1.0");
  // Groups without a name: nothing the window can apply.
  std::string nameless(kValidPreset);
  for (const char* key : {"1Adaptive Exposure", "2Details"}) nameless.replace(nameless.find(key), std::strlen(key), "");
  // A photograph cut short: the reader would make up its lower part.
  const std::string whole = tracetest::readFile("/usr/share/doc/opencv-doc/examples/data/fruits.jpg");
  ASSERT_GT(whole.size(), 30000u);
  tracetest::writeFile(dir_ / "cut.jpg", whole.substr(0, whole.size() / 2));
  struct Case {
    const char* what;
    std::string image, preset, expected;
  } cases[] = {
      {"grey file", dir_ / "grey.png", valid,
       "Cannot Load Image - Error Code: 2003 - grey images are not supported: convert the photo to RGB first"},
      {"CMYK file", dir_ / "cmyk.tif", valid,
       "Cannot Load Image - Error Code: 2003 - CMYK images are not supported: convert the photo to RGB first"},
      {"psd file", dir_ / "image.psd", valid,
       "Cannot Load Image - Error Code: 2004 - PSD format unsupported, please use TIFF format instead."},
      {"missing preset", photo("a.png"), dir_ / "none.vpp", "Cannot read preset"},
      {"preset broken before its first group", photo("b.png"), file("broken.vpp", broken), "Cannot read preset"},
      {"preset of version 1.0", photo("c.png"), file("old.vpp", oldVersion), "Cannot read preset"},
      {"preset whose groups have no name", photo("d.png"), file("nameless.vpp", nameless), "Cannot read preset"},
      {"photo cut short", dir_ / "cut.jpg", valid, "Cannot Load Image - Error Code: 2004 - "},
  };
  for (const Case& c : cases) {
    const std::string before = tracetest::readFile(c.image);
    const RunResult r = editor("-i " + quoted(c.image) + " " + quoted(c.preset));
    EXPECT_EQ(r.status, 255) << c.what << "\n" << r.output;
    // Headless: the report reaches stderr instead of a box, once.
    EXPECT_NE(r.output.find(c.expected), std::string::npos) << c.what << "\n" << r.output;
    EXPECT_EQ(countOf(r.output, "Error Code:"), 1) << c.what << "\n" << r.output;
    EXPECT_EQ(tracetest::readFile(c.image), before) << c.what;
    EXPECT_TRUE(temporariesBeside(c.image).empty()) << c.what;
  }
  EXPECT_NE(editor("-i " + quoted(dir_ / "cut.jpg") + " " + quoted(valid)).output.find("Premature end of JPEG file"),
            std::string::npos);
}

// What a new user meets when a photo cannot be loaded: one line with the
// file and the reason in words (the system's own reason for a photo the
// user may not read; no decoder source locations), exit 255, the file as
// it was.
TEST_F(Program, LoadFailuresSayTheFileAndTheReasonOnce) {
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  const std::string preset = file("look.vpp", kValidPreset);
  const std::string folder = std::filesystem::canonical(dir_.path()).string();
  const std::string whole = tracetest::readFile("/usr/share/doc/opencv-doc/examples/data/fruits.jpg");
  ASSERT_GT(whole.size(), 30000u);
  file("cut.jpg", whole.substr(0, whole.size() / 2));
  file("empty.jpg", "");
  file("notes.jpg", "Shopping: apples, pears.\n");
  photo("private.png");
  ASSERT_EQ(::chmod((dir_ / "private.png").c_str(), 0), 0);
  const std::string prefix = "Cannot Load Image - Error Code: 2004 - ";
  const auto unread = [&](const char* name, const char* reason) {
    return prefix + "unable to read image `" + folder + "/" + name + "': " + reason + "\n";
  };
  struct Case {
    const char* name;
    std::string line;
    bool asNobody;  // root reads any file
  } cases[] = {
      {"private.png", prefix + "unable to open image `" + folder + "/private.png': Permission denied\n", true},
      {"empty.jpg", unread("empty.jpg", "the file is empty"), false},
      {"notes.jpg", unread("notes.jpg", "the file is not an image"), false},
      {"cut.jpg", unread("cut.jpg", "the file is damaged or cut short (Premature end of JPEG file)"), false},
  };
  const std::string home = dir_ / "nobody";
  for (const char* sub : {"/config", "/data", "/cache"}) ASSERT_TRUE(QDir().mkpath(QString::fromStdString(home + sub)));
  if (::geteuid() == 0) {
    ASSERT_EQ(std::system(("chown -R 65534:65534 " + quoted(home)).c_str()), 0);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string image = dir_ / c.name, before = tracetest::readFile(image);
    const std::string args = "-i " + quoted(image) + " " + quoted(preset);
    const RunResult r =
        c.asNobody && ::geteuid() == 0
            ? ipctest::runProgram("cd " + quoted(dir_ / "work") + " && env QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME=" +
                                  quoted(home + "/config") + " XDG_DATA_HOME=" + quoted(home + "/data") +
                                  " XDG_CACHE_HOME=" + quoted(home + "/cache") + " timeout 180 setpriv --reuid=65534" +
                                  " --regid=65534 --clear-groups " + quoted(kEditor) + " " + args)
            : editor(args);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.output, c.line);
    EXPECT_EQ(tracetest::readFile(image), before);
  }
}

// A preset cut short (or damaged at its end) is refused whole in batch and
// host preset runs: the preset error, and the photo or the host's planes
// as they were. The whole file, for comparison, changes the photo.
TEST_F(Program, PresetsCutShortAreRefusedAndThePhotoIsKept) {
  const std::string sample = tracetest::readFile(KV_SHARE_DIR "/Ambrel 5/Presets/Sample/Sample.vpp");
  ASSERT_GT(sample.size(), 3000u);
  const size_t cuts[] = {60, 700, 1700, 2200, 3000, sample.size() - 9, sample.size() - 2};
  for (const size_t cut : cuts) {
    SCOPED_TRACE(cut);
    const std::string preset = file("cut.vpp", sample.substr(0, cut));
    const std::string image = photo("cut.png");
    const std::string before = tracetest::readFile(image);
    const RunResult r = editor("-i " + quoted(image) + " " + quoted(preset));
    EXPECT_EQ(r.status, 255) << r.output;
    EXPECT_NE(r.output.find("Error Code: 2008 - Cannot read preset"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("the file is damaged or incomplete (line "), std::string::npos) << r.output;
    EXPECT_EQ(countOf(r.output, "Error Code:"), 1) << r.output;
    EXPECT_TRUE(tracetest::readFile(image) == before) << "the photo was written";
    EXPECT_TRUE(temporariesBeside(image).empty());
  }
  const std::string image = photo("whole.png");
  const std::string before = tracetest::readFile(image);
  const RunResult whole = editor("-i " + quoted(image) + " " + quoted(file("whole.vpp", sample)));
  EXPECT_EQ(whole.status, 0) << whole.output;
  EXPECT_FALSE(tracetest::readFile(image) == before);

  ASSERT_TRUE(tracetest::exists(kHost)) << "the test host is built with the test";
  const std::string out = dir_ / "host-out";
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(out)));
  const RunResult host1700 =
      host("--run-mode 0 --preset " + quoted(file("cut.vpp", sample.substr(0, 1700))) + " --out " + quoted(out));
  ASSERT_EQ(host1700.values.count("host.result"), 1u) << host1700.output;
  EXPECT_EQ(host1700.values.at("host.exit"), "255") << host1700.output;
  EXPECT_EQ(host1700.values.at("host.result"), "2") << host1700.output;
  EXPECT_EQ(host1700.values.at("host.text"), "Cannot read preset");
  for (int c = 0; c < 3; ++c)
    EXPECT_TRUE(tracetest::readFile(out + "/plane" + std::to_string(c) + ".raw") ==
                tracetest::readFile(out + "/in_plane" + std::to_string(c) + ".raw"))
        << "plane " << c << " was changed";
}

// A preset with a NUL byte, a named pipe and a device in a preset's place
// are refused whole in batch and host preset runs, at once: the preset
// error with the reason, and the photo or the host's planes as they were.
// A NUL read as text would end the file there, and the groups before it
// would be applied; a pipe would be waited on, a device read without end.
TEST_F(Program, PresetsThatAreNoWholeRegularFileAreRefusedAndThePhotoIsKept) {
  const std::string sample = tracetest::readFile(KV_SHARE_DIR "/Ambrel 5/Presets/Sample/Sample.vpp");
  const size_t name = sample.find("Saturation_Boost=");
  ASSERT_NE(name, std::string::npos);
  std::string nul = sample;
  nul.insert(name + 4, 1, '\0');
  ASSERT_TRUE(tracetest::exists(kHost)) << "the test host is built with the test";
  const struct {
    const char* what;
    std::string preset;  // empty: a named pipe made for each run
    const char* reason;
  } cases[] = {
      {"a NUL in an attribute name", file("nul.vpp", nul), "a NUL byte"},
      {"a named pipe", std::string(), "not a regular file"},
      {"a device", "/dev/zero", "not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string pipePath = dir_ / "pipe.vpp";
    {
      std::unique_ptr<tracetest::NamedPipe> pipe;
      if (c.preset.empty()) pipe = std::make_unique<tracetest::NamedPipe>(pipePath);
      const std::string preset = c.preset.empty() ? pipePath : c.preset;
      const std::string image = photo("refused.png");
      const std::string before = tracetest::readFile(image);
      const RunResult r = editor("-i " + quoted(image) + " " + quoted(preset));
      EXPECT_EQ(r.status, 255) << r.output;
      EXPECT_NE(r.output.find("Error Code: 2008 - Cannot read preset " + preset), std::string::npos) << r.output;
      EXPECT_NE(r.output.find(c.reason), std::string::npos) << r.output;
      EXPECT_EQ(countOf(r.output, "Error Code:"), 1) << r.output;
      EXPECT_TRUE(tracetest::readFile(image) == before) << "the photo was written";
      EXPECT_TRUE(temporariesBeside(image).empty());
    }
    std::filesystem::remove(pipePath);
    std::unique_ptr<tracetest::NamedPipe> pipe;
    if (c.preset.empty()) pipe = std::make_unique<tracetest::NamedPipe>(pipePath);
    const std::string out = dir_ / "host-out";
    std::filesystem::remove_all(out);
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(out)));
    const RunResult h =
        host("--run-mode 0 --preset " + quoted(c.preset.empty() ? pipePath : c.preset) + " --out " + quoted(out));
    ASSERT_EQ(h.values.count("host.result"), 1u) << h.output;
    EXPECT_EQ(h.values.at("host.exit"), "255") << h.output;  // nothing was applied
    EXPECT_EQ(h.values.at("host.result"), "2") << h.output;
    EXPECT_EQ(h.values.at("host.text"), "Cannot read preset");
    EXPECT_NE(h.output.find(c.reason), std::string::npos) << h.output;
    for (int p = 0; p < 3; ++p)
      EXPECT_TRUE(tracetest::readFile(out + "/plane" + std::to_string(p) + ".raw") ==
                  tracetest::readFile(out + "/in_plane" + std::to_string(p) + ".raw"))
          << "plane " << p << " was changed";
    pipe.reset();
    std::filesystem::remove(pipePath);
  }
  // The intact preset changes the photo.
  const std::string image = photo("intact.png");
  const std::string before = tracetest::readFile(image);
  EXPECT_EQ(editor("-i " + quoted(image) + " " + quoted(file("intact.vpp", sample))).status, 0);
  EXPECT_FALSE(tracetest::readFile(image) == before);
}

// Two batch runs on one photo at once, round after round, as a photo
// library's edit plug-in may start them: both succeed and the photo is one
// whole picture each time, the result of one run or of one after the other.
TEST_F(Program, TwoBatchRunsOnOnePhotoLeaveOneWholePicture) {
  const std::string preset = file("look.vpp", kValidPreset);
  const QImage source(QStringLiteral("/usr/share/doc/opencv-doc/examples/data/fruits.jpg"));
  ASSERT_FALSE(source.isNull());
  for (const char* suffix : {"tif", "jpg"}) {
    SCOPED_TRACE(suffix);
    const std::string original = dir_ / (std::string("original.") + suffix);
    ASSERT_TRUE(source.save(QString::fromStdString(original)));
    // The two pictures a round may leave: the look applied once, or twice.
    const std::string image = dir_ / (std::string("photo.") + suffix);
    std::vector<QImage> allowed;
    ASSERT_TRUE(QFile::copy(QString::fromStdString(original), QString::fromStdString(image)));
    for (int times = 1; times <= 2; ++times) {
      ASSERT_EQ(editor("-i " + quoted(image) + " " + quoted(preset)).status, 0);
      allowed.push_back(pixelsOf(image));
    }
    ASSERT_NE(allowed[0], allowed[1]);
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(round);
      QFile::remove(QString::fromStdString(image));
      ASSERT_TRUE(QFile::copy(QString::fromStdString(original), QString::fromStdString(image)));
      const std::string command =
          envPrefix() + quoted(kEditor) + " -i " + quoted(image) + " " + quoted(preset) + " 2>&1";
      FILE* first = ::popen(command.c_str(), "r");
      FILE* second = ::popen(command.c_str(), "r");
      ASSERT_TRUE(first && second);
      for (FILE* run : {first, second}) {
        char buf[4096];
        while (std::fread(buf, 1, sizeof buf, run) > 0) {
        }
        const int status = ::pclose(run);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      }
      QImageReader reader(QString::fromStdString(image));
      const QImage now = reader.read().convertToFormat(QImage::Format_RGB888);
      ASSERT_FALSE(now.isNull()) << reader.errorString().toStdString();
      EXPECT_TRUE(now == allowed[0] || now == allowed[1]) << "a picture neither run wrote";
      EXPECT_TRUE(temporariesBeside(image).empty());
    }
  }
}

// A data root whose one effect script never ends.
std::string loopingDataRoot(const std::string& root) {
  EXPECT_TRUE(QDir().mkpath(QString::fromStdString(root + "/Ambrel 5/Filters")));
  const QString script = KVFilterLoader::encryptDecrypt(
      "KV.filtername = \"Loop\";\nKV.priority = 0;\nfunction setupFilter() { while (true) {} }\n"
      "function doFilter() {}\n");
  tracetest::writeFile(root + "/Ambrel 5/Filters/loop.js", script.toLatin1().toStdString());
  return root;
}

// A script that fails says why once, with its file and line, wherever it
// throws; the batch run ends with 255 and leaves the photo.
TEST_F(Program, ScriptFailuresSayTheirReasonOnce) {
  const std::string root = dir_ / "root";
  const std::string script = root + "/Ambrel 5/Filters/ambrel.js";
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(root + "/Ambrel 5/Filters")));
  const std::string head = "KV.filtername = \"Ambrel\";\nKV.priority = 0;\n";
  const struct {
    const char* what;
    std::string text, reason;
    int noFilters;  // how often "No valid filters were found !" is said
  } cases[] = {
      {"a throw in doFilter()",
       head + "function setupFilter() {}\nfunction doFilter() {\n  throw new Error(\"boom in doFilter\");\n}\n",
       "Ambrel - Error detected while processing filter: " + script + ":5: Error: boom in doFilter", 0},
      {"a throw in setupFilter()",
       head + "function setupFilter() {\n  throw new Error(\"boom in setup\");\n}\nfunction doFilter() {}\n",
       "QtScript - " + script + ":4: Error: boom in setup", 0},
      {"a text thrown at the top, after the name", head + "throw \"boom at the top\";\n",
       "QtScript - " + script + ":3: boom at the top", 0},
      {"a throw at the top, before the name", "throw new Error(\"boom first\");\n" + head,
       "QtScript - " + script + ":1: Error: boom first", 1},
  };
  const std::string preset = file("look.vpp", kValidPreset);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tracetest::writeFile(script, KVFilterLoader::encryptDecrypt(QString::fromStdString(c.text)).toLatin1().toStdString());
    const std::string image = photo("script.png");
    const std::string before = tracetest::readFile(image);
    const RunResult r = ipctest::runProgram(envPrefix() + "env VELTO_DATA_ROOT=" + quoted(root) + " " +
                                            quoted(kEditor) + " -i " + quoted(image) + " " + quoted(preset));
    EXPECT_EQ(r.status, 255) << r.output;
    EXPECT_EQ(countOf(r.output, c.reason), 1) << r.output;
    EXPECT_EQ(countOf(r.output, "No valid filters were found !"), c.noFilters) << r.output;
    EXPECT_EQ(countOf(r.output, "Image Proc Error - Error Code: 2008"), 1) << r.output;
    EXPECT_EQ(tracetest::readFile(image), before);
  }
}

// Batch runs by other users (as nobody and as a member of a shared group,
// when the tests run as root; as the test's own user otherwise): a photo the
// user may not write is refused before any work (a data root whose script
// never ends shows that nothing ran), and a saved photo keeps its owner,
// group, mode and links.
TEST_F(Program, BatchRunsKeepThePhotosProtectionOwnerAndLinks) {
  const bool root = ::geteuid() == 0;
  constexpr uid_t kOwner = 65533;
  constexpr gid_t kShared = 64999;
  struct RunAs {
    uid_t uid;
    gid_t gid;
    std::string groups;  // setpriv's list
  };
  const RunAs me{::geteuid(), ::getegid(), ""};
  const RunAs nobody = root ? RunAs{65534, 65534, ""} : me;
  const RunAs member{65534, 65534, std::to_string(kShared)};
  const RunAs superuser{0, 0, ""};
  enum class Reach { Direct, HardLinked, SymLinked };
  struct Case {
    const char* what;
    RunAs saver;
    uid_t owner;
    gid_t group;
    mode_t folderMode, mode;
    Reach reach;
    bool saved, inPlace, needsRoot;
  } cases[] = {
      {"a read-only photo", nobody, nobody.uid, nobody.gid, 0755, 0444, Reach::Direct, false, false, false},
      {"a read-only photo, run by root", superuser, 65534, 65534, 0755, 0444, Reach::Direct, true, false, true},
      {"another user's photo the group may only read", member, kOwner, kShared, 02770, 0640, Reach::Direct, false,
       false, true},
      {"another user's photo in a shared-group folder", member, kOwner, kShared, 02770, 0660, Reach::Direct, true, true,
       true},
      {"a photo with a second hard link", nobody, nobody.uid, nobody.gid, 0755, 0644, Reach::HardLinked, true, true,
       false},
      {"a symbolic link to the photo", nobody, nobody.uid, nobody.gid, 0755, 0644, Reach::SymLinked, true, false,
       false},
  };
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  const std::string preset = file("look.vpp", kValidPreset);
  const std::string looping = loopingDataRoot(dir_ / "looping");
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && !root) {
      std::printf("skipped, it needs root to switch users: %s\n", c.what);
      continue;
    }
    const std::string folder = dir_ / ("photos" + std::to_string(n)), home = dir_ / ("home" + std::to_string(n++));
    for (const char* sub : {"/config/VeltoLabs", "/data", "/cache", "/tmp"})
      ASSERT_TRUE(QDir().mkpath(QString::fromStdString(home + sub)));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    tracetest::writeFile(home + "/config/VeltoLabs/veltoambrel5.conf", "[General]\nSCRIPT_TIME_LIMIT=0.5\n");
    const std::string image = folder + "/photo.png";
    const QImage source(QString::fromStdString(photo("source.png")));
    ASSERT_TRUE(source.save(QString::fromStdString(image)));
    std::string named = image;
    if (c.reach == Reach::HardLinked) std::filesystem::create_hard_link(image, folder + "/other.png");
    if (c.reach == Reach::SymLinked) {
      named = home + "/photo.png";
      std::filesystem::create_symlink(image, named);
    }
    if (root) {
      ASSERT_EQ(std::system(("chown -R " + std::to_string(c.saver.uid) + ":" + std::to_string(c.saver.gid) + " " +
                             ipctest::quoted(home)).c_str()), 0);
      ASSERT_EQ(::chown(folder.c_str(), c.owner, c.group), 0);
      ASSERT_EQ(::chown(image.c_str(), c.owner, c.group), 0);
    }
    ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
    ASSERT_EQ(::chmod(image.c_str(), c.mode), 0);
    struct stat was {};
    ASSERT_EQ(::stat(image.c_str(), &was), 0);
    const std::string before = tracetest::readFile(image);

    using ipctest::quoted;
    std::string command = "cd " + quoted(dir_ / "work") + " && env -u XDG_RUNTIME_DIR QT_QPA_PLATFORM=offscreen" +
                          " XDG_CONFIG_HOME=" + quoted(home + "/config") + " XDG_DATA_HOME=" + quoted(home + "/data") +
                          " XDG_CACHE_HOME=" + quoted(home + "/cache") + " TMPDIR=" + quoted(home + "/tmp") +
                          (c.saved ? "" : " VELTO_DATA_ROOT=" + quoted(looping)) + " timeout 180 ";
    if (root)
      command += "setpriv --reuid=" + std::to_string(c.saver.uid) + " --regid=" + std::to_string(c.saver.gid) +
                 (c.saver.groups.empty() ? " --clear-groups " : " --groups=" + c.saver.groups + " ");
    const std::string args = " -i " + quoted(std::string(named)) + " " + quoted(preset);
    const RunResult r = ipctest::runProgram(command + quoted(kEditor) + args);
    struct stat now {};
    ASSERT_EQ(::stat(image.c_str(), &now), 0);
    if (!c.saved) {
      EXPECT_EQ(r.status, 255) << r.output;
      EXPECT_EQ(r.output, "Cannot Save Image - Error Code: 2004 - Image saving failed: `" + image +
                              "' is read-only for this user (Permission denied)\n");
      EXPECT_EQ(tracetest::readFile(image), before);
    } else {
      EXPECT_EQ(r.status, 0) << r.output;
      EXPECT_EQ(r.output, "");
      EXPECT_NE(tracetest::readFile(image), before);
      EXPECT_EQ(now.st_uid, was.st_uid);
      EXPECT_EQ(now.st_gid, was.st_gid);
      EXPECT_EQ(now.st_mode & 07777, was.st_mode & 07777);
      EXPECT_EQ(now.st_nlink, was.st_nlink);
      if (c.inPlace) {
        EXPECT_EQ(now.st_ino, was.st_ino);
      }
      if (c.reach == Reach::HardLinked) {
        EXPECT_EQ(tracetest::readFile(folder + "/other.png"), tracetest::readFile(image));
      }
      if (c.reach == Reach::SymLinked) {
        EXPECT_EQ(std::filesystem::read_symlink(named), std::filesystem::path(image));
      }
    }
    EXPECT_TRUE(temporariesBeside(image).empty());
  }
}

TEST_F(Program, BatchWithAPresetChangesThePixels) {
  const std::string image = photo("batch.png");
  const QImage before(QString::fromStdString(image));
  const RunResult r = editor("-i " + quoted(image) + " " + quoted(file("look.vpp", kValidPreset)));
  ASSERT_EQ(r.status, 0) << r.output;
  const QImage after(QString::fromStdString(image));
  ASSERT_EQ(after.size(), before.size());
  EXPECT_NE(after.convertToFormat(QImage::Format_RGB888), before.convertToFormat(QImage::Format_RGB888))
      << "the preset changed nothing";
}

// One look stored in formats 5, 4 and 2 (testdata/presets): batch writes
// the same image with each, and the host gets the same planes and block.
std::string olderPreset(const char* name) { return std::string(KV_TEST_DATA_DIR "/presets/") + name; }


TEST_F(Program, OlderPresetFormatsGiveTheImageOfTheCurrentOne) {
  const std::string source = photo("look.png");
  const QImage before = pixelsOf(source);
  QImage results[3];
  const char* const files[3] = {"format5.vpp", "format4.vpp", "format2.vpp"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(files[i]);
    const std::string image = dir_ / (std::string(files[i]) + ".png");
    ASSERT_TRUE(QFile::copy(QString::fromStdString(source), QString::fromStdString(image)));
    const RunResult r = editor("-i " + quoted(image) + " " + quoted(olderPreset(files[i])));
    ASSERT_EQ(r.status, 0) << r.output;
    results[i] = pixelsOf(image);
    ASSERT_EQ(results[i].size(), before.size());
  }
  EXPECT_NE(results[0], before) << "the look changed nothing";
  EXPECT_TRUE(results[1] == results[0]) << "format 4";
  EXPECT_TRUE(results[2] == results[0]) << "format 2";
}

TEST_F(Program, HostPresetRunsReadOlderFormatsLikeTheCurrentOne) {
  std::string back[2][4];
  const char* const files[2] = {"format5.vpp", "format4.vpp"};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(files[i]);
    const std::string out = dir_ / (std::string("out-") + files[i]);
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(out)));
    const RunResult r = host("--run-mode 0 --preset " + quoted(olderPreset(files[i])) + " --out " + quoted(out));
    ASSERT_EQ(r.values.count("host.result"), 1u) << r.output;
    EXPECT_EQ(r.values.at("host.result"), "0") << r.output;
    back[i][0] = tracetest::readFile(out + "/block.bin");
    for (int c = 0; c < 3; ++c) back[i][c + 1] = tracetest::readFile(out + "/plane" + std::to_string(c) + ".raw");
    EXPECT_FALSE(back[i][1] == tracetest::readFile(out + "/in_plane0.raw")) << "the look changed nothing";
  }
  for (int k = 0; k < 4; ++k) EXPECT_TRUE(back[1][k] == back[0][k]) << "block or plane " << k;
}

TEST_F(Program, BundledSampleRunsInBatchMode) {
  // What scripts/run-sample.sh does: a copy of the bundled 16-bit sample and
  // the bundled preset of the main effect, on a machine with no display.
  const std::string sample = std::string(KV_SHARE_DIR) + "/samples/sample.tif";
  const std::string preset = std::string(KV_SHARE_DIR) + "/Ambrel 5/Presets/Sample/Sample.vpp";
  ASSERT_TRUE(tracetest::exists(sample) && tracetest::exists(preset));
  const std::string image = dir_ / "sample.tif";
  ASSERT_TRUE(QFile::copy(QString::fromStdString(sample), QString::fromStdString(image)));
  const RunResult r = editorWithoutDisplay("-i " + quoted(image) + " " + quoted(preset));
  ASSERT_EQ(r.status, 0) << r.output;

  // Written back as it came in: a TIFF of 16-bit RGB samples, same size.
  QImageReader in(QString::fromStdString(sample)), out(QString::fromStdString(image));
  EXPECT_EQ(out.format(), QByteArray("tiff"));
  const QImage before = in.read(), after = out.read();
  ASSERT_FALSE(before.isNull());
  ASSERT_FALSE(after.isNull()) << out.errorString().toStdString();
  EXPECT_EQ(after.size(), before.size());
  EXPECT_EQ(before.format(), QImage::Format_RGBX64);
  EXPECT_EQ(after.format(), QImage::Format_RGBX64);
  EXPECT_FALSE(after.hasAlphaChannel());
  // The look brightens the shadows: the result is not the input.
  double sumBefore = 0, sumAfter = 0;
  for (int y = 0; y < before.height(); y += 4)
    for (int x = 0; x < before.width(); x += 4) {
      sumBefore += qGray(before.pixel(x, y));
      sumAfter += qGray(after.pixel(x, y));
    }
  EXPECT_GT(sumAfter, sumBefore * 1.05);
}

// ---- shipped collections ----------------------------------------------------------

// Every preset file of the shipped collections, collection by collection.
std::vector<std::string> shippedPresets() {
  std::vector<std::string> files;
  const QDir root(QStringLiteral(KV_SHARE_DIR "/Ambrel 5/Presets"));
  for (const QString& collection : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
    for (const QString& file : QDir(root.filePath(collection)).entryList({"*.vpp"}, QDir::Files, QDir::Name))
      files.push_back(root.filePath(collection + '/' + file).toStdString());
  return files;
}

// Root mean square difference of two images of one size, in 8-bit levels.
double rmse(const QImage& a, const QImage& b) {
  double sum = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      for (const int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) sum += double(d) * d;
    }
  return std::sqrt(sum / (3.0 * a.width() * a.height()));
}

// Each shipped preset in batch mode on a small copy of the bundled sample
// photograph: it saves, changes the photograph, runs no plane to black or
// to white, pins at most a small share of the samples that were not at an
// end of the range there, and looks unlike every other shipped preset.
TEST_F(Program, EveryShippedPresetRunsInBatchWithALookOfItsOwn) {
  const std::vector<std::string> presets = shippedPresets();
  ASSERT_GE(presets.size(), 31u);
  const QImage photo = QImage(QStringLiteral(KV_SHARE_DIR "/samples/sample.jpg"))
                           .scaled(256, 240, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                           .convertToFormat(QImage::Format_RGB888);
  ASSERT_FALSE(photo.isNull());
  const auto atEnd = [](int v) { return v == 0 || v == 255; };

  std::vector<QImage> looks;
  for (const std::string& preset : presets) {
    SCOPED_TRACE(preset);
    const std::string image = dir_ / "work/look.png";
    ASSERT_TRUE(photo.save(QString::fromStdString(image)));
    const RunResult r = editor("-i " + quoted(image) + " " + quoted(preset));
    ASSERT_EQ(r.status, 0) << r.output;
    const QImage look = QImage(QString::fromStdString(image)).convertToFormat(QImage::Format_RGB888);
    ASSERT_EQ(look.size(), photo.size());
    EXPECT_GT(rmse(look, photo), 3.0) << "the preset changes too little";

    int highest[3] = {0, 0, 0}, lowest[3] = {255, 255, 255};
    int pinned = 0;
    for (int y = 0; y < look.height(); ++y)
      for (int x = 0; x < look.width(); ++x) {
        const QRgb p = look.pixel(x, y), o = photo.pixel(x, y);
        const int v[3] = {qRed(p), qGreen(p), qBlue(p)}, w[3] = {qRed(o), qGreen(o), qBlue(o)};
        for (int c = 0; c < 3; ++c) {
          highest[c] = std::max(highest[c], v[c]);
          lowest[c] = std::min(lowest[c], v[c]);
          if (atEnd(v[c]) && !atEnd(w[c])) ++pinned;
        }
      }
    for (int c = 0; c < 3; ++c) {
      EXPECT_GT(highest[c], 0) << "plane " << c << " is all black";
      EXPECT_LT(lowest[c], 255) << "plane " << c << " is all white";
    }
    EXPECT_LE(pinned, 0.05 * 3 * look.width() * look.height()) << "clipped samples";
    looks.push_back(look);
  }
  for (size_t i = 0; i < looks.size(); ++i)
    for (size_t j = i + 1; j < looks.size(); ++j)
      EXPECT_GT(rmse(looks[i], looks[j]), 5.0) << presets[i] << " looks like " << presets[j];
}

// ---- presets database -----------------------------------------------------------

// The child's application data folder: its presets and presets database.
std::string appData(const TempDir& dir) { return dir / "data/VeltoLabs/veltoambrel5"; }

// Runs one statement on a database file, on a connection of the test.
void runStatement(const std::string& file, const char* statement) {
  const QString name = QStringLiteral("program-test-writer");
  {
    QSqlDatabase w = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    w.setDatabaseName(QString::fromStdString(file));
    w.open();
    QSqlQuery(w).exec(QString::fromLatin1(statement));
    w.close();
  }
  QSqlDatabase::removeDatabase(name);
}

// Rows per collection of a database file, read on a connection of the test.
std::map<std::string, int> rowsPerCollection(const std::string& file) {
  std::map<std::string, int> rows;
  const QString name = QStringLiteral("program-test-reader");
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(QString::fromStdString(file));
    if (db.open()) {
      QSqlQuery query(db);
      if (query.exec(
              QStringLiteral("SELECT genre, COUNT(DISTINCT fileName), COUNT(*) FROM effects_cache_t GROUP BY genre")))
        while (query.next()) {
          // A file recorded twice shows as a count that is not the number of files.
          rows[query.value(0).toString().toStdString()] =
              query.value(1).toInt() == query.value(2).toInt() ? query.value(1).toInt() : -query.value(2).toInt();
        }
    }
    db.close();
  }
  QSqlDatabase::removeDatabase(name);
  return rows;
}

// A damaged database in a fresh home: the batch run goes on and succeeds,
// says so in one line, moves the file aside unchanged (a folder in its place
// is left) and, where it could, records the presets in a new file.
TEST_F(Program, ADamagedPresetsDatabaseIsReportedOnceAndTheBatchRunGoesOn) {
  const std::string preset = file("look.vpp", kValidPreset);
  const std::string data = appData(dir_) + "/Data";
  const std::string db = data + "/VeltoPresetsDB";
  // A whole database as a first start leaves it.
  ASSERT_EQ(editor("-i " + quoted(photo("first.png")) + " " + quoted(preset)).status, 0);
  const std::string good = tracetest::readFile(db);
  ASSERT_GT(good.size(), 4096u);
  std::string noise(4000, '\0');
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = char((i * 7919 + 13) >> 3);
  const struct {
    const char* what;
    std::function<void()> damage;
    bool replaced;
  } cases[] = {
      {"truncated", [&] { tracetest::writeFile(db, good.substr(0, good.size() / 2)); }, true},
      {"random bytes", [&] { tracetest::writeFile(db, noise); }, true},
      {"wrong columns", [&] { runStatement(db, "CREATE TABLE effects_cache_t (effectID INTEGER, look TEXT)"); },
       true},
      {"a folder in its place", [&] { QDir().mkpath(QString::fromStdString(db + "/inside")); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(data);
    std::filesystem::remove_all(dir_ / "config");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(data)));
    c.damage();
    const std::string before = c.replaced ? tracetest::readFile(db) : std::string();
    const RunResult r = editor("-i " + quoted(photo("damaged.png")) + " " + quoted(preset));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(countOf(r.output, "Presets Database"), 1) << r.output;
    std::vector<std::string> aside;
    for (const auto& e : std::filesystem::directory_iterator(data))
      if (e.path().filename().string().rfind("VeltoPresetsDB.damaged-", 0) == 0) aside.push_back(e.path());
    if (c.replaced) {
      ASSERT_EQ(aside.size(), 1u) << r.output;
      EXPECT_EQ(tracetest::readFile(aside[0]), before) << "the damaged file was changed";
      EXPECT_NE(r.output.find(aside[0]), std::string::npos) << r.output;
      EXPECT_EQ(rowsPerCollection(db)["Sample"], 1);
    } else {
      EXPECT_TRUE(aside.empty());
      EXPECT_TRUE(std::filesystem::is_directory(db + "/inside"));
      EXPECT_NE(r.output.find("cannot be used"), std::string::npos) << r.output;
    }
  }
}

// A start killed while it imports the collections: each collection is in
// the database whole or not at all, and the next start records what is
// missing, every file once.
TEST_F(Program, AnImportKilledHalfwayIsFinishedByTheNextStart) {
  const std::string presets = appData(dir_) + "/Presets";
  const int collections = 4, files = 150;
  for (int c = 0; c < collections; ++c) {
    const std::string folder = presets + "/C" + std::to_string(c);
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    for (int f = 0; f < files; ++f) {
      std::string text(kValidPreset);
      text.replace(text.find("NAME=\"Bright\""), 13, "NAME=\"Look " + std::to_string(f) + "\"");
      tracetest::writeFile(folder + "/look" + std::to_string(f) + ".vpp", text);
    }
  }
  const std::string db = appData(dir_) + "/Data/VeltoPresetsDB";
  const std::string image = photo("killed.png");
  const std::string preset = file("look.vpp", kValidPreset);

  // The child of envPrefix(), started directly so that it can be killed.
  QProcess run;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  const std::pair<const char*, const char*> folders[] = {
      {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"}, {"XDG_CACHE_HOME", "cache"}};
  for (const auto& [key, folder] : folders) env.insert(QLatin1String(key), QString::fromStdString(dir_ / folder));
  run.setProcessEnvironment(env);
  run.setWorkingDirectory(QString::fromStdString(dir_ / "work"));
  run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  run.start(QString::fromStdString(kEditor),
            {QStringLiteral("-i"), QString::fromStdString(image), QString::fromStdString(preset)});
  ASSERT_TRUE(run.waitForStarted());
  // Killed as soon as the first collection is in.
  bool some = false;
  for (int i = 0; i < 20000 && !some && run.state() == QProcess::Running; ++i) {
    if (tracetest::exists(db))
      for (const auto& [name, count] : rowsPerCollection(db))
        if (name.rfind("C", 0) == 0 && count != 0) some = true;
    if (!some) ::usleep(500);
  }
  run.kill();
  run.waitForFinished();
  ASSERT_TRUE(some) << "the run ended before it imported anything";
  int whole = 0;
  for (int c = 0; c < collections; ++c) {
    const int count = rowsPerCollection(db)["C" + std::to_string(c)];
    EXPECT_TRUE(count == 0 || count == files) << "C" << c << " holds " << count;
    whole += count == files;
  }
  EXPECT_GT(whole, 0);

  const RunResult again = editor("-i " + quoted(image) + " " + quoted(preset));
  EXPECT_EQ(again.status, 0) << again.output;
  for (int c = 0; c < collections; ++c) EXPECT_EQ(rowsPerCollection(db)["C" + std::to_string(c)], files) << "C" << c;
}

// The shipped collections: collection -> file name -> bytes.
std::map<std::string, std::map<std::string, std::string>> presetTree(const std::string& root) {
  std::map<std::string, std::map<std::string, std::string>> tree;
  const QDir dir(QString::fromStdString(root));
  for (const QString& collection : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
    for (const QString& name : QDir(dir.filePath(collection)).entryList(QDir::Files, QDir::Name))
      tree[collection.toStdString()][name.toStdString()] =
          tracetest::readFile(dir.filePath(collection + '/' + name).toStdString());
  return tree;
}

// Eight batch runs started together on a new HOME, round after round: each
// saves the look, and whichever run ends, the presets folder holds every
// shipped collection whole and the database every shipped preset once.
TEST_F(Program, FirstStartsTogetherKeepEveryShippedPreset) {
  const auto shipped = presetTree(KV_SHARE_DIR "/Ambrel 5/Presets");
  std::map<std::string, int> shippedRows;
  size_t shippedFiles = 0;
  for (const auto& [collection, files] : shipped) {
    shippedRows[collection] = int(files.size());
    shippedFiles += files.size();
  }
  ASSERT_EQ(shippedFiles, 37u);
  const std::string preset = file("look.vpp", kValidPreset);
  // The look one run alone gives.
  const std::string alone = photo("alone.png");
  ASSERT_EQ(editor("-i " + quoted(alone) + " " + quoted(preset)).status, 0);
  const QImage expected = pixelsOf(alone);
  constexpr int kRuns = 8, kRounds = 4;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    for (const char* folder : {"config", "data", "cache"}) std::filesystem::remove_all(dir_ / folder);
    // Every run waits for one signal and starts a few milliseconds after
    // the one before, so that their copies overlap at different stages.
    const std::string go = dir_ / "go";
    std::filesystem::remove(go);
    std::string runs;
    for (int i = 0; i < kRuns; ++i) {
      const std::string n = std::to_string(i);
      photo("together" + n + ".png");
      runs += "( while [ ! -e " + quoted(go) + " ]; do sleep 0.005; done; sleep " + std::to_string(((i * 17 + round * 7) % 120) / 1000.0) +
              "; " + envPrefix() + quoted(kEditor) + " -i " +
              quoted(dir_ / ("together" + n + ".png")) + " " + quoted(preset) + " > " +
              quoted(dir_ / ("run" + n + ".txt")) + " 2>&1; echo $? > " + quoted(dir_ / ("status" + n + ".txt")) +
              " ) & ";
    }
    ipctest::runProgram(runs + "sleep 0.3; touch " + quoted(go) + "; wait");
    for (int i = 0; i < kRuns; ++i) {
      const std::string n = std::to_string(i);
      EXPECT_EQ(tracetest::readFile(dir_ / ("status" + n + ".txt")), "0\n")
          << "run " << i << ": " << tracetest::readFile(dir_ / ("run" + n + ".txt"));
      EXPECT_EQ(countOf(tracetest::readFile(dir_ / ("run" + n + ".txt")), "Error Code:"), 0);
      EXPECT_TRUE(pixelsOf(dir_ / ("together" + n + ".png")) == expected) << "run " << i << " saved another look";
    }
    EXPECT_TRUE(presetTree(appData(dir_) + "/Presets") == shipped) << "the presets folder lacks shipped presets";
    EXPECT_EQ(rowsPerCollection(appData(dir_) + "/Data/VeltoPresetsDB"), shippedRows);
    // No staging folder is left beside the presets folder.
    for (const auto& e : std::filesystem::directory_iterator(appData(dir_)))
      EXPECT_EQ(e.path().filename().string().find("Presets."), std::string::npos) << e.path();
  }
}

// A presets database emptied to 0 bytes, or left without the presets table,
// is a new database: the next start imports every collection into it. One
// whose presets table lost rows (all, or a collection's) gets the presets
// that have none recorded again at the next start, which says so.
TEST_F(Program, ADatabaseWithoutThePresetsTableIsFilledAgain) {
  std::map<std::string, int> shippedRows;
  for (const auto& [collection, files] : presetTree(KV_SHARE_DIR "/Ambrel 5/Presets"))
    shippedRows[collection] = int(files.size());
  ASSERT_GT(shippedRows["Film Collection"], 0);
  const std::string preset = file("look.vpp", kValidPreset);
  const std::string db = appData(dir_) + "/Data/VeltoPresetsDB";
  const struct {
    const char* what;
    std::function<void()> empty;
    int lacked;  // collections said to lack presets
  } cases[] = {
      {"emptied to 0 bytes", [&] { tracetest::writeFile(db, ""); }, 0},
      {"its presets table dropped", [&] { runStatement(db, "DROP TABLE effects_cache_t"); }, 0},
      {"its presets table emptied", [&] { runStatement(db, "DELETE FROM effects_cache_t"); },
       int(shippedRows.size())},
      {"a collection's rows deleted",
       [&] { runStatement(db, "DELETE FROM effects_cache_t WHERE genre = 'Film Collection'"); }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* folder : {"config", "data", "cache"}) std::filesystem::remove_all(dir_ / folder);
    ASSERT_EQ(editor("-i " + quoted(photo("first.png")) + " " + quoted(preset)).status, 0);
    ASSERT_EQ(rowsPerCollection(db), shippedRows);
    c.empty();
    ASSERT_NE(rowsPerCollection(db), shippedRows);
    const RunResult r = editor("-i " + quoted(photo("again.png")) + " " + quoted(preset));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(rowsPerCollection(db), shippedRows);
    EXPECT_EQ(r.output.find("Presets Database"), std::string::npos) << r.output;
    EXPECT_EQ(countOf(r.output, "The presets database lacked "), c.lacked) << r.output;
    if (c.lacked == 1) {
      EXPECT_NE(r.output.find("The presets database lacked " + std::to_string(shippedRows["Film Collection"]) +
                              " of the presets of Film Collection; they are recorded again."),
                std::string::npos)
          << r.output;
    }
    // The start after that has nothing to record.
    const RunResult next = editor("-i " + quoted(photo("next.png")) + " " + quoted(preset));
    EXPECT_EQ(next.status, 0) << next.output;
    EXPECT_TRUE(next.output.empty()) << next.output;
  }
}

// Another program keeps the database locked: the run waits a few seconds at
// most, says so once, and goes on with the presets listed from their files.
TEST_F(Program, ADatabaseAnotherProgramKeepsLockedDelaysTheRunOnlyBriefly) {
  const std::string preset = file("look.vpp", kValidPreset);
  const std::string db = appData(dir_) + "/Data/VeltoPresetsDB";
  ASSERT_EQ(editor("-i " + quoted(photo("first.png")) + " " + quoted(preset)).status, 0);
  const QString name = QStringLiteral("program-test-locker");
  {
    QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    other.setDatabaseName(QString::fromStdString(db));
    ASSERT_TRUE(other.open());
    QSqlQuery lock(other);
    ASSERT_TRUE(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));
    ASSERT_TRUE(lock.exec(QStringLiteral("DELETE FROM effects_cache_t")));
    const std::string image = photo("locked.png");
    const std::string before = tracetest::readFile(image);
    QElapsedTimer clock;
    clock.start();
    const RunResult r = editor("-i " + quoted(image) + " " + quoted(preset));
    const qint64 waited = clock.elapsed();
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_FALSE(tracetest::readFile(image) == before) << "the run did not go on";
    EXPECT_EQ(countOf(r.output, "Presets Database"), 1) << r.output;
    EXPECT_NE(r.output.find("locked"), std::string::npos) << r.output;
    // Each statement used to wait for the lock in turn (about 50 s).
    EXPECT_LT(waited, 30000) << r.output;
    ASSERT_TRUE(lock.exec(QStringLiteral("ROLLBACK")));
    other.close();
  }
  QSqlDatabase::removeDatabase(name);
  // Nothing was written into it meanwhile; the next start uses it again.
  EXPECT_EQ(rowsPerCollection(db)["Sample"], 1);
  const RunResult next = editor("-i " + quoted(photo("next.png")) + " " + quoted(preset));
  EXPECT_EQ(next.status, 0) << next.output;
  EXPECT_EQ(next.output.find("Presets Database"), std::string::npos) << next.output;
}

// ---- installed tree ----------------------------------------------------------------

// Every copy of from in the file, as bytes and as UTF-16 text (Qt's string
// literals), becomes to, which has the same length.
void rewriteInFile(const std::string& path, const std::string& from, const std::string& to) {
  std::string bytes = tracetest::readFile(path);
  const auto utf16 = [](const std::string& s) {
    std::string out;
    for (char c : s) out += std::string{c, '\0'};
    return out;
  };
  for (const auto& [a, b] : {std::make_pair(from, to), std::make_pair(utf16(from), utf16(to))})
    for (size_t at = bytes.find(a); at != std::string::npos; at = bytes.find(a, at + b.size())) bytes.replace(at, a.size(), b);
  tracetest::writeFile(path, bytes);
}

TEST_F(Program, AnInstalledTreeRunsTheSampleFromItsOwnFolder) {
  const std::string installed = dir_ / "installed";
  const RunResult install = ipctest::runProgram(quoted(KV_CMAKE_COMMAND) + " --install " + quoted(KV_BUILD_DIR) +
                                                " --prefix " + quoted(installed));
  ASSERT_EQ(install.status, 0) << install.output;
  for (const char* file : {"bin/veltoambrel5", "bin/Bindora2", "lib/libkviAmbrel50.so", "lib/libkvImageIO.so",
                           "lib/libkvAmbrelPlugin.so", "lib/kvBindoraAperture.so", "lib/libkvieffecta11.so", "share/Ambrel 5/Filters/ambrel.js",
                           "share/Ambrel 5/Presets/Sample/Sample.vpp", "share/samples/sample.tif"})
    EXPECT_TRUE(tracetest::exists(installed + "/" + file)) << file << "\n" << install.output;
  const std::string shipped = std::string(KV_SHARE_DIR) + "/";
  for (const std::string& preset : shippedPresets())
    EXPECT_TRUE(tracetest::exists(installed + "/share/" + preset.substr(shipped.size()))) << preset;

  // Moved after installing, so it can only work from its own folder; the
  // source and build folders compiled into its files are pointed at a
  // folder that does not exist.
  const std::string moved = dir_ / "moved";
  ASSERT_EQ(::rename(installed.c_str(), moved.c_str()), 0);
  const std::string source = KV_SOURCE_DIR;
  const std::string missing = "/" + std::string(source.size() - 1, '#');
  ASSERT_FALSE(tracetest::exists(missing));
  for (const auto& entry : std::filesystem::recursive_directory_iterator(moved))
    if (entry.is_regular_file() && (entry.path().parent_path().filename() == "bin" ||
                                    entry.path().extension() == ".so"))
      rewriteInFile(entry.path().string(), source, missing);

  // The launchers' entry for the editor leads to the moved program.
  EXPECT_EQ(std::filesystem::canonical(moved + "/share/Ambrel 5/Velto Ambrel 5.app/Contents/MacOS/Velto Ambrel 5"),
            std::filesystem::canonical(moved + "/bin/veltoambrel5"));
  EXPECT_TRUE(tracetest::exists(moved + "/share/Ambrel 5/Velto Ambrel 5.app/Contents/Info.ini"));

  const std::string image = dir_ / "work/sample.tif";
  ASSERT_TRUE(QFile::copy(QString::fromStdString(moved + "/share/samples/sample.tif"), QString::fromStdString(image)));
  const RunResult r = ipctest::runProgram(envPrefix() + "env -u VELTO_DATA_ROOT " + quoted(moved + "/bin/veltoambrel5") +
                                          " -i " + quoted(image) + " " +
                                          quoted(moved + "/share/Ambrel 5/Presets/Sample/Sample.vpp"));
  ASSERT_EQ(r.status, 0) << r.output;
  const QImage before(QString::fromStdString(moved + "/share/samples/sample.tif"));
  const QImage after(QString::fromStdString(image));
  ASSERT_EQ(after.size(), before.size());
  double sumBefore = 0, sumAfter = 0;
  for (int y = 0; y < before.height(); y += 4)
    for (int x = 0; x < before.width(); x += 4) {
      sumBefore += qGray(before.pixel(x, y));
      sumAfter += qGray(after.pixel(x, y));
    }
  EXPECT_GT(sumAfter, sumBefore * 1.05) << "the sample look did not run";
}

// An installed tree whose effect plug-in is gone, or is not one: the batch
// run names the file and why, reports 2008 and leaves the photo.
TEST_F(Program, AnInstalledTreeWithoutItsEffectPluginNamesTheFile) {
  const std::string installed = dir_ / "installed";
  const RunResult install = ipctest::runProgram(quoted(KV_CMAKE_COMMAND) + " --install " + quoted(KV_BUILD_DIR) +
                                                " --prefix " + quoted(installed));
  ASSERT_EQ(install.status, 0) << install.output;
  const std::string plugin = installed + "/lib/libkvAmbrelPlugin.so";
  ASSERT_TRUE(tracetest::exists(plugin));
  const std::string preset = file("look.vpp", kValidPreset);
  const struct {
    const char* what;
    std::function<void()> damage;
    std::string reason;
  } cases[] = {
      {"removed", [&] { std::filesystem::remove(plugin); }, plugin + " is missing"},
      {"not a library", [&] { tracetest::writeFile(plugin, "not a plug-in"); }, plugin + " cannot be loaded: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.damage();
    const std::string image = photo("no-plugin.png");
    const std::string before = tracetest::readFile(image);
    const RunResult r = ipctest::runProgram(envPrefix() + "env -u VELTO_DATA_ROOT " +
                                            quoted(installed + "/bin/veltoambrel5") + " -i " + quoted(image) + " " +
                                            quoted(preset));
    EXPECT_EQ(r.status, 255) << r.output;
    EXPECT_EQ(countOf(r.output, "Ambrel - Effect Plugin not found: " + c.reason), 1) << r.output;
    EXPECT_EQ(countOf(r.output, "Image Proc Error - Error Code: 2008"), 1) << r.output;
    EXPECT_EQ(countOf(r.output, "not found !"), 0) << r.output;
    EXPECT_EQ(tracetest::readFile(image), before);

    // A host's record gets the same reason, and the status says that
    // nothing was applied.
    const RunResult h = ipctest::runProgram(envPrefix() + "env -u VELTO_DATA_ROOT " + quoted(kHost) + " --editor " +
                                            quoted(installed + "/bin/veltoambrel5") + " --run-mode 0 --preset " +
                                            quoted(preset));
    ASSERT_EQ(h.values.count("host.exit"), 1u) << h.output;
    EXPECT_EQ(h.values.at("host.exit"), "255") << h.output;
    EXPECT_EQ(h.values.at("host.result"), "2");
    EXPECT_EQ(h.values.at("host.text").rfind("Ambrel - Effect Plugin not found: " + c.reason, 0), 0u)
        << h.values.at("host.text");
  }
}

// ---- host round trip ------------------------------------------------------------

TEST_F(Program, HostRunModeZeroGivesResultZeroAndTheBlockBack) {
  ASSERT_TRUE(tracetest::exists(kHost)) << "the test host is built with the test";
  const std::string out = dir_ / "out";
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(out)));
  const RunResult r = host("--run-mode 0 --out " + quoted(out));
  ASSERT_EQ(r.values.count("host.exit"), 1u) << r.output;
  EXPECT_EQ(r.values.at("host.exit"), "0") << r.output;
  EXPECT_EQ(r.values.at("host.result"), "0") << r.output;
  EXPECT_EQ(r.values.at("host.text"), "");
  // The block comes back as the window saved it after the run: the same
  // size as the host's, rewritten from the engine's values.
  EXPECT_EQ(tracetest::readFile(out + "/block.bin").size(), tracetest::readFile(out + "/in_block.bin").size());
  EXPECT_EQ(tracetest::readFile(out + "/plane0.raw").size(), tracetest::readFile(out + "/in_plane0.raw").size());
}

TEST_F(Program, HostFailuresComeBackInTheRecord) {
  ASSERT_TRUE(tracetest::exists(kHost)) << "the test host is built with the test";
  const std::string junk = file("junk.icc", std::string(3000, '\x11'));
  struct Case {
    const char* what;
    std::string args, exit, result, text, report;
    int codes = 1;  // lines with an error code
  } cases[] = {
      {"image type 3", "--image-type 3", "255", "2", "Unsupported image type",
       "Unsupported image type - Error Code: 2006 - 3"},
      {"damaged guard behind plane 2", "--damage-guard 2", "255", "2", "IPC memory verify fail",
       "IPC Memory Verify Failed - Error Code: 2005"},
      {"height beyond the planes", "--height 48 --record-height 49", "255", "2", "IPC memory verify fail",
       "IPC Memory Verify Failed - Error Code: 2005"},
      {"unreadable preset", "--preset " + quoted(dir_ / "none.vpp"), "255", "2", "Cannot read preset",
       "Cannot read preset"},
      {"a profile count beyond its segment", "--icc " + quoted(junk) + " --profile-count 100000", "255", "2",
       "IPC memory verify fail: the profile channel __veltoAmbrel_srcIcc counts 100000 bytes, its segment holds 3016 "
       "(the count and 16 guard bytes)",
       "IPC Memory Verify Failed - Error Code: 2005 - the profile channel __veltoAmbrel_srcIcc counts 100000 bytes"},
      {"profile bytes that are no ICC profile", "--icc " + quoted(junk), "255", "2",
       "the host's colour profile (3000 bytes) cannot be used: it is not an ICC profile",
       "veltoambrel5: the host's colour profile (3000 bytes) cannot be used: it is not an ICC profile\n", 0},
  };
  for (const Case& c : cases) {
    // Run mode 0 is headless: the report goes to stderr.
    const RunResult r = host("--run-mode 0 " + c.args);
    ASSERT_EQ(r.values.count("host.exit"), 1u) << c.what << "\n" << r.output;
    EXPECT_EQ(r.values.at("host.exit"), c.exit) << c.what << "\n" << r.output;
    EXPECT_EQ(r.values.at("host.result"), c.result) << c.what;
    EXPECT_EQ(r.values.at("host.text"), c.text) << c.what;
    EXPECT_NE(r.output.find(c.report), std::string::npos) << c.what << "\n" << r.output;
    EXPECT_EQ(countOf(r.output, "Error Code:"), c.codes) << c.what << "\n" << r.output;
  }
}

TEST_F(Program, HostPresetRunAppliesThePreset) {
  ASSERT_TRUE(tracetest::exists(kHost)) << "the test host is built with the test";
  const std::string out = dir_ / "out";
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(out)));
  const RunResult r = host("--run-mode 1 --preset " + quoted(file("look.vpp", kValidPreset)) + " --out " + quoted(out));
  ASSERT_EQ(r.values.count("host.exit"), 1u) << r.output;
  EXPECT_EQ(r.values.at("host.exit"), "0") << r.output;
  EXPECT_EQ(r.values.at("host.result"), "0") << r.output;
  EXPECT_NE(tracetest::readFile(out + "/block.bin"), tracetest::readFile(out + "/in_block.bin"))
      << "the preset's setting did not reach the block";
}

}  // namespace
