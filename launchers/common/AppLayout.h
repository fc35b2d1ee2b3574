#pragma once
// Installed editor applications, as the launcher and the photo-library
// plug-in find them.
//
// Data root: the folder VELTO_DATA_ROOT names when that is an absolute path;
// otherwise, for a program or plug-in file of the build tree (its bin/ or
// lib/), the source tree's share/ folder, and for an installed one the
// share/ folder beside its own folder (<prefix>/bin or <prefix>/lib, and
// <prefix>/share). The folder beside it is also where an application folder's
// bundle is looked for when the data root's folder has none: in the build
// tree that is the folder the build generates data into, so the editor built
// in the tree is found too. (The editor chooses its data root by the same rule.)
//
// Application: one folder per product below the data root, holding one
// bundle folder or more:
//
//   <root>/<Folder>/<Bundle>.app/Contents/MacOS/<Executable>
//   <root>/<Folder>/<Bundle>.app/Contents/Info.ini
//
// Manifest (Contents/Info.ini): UTF-8 text, one "Key=Value" a line; blanks
// around key and value are dropped, empty lines and lines starting with '#'
// or ';' are ignored, a key given twice keeps its last value. Keys:
//
//   Executable=<file name in Contents/MacOS>     the program to start
//   Architectures=x86_64[, <more>...]           comma-separated; a bundle
//                                                is usable on this machine
//                                                when the list has x86_64
//   ApertureCompatible=<any value>               optional; its presence
//                                                marks an application the
//                                                photo library may start
//
// Example:
//
//   Executable=Velto Ambrel 5
//   Architectures=x86_64
//   ApertureCompatible=yes

#include <QMap>
#include <QString>
#include <QStringList>

// Manifest file name inside a bundle, and its keys.
extern const char kAppManifestName[];          // "Contents/Info.ini"
extern const char kAppExecutableKey[];         // "Executable"
extern const char kAppArchitecturesKey[];      // "Architectures"
extern const char kAppApertureCompatibleKey[]; // "ApertureCompatible"
extern const char kAppArchitectureX86_64[];    // "x86_64"

// The folder of the running program file, links resolved.
QString kvAppProgramFolder();

// The folder of the loaded file (program or library) that holds `address`,
// links resolved; the program's folder when it cannot be told.
QString kvAppFileFolder(const void* address);

// The data root for code whose file lies in `ownFolder`; always an absolute,
// clean path.
QString kvAppDataRoot(const QString& ownFolder);

// <ownFolder>/../share, clean.
QString kvAppOwnDataRoot(const QString& ownFolder);

// The folders in which the bundles of the application folder `name` of the
// data root `root` are looked for, in order: the root's, then the one beside
// `ownFolder` (once when both are the same folder).
QStringList kvAppFolderCandidates(const QString& root, const QString& ownFolder, const QString& name);

// A bundle's manifest. `found` is false when the file cannot be read.
struct KvAppManifest {
  bool found = false;
  QMap<QString, QString> values;

  bool has(const QString& key) const { return values.contains(key); }
  // The executable's file name; empty when missing or not a plain name.
  QString executable() const;
  QStringList architectures() const;
  bool runsOnX86_64() const { return architectures().contains(QLatin1String(kAppArchitectureX86_64)); }
};

// Reads <bundlePath>/Contents/Info.ini.
KvAppManifest kvReadAppManifest(const QString& bundlePath);

// Parses manifest text (the format above).
QMap<QString, QString> kvParseAppManifest(const QByteArray& text);

// <bundlePath>/Contents/MacOS/<executable>.
QString kvAppExecutablePath(const QString& bundlePath, const QString& executable);
