#pragma once
// The exchange tests' view of the loopback exchange that exchange-server.sh
// starts (see fixture-tests.cmake): its folder and env file. A test fixture that points a fresh module at it, with
// the settings and the private session bus of the test servers, and skips
// the test (counted as skipped) when the servers could not start.

#include <gtest/gtest.h>

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QString>
#include <QTcpServer>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

#include "presetsdb/ExchangeLink.h"
#include "presetsdb/KVDBModule.h"
#include "presetsdb_test_support.h"

namespace extest {

// KEY=VALUE lines of DIR/env, or the reason the servers are not there.
struct ServerInfo {
  bool available = false;
  QString reason;
  QMap<QString, QString> values;

  QString operator[](const char* key) const { return values.value(QLatin1String(key)); }
};

// The servers' folder: KV_EXCHANGE_TEST_DIR, else the build tree's.
inline QString serverFolder() {
  const QByteArray dir = qgetenv("KV_EXCHANGE_TEST_DIR");
  return dir.isEmpty() ? QStringLiteral(KV_BUILD_DIR "/exchange-server") : QString::fromLocal8Bit(dir);
}

inline const ServerInfo& server() {
  static const ServerInfo info = [] {
    ServerInfo s;
    QFile file(serverFolder() + QStringLiteral("/env"));
    if (!file.open(QIODevice::ReadOnly)) {
      s.reason = QStringLiteral("no exchange test server (%1 missing; ctest starts it)").arg(file.fileName());
      return s;
    }
    for (const QByteArray& raw : file.readAll().split('\n')) {
      const QString line = QString::fromUtf8(raw).trimmed();
      if (line.startsWith(QLatin1String("unavailable:"))) {
        s.reason = QStringLiteral("exchange test server ") + line;
        return s;
      }
      const int eq = line.indexOf(QLatin1Char('='));
      if (eq > 0) s.values.insert(line.left(eq), line.mid(eq + 1));
    }
    s.available = !s.values.value(QStringLiteral("PORT")).isEmpty();
    if (!s.available) s.reason = QStringLiteral("exchange test server: an env file without a port");
    return s;
  }();
  return info;
}

// The password the test store holds for a user, looked up as a test would
// see it (never written anywhere by the servers' script).
inline QString storedPassword(const QString& user) {
  QProcess lookup;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), server()["BUS"]);
  lookup.setProcessEnvironment(env);
  lookup.start(QStringLiteral("secret-tool"), {QStringLiteral("lookup"), QStringLiteral("xdg:schema"),
                                               QLatin1String(ExchangeLink::kSecretSchema), QStringLiteral("host"),
                                               server()["HOST"], QStringLiteral("user"), user});
  lookup.waitForFinished(10000);
  return QString::fromUtf8(lookup.readAllStandardOutput()).trimmed();
}

// A port on 127.0.0.1 that nobody listens on.
inline int closedPort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  const int port = probe.serverPort();
  probe.close();
  return port;
}

// The text of a file from byte `from` on.
inline QByteArray fileTail(const QString& path, qint64 from) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || !file.seek(from)) return QByteArray();
  return file.readAll();
}

inline qint64 fileSize(const QString& path) { return QFileInfo(path).size(); }

// Each test: the servers' settings, their session bus, and a module with a
// local cache of its own, pointed at the test server's port.
class ExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server().available) GTEST_SKIP() << server().reason.toStdString();
    dbtest::ensureApp();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", server()["BUS"].toUtf8().constData(), 1);
    useServer(server()["USER"], server()["CA_FILE"]);
    module = std::make_unique<KVDBModule>(QStringLiteral("VeltoAmbrel"), folder.path() + QLatin1Char('/'));
    module->setExchangePort(server()["PORT"].toInt());
  }

  void useServer(const QString& user, const QString& caFile) {
    QSettings settings;
    settings.setValue(QStringLiteral("KV_EXCHANGE_HOST"), server()["HOST"]);
    settings.setValue(QStringLiteral("KV_EXCHANGE_USER"), user);
    settings.setValue(QStringLiteral("KV_EXCHANGE_CA_FILE"), caFile);
  }

  // A statement run as the test user on a connection of the test's own.
  ExchangeLink::Rows query(const QString& statement, const QVariantList& values = {}) {
    ExchangeLink link;
    ExchangeLink::Target target;
    target.host = server()["HOST"];
    target.port = server()["PORT"].toInt();
    target.user = server()["USER"];
    target.database = QStringLiteral("glimmexdb");
    target.caFile = server()["CA_FILE"];
    ExchangeLink::Rows rows;
    QString error;
    EXPECT_TRUE(link.open(target, &error)) << error.toStdString();
    EXPECT_TRUE(link.exec(statement, values, &rows, &error)) << error.toStdString();
    return rows;
  }

  QTemporaryDir folder;
  std::unique_ptr<KVDBModule> module;
};

// The effect ids of a listing, in order; the records are deleted.
inline QVector<int> ids(const QVector<KVDBModuleEffect*>& records) {
  QVector<int> out;
  for (KVDBModuleEffect* r : records) out << r->effectID;
  qDeleteAll(records);
  return out;
}

}  // namespace extest
