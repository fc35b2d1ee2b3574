// The display profile: sRGB without a setting, the named ICC file's bytes,
// and refusal of files that are missing or no usable display profile.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <lcms2.h>

#include "imagedata_test_support.h"
#include "mainwindow/MonitorProfile.h"
#include "shell/KvTrace.h"

namespace {

// With a null buffer lcms reports just the size it needs, so the first call measures and the
// second fills. The handle is closed here, so a caller gives up its profile by passing it in.
QByteArray profileBytes(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  QByteArray bytes(int(size), '\0');
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

// An RGB profile with the sRGB primaries, a plain gamma and the white of a
// colour temperature: valid, and not sRGB (gamma 1.8 at D65 by default).
QByteArray gammaProfile(double gamma = 1.8, double whiteKelvin = 6504) {
  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, whiteKelvin);
  const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
  // The profile takes its own copy of the curve, so one curve can serve all three channels and is
  // freed once, before the profile is saved.
  cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(curve);
  return profileBytes(p);
}

// A valid profile of a grey device: no display profile for colour images.
QByteArray greyProfile() {
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
  cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), curve);
  cmsFreeToneCurve(curve);
  return profileBytes(p);
}

class MonitorProfile : public testing::Test {
 protected:
  void SetUp() override {
    imgdatatest::ensureApp();
    ASSERT_TRUE(dir.isValid());
    // Settings go to a private folder for these cases.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("settings"));
    gKvTrace_p = &trace;
  }
  void TearDown() override {
    // The key goes while the private folder is still in force. After the setPath below, the same
    // call would open the user's own settings.
    QSettings().remove(QLatin1String(kvMonitorProfileKey));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    // The trace is a member of the fixture and dies with it, so the global pointer must not
    // outlive the case.
    gKvTrace_p = nullptr;
  }
  // WriteOnly truncates, so writing the same name again replaces the old content. The file is
  // closed on return, which puts the bytes on disk before the path is used.
  QString writeFile(const char* name, const QByteArray& bytes) {
    const QString path = dir.filePath(QLatin1String(name));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }
  void useProfile(const QString& path) { QSettings().setValue(QLatin1String(kvMonitorProfileKey), path); }

  QTemporaryDir dir;
  KvTrace trace;
};

TEST_F(MonitorProfile, UnsetGivesAnSrgbProfileThatLcmsOpens) {
  void* profile = reinterpret_cast<void*>(1);
  const int size = kvGetMonitorIccProfile(&profile, 10, 10);
  // An ICC header alone takes 128 bytes, so a profile with content must be longer.
  ASSERT_GT(size, 128);
  ASSERT_NE(profile, nullptr);
  cmsHPROFILE opened = cmsOpenProfileFromMem(profile, cmsUInt32Number(size));
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(cmsGetColorSpace(opened), cmsSigRgbData);
  cmsCloseProfile(opened);
  // An empty setting reads as unset.
  useProfile(QString());
  EXPECT_EQ(kvGetMonitorIccProfile(&profile, 0, 0), size);
}

TEST_F(MonitorProfile, NamedFileGivesItsBytes) {
  const QByteArray bytes = gammaProfile();
  useProfile(writeFile("display.icc", bytes));
  void* profile = nullptr;
  const int size = kvGetMonitorIccProfile(&profile, 0, 0);
  ASSERT_EQ(size, bytes.size());
  ASSERT_NE(profile, nullptr);
  EXPECT_EQ(QByteArray(static_cast<const char*>(profile), size), bytes);
  EXPECT_FALSE(trace.contents().contains("KQ-kvGetMonitorIccProfile()"));
}

TEST_F(MonitorProfile, AReplacedFileIsReadAgain) {
  const QByteArray first = gammaProfile();
  const QString path = writeFile("display.icc", first);
  useProfile(path);
  void* profile = nullptr;
  // This first read comes before the replacement, so a result remembered from it would show up
  // below as stale bytes.
  ASSERT_EQ(kvGetMonitorIccProfile(&profile, 0, 0), first.size());
  // Another profile of the same size in the same file, written later.
  const QByteArray second = gammaProfile(2.4, 5000);
  // Equal sizes leave the content and the file time as the differences, so a size check alone
  // could not notice the replacement.
  ASSERT_EQ(second.size(), first.size());
  ASSERT_NE(second, first);
  writeFile("display.icc", second);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  // Both writes may fall within one tick of the file system's clock. Moving the time five seconds
  // on makes the second file plainly newer.
  ASSERT_TRUE(file.setFileTime(QFileInfo(path).lastModified().addSecs(5), QFileDevice::FileModificationTime));
  file.close();
  const int size = kvGetMonitorIccProfile(&profile, 0, 0);
  ASSERT_EQ(size, second.size());
  EXPECT_EQ(QByteArray(static_cast<const char*>(profile), size), second);
}

TEST_F(MonitorProfile, MissingOrUnusableFilesGiveNothingAndATraceLine) {
  QByteArray truncated = gammaProfile();
  // 100 bytes end inside the 128-byte ICC header.
  truncated.truncate(100);
  const struct {
    const char* what;
    QString path;
  } cases[] = {
      {"garbage", writeFile("garbage.icc", QByteArray(600, 'x'))},
      {"truncated", writeFile("truncated.icc", truncated)},
      {"empty", writeFile("empty.icc", QByteArray())},
      {"grey profile", writeFile("grey.icc", greyProfile())},
      {"missing", dir.filePath("missing.icc")},
      {"folder", dir.path()},
  };
  for (const auto& c : cases) {
    trace.put("case", c.what);
    useProfile(c.path);
    // A non-null start value proves that the failing call itself sets the pointer to null.
    void* profile = reinterpret_cast<void*>(1);
    EXPECT_EQ(kvGetMonitorIccProfile(&profile, 0, 0), 0) << c.what;
    EXPECT_EQ(profile, nullptr) << c.what;
    // The loop does not clear the trace, so the check looks at its end, where this case's path
    // must stand.
    EXPECT_TRUE(trace.contents().endsWith(QByteArray(": ") + QFile::encodeName(c.path) + "\n")) << c.what;
    EXPECT_TRUE(trace.contents().contains("KQ-kvGetMonitorIccProfile() - ")) << c.what;
  }
  // With nowhere to put the profile the answer is size 0.
  EXPECT_EQ(kvGetMonitorIccProfile(nullptr, 0, 0), 0);
}

}  // namespace
