// Opening the exchange: TLS with the server's certificate and name verified
// before the login, the password from the credential store only, and the
// refusals (another CA, a server of another name, no CA file, no store, no
// item, a locked keyring, a server that is down), none of which sends the
// credentials or lets the password into any text.

#include <mysql.h>

#include <QtGlobal>

#include <string>

#include "exchange_test_support.h"
#include "shell/KvTrace.h"

using extest::ExchangeTest;
using extest::server;

namespace {

const char kTestUserLogin[] = "kvexchange@127.0.0.1";

using ExchangeOpen = ExchangeTest;

TEST_F(ExchangeOpen, TheTestCaGivesAnEncryptedSession) {
  QString text;
  EXPECT_EQ(module->openExchangeDB(text), 8) << text.toStdString();
  ASSERT_NE(module->exchangeLink(), nullptr);
  EXPECT_FALSE(module->exchangeLink()->cipher().isEmpty());
  // Opening again replaces the connection, which then serves.
  EXPECT_EQ(module->openExchangeDB(text), 8);
  EXPECT_EQ(module->numOfEffectsForCreator(2), 5);
}

// The client refuses the server before it logs in: the server's general log
// never sees the test user's connection.
TEST_F(ExchangeOpen, AnotherCaOrAnotherServerNameIsRefusedBeforeTheLogin) {
  struct Case {
    const char* name;
    const char* caKey;
    const char* portKey;
    const char* logKey;
  };
  const Case cases[] = {
      {"server certificate of another CA", "OTHER_CA_FILE", "PORT", "GENERAL_LOG"},
      {"certificate for another host name", "CA_FILE", "WRONG_NAME_PORT", "WRONG_NAME_GENERAL_LOG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    useServer(server()["USER"], server()[c.caKey]);
    module->setExchangePort(server()[c.portKey].toInt());
    const QString log = server()[c.logKey];
    const qint64 before = extest::fileSize(log);
    QString text;
    EXPECT_EQ(module->openExchangeDB(text), 7);
    EXPECT_TRUE(text.contains(QLatin1String("SSL"), Qt::CaseInsensitive)) << text.toStdString();
    EXPECT_EQ(module->exchangeLink(), nullptr);
    EXPECT_FALSE(extest::fileTail(log, before).contains(kTestUserLogin)) << c.logKey;
  }
  // The same log shows a login that went through.
  useServer(server()["USER"], server()["CA_FILE"]);
  module->setExchangePort(server()["PORT"].toInt());
  const qint64 before = extest::fileSize(server()["GENERAL_LOG"]);
  QString text;
  ASSERT_EQ(module->openExchangeDB(text), 8) << text.toStdString();
  EXPECT_TRUE(extest::fileTail(server()["GENERAL_LOG"], before).contains(kTestUserLogin));
}

// The client library refusing one of the link's options (its option call
// answers 1 and takes nothing, as the library does for an option it cannot
// apply): the open gives 7 and names the option, and neither the credential
// store nor the server is asked.
TEST_F(ExchangeOpen, ARefusedOptionRefusesTheConnectionBeforeTheLogin) {
  static int refused = -1;
  struct Seam {
    Seam() {
      ExchangeLink::setOptionCall([](st_mysql* mysql, int option, const void* value) {
        return option == refused ? 1 : mysql_options(mysql, static_cast<mysql_option>(option), value);
      });
    }
    ~Seam() { ExchangeLink::setOptionCall(nullptr); }
  };
  const struct {
    mysql_option option;
    const char* name;
  } cases[] = {{MYSQL_OPT_SSL_CA, "certificate authority file"},
               {MYSQL_OPT_SSL_VERIFY_SERVER_CERT, "server certificate verification"},
               {MYSQL_OPT_SSL_ENFORCE, "TLS enforcement"},
               {MYSQL_OPT_RECONNECT, "reconnect"}};
  const QString log = server()["GENERAL_LOG"];
  {
    Seam seam;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      refused = c.option;
      const qint64 before = extest::fileSize(log);
      QString text;
      EXPECT_EQ(module->openExchangeDB(text), 7);
      EXPECT_EQ(text.toStdString(),
                std::string("The client library refused the exchange connection's ") + c.name + " option");
      EXPECT_EQ(module->exchangeLink(), nullptr);
      // Listings open the exchange themselves: they get nothing either.
      QString listing;
      EXPECT_TRUE(extest::ids(module->getEffectsByCreatorInChunks(listing, 2, 0, 10)).isEmpty());
      EXPECT_FALSE(extest::fileTail(log, before).contains(kTestUserLogin));
    }
  }
  QString text;
  EXPECT_EQ(module->openExchangeDB(text), 8) << text.toStdString();
}

// The server ends the session: the client library does not reconnect
// behind the link's back; the link closes, and the next operation opens a
// new connection with every check.
TEST_F(ExchangeOpen, ADroppedSessionClosesAndTheNextCallOpensAnew) {
  QString text;
  ASSERT_EQ(module->openExchangeDB(text), 8) << text.toStdString();
  ExchangeLink* link = module->exchangeLink();
  ExchangeLink::Rows rows;
  QString error;
  ASSERT_TRUE(link->exec(QStringLiteral("SELECT CONNECTION_ID()"), {}, &rows, &error)) << error.toStdString();
  const qlonglong first = rows.values.value(0).value(0).toLongLong();
  query(QStringLiteral("KILL %1").arg(first));
  EXPECT_FALSE(link->exec(QStringLiteral("SELECT CONNECTION_ID()"), {}, &rows, &error));
  EXPECT_FALSE(link->isOpen()) << error.toStdString();

  const qint64 before = extest::fileSize(server()["GENERAL_LOG"]);
  EXPECT_EQ(module->numOfEffectsForCreator(2), 5);
  ASSERT_NE(module->exchangeLink(), nullptr);
  EXPECT_FALSE(module->exchangeLink()->cipher().isEmpty());
  EXPECT_TRUE(extest::fileTail(server()["GENERAL_LOG"], before).contains(kTestUserLogin));
  ASSERT_TRUE(module->exchangeLink()->exec(QStringLiteral("SELECT CONNECTION_ID()"), {}, &rows, &error));
  EXPECT_NE(rows.values.value(0).value(0).toLongLong(), first);
}

// The servers' logs hold no password of the test users.
TEST_F(ExchangeOpen, TheServersLogsHoldNoPassword) {
  for (const char* key : {"USER", "NO_IMAGES_USER", "NO_READ_USER"}) {
    const QString password = extest::storedPassword(server()[key]);
    ASSERT_EQ(password.size(), 32) << key;
    for (const char* log : {"GENERAL_LOG", "WRONG_NAME_GENERAL_LOG"})
      EXPECT_FALSE(extest::fileTail(server()[log], 0).contains(password.toUtf8())) << key << " in " << log;
  }
}

TEST_F(ExchangeOpen, ServerDownGivesSevenAndTheBuiltInLists) {
  module->setExchangePort(extest::closedPort());
  QString text;
  EXPECT_EQ(module->openExchangeDB(text), 7);
  EXPECT_FALSE(text.isEmpty());
  QString genresText;
  const QStringList genres = module->getGenres(genresText);
  EXPECT_EQ(genres.size(), 16);
  EXPECT_EQ(genres.first(), QStringLiteral("Landscape"));
  EXPECT_EQ(genres.last(), QStringLiteral("Photo Journalism"));
  EXPECT_FALSE(genresText.isEmpty());
  QString categoriesText;
  EXPECT_EQ(module->getCategories(categoriesText).size(), 8);
  // Listings are empty, counts 0, ratings 7, usage does nothing.
  QString listingText;
  EXPECT_TRUE(extest::ids(module->getEffectsByGenreInChunks(listingText, QStringLiteral("Night"), 0, 10)).isEmpty());
  EXPECT_TRUE(extest::ids(module->getEffectsForProductInChunks(0, 10, 51)).isEmpty());
  EXPECT_EQ(module->numOfEffects(), 0);
  QString ratingText;
  EXPECT_EQ(module->addProductRating(ratingText, 900, 3), 7);
  module->recordUsageForEffect(13);
}

TEST_F(ExchangeOpen, WithoutACaFileNothingConnects) {
  const qint64 before = extest::fileSize(server()["GENERAL_LOG"]);
  for (const QString& ca : {QString(), folder.path() + QStringLiteral("/missing.pem")}) {
    useServer(server()["USER"], ca);
    QString text;
    EXPECT_EQ(module->openExchangeDB(text), 7);
    EXPECT_TRUE(text.contains(QLatin1String("certificate authority"))) << text.toStdString();
  }
  EXPECT_FALSE(extest::fileTail(server()["GENERAL_LOG"], before).contains(kTestUserLogin));
}

TEST_F(ExchangeOpen, WithoutAStoreNothingConnects) {
  const qint64 before = extest::fileSize(server()["GENERAL_LOG"]);
  // A bus that is not there. Each test runs in a process of its own, so the
  // session bus is first reached here, at this address.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + folder.path() + QStringLiteral("/no-bus")).toUtf8().constData(),
           1);
  QString text;
  EXPECT_EQ(module->openExchangeDB(text), 7);
  EXPECT_TRUE(text.startsWith(QLatin1String("The system's credential store did not answer"))) << text.toStdString();
  EXPECT_FALSE(extest::fileTail(server()["GENERAL_LOG"], before).contains(kTestUserLogin));
}

