// The layout of installed applications: the data root, the folders a
// bundle is looked for in, and the manifest.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "AppLayout.h"
#include "launcher_test_util.h"

using launchtest::EnvGuard;
using launchtest::q;
using launchtest::s;
using launchtest::TempDir;

namespace {


const QString kBuildTree = QDir::cleanPath(QStringLiteral(KV_BUILD_DIR));

TEST(AppLayout, DataRoot) {
  TempDir root;
  const QString source = QDir::cleanPath(QStringLiteral(KV_SHARE_DIR));
  const QString prefix = q(root / "opt/velto");
  struct Case {
    std::optional<std::string> variable;
    QString ownFolder;
    QString expected;
  };
  const Case cases[] = {
      // An absolute variable wins, for any file.
      {root.path() + "/./labs/", kBuildTree + "/bin", q(root / "labs")},
      {root.path() + "/labs", prefix + "/lib", q(root / "labs")},
      // Files of the build tree read the source tree's data.
      {std::nullopt, kBuildTree + "/bin", source},
      {std::nullopt, kBuildTree + "/lib", source},
      {std::string(""), kBuildTree + "/bin/", source},
      {std::string("relative/root"), kBuildTree + "/lib", source},
      // Installed files read the share/ folder beside their own.
      {std::nullopt, prefix + "/bin", prefix + "/share"},
      {std::string("relative/root"), prefix + "/lib", prefix + "/share"},
  };
  for (const Case& c : cases) {
    EnvGuard var("VELTO_DATA_ROOT", c.variable);
    EXPECT_EQ(kvAppDataRoot(c.ownFolder), c.expected) << c.variable.value_or("(unset)") << " " << s(c.ownFolder);
  }
}

TEST(AppLayout, BundlesAreLookedForInTheDataRootThenBesideTheFile) {
  TempDir root;
  const QString name = QStringLiteral("Ambrel 5");
  {
    EnvGuard var("VELTO_DATA_ROOT", root.path());
    EXPECT_EQ(kvAppFolderCandidates(q(root.path()), kBuildTree + "/bin", name),
              (QStringList{q(root / "Ambrel 5"), kBuildTree + "/share/Ambrel 5"}));
  }
  EnvGuard unset("VELTO_DATA_ROOT", std::nullopt);
  EXPECT_EQ(kvAppFolderCandidates(kvAppDataRoot(kBuildTree + "/lib"), kBuildTree + "/lib", name),
            (QStringList{QDir::cleanPath(QStringLiteral(KV_SHARE_DIR "/Ambrel 5")), kBuildTree + "/share/Ambrel 5"}));
  // Installed: one folder.
  EXPECT_EQ(kvAppFolderCandidates(kvAppDataRoot(q(root / "opt/bin")), q(root / "opt/bin"), name),
            QStringList{q(root / "opt/share/Ambrel 5")});
}

int functionOfTheProgram() { return 1; }

TEST(AppLayout, OwnFolders) {
  const QString bin = QFileInfo(kBuildTree + "/bin").canonicalFilePath();
  EXPECT_EQ(kvAppProgramFolder(), bin);
  EXPECT_EQ(kvAppFileFolder(reinterpret_cast<const void*>(&functionOfTheProgram)), bin);
  // Code of a shared library: the library's folder.
  const QString qtCore = QFileInfo(QStringLiteral(QT_CORE_LIBRARY_FILE)).canonicalPath();
  EXPECT_EQ(kvAppFileFolder(reinterpret_cast<const void*>(&qVersion)), qtCore);
}

TEST(AppLayout, ManifestLines) {
  struct Case {
    const char* text;
    QMap<QString, QString> values;
  };
  const Case cases[] = {
      {"Executable=Velto Ambrel 5\nArchitectures=x86_64\n",
       {{"Executable", "Velto Ambrel 5"}, {"Architectures", "x86_64"}}},
      // Blanks, Windows line ends, comments, empty lines and lines without a key.
      {"  Executable =  My App \r\n\n# Executable=commented\n; Architectures=old\n=orphan\nnoequals\n",
       {{"Executable", "My App"}}},
      // The last of a repeated key; a value may hold '=' and be empty.
      {"A=1\nA=2\nB=x=y\nApertureCompatible=\n", {{"A", "2"}, {"B", "x=y"}, {"ApertureCompatible", ""}}},
      {"Executable=Ünïcode Äpp\n", {{"Executable", QStringLiteral("Ünïcode Äpp")}}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(kvParseAppManifest(QByteArray(c.text)), c.values) << c.text;
}

TEST(AppLayout, ManifestFileArchitecturesAndExecutable) {
  TempDir dir;
  const std::string bundle = dir / "Velto Alpha.app";
  EXPECT_FALSE(kvReadAppManifest(q(bundle)).found);

  struct Case {
    const char* text;
    bool x86_64;
    const char* executable;
    bool compatible;
  };
  const Case cases[] = {
      {"Executable=Velto Alpha\nArchitectures=x86_64\nApertureCompatible=yes\n", true, "Velto Alpha", true},
      {"Executable=Velto Alpha\nArchitectures=i386, x86_64 ,ppc\n", true, "Velto Alpha", false},
      {"Executable=Velto Alpha\nArchitectures=i386,ppc,x86_64h\n", false, "Velto Alpha", false},
      {"Executable=Velto Alpha\n", false, "Velto Alpha", false},
      // The executable is a file of Contents/MacOS, never a path out of it.
      {"Executable=../../../bin/sh\nArchitectures=x86_64\n", true, "", false},
      {"Executable=..\nArchitectures=x86_64\n", true, "", false},
  };
  for (const Case& c : cases) {
    launchtest::writeFile(bundle + "/Contents/Info.ini", c.text);
    const KvAppManifest m = kvReadAppManifest(q(bundle));
    EXPECT_TRUE(m.found) << c.text;
    EXPECT_EQ(m.runsOnX86_64(), c.x86_64) << c.text;
    EXPECT_EQ(m.executable(), QString::fromUtf8(c.executable)) << c.text;
    EXPECT_EQ(m.has(QLatin1String(kAppApertureCompatibleKey)), c.compatible) << c.text;
  }
  EXPECT_EQ(kvAppExecutablePath(q(bundle), QStringLiteral("Velto Alpha")),
            q(bundle + "/Contents/MacOS/Velto Alpha"));
}

}  // namespace
