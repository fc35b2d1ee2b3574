// The layout of installed applications: the data root, the folders a
// bundle is looked for in, and the manifest.

#include <gtest/gtest.h>

#include <QDir>

#include "AppLayout.h"
#include "launcher_test_util.h"

using launchtest::EnvGuard;
using launchtest::TempDir;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

TEST(AppLayout, DataRootIsAnAbsoluteVariableElseTheSourceShareFolder) {
  TempDir root;
  {
    EnvGuard var("VELTO_DATA_ROOT", root.path() + "/./labs/");
    EXPECT_EQ(kvAppDataRoot(), q(root / "labs"));
  }
  const QString source = QDir::cleanPath(QStringLiteral(KV_SHARE_DIR));
  for (const std::optional<std::string>& value : {std::optional<std::string>(), std::optional<std::string>(""),
                                                  std::optional<std::string>("relative/root")}) {
    EnvGuard var("VELTO_DATA_ROOT", value);
    EXPECT_EQ(kvAppDataRoot(), source) << value.value_or("(unset)");
  }
}

TEST(AppLayout, BundlesAreLookedForInTheDataRootThenInTheBuildTree) {
  TempDir root;
  EnvGuard var("VELTO_DATA_ROOT", root.path());
  const QString built = QDir::cleanPath(QStringLiteral(KV_BUILD_SHARE_DIR));
  EXPECT_EQ(kvAppBuildDataRoot(), built);
  EXPECT_EQ(kvAppFolderCandidates(QStringLiteral("Ambrel 5")),
            (QStringList{q(root / "Ambrel 5"), built + QStringLiteral("/Ambrel 5")}));
  // The build tree as the data root: one candidate.
  EnvGuard same("VELTO_DATA_ROOT", std::string(KV_BUILD_SHARE_DIR));
  EXPECT_EQ(kvAppFolderCandidates(QStringLiteral("Ambrel 5")), QStringList{built + QStringLiteral("/Ambrel 5")});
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