TEST_F(ExchangeOpen, AStoreWithoutTheUsersItemConnectsNothing) {
  const qint64 before = extest::fileSize(server()["GENERAL_LOG"]);
  useServer(QStringLiteral("kvstranger"), server()["CA_FILE"]);
  QString text;
  EXPECT_EQ(module->openExchangeDB(text), 7);
  EXPECT_EQ(text, QStringLiteral("The system's credential store holds no exchange password for kvstranger on 127.0.0.1"));
  EXPECT_FALSE(extest::fileTail(server()["GENERAL_LOG"], before).contains("kvstranger@"));
}

// The test user's item sits in a keyring that is locked: the user is told
// so, the keyring is not unlocked, and no login reaches the server.
TEST_F(ExchangeOpen, ALockedKeyringIsReportedAndNothingConnects) {
  const qint64 before = extest::fileSize(server()["GENERAL_LOG"]);
  // Each test runs in a process of its own: its first use of the session
  // bus is here, at the locked store's address.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", server()["LOCKED_BUS"].toUtf8().constData(), 1);
  QString text;
  EXPECT_EQ(module->openExchangeDB(text), 7);
  EXPECT_EQ(text, QStringLiteral("The system's keyring is locked: unlock it to reach the preset exchange as "
                                 "kvexchange on 127.0.0.1"));
  EXPECT_EQ(module->exchangeLink(), nullptr);
  EXPECT_FALSE(extest::fileTail(server()["GENERAL_LOG"], before).contains(kTestUserLogin));
}

