// GLib's headers name struct members "signals", which Qt's keyword macros
// would rewrite: libsecret comes before any Qt header.
#include <libsecret/secret.h>

#include "presetsdb/ExchangeLink.h"

#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>

#include <QByteArray>

#include <memory>
#include <vector>

namespace {

// The static keeps the schema at one address for the life of the process, as libsecret is handed a
// pointer to it. SECRET_SCHEMA_NONE makes a search match the schema's name as well as the
// attributes, and the entry with a null name ends the attribute list.
const SecretSchema* passwordSchema() {
  static const SecretSchema schema = {
      ExchangeLink::kSecretSchema,
      SECRET_SCHEMA_NONE,
      {{"host", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"user", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// The looked-up password; cleared and freed by libsecret when it goes.
class StoredPassword {
 public:
  StoredPassword() = default;
  ~StoredPassword() {
    if (m_text) secret_password_free(m_text);
  }
  // A copy would free the same text twice.
  StoredPassword(const StoredPassword&) = delete;
  StoredPassword& operator=(const StoredPassword&) = delete;

  // False with a text when the store does not answer, holds no item or
  // holds it only in a locked keyring (which is not unlocked from here).
  bool lookUp(const QString& host, const QString& user, QString* error) {
    GError* failure = nullptr;
    const QByteArray h = host.toUtf8(), u = user.toUtf8();
    // The search runs first, so the password is requested only when an item is readable. GLib
    // wants an error pointer that is still null, hence the lookup is skipped once find has set
    // failure.
    const Stored stored = find(h, u, &failure);
    if (!failure && stored == Stored::Unlocked)
      m_text = secret_password_lookup_sync(passwordSchema(), nullptr, &failure, "host", h.constData(), "user",
                                           u.constData(), nullptr);
    // The failure may come from find or from the lookup. It is tested before stored, because find
    // also answers None when the service cannot be reached.
    if (failure) {
      if (error)
        *error = QStringLiteral("The system's credential store did not answer: %1")
                     .arg(QString::fromUtf8(failure->message));
      g_error_free(failure);
      if (m_text) secret_password_free(m_text);
      m_text = nullptr;
      return false;
    }
    if (stored == Stored::Locked) {
      if (error)
        *error = QStringLiteral("The system's keyring is locked: unlock it to reach the preset exchange as %1 on %2")
                     .arg(user, host);
      return false;
    }
    // Reached with None, or when the lookup brought no text although find had seen a readable
    // item.
    if (!m_text) {
      if (error)
        *error = QStringLiteral("The system's credential store holds no exchange password for %1 on %2")
                     .arg(user, host);
      return false;
    }
    return true;
  }

  const char* text() const { return m_text; }

 private:
  enum class Stored { None, Locked, Unlocked };

  // Whether the store holds the user's item, and whether one of them is
  // readable, asked without unlocking anything (no prompt appears).
  static Stored find(const QByteArray& host, const QByteArray& user, GError** failure) {
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, failure);
    if (!service) return Stored::None;
    GHashTable* attributes =
        secret_attributes_build(passwordSchema(), "host", host.constData(), "user", user.constData(), nullptr);
    // SECRET_SEARCH_ALL brings every match instead of the first, so a locked item cannot hide a
    // readable one: with one of each the answer is Unlocked. After a failed search the list is
    // null, which the loop and g_list_free_full both accept.
    GList* items =
        secret_service_search_sync(service, passwordSchema(), attributes, SECRET_SEARCH_ALL, nullptr, failure);
    bool locked = false, unlocked = false;
    for (GList* it = items; it; it = it->next)
      (secret_item_get_locked(SECRET_ITEM(it->data)) ? locked : unlocked) = true;
    g_list_free_full(items, g_object_unref);
    g_hash_table_unref(attributes);
    g_object_unref(service);
    return unlocked ? Stored::Unlocked : locked ? Stored::Locked : Stored::None;
  }

  gchar* m_text = nullptr;
};

// Takes the option as a plain int, so the header can declare OptionCall without mysql.h.
int libraryOption(MYSQL* mysql, int option, const void* value) {
  return mysql_options(mysql, static_cast<mysql_option>(option), value);
}

// One call shared by all links and set up on first use; a replacement applies to each later open()
// until it is put back.
ExchangeLink::OptionCall& optionCall() {
  static ExchangeLink::OptionCall call = libraryOption;
  return call;
}

// The session is gone: the server went away, was lost or ended it, or the
// TLS layer under it failed.
bool connectionDropped(unsigned int code) {
  // exec closes the link on these codes alone. After a syntax error or a duplicate key, for
  // example, the session stays usable.
  return code == CR_SERVER_GONE_ERROR || code == CR_SERVER_LOST || code == CR_SSL_CONNECTION_ERROR ||
         code == ER_CONNECTION_KILLED;
}

// Copies the text out of the handle, so it must be called before mysql_close frees that handle.
QString clientError(MYSQL* mysql) { return QString::fromUtf8(mysql_error(mysql)); }

QString statementError(MYSQL_STMT* stmt) { return QString::fromUtf8(mysql_stmt_error(stmt)); }

void setError(QString* error, const QString& text) {
  if (error) *error = text;
}

// With these deleters runStatement can return at any point without leaking. Its metadata is
// declared after the statement and is therefore freed before it.
struct StatementCloser {
  void operator()(MYSQL_STMT* stmt) const { mysql_stmt_close(stmt); }
};
struct ResultFreer {
  void operator()(MYSQL_RES* result) const { mysql_free_result(result); }
};

// What a result column is read as.
enum class ColumnKind { Whole, Real, Text, Bytes };

// Decimals also carry character set 63 but arrive as digits, so they are kept out of Bytes: a
// DECIMAL 12.50 is read as the text "12.50", without rounding through a double.
ColumnKind kindOf(const MYSQL_FIELD& field) {
  switch (field.type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR:
      return ColumnKind::Whole;
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
      return ColumnKind::Real;
    default:
      // Character set 63 is "binary": BLOB and BINARY columns.
      return field.charsetnr == 63 && field.type != MYSQL_TYPE_NEWDECIMAL && field.type != MYSQL_TYPE_DECIMAL
                 ? ColumnKind::Bytes
                 : ColumnKind::Text;
  }
}

// One prepared statement with its values bound, its rows read whole.
// False with the client library's text and error code.
bool runStatement(MYSQL* mysql, const QString& statement, const QVariantList& values, ExchangeLink::Rows* rows,
                  QString* error, qulonglong* insertId, unsigned int* code);

}  // namespace

void ExchangeLink::setOptionCall(OptionCall call) { optionCall() = call ? call : libraryOption; }

ExchangeLink::ExchangeLink() = default;

ExchangeLink::~ExchangeLink() { close(); }

// May be called again on a closed link, as open() does when its status query has already closed it
// through exec.
void ExchangeLink::close() {
  if (m_mysql) mysql_close(m_mysql);
  m_mysql = nullptr;
  m_cipher.clear();
}

// Works on a local handle until the login succeeds, so each earlier failure must close that handle
// itself. Only then does m_mysql take it over, and close() becomes the way to release it.
bool ExchangeLink::open(const Target& target, QString* error) {
  close();
  MYSQL* mysql = mysql_init(nullptr);
  if (!mysql) {
    setError(error, QStringLiteral("Out of memory for the exchange connection"));
    return false;
  }
  // A reconnect by the client library would make a session that none of the
  // checks here has seen: it stays off.
  const QByteArray ca = target.caFile.toUtf8();
  const my_bool on = 1, off = 0;
  const unsigned int connectSeconds = 10;
  // The void pointer hides the type, so each value must have the type its option reads: my_bool
  // for the switches, unsigned int for the timeout, a C string for the file and the character set.
  const struct {
    int option;
    const void* value;
    const char* name;
  } options[] = {
      {MYSQL_OPT_SSL_CA, ca.constData(), "certificate authority file"},
      {MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &on, "server certificate verification"},
      {MYSQL_OPT_SSL_ENFORCE, &on, "TLS enforcement"},
      {MYSQL_OPT_RECONNECT, &off, "reconnect"},
      {MYSQL_OPT_CONNECT_TIMEOUT, &connectSeconds, "connect timeout"},
      {MYSQL_SET_CHARSET_NAME, "utf8mb4", "character set"},
  };
  // Options count only if set before mysql_real_connect. The first refusal ends the attempt,
  // before the password is even looked up.
  for (const auto& o : options)
    if (optionCall()(mysql, o.option, o.value) != 0) {
      // Read before the handle is closed. It can be empty, as when a replaced option call refuses
      // without the library recording an error; the message then ends after the option's name.
      const QString why = clientError(mysql);
      setError(error, QStringLiteral("The client library refused the exchange connection's %1 option%2")
                          .arg(QLatin1String(o.name), why.isEmpty() ? QString() : QStringLiteral(": ") + why));
      mysql_close(mysql);
      return false;
    }
  // A local object, so the password is freed on each way out of open().
  StoredPassword password;
  if (!password.lookUp(target.host, target.user, error)) {
    mysql_close(mysql);
    return false;
  }

  const QByteArray host = target.host.toUtf8(), user = target.user.toUtf8(), db = target.database.toUtf8();
  // CLIENT_INTERACTIVE makes the server apply its interactive_timeout to an idle session instead
  // of wait_timeout.
  if (!mysql_real_connect(mysql, host.constData(), user.constData(), password.text(), db.constData(),
                          unsigned(target.port), nullptr, CLIENT_INTERACTIVE)) {
    setError(error, clientError(mysql));
    mysql_close(mysql);
    return false;
  }
  // Must come before the status query, since exec refuses to run without m_mysql.
  m_mysql = mysql;

  // The answer is one row of name and value, so the cipher is at values[0][1]. On an unencrypted
  // session the value is empty.
  Rows status;
  QString statusError;
  if (exec(QStringLiteral("SHOW SESSION STATUS LIKE 'Ssl_cipher'"), {}, &status, &statusError) &&
      !status.values.isEmpty() && status.values[0].size() > 1)
    m_cipher = status.values[0][1].toString();
  // Covers a failed query as well as an empty cipher; statusError tells the two apart for the
  // caller's text.
  if (m_cipher.isEmpty()) {
    close();
    setError(error, statusError.isEmpty() ? QStringLiteral("The exchange connection is not encrypted") : statusError);
    return false;
  }
  return true;
}

// Clears *rows first, and runStatement fills it only after the last row is read, so a failure
// never leaves old or partial rows behind.
bool ExchangeLink::exec(const QString& statement, const QVariantList& values, Rows* rows, QString* error) {
  if (rows) *rows = Rows();
  if (!m_mysql) {
    setError(error, QStringLiteral("The exchange is not connected"));
    return false;
  }
  unsigned int code = 0;
  if (runStatement(m_mysql, statement, values, rows, error, &m_insertId, &code)) return true;
  if (connectionDropped(code)) close();
  return false;
}

namespace {

bool runStatement(MYSQL* mysql, const QString& statement, const QVariantList& values, ExchangeLink::Rows* rows,
                  QString* error, qulonglong* insertId, unsigned int* code) {
  std::unique_ptr<MYSQL_STMT, StatementCloser> stmt(mysql_stmt_init(mysql));
  if (!stmt) {
    setError(error, clientError(mysql));
    *code = mysql_errno(mysql);
    return false;
  }
  // Errors of a prepared statement are read from the statement, not the connection, and before
  // stmt closes it on return.
  const auto failed = [&] {
    setError(error, statementError(stmt.get()));
    *code = mysql_stmt_errno(stmt.get());
    return false;
  };
  const QByteArray sql = statement.toUtf8();
  if (mysql_stmt_prepare(stmt.get(), sql.constData(), static_cast<unsigned long>(sql.size())))
    return failed();
  // Checked here because the bind call takes no count and would read past params if values were
  // short. The code stays 0, so exec keeps the link open.
  if (mysql_stmt_param_count(stmt.get()) != static_cast<unsigned long>(values.size())) {
    setError(error, QStringLiteral("The statement takes %1 values, not %2")
                        .arg(mysql_stmt_param_count(stmt.get()))
                        .arg(values.size()));
    return false;
  }

  // ---- the values ----
  const size_t n = size_t(values.size());
  // The binds hold pointers into these vectors, which are sized once and must not grow before the
  // statement has executed.
  std::vector<MYSQL_BIND> params(n);
  std::vector<long long> wholes(n);
  std::vector<double> reals(n);
  std::vector<QByteArray> bytes(n);
  std::vector<unsigned long> lengths(n);
  for (size_t i = 0; i < n; ++i) {
    MYSQL_BIND& b = params[i];
    b = MYSQL_BIND();
    const QVariant& v = values[int(i)];
    // A null variant goes as SQL NULL whatever its declared type.
    switch (v.isNull() ? int(QMetaType::UnknownType) : v.userType()) {
      case QMetaType::UnknownType:
        b.buffer_type = MYSQL_TYPE_NULL;
        break;
      case QMetaType::Bool:
      case QMetaType::Int:
      case QMetaType::UInt:
      case QMetaType::Long:
      case QMetaType::LongLong:
      case QMetaType::ULong:
      case QMetaType::ULongLong:
      case QMetaType::Short:
      case QMetaType::UShort:
        wholes[i] = v.toLongLong();
        b.buffer_type = MYSQL_TYPE_LONGLONG;
        b.buffer = &wholes[i];
        break;
      case QMetaType::Double:
      case QMetaType::Float:
        reals[i] = v.toDouble();
        b.buffer_type = MYSQL_TYPE_DOUBLE;
        b.buffer = &reals[i];
        break;
      case QMetaType::QByteArray:
        bytes[i] = v.toByteArray();
        b.buffer_type = MYSQL_TYPE_BLOB;
        break;
      default:
        bytes[i] = v.toString().toUtf8();
        b.buffer_type = MYSQL_TYPE_STRING;
        break;
    }
    // Lengths are in bytes after the UTF-8 conversion: "é" is sent with length 2.
    if (b.buffer_type == MYSQL_TYPE_BLOB || b.buffer_type == MYSQL_TYPE_STRING) {
      b.buffer = bytes[i].data();
      lengths[i] = static_cast<unsigned long>(bytes[i].size());
      b.buffer_length = lengths[i];
      b.length = &lengths[i];
    }
  }
  if ((n > 0 && mysql_stmt_bind_param(stmt.get(), params.data())) || mysql_stmt_execute(stmt.get()))
    return failed();
  *insertId = mysql_stmt_insert_id(stmt.get());

  // ---- the rows ----
  std::unique_ptr<MYSQL_RES, ResultFreer> meta(mysql_stmt_result_metadata(stmt.get()));
  if (!meta) return true;  // no result set (INSERT, UPDATE)
  const my_bool measure = 1;
  // Must precede mysql_stmt_store_result, which then works out each column's max_length while
  // buffering the rows; the buffers below are sized from it.
  mysql_stmt_attr_set(stmt.get(), STMT_ATTR_UPDATE_MAX_LENGTH, &measure);
  if (mysql_stmt_store_result(stmt.get()))
    return failed();
  const unsigned int columns = mysql_num_fields(meta.get());
  const MYSQL_FIELD* fields = mysql_fetch_fields(meta.get());
  std::vector<MYSQL_BIND> out(columns);
  std::vector<ColumnKind> kinds(columns);
  std::vector<long long> outWholes(columns);
  std::vector<double> outReals(columns);
  std::vector<QByteArray> outBytes(columns);
  std::vector<unsigned long> outLengths(columns);
  std::vector<my_bool> nulls(columns);
  ExchangeLink::Rows answer;
  for (unsigned int c = 0; c < columns; ++c) {
    answer.columns << QString::fromUtf8(fields[c].name);
    MYSQL_BIND& b = out[c];
    b = MYSQL_BIND();
    kinds[c] = kindOf(fields[c]);
    b.is_null = &nulls[c];
    b.length = &outLengths[c];
    switch (kinds[c]) {
      case ColumnKind::Whole:
        b.buffer_type = MYSQL_TYPE_LONGLONG;
        b.buffer = &outWholes[c];
        // The buffer is signed either way. An unsigned 18446744073709551615 lands in it as -1, and
        // the cast to qulonglong in the fetch loop restores it.
        b.is_unsigned = (fields[c].flags & UNSIGNED_FLAG) != 0;
        break;
      case ColumnKind::Real:
        b.buffer_type = MYSQL_TYPE_DOUBLE;
        b.buffer = &outReals[c];
        break;
      case ColumnKind::Text:
      case ColumnKind::Bytes: {
        // Dates and times come as text, whose length max_length may not give.
        const bool temporal = fields[c].type == MYSQL_TYPE_DATE || fields[c].type == MYSQL_TYPE_TIME ||
                              fields[c].type == MYSQL_TYPE_DATETIME || fields[c].type == MYSQL_TYPE_TIMESTAMP;
        // A longest text of 5 bytes gets a buffer of 6; a date whose max_length is 10 gets 65.
        outBytes[c].resize(int(qMax<unsigned long>(fields[c].max_length, temporal ? 64 : 0)) + 1);
        b.buffer_type = kinds[c] == ColumnKind::Bytes ? MYSQL_TYPE_BLOB : MYSQL_TYPE_STRING;
        b.buffer = outBytes[c].data();
        b.buffer_length = static_cast<unsigned long>(outBytes[c].size());
        break;
      }
    }
  }
  if (mysql_stmt_bind_result(stmt.get(), out.data()))
    return failed();
  int fetched = 0;
  // A truncated row is still taken. outLengths then holds the full length, so the qMin calls below
  // keep the reads inside the buffer.
  while ((fetched = mysql_stmt_fetch(stmt.get())) == 0 || fetched == MYSQL_DATA_TRUNCATED) {
    QVariantList row;
    for (unsigned int c = 0; c < columns; ++c) {
      // Tested first, as a NULL column leaves its value buffer without a meaning for this row.
      if (nulls[c]) {
        row << QVariant();
        continue;
      }
      switch (kinds[c]) {
        case ColumnKind::Whole:
          row << (out[c].is_unsigned ? QVariant(qulonglong(outWholes[c])) : QVariant(qlonglong(outWholes[c])));
          break;
        case ColumnKind::Real:
          row << outReals[c];
          break;
        case ColumnKind::Text:
          row << QString::fromUtf8(outBytes[c].constData(), int(qMin<unsigned long>(outLengths[c], outBytes[c].size())));
          break;
        case ColumnKind::Bytes:
          row << QByteArray(outBytes[c].constData(), int(qMin<unsigned long>(outLengths[c], outBytes[c].size())));
          break;
      }
    }
    answer.values << row;
  }
  // The loop also ends on a fetch error, in which case the rows gathered so far are dropped.
  if (fetched != MYSQL_NO_DATA)
    return failed();
  if (rows) *rows = answer;
  return true;
}

}  // namespace
