// File and batch mode with a fake main window: binding the image-file
// library by absolute path, the sample conversions, the default block, and
// the run's endings (saved, cancelled, window error, unreadable preset,
// files the library refuses, a failed save).

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "filterengine/KVDataRoot.h"
#include "shell/KvExitStatus.h"
#include "shell/KvFileRun.h"
#include "startup_test_util.h"

using startuptest::FakeLog;
using startuptest::FakeScript;
using startuptest::TraceScope;
using tracetest::TempDir;

namespace {

// KV_BUILD_DIR has to be a string literal, since it is pasted to "/lib" at compile time.
QString libFolder() { return QStringLiteral(KV_BUILD_DIR "/lib"); }

std::string readBytes(const std::string& path) { return tracetest::readFile(path); }

// Runs file mode (preset empty) or batch mode on path with the fake window.
int runOn(const std::string& path, const FakeScript& script, FakeLog& log, const std::string& preset = "") {
  // The list imitates a command line: program name, -i, the photo, then the preset as a bare
  // fourth argument. Leaving the preset out is what selects file mode, so an empty one must not be
  // passed on as "".
  std::vector<std::string> args = {"veltoambrel5", "-i", path};
  if (!preset.empty()) args.push_back(preset);
  // The pointers are taken once args is complete. A later push_back could move the strings and
  // leave argv dangling.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  // As in a real main, argv ends with a null pointer that argc does not count: the argc passed on
  // is args.size(), 3 or 4.
  argv.push_back(nullptr);
  return kvfile::run(int(args.size()), argv.data(), startuptest::fakeEnv(script, log), libFolder());
}

// Inverts every sample of the three planes (a visible "effect").
void invertPlanes(const KvWindowArgs& a) {
  // Plane samples run from 0 to 32767, so the inverse stays in range and survives the way back to
  // 8 bits: 10 becomes 10 << 7 = 1280, inverted 31487, and 31487 >> 7 = 245 = 255 - 10. The single
  // loop over width * height relies on rows that follow each other without padding.
  for (int c = 0; c < 3; ++c) {
    auto* p = reinterpret_cast<uint16_t*>(a.planes[c]);
    for (int i = 0; i < a.width * a.height; ++i) p[i] = uint16_t(32767 - p[i]);
  }
}

// gtest builds a new fixture for each test, so every test has its own dir_ and file names cannot
// clash between tests.
class FileRun : public ::testing::Test {
 protected:
  void SetUp() override { tracetest::ensureApplication(); }
  // QImage picks the file format from the suffix of name. The check is an EXPECT because ASSERT
  // macros return without a value and so cannot stand in a function that returns a string.
  std::string save(const QImage& img, const std::string& name) {
    const std::string path = dir_ / name;
    EXPECT_TRUE(img.save(QString::fromStdString(path))) << path;
    return path;
  }
  TempDir dir_;
};

// ---- library binding ---------------------------------------------------------

TEST_F(FileRun, BindsTheLibraryOfTheProgramFolderByAbsolutePath) {
  kvfile::ImageIOBinding io;
  QString error;
  // An ASSERT, because io.library is dereferenced below and is of use only after a successful
  // binding.
  ASSERT_EQ(kvfile::bindImageIO(libFolder(), io, &error), 0) << error.toStdString();
  EXPECT_NE(io.load, nullptr);
  EXPECT_NE(io.save, nullptr);
  EXPECT_TRUE(QFileInfo(io.library->fileName()).isAbsolute());
  // cleanPath resolves the ".." as text, so a program in /x/bin gives /x/lib.
  EXPECT_EQ(kvProgramLibraryFolder(), QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../lib"));
}

TEST_F(FileRun, NeverLoadsALibraryFromTheCurrentFolder) {
  // A working kvImageIO in the current folder, none in the program folder.
  TempDir cwd, empty;
  // If the copy failed, the refusals below would prove nothing, as there would be no library to
  // find. It also stands before the change of folder, so that an early return cannot leave the
  // process in the temporary one.
  ASSERT_TRUE(QFile::copy(libFolder() + "/libkvImageIO.so", QString::fromStdString(cwd / "libkvImageIO.so")));
  const std::filesystem::path old = std::filesystem::current_path();
  // The current folder belongs to the whole process. It is put back before the results are checked
  // and before cwd goes out of scope, so later tests start where they expect.
  std::filesystem::current_path(cwd.path());
  kvfile::ImageIOBinding io;
  QString error;
  const int code = kvfile::bindImageIO(QString::fromStdString(empty.path()), io, &error);
  // "." does hold a working library at this moment, so 2002 here means that the relative folder
  // itself is refused, not that the file is absent.
  const int relative = kvfile::bindImageIO(QStringLiteral("."), io, &error);
  std::filesystem::current_path(old);
  EXPECT_EQ(code, 2002);
  EXPECT_EQ(relative, 2002);
  EXPECT_FALSE(error.isEmpty());
}

TEST_F(FileRun, MissingEntryPointIs2001) {
  TraceScope trace;
  kvfile::ImageIOBinding io;
  // Filled beforehand so that the isEmpty check below shows that bindImageIO clears the text for
  // 2001, unlike 2002, which comes with words.
  QString error = QStringLiteral("x");
  EXPECT_EQ(kvfile::bindImageIO(QStringLiteral(KV_FAKE_IMAGEIO_DIR), io, &error), 2001);
  EXPECT_TRUE(error.isEmpty());
  EXPECT_TRUE(trace.trace().contains("KQ-Main() - Image IO module loading failed - end\n"));
}

// ---- conversions ---------------------------------------------------------------

TEST(SampleConversion, EightBitShiftsBySevenAndBack) {
  // Two pixels, stride 8 (6 bytes of samples and 2 spare).
  std::vector<uint8_t> pixels = {0, 1, 128, 255, 127, 64, 0xAA, 0xBB};
  KvImageIO rec{};
  // The record only points into the vector, so mergeSamples writes straight into pixels and the
  // vector can be compared afterwards.
  rec.pixels8 = pixels.data();
  rec.stride = 8;
  rec.width = 2;
  rec.height = 1;
  rec.bitsPerChannel = 8;
  ASSERT_TRUE(kvfile::recordIsUsable(rec));
  kvfile::Planes planes;
  kvfile::splitSamples(rec, planes);
  // Samples lie interleaved, three to a pixel, so plane 0 takes bytes 0 and 3: 0 and 255, the
  // latter as 255 << 7 = 32640.
  EXPECT_EQ(planes.plane[0], (std::vector<uint16_t>{0, 255 << 7}));
  EXPECT_EQ(planes.plane[1], (std::vector<uint16_t>{1 << 7, 127 << 7}));
  EXPECT_EQ(planes.plane[2], (std::vector<uint16_t>{128 << 7, 64 << 7}));
  kvfile::mergeSamples(planes, rec);
  EXPECT_EQ(pixels, (std::vector<uint8_t>{0, 1, 128, 255, 127, 64, 0xAA, 0xBB})) << "round trip or spare bytes";

  // What the window may leave behind: negatives become 0, the top keeps 255.
  planes.plane[0] = {uint16_t(-1), 32767};
  // 0x8000 is the lowest signed 16-bit value and becomes 0. The others show that the shift cuts
  // off and does not round: 127 >> 7 is 0, 128 >> 7 is 1 and 16383 >> 7 is 127.
  planes.plane[1] = {uint16_t(0x8000), 127};
  planes.plane[2] = {16383, 128};
  kvfile::mergeSamples(planes, rec);
  EXPECT_EQ(pixels, (std::vector<uint8_t>{0, 0, 127, 255, 0, 1, 0xAA, 0xBB}));
}

TEST(SampleConversion, SixteenBitAsTheyAre) {
  std::vector<uint16_t> pixels = {0, 1, 32767, 1000, 20000, 7, 0xEEEE, 0xEEEE};  // stride 16 bytes
  KvImageIO rec{};
  rec.pixels16 = pixels.data();
  // The stride counts bytes, not samples: two pixels of three 16-bit samples take 12 bytes, and
  // the two 0xEEEE words fill the other 4. They must come through the merge untouched.
  rec.stride = 16;
  rec.width = 2;
  rec.height = 1;
  rec.bitsPerChannel = 16;
  ASSERT_TRUE(kvfile::recordIsUsable(rec));
  kvfile::Planes planes;
  kvfile::splitSamples(rec, planes);
  EXPECT_EQ(planes.plane[0], (std::vector<uint16_t>{0, 1000}));
  EXPECT_EQ(planes.plane[2], (std::vector<uint16_t>{32767, 7}));
  // Here too a negative sample is written as 0, while 32767 passes without a shift.
  planes.plane[1] = {uint16_t(-5), 32767};
  kvfile::mergeSamples(planes, rec);
  EXPECT_EQ(pixels, (std::vector<uint16_t>{0, 0, 32767, 1000, 32767, 7, 0xEEEE, 0xEEEE}));
}

TEST(SampleConversion, UnusableRecordsAreRefused) {
  uint8_t px[64] = {};
  struct Case {
    int width, height, stride, bits;
    bool buffer;
  } cases[] = {{0, 1, 16, 8, true}, {2, 0, 16, 8, true}, {5, 1, 14, 8, true},
               {2, 1, 16, 8, false}, {2, 1, 11, 16, true}, {2, 1, 16, 12, true}};
  // Each case breaks one rule: no width, no height, a row too short at 8 bits (5 * 3 = 15 bytes
  // against 14), no buffer, a row too short at 16 bits (2 * 3 * 2 = 12 against 11), and a depth
  // that is neither 8 nor 16.
  for (const Case& c : cases) {
    KvImageIO rec{};
    rec.width = c.width;
    rec.height = c.height;
    rec.stride = c.stride;
    rec.bitsPerChannel = c.bits;
    // Both pointers are set whatever the depth, so a refusal in these cases cannot come from a
    // missing buffer. Otherwise both stay null from the value-initialisation.
    if (c.buffer) {
      rec.pixels8 = px;
      rec.pixels16 = reinterpret_cast<uint16_t*>(px);
    }
    EXPECT_FALSE(kvfile::recordIsUsable(rec)) << c.width << "x" << c.height << " stride " << c.stride << " bits " << c.bits;
  }
}

// The words of 2003 for what the real library cannot produce here: another
// colour space, a library without the colour-space call, other results.
TEST(SampleConversion, RefusalsSayWhyInWords) {
  // A null and an empty space name must give the same general words. Result 0 is also covered: the
  // library reported no error, yet the picture could not be used.
  const struct {
    int result;
    const char* space;
    const char* reason;
  } cases[] = {
      {3, "CIELab", "images in the CIELab colour space are not supported: convert the photo to RGB first"},
      {3, nullptr, "the image is not RGB: convert the photo to RGB first"},
      {3, "", "the image is not RGB: convert the photo to RGB first"},
      {0, nullptr, "the image-file library returned no usable picture"},
      {5, nullptr, "the image-file library refused the image (result 5)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(kvfile::refusalReason(c.result, c.space), QString::fromUtf8(c.reason)) << c.result;
}

TEST(FileDefaults, BlockOfTheMainEffect) {
  // The values are compared exactly, without a tolerance, so a changed default or a fraction such
  // as 0.02 kept in lower precision makes the test fail.
  const piParam p = kvfile::defaultParams();
  EXPECT_EQ(p.regions, 4.0);
  EXPECT_EQ(p.protectHighlights, 0.02);
  EXPECT_EQ(p.protectShadows, 0.02);
  EXPECT_EQ(p.strength, 1.0);
  EXPECT_EQ(p.detailBoost, 1.0);
  EXPECT_EQ(p.threshold, 0.15);
  EXPECT_EQ(p.radius, 25.0);
  EXPECT_EQ(p.sharpen, 1.0);
  EXPECT_EQ(p.colorRegions, 1.0);
  EXPECT_EQ(p.saturation, 1.0);
  EXPECT_EQ(p.saturationBoost, 1.0);
  EXPECT_EQ(p.amount, 0.75);
  EXPECT_EQ(p.adaptiveExposure, 0.0);
  EXPECT_EQ(p.useAdaptiveExposure, 0);
  EXPECT_EQ(p.useDetails, 0);
  EXPECT_EQ(p.curves[0], 0);
  EXPECT_EQ(p.warmth, 0.0);
  // The same codes reach the window as args.mode, which the 8-bit and 16-bit runs below check.
  EXPECT_EQ(kvfile::modeCodeFor(8), 1);
  EXPECT_EQ(kvfile::modeCodeFor(16), 3);
}

// ---- runs ---------------------------------------------------------------------

TEST_F(FileRun, UnchangedEightBitFileComesBackIdentical) {
  TraceScope trace;
  const QImage original = startuptest::pattern8(13, 7);
  const std::string path = save(original, "in.png");
  FakeLog log;
  FakeScript script;
  EXPECT_EQ(runOn(path, script, log), kvExitOk);
  // The whole list is compared, so the order counts: the window is shown and registered before
  // pre-processing, and unregistered after the event loop. File mode asks for pre-processing type
  // 1, batch mode for type 3.
  EXPECT_EQ(log.calls, (QStringList{"show", "raise", "appWindow set", "doPreProcessing 1", "exec", "appWindow cleared"}));
  EXPECT_EQ(log.args.mode, 1);
  EXPECT_EQ(log.args.width, 13);
  EXPECT_EQ(log.args.height, 7);
  // Rows of a plane are tightly packed: 13 samples of 2 bytes are 26.
  EXPECT_EQ(log.args.rowBytes, 26);
  EXPECT_FALSE(log.args.noUserInterface);
  EXPECT_EQ(log.paramsAtBuild.regions, 4.0);
  EXPECT_TRUE(log.destroyed);
  QImage back(QString::fromStdString(path));
  // The PNG reader may choose another pixel format, and images of different formats do not compare
  // equal, hence the conversion.
  EXPECT_EQ(back.convertToFormat(QImage::Format_RGB888), original);
}

TEST_F(FileRun, SixteenBitFileGivesModeThreeAndHalvedSamples) {
  TraceScope trace;
  const QImage original = startuptest::pattern16(6, 4);
  const std::string path = save(original, "in16.png");
  FakeLog log;
  FakeScript script;
  std::vector<uint16_t> seen;
  // The samples are copied while the window applies, since the planes are not to be relied on once
  // the run has returned.
  script.apply = [&seen](const KvWindowArgs& a) {
    seen.assign(reinterpret_cast<uint16_t*>(a.planes[0]), reinterpret_cast<uint16_t*>(a.planes[0]) + a.width * a.height);
  };
  ASSERT_EQ(runOn(path, script, log), kvExitOk);
  EXPECT_EQ(log.args.mode, 3);
  ASSERT_EQ(seen.size(), 24u);
  for (int i = 0; i < 24; ++i) {
    // Sample i sits in row i / 6, column i % 6; i = 7 is x = 1, y = 1, whose red is 2311 + 97 =
    // 2408 and must arrive as 1204.
    const QRgba64 px = reinterpret_cast<const QRgba64*>(original.constScanLine(i / 6))[i % 6];
    EXPECT_EQ(seen[i], px.red() / 2) << i;
  }
}

TEST_F(FileRun, BatchAppliesThePresetWithoutAWindowAndSaves) {
  TraceScope trace(true);
  const QImage original = startuptest::pattern8(9, 5);
  const std::string path = save(original, "batch.png");
  FakeLog log;
  FakeScript script;
  script.apply = invertPlanes;
  // The preset need not exist: the fake window only records the path and answers from the script.
  EXPECT_EQ(runOn(path, script, log, "/presets/look.vpp"), kvExitOk);
  EXPECT_EQ(log.calls, (QStringList{"readPresetFile /presets/look.vpp", "setDefaultParams", "doPreProcessing 3", "okForPixdeck"}));
  const QImage back = QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB888);
  ASSERT_EQ(back.size(), original.size());
  const QColor a = original.pixelColor(3, 2), b = back.pixelColor(3, 2);
  // At (3, 2) red is 3 * 37 + 2 * 11 = 133 and must come back as 122; blue is 35 and must come
  // back as 220.
  EXPECT_EQ(b.red(), 255 - a.red());
  EXPECT_EQ(b.blue(), 255 - a.blue());
}

TEST_F(FileRun, EndingsThatSaveNothing) {
  struct Case {
    const char* what;
    bool batch;
    FakeScript script;
    QStringList lastCalls;
  };
  FakeScript unreadable;
  unreadable.presetReadable = false;
  FakeScript cancelled;
  cancelled.resultAfterApply = 1;
  FakeScript failed;
  failed.resultAfterApply = -1;
  FakeScript preFailed;
  preFailed.preProcessingOk = false;
  FakeScript buildThrows;
  buildThrows.throwOnBuild = startuptest::BuildThrow::ImageDataError;
  FakeScript buildThrowsText;
  buildThrowsText.throwOnBuild = startuptest::BuildThrow::Text;
  const Case cases[] = {
      {"unreadable preset", true, unreadable, {"readPresetFile P"}},
      {"cancelled", false, cancelled, {"exec", "appWindow cleared"}},
      {"window error", false, failed, {"exec", "appWindow cleared"}},
      {"batch window error", true, failed, {"doPreProcessing 3", "okForPixdeck"}},
      {"pre-processing failed", true, preFailed, {"setDefaultParams", "doPreProcessing 3"}},
      {"window not built", false, buildThrows, {}},
      {"window not built, a text thrown", false, buildThrowsText, {}},
  };
  for (const Case& c : cases) {
    TraceScope trace(c.batch);
    // The position in the table goes into the name, so each case works on a fresh photo:
    // keep_0.png, keep_1.png and so on.
    const std::string path = save(startuptest::pattern8(8, 8), std::string("keep_") + std::to_string(&c - cases) + ".png");
    const std::string before = readBytes(path);
    FakeScript script = c.script;
    // Set for every case, so that a run which applied its effect and then wrongly saved would
    // change the bytes. In the cancelled and window error cases the planes really are inverted
    // before the run ends.
    script.apply = invertPlanes;
    FakeLog log;
    EXPECT_EQ(runOn(path, script, log, c.batch ? "P" : ""), kvExitFailure) << c.what;
    EXPECT_EQ(readBytes(path), before) << c.what << ": the file changed";
    // No half-written copy may stay beside the photo, under its full name with "tmp" added, as in
    // keep_0.pngtmp.
    EXPECT_FALSE(tracetest::exists(path + "tmp")) << c.what;
    // Only the end of the log is compared: of the six calls of a cancelled file run, mid(4) leaves
    // the last two. The max keeps the start from going negative when fewer calls were made than
    // expected.
    const QStringList tail = log.calls.mid(std::max(0, int(log.calls.size()) - int(c.lastCalls.size())));
    EXPECT_EQ(tail, c.lastCalls) << c.what << ": " << log.calls.join(", ").toStdString();
    if (c.batch) {
      EXPECT_TRUE(trace.boxes.isEmpty()) << c.what << ": a box in a headless run";
    }
    if (c.script.throwOnBuild != startuptest::BuildThrow::None) {
      // The thrown text is the report's detail, whatever type carried it.
      const QString detail = c.script.throwOnBuild == startuptest::BuildThrow::Text
                                 ? QStringLiteral("window build failed")
                                 : QString::fromLatin1(startuptest::imageTooBigText());
      ASSERT_EQ(trace.boxes.size(), 1) << c.what;
      EXPECT_TRUE(trace.boxes[0].startsWith("Unknown Exception from GUI - Error Code: 2007 | " + detail + "<p>"))
          << trace.boxes[0].toStdString();
    }
  }
}

// The window reports the reason (2008) from readPresetFile; start-up only
// traces it and ends without touching the file.
TEST_F(FileRun, UnreadablePresetIsTracedAndNotReportedAgain) {
  TraceScope trace(true);
  const std::string path = save(startuptest::pattern8(4, 4), "p.png");
  FakeScript script;
  script.presetReadable = false;
  FakeLog log;
  EXPECT_EQ(runOn(path, script, log, "/missing.vpp"), kvExitFailure);
  EXPECT_TRUE(trace.boxes.isEmpty());
  EXPECT_TRUE(trace.trace().contains("KQ-Main() - Cannot read preset - /missing.vpp\n"));
  // The fake window reports nothing itself, so a 2008 in the trace could only come from start-up.
  EXPECT_FALSE(trace.trace().contains("Error Code: 2008")) << trace.trace().toStdString();
}

TEST_F(FileRun, FilesTheLibraryRefuses) {
  QImage grey(6, 6, QImage::Format_Grayscale8);
  grey.fill(90);
  const std::string greyPath = save(grey, "grey.png");
  const std::string cmykPath = dir_ / "cmyk.tif";
  tracetest::writeFile(cmykPath, startuptest::cmykTiff(5, 3));
  const std::string psdPath = dir_ / "image.psd";
  // Four bytes, the signature of a PSD file, are enough: the refusal must not need a readable
  // picture.
  tracetest::writeFile(psdPath, "8BPS");
  struct Case {
    std::string path;
    const char* box;
  } cases[] = {
      {greyPath, "Cannot Load Image - Error Code: 2003 | grey images are not supported: convert the photo to RGB "
                 "first<p>"},
      {cmykPath, "Cannot Load Image - Error Code: 2003 | CMYK images are not supported: convert the photo to RGB "
                 "first<p>"},
      {psdPath, "Cannot Load Image - Error Code: 2004 | PSD format unsupported, please use TIFF format instead.<p>"},
      {dir_ / "missing.png", "Cannot Load Image - Error Code: 2004 | "},
  };
  for (const Case& c : cases) {
    TraceScope trace;
    const std::string before = readBytes(c.path);
    FakeLog log;
    EXPECT_EQ(runOn(c.path, FakeScript(), log), kvExitFailure) << c.path;
    // A refused file must end the run before makeWindow is called.
    EXPECT_FALSE(log.built) << c.path;
    ASSERT_EQ(trace.boxes.size(), 1) << c.path;
    EXPECT_TRUE(trace.boxes[0].startsWith(QString::fromUtf8(c.box))) << trace.boxes[0].toStdString();
    EXPECT_EQ(readBytes(c.path), before);
  }
}

// A photo that cannot be saved over is refused before any work: batch
// before the window is built, file mode when OK is pressed (the window stays
// open, and the user cancels). Root may write a read-only photo, as the
// system lets it: the photo is saved and stays read-only.
TEST_F(FileRun, APhotoThatCannotBeSavedIsRefusedBeforeTheWork) {
  // Permission bits do not hold root back, so the read-only cases expect a normal, saved run when
  // the tests run as root.
  const bool root = ::geteuid() == 0;
  const QStringList fileCalls = {"show", "raise", "appWindow set", "doPreProcessing 1"};
  struct Case {
    const char* what;
    bool batch, readOnly, folderGoes, refused;
    QStringList calls;
    const char* reason;
  } cases[] = {
      {"read-only photo, batch", true, true, false, !root,
       root ? QStringList{"readPresetFile P", "setDefaultParams", "doPreProcessing 3", "okForPixdeck"} : QStringList{},
       "' is read-only for this user (Permission denied)"},
      {"read-only photo, OK", false, true, false, !root,
       fileCalls + (root ? QStringList{"exec", "appWindow cleared"} : QStringList{"OK refused", "appWindow cleared"}),
       "' is read-only for this user (Permission denied)"},
      {"folder gone before OK", false, false, true, true, fileCalls + QStringList{"OK refused", "appWindow cleared"},
       ": No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TraceScope trace(c.batch);
    TempDir sub;
    const std::string path = sub / "photo.png";
    ASSERT_TRUE(startuptest::pattern8(6, 5).save(QString::fromStdString(path)));
    if (c.readOnly) {
      // Done after the photo is written, as the mode would otherwise stop the test's own save.
      ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    }
    const std::string before = readBytes(path);
    FakeScript script;
    script.apply = invertPlanes;
    // The fake runs beforeOk just before it asks okCheck, so the window has opened normally and
    // the check is the first to meet the missing folder.
    if (c.folderGoes) script.beforeOk = [&sub] { std::filesystem::remove_all(sub.path()); };
    FakeLog log;
    const int status = runOn(path, script, log, c.batch ? "P" : "");
    EXPECT_EQ(log.calls, c.calls);
    if (c.refused) {
      EXPECT_EQ(status, kvExitFailure);
      // With the folder removed there is no photo left to compare.
      if (!c.folderGoes) {
        EXPECT_EQ(readBytes(path), before);
      }
      // Headless, the report goes to the trace instead of a box.
      ASSERT_EQ(trace.boxes.size(), c.batch ? 0 : 1);
      const QString text = c.batch ? trace.trace() : trace.boxes[0];
      EXPECT_TRUE(text.contains("Cannot Save Image - Error Code: 2004")) << text.toStdString();
      EXPECT_TRUE(text.contains(QString::fromUtf8(c.reason))) << text.toStdString();
    } else {
      EXPECT_EQ(status, kvExitOk);
      EXPECT_NE(readBytes(path), before);
      struct stat st {};
      ASSERT_EQ(::stat(path.c_str(), &st), 0);
      // Saving over the photo must keep its permissions, not only its name.
      EXPECT_EQ(st.st_mode & 0777, 0444u);
    }
  }
}

TEST_F(FileRun, FailedSaveIs2004CannotSaveImage) {
  TraceScope trace;
  TempDir sub;
  const std::string path = sub / "gone.png";
  ASSERT_TRUE(startuptest::pattern8(5, 5).save(QString::fromStdString(path)));
  FakeScript script;
  // The folder disappears while the window runs.
  script.apply = [&sub](const KvWindowArgs&) { std::filesystem::remove_all(sub.path()); };
  FakeLog log;
  EXPECT_EQ(runOn(path, script, log), kvExitFailure);
  ASSERT_EQ(trace.boxes.size(), 1);
  EXPECT_TRUE(trace.boxes[0].startsWith("Cannot Save Image - Error Code: 2004 | Image saving failed: "))
      << trace.boxes[0].toStdString();
  EXPECT_TRUE(trace.trace().contains("KQ-Main() - Image IO image saving failed - Image saving failed: "));
}

}  // namespace
