#pragma once
// Where the plug-in finds the imaging library. Effects address it by its load
// name; the file is loaded by absolute path only, so neither the dynamic
// loader's search path nor the current folder can supply another copy.

#include <QString>

// Load name of the imaging library.
extern const QString AMBDLL;

// File name of the library behind a load name ("kviambrel50" ->
// "libkviAmbrel50.so"); empty for a name the plug-in does not know.
QString kvLibraryFileName(const QString& loadName);

// Absolute path of the library behind a load name: the file in the folder
// the plug-in itself was loaded from when it is there, else the file in the
// build tree's library folder. Empty for an unknown name.
QString kvResolveLibraryPath(const QString& loadName);
