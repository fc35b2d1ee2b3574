#pragma once
// The connection to the remote preset exchange, a MariaDB or MySQL server,
// through the MariaDB client library.
//
// The link is encrypted and the server proves who it is before the
// account's credentials leave the machine: TLS is required, the server's
// certificate chain is verified against a given CA file and its name against
// the host connected to; an option the client library refuses refuses the
// connection. After the login the session must report a cipher. The client
// library never reconnects on its own: a link the server dropped closes, and
// the next open() makes the new connection with every check again.
//
// The account's password is never handed in: open() looks it up in the
// system's Secret Service (libsecret), as the one item of the schema
// "com.veltolabs.veltoambrel5.KV_EXCHANGE_PASSWORD" whose attributes "host"
// and "user" are the host and user connected to, and clears it from memory
// once the connection is made. Nothing here writes, logs or shows it, and no
// error text holds it.
//
// Statements run prepared, with every value bound. GUI thread only.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

struct st_mysql;

class ExchangeLink {
 public:
  // The schema name of the password's item in the Secret Service.
  static constexpr const char* kSecretSchema = "com.veltolabs.veltoambrel5.KV_EXCHANGE_PASSWORD";

  struct Target {
    QString host;
    int port = 3306;
    QString user;
    QString database;
    QString caFile;  // the authorities the server's certificate must chain to
  };

  // One statement's answer: the column names and each row's values (whole
  // numbers as qlonglong, FLOAT and DOUBLE as double, texts as QString,
  // binary columns as QByteArray, SQL NULL as a null QVariant).
  struct Rows {
    QStringList columns;
    QVector<QVariantList> values;
  };

  // The client library's option call (its mysql_options: 0 when the option
  // is taken, non-zero when refused). Tests put one in its place that
  // refuses an option; null puts the library's own back.
  using OptionCall = int (*)(st_mysql* mysql, int option, const void* value);
  static void setOptionCall(OptionCall call);

  ExchangeLink();
  ~ExchangeLink();
  ExchangeLink(const ExchangeLink&) = delete;
  ExchangeLink& operator=(const ExchangeLink&) = delete;

  // Closes any earlier connection, sets the connection's options, looks the
  // password up and connects. False, unconnected, with a text saying why: a
  // refused option, no Secret Service, no item for the user, the client
  // library's text (TLS refusal, login, network), or a session without a
  // cipher.
  bool open(const Target& target, QString* error);
  void close();
  bool isOpen() const { return m_mysql != nullptr; }

  // The session's cipher, read after the login.
  const QString& cipher() const { return m_cipher; }

  // Runs one statement with the values bound to its "?" markers in order
  // (null, bool and whole numbers, double and float, QByteArray as bytes,
  // anything else as UTF-8 text). Rows of a statement that yields a result
  // are read whole into *rows (when given). False with the client library's
  // text; when the server has dropped the connection the link is closed.
  bool exec(const QString& statement, const QVariantList& values, Rows* rows, QString* error);

  // The id the server gave the row the last INSERT of exec added.
  qulonglong lastInsertId() const { return m_insertId; }

 private:
  st_mysql* m_mysql = nullptr;
  QString m_cipher;
  qulonglong m_insertId = 0;
};