// Every failed open: the password shows in no error text, no trace line and
// nothing the process prints.
TEST_F(ExchangeOpen, ThePasswordAppearsInNoTextTraceOrOutput) {
  const QString password = extest::storedPassword(server()["USER"]);
  ASSERT_EQ(password.size(), 32);
  KvTrace trace;
  KvTrace* previous = gKvTrace_p;
  gKvTrace_p = &trace;
  static QString messages;
  const QtMessageHandler oldHandler =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) { messages += m; });
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();

  QStringList texts;
  auto attempt = [&](const QString& ca, int port) {
    useServer(server()["USER"], ca);
    module->setExchangePort(port);
    QString text;
    EXPECT_EQ(module->openExchangeDB(text), 7);
    texts << text;
    QString listing;
    extest::ids(module->getEffectsByCreatorInChunks(listing, 1, 0, 5));
    texts << listing;
    QString genres;
    module->getGenres(genres);
    texts << genres;
  };
  attempt(server()["OTHER_CA_FILE"], server()["PORT"].toInt());
  attempt(server()["CA_FILE"], server()["WRONG_NAME_PORT"].toInt());
  attempt(server()["CA_FILE"], extest::closedPort());

  const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  qInstallMessageHandler(oldHandler);
  gKvTrace_p = previous;
  for (const QString& text : texts) EXPECT_FALSE(text.contains(password)) << text.toStdString();
  EXPECT_FALSE(trace.contents().contains(password.toUtf8()));
  EXPECT_FALSE(messages.contains(password));
  EXPECT_EQ(out.find(password.toStdString()), std::string::npos);
}

TEST(DetermineAppId, TheProductsWordInAnyCase) {
  struct Case {
    const char* name;
    int id;
  };
  const Case cases[] = {{"Velto Ambrel 5", 51}, {"AMBREL", 51}, {"velto tint", 52}, {"Velto Bokeh", 0}, {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(KVDBModule::determineAppID(QLatin1String(c.name)), c.id) << c.name;
}

}  // namespace
