#pragma once
// One operation's connection to the local presets database file. A database
// connection belongs to the thread that opened it: the GUI thread uses the
// name "veltoexchangelocal", any other thread that name followed by an
// identifier of the thread, and removes its connection again when the
// operation ends. Declare queries after the connection, so they end first.

#include <QSqlDatabase>
#include <QString>

class KVDBLocalConnection {
 public:
  // How the connection is found.
  enum Source {
    Register,        // register a new one, replacing any of the same name
    TakeRegistered,  // take the one an earlier operation on this thread registered
  };

  // Opens the SQLite file. An empty file name opens nothing (SQLite would
  // open a temporary database whose writes vanish). TakeRegistered opens
  // nothing when no connection of this thread's name is registered for the
  // same file.
  explicit KVDBLocalConnection(const QString& fileName, Source source = Register);
  // The shared connection when it is open on the calling thread (an
  // import's, which keeps its transaction open over many operations); else
  // as Register. A borrowed connection is left open when this one ends.
  KVDBLocalConnection(const QString& fileName, KVDBLocalConnection* shared);
  // A connection under a name of its own: the calling thread's name followed
  // by suffix, removed again when it ends.
  KVDBLocalConnection(const QString& fileName, const QString& suffix);
  // Closes the connection; off the GUI thread also removes it.
  ~KVDBLocalConnection();

  KVDBLocalConnection(const KVDBLocalConnection&) = delete;
  KVDBLocalConnection& operator=(const KVDBLocalConnection&) = delete;

  bool isOpen() const { return db.isOpen(); }
  QSqlDatabase& database() { return db; }

  // The calling thread's connection name.
  static QString threadConnectionName();

 private:
  void registerAndOpen(const QString& fileName);

  QString name;
  QSqlDatabase db;
  bool removeWhenDone = false;
  bool borrowed = false;
};
