#pragma once
// The presets database file as the module finds it before it uses it: whole
// and ours, damaged or foreign (moved aside, never deleted: it is the user's
// file), or not usable where it is (a folder in its place, a read-only file).

#include <QString>
#include <QStringList>

struct KVDBFileVerdict {
  enum Kind {
    Usable,    // ours, intact and writable
    New,       // without the presets table (0 bytes, or no tables): a new database
    Damaged,   // not a database, failing its check, or with tables not ours
    Unusable,  // cannot be used where it is (also: locked by another program); left alone
  };
  Kind kind = Usable;
  QString reason;  // for Damaged and Unusable, to show the user
};

// Judges the existing file at path: SQLite's quick check, then the columns
// of each of the tables (as in kvdbTableDefinitions(), the presets table
// first) that it holds; a file whose tables are all others' is foreign. A
// file another program writes is read all the same; one that it keeps from
// being read (an exclusive lock) is waited for at most busyWaitMs, then
// unusable. Opens its own connection and writes nothing.
KVDBFileVerdict kvdbInspectFile(const QString& path, const QStringList& tableDefinitions, int busyWaitMs = 2000);

// Renames the file to "<path>.damaged-<yyyyMMdd-HHmmss>" (with "-2", "-3",
// ... when taken), never over another file. The new name, or empty with the
// reason in *error. (The check has let SQLite play back or drop a journal
// left beside it, so none stays behind for the new file.)
QString kvdbMoveAside(const QString& path, QString* error);
