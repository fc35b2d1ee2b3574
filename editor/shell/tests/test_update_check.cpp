// The update check: the feed's answers and what the user sees of them, the
// addresses it asks and opens, and when the automatic check runs at all.
// The feed channel is a fake that answers without a network.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDate>
#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>

#include <string>
#include <vector>

#include "mainwindow/KvMainWindowInterface.h"
#include "shell/KvUpdateManager.h"
#include "startup_test_util.h"
#include "update_feed_channel.h"

namespace {

// Records the window's progress reports.
class ProgressWindow : public KvMainWindowInterface {
 public:
  KVFilterModuleInterace* filterEngine() override { return nullptr; }
  QFileInfo currentEffectFile() override { return QFileInfo(); }
  piParam* currentParams() override { return nullptr; }
  void setParams(piParam*) override {}
  void doUndo(const kvHistData&) override {}
  void doRedo(const kvHistData&) override {}
  // Reports are kept as (value, total) pairs in arrival order. The tests compare the whole
  // sequence, and check() looks at the last value to see that a check has ended.
  void doProgressProc(long value, long total) override { progress.push_back({value, total}); }
  std::vector<std::pair<long, long>> progress;
};

// QDesktopServices calls its handler as a slot by name on a QObject, which is why this needs
// Q_OBJECT and a public slot. As the class is defined in a .cpp, the generated moc file is
// included at the end.
class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
 public slots:
  void open(const QUrl& url) { urls << url; }
};

// What the user saw of one box.
struct Box {
  // The values are copied while the box is alive in the runBox hook, so the tests can still read
  // them after check() has returned.
  QString text, informative, detailed;
  bool icon = false;
  // True only if the informative label was found, is set to plain text and does not open links; a
  // box without that label leaves it false.
  bool plainInformative = false;
  QMessageBox::StandardButtons buttons;
  QString defaultButton;
};

class UpdateCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    KvTrace::ReportSeam seam;
    // Takes the place of the user: it records the box and hands back a button, so no test waits
    // for a click.
    seam.runBox = [this](QMessageBox& box) -> QAbstractButton* {
      Box seen;
      seen.text = box.text();
      seen.informative = box.informativeText();
      seen.detailed = box.detailedText();
      seen.icon = !box.iconPixmap().isNull();
      // This object name is internal to Qt's message box. If it changed, the lookup would find
      // nothing, plainInformative would stay false and the feed test would fail.
      if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        seen.plainInformative = label->textFormat() == Qt::PlainText && !label->openExternalLinks();
      seen.buttons = box.standardButtons();
      if (box.defaultButton()) seen.defaultButton = box.defaultButton()->text();
      boxes.push_back(seen);
      // button() gives null when the box has no button of that kind, for example when answer is No
      // and the box offers no No button.
      return box.button(answer);
    };
    gKvTrace_p->setReportSeam(seam);
    // The fixture keeps this pointer to script the answers and to read the requests; it does not
    // delete the channel itself.
    channel = new FakeFeedChannel;
    checker.setFeedChannel(channel);
    // Both schemes go to the recorder, so a page opened over plain http would be recorded as well
    // instead of starting a real browser.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");
  }
  // The handlers are registered for the whole process and point at a member of this fixture, so
  // they have to go before browser is destroyed.
  void TearDown() override {
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
  }

  // Runs one check and lets its answer arrive.
  void check(bool automatic) {
    // doUpdate() may decide not to ask at all. Comparing the request count before and after tells
    // that case apart, where there is no answer to wait for.
    const int before = channel->requests.size();
    window.progress.clear();
    checker.doUpdate(automatic);
    if (channel->requests.size() == before) return;
    // The answer arrives through the event loop, and a last progress value of 100 marks its end.
    // The limit of 20 rounds turns a missing answer into failed expectations rather than a hang.
    for (int i = 0; i < 20 && (window.progress.empty() || window.progress.back().first != 100); ++i)
      QCoreApplication::processEvents();
  }

  // Members are built in this order and destroyed in reverse, so the settings and trace scopes are
  // in place before the checker exists and outlast it.
  startuptest::SettingsScope settings;
  startuptest::TraceScope trace;
  ProgressWindow window;
  // Holds the address of window, which therefore has to be declared before it.
  KvUpdateManager checker{&window};
  FakeFeedChannel* channel = nullptr;
  UrlRecorder browser;
  std::vector<Box> boxes;
  // With No as the default, an offered update opens no page unless a test asks for it by setting
  // Yes.
  QMessageBox::StandardButton answer = QMessageBox::No;
};

// Wraps the children in the root element after an XML declaration. Nothing is escaped, so a case
// can pass elements, comments or entities just as they should stand in the feed.
QByteArray feed(const char* root, const char* children) {
  return QByteArray("<?xml version=\"1.0\"?>\n<") + root + ">" + children + "</" + root + ">\n";
}

// Each case scripts one answer, runs one check and compares the request, the progress, stderr and
// the box. The expected results treat 5.1.0 as the running version: 5.1.1 is offered, 5.1.0 is
// not.
TEST_F(UpdateCheck, FeedAnswersAndWhatAManualOrAutomaticCheckShows) {
  struct Case {
    const char* name;
    QByteArray body;
    QNetworkReply::NetworkError error;
    bool automatic;
    const char* text;  // the box shown; null for none
    // For an offered update this is just the version, which is put into the question below; for
    // other boxes it is the complete text.
    const char* informative;
    const char* detailed;
    bool icon;
    // The exact stderr output of the check; an empty string means that nothing may be written.
    const char* stderrText;
  };
  const QNetworkReply::NetworkError ok = QNetworkReply::NoError;
  const char* available = "Do you want to download version V%1 from our download site?";
  // Manual and automatic cases are paired to show that an automatic check speaks up only for a
  // newer version: an unchanged version, a broken feed and a network error each give a box when
  // manual and none when automatic.
  const Case cases[] = {
      {"newer patch", feed("VeltoAmbrel", "<version>5.1.1</version><notes>Faster.</notes>"), ok, false,
       "Updates Available", "5.1.1", "Faster.", true, ""},
      {"newer patch, automatic", feed("VeltoAmbrel", "<version>5.1.1</version><notes>Faster.</notes>"), ok, true,
       "Updates Available", "5.1.1", "Faster.", true, ""},
      {"same version", feed("VeltoAmbrel", "<version>5.1.0</version>"), ok, false, "Updates Not Available",
       "You are running the latest version of the software. \n", "", true, ""},
      {"same version, automatic", feed("VeltoAmbrel", "<version>5.1.0</version>"), ok, true, nullptr, "", "", false,
       ""},
      // Numbers, not characters: 10 is newer than 5, and 5.1.0 is not newer
      // than 5.1.
      {"ten", feed("VeltoAmbrel", "<version>10.0.0</version>"), ok, false, "Updates Available", "10.0.0", "", true,
       ""},
      {"older", feed("VeltoAmbrel", "<version>4.9.12</version>"), ok, false, "Updates Not Available",
       "You are running the latest version of the software. \n", "", true, ""},
      {"no dotted number", feed("VeltoAmbrel", "<version>6.0 beta</version>"), ok, false, "Updates Not Available",
       "You are running the latest version of the software. \n", "", true, ""},
      {"foreign root", feed("VeltoOther", "<version>9.0.0</version>"), ok, false, nullptr, "", "", false,
       "Velto Other is Not a VeltoAmbrelupdate file, \n"},
      {"comment first", feed("VeltoAmbrel", "<!-- new --><version>9.0.0</version>"), ok, false, nullptr, "", "", false,
       ""},
      {"no notes", feed("VeltoAmbrel", "<version>5.2.0</version><other>x</other>"), ok, false, "Updates Available",
       "5.2.0", "", true, ""},
      {"notes with markup", feed("VeltoAmbrel", "<version>5.2.0</version><notes>&lt;a href='x'&gt;see&lt;/a&gt;</notes>"),
       ok, false, "Updates Available", "5.2.0", "<a href='x'>see</a>", true, ""},
      {"not XML", QByteArray("<VeltoAmbrel><version>"), ok, false, "Check For Update failed",
       "The software has encountered an internal error with checking for updates. \n", "", false, ""},
      {"not XML, automatic", QByteArray("garbage"), ok, true, nullptr, "", "", false, ""},
      {"network error", QByteArray(), QNetworkReply::HostNotFoundError, false, "Check For Update failed",
       "Host not found. \n", "", true, ""},
      {"network error, automatic", QByteArray(), QNetworkReply::HostNotFoundError, true, nullptr, "", "", false, ""},
  };
  // Without this switch the automatic cases would send no request and fail at the request count.
  QSettings().setValue(QStringLiteral("ENABLE_AUTOUPD"), true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An automatic check that sends stores today's date here, and a second one on the same day is
    // held back. Without the removal, later automatic cases would not ask.
    QSettings().remove(QStringLiteral("LAST_AUTOUPD"));
    channel->body = c.body;
    channel->error = c.error;
    // The box shows this text followed by a period, a blank and a newline, which is where the
    // expected informative text of the network error case comes from.
    channel->errorText = QStringLiteral("Host not found");
    channel->requests.clear();
    boxes.clear();
    testing::internal::CaptureStderr();
    check(c.automatic);
    // Capturing ends before the first ASSERT, which could otherwise leave the test with stderr
    // still captured.
    const std::string err = testing::internal::GetCapturedStderr();

    // An ASSERT, because the next line reads the first request. Even the cases that end in silence
    // must have asked once.
    ASSERT_EQ(channel->requests.size(), 1);
    EXPECT_EQ(channel->requests[0], QUrl(QStringLiteral("https://www.veltolabs.com/updates/veltoambrel5_mac.txt")));
    // A manual check reports 10 of 100 when it starts and 100 when it ends; an automatic one
    // reports only the end.
    if (c.automatic)
      EXPECT_EQ(window.progress, (std::vector<std::pair<long, long>>{{100, 100}}));
    else
      EXPECT_EQ(window.progress, (std::vector<std::pair<long, long>>{{10, 100}, {100, 100}}));
    EXPECT_EQ(err, c.stderrText);
    if (!c.text) {
      EXPECT_TRUE(boxes.empty());
      continue;
    }
    ASSERT_EQ(boxes.size(), 1u);
    const Box& box = boxes[0];
    EXPECT_EQ(box.text, QLatin1String(c.text));
    // For an offered update, 5.1.1 replaces the placeholder in the question; otherwise the case's
    // text is compared as it is.
    const QString informative = QLatin1String(c.text) == QLatin1String("Updates Available")
                                    ? QString::fromLatin1(available).arg(QLatin1String(c.informative))
                                    : QLatin1String(c.informative);
    EXPECT_EQ(box.informative, informative);
    EXPECT_EQ(box.detailed, QLatin1String(c.detailed));
    EXPECT_EQ(box.icon, c.icon);
    // The version from the feed becomes part of this text, so it must not be rendered as markup or
    // open links.
    EXPECT_TRUE(box.plainInformative);
    if (box.text == QLatin1String("Updates Available")) {
      // Only the offer asks a question, so the buttons and the default are checked for it alone.
      // The ampersand in the default's text is the keyboard mnemonic.
      EXPECT_EQ(box.buttons, QMessageBox::Yes | QMessageBox::No);
      EXPECT_EQ(box.defaultButton, QStringLiteral("&Yes"));
    }
  }
  // No answer opened anything: every question was answered No.
  EXPECT_TRUE(browser.urls.isEmpty());
}

// The feed carries a foreign address both in its notes and in a download element. Answering Yes
// must open exactly one page, and it must be neither of these.
TEST_F(UpdateCheck, YesOpensTheSitesDownloadPageNeverOneFromTheFeed) {
  channel->body = feed("VeltoAmbrel", "<version>6.0.0</version><notes>See https://evil.example/</notes>"
                                      "<download>https://evil.example/get</download>");
  answer = QMessageBox::Yes;
  check(false);
  EXPECT_EQ(browser.urls, QList<QUrl>{QUrl(QStringLiteral("https://www.veltolabs.com/downloads"))});

  // Both addresses follow their settings, taking only an https server from
  // them; anything else gives the built-in address.
  QSettings().setValue(QStringLiteral("UPDATE_SERVER"), QStringLiteral("https://updates.example.org:8443/ignored?q=1"));
  // Of a configured address only scheme, host and port are used: for the update server, port 8443
  // stays while its path and query are replaced by the feed's own path.
  QSettings().setValue(QStringLiteral("VENDOR_SITE"), QStringLiteral("https://shop.example.org/"));
  browser.urls.clear();
  check(false);
  // The requests pile up over the three checks of this test, hence last(); the opened pages are
  // cleared before each check instead.
  EXPECT_EQ(channel->requests.last(), QUrl(QStringLiteral("https://updates.example.org:8443/updates/veltoambrel5_mac.txt")));
  EXPECT_EQ(browser.urls, QList<QUrl>{QUrl(QStringLiteral("https://shop.example.org/downloads"))});

  // One setting fails for being plain http, the other for being a file address; both checks must
  // come back to the built-in servers.
  QSettings().setValue(QStringLiteral("UPDATE_SERVER"), QStringLiteral("http://updates.example.org"));
  QSettings().setValue(QStringLiteral("VENDOR_SITE"), QStringLiteral("file:///etc/passwd"));
  browser.urls.clear();
  check(false);
  EXPECT_EQ(channel->requests.last(), QUrl(QStringLiteral("https://www.veltolabs.com/updates/veltoambrel5_mac.txt")));
  EXPECT_EQ(browser.urls, QList<QUrl>{QUrl(QStringLiteral("https://www.veltolabs.com/downloads"))});
}

TEST_F(UpdateCheck, AutomaticCheckFollowsTheSettingTheDayAndTheHeadlessSwitch) {
  // The stored day is a text of eight digits, year first. The cases are built around the current
  // date, so they do not age.
  const QString today = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
  const QString yesterday = QDate::currentDate().addDays(-1).toString(QStringLiteral("yyyyMMdd"));
  const QString tomorrow = QDate::currentDate().addDays(1).toString(QStringLiteral("yyyyMMdd"));
  struct Case {
    const char* name;
    QVariant enabled;  // invalid: missing
    QVariant last;     // invalid: missing
    bool headless;
    bool sends;
    QString lastAfter;  // empty: missing
  };
  // A sent check moves the stored day to today, and a check that is held back leaves it alone. A
  // day in the future counts as already checked, while an unreadable one counts as not checked.
  const Case cases[] = {
      {"missing switch", QVariant(), QVariant(yesterday), false, false, yesterday},
      {"switch off", QVariant(0), QVariant(yesterday), false, false, yesterday},
      {"switch on, checked today", QVariant(1), QVariant(today), false, false, today},
      {"switch on, date ahead", QVariant(true), QVariant(tomorrow), false, false, tomorrow},
      {"switch on, yesterday", QVariant(1), QVariant(yesterday), false, true, today},
      {"switch on, never checked", QVariant(true), QVariant(), false, true, today},
      {"switch on, unreadable date", QVariant(1), QVariant(QStringLiteral("soon")), false, true, today},
      {"headless", QVariant(1), QVariant(yesterday), true, false, yesterday},
  };
  // The feed offers the running version, so even the cases that send show no box.
  channel->body = feed("VeltoAmbrel", "<version>5.1.0</version>");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QSettings settings;
    // Starts each case from empty settings; otherwise a case with a missing value would inherit it
    // from the case before.
    settings.clear();
    if (c.enabled.isValid()) settings.setValue(QStringLiteral("ENABLE_AUTOUPD"), c.enabled);
    if (c.last.isValid()) settings.setValue(QStringLiteral("LAST_AUTOUPD"), c.last);
    gKvTrace_p->setHeadless(c.headless);
    channel->requests.clear();
    boxes.clear();
    check(true);
    // Switched back at once, so that neither the next case nor the manual check at the end runs
    // headless.
    gKvTrace_p->setHeadless(false);
    EXPECT_EQ(channel->requests.size(), c.sends ? 1 : 0);
    EXPECT_EQ(QSettings().value(QStringLiteral("LAST_AUTOUPD")).toString(), c.lastAfter);
    EXPECT_TRUE(boxes.empty());
  }
  // A manual check asks whatever the settings say.
  QSettings().clear();
  channel->requests.clear();
  check(false);
  EXPECT_EQ(channel->requests.size(), 1);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, QStringLiteral("Updates Not Available"));
  // A manual check leaves the date unset, so it does not use up the day's automatic check.
  EXPECT_FALSE(QSettings().contains(QStringLiteral("LAST_AUTOUPD")));
}

TEST(UpdateVersions, CompareAsDottedNumbers) {
  struct Case {
    const char *a, *b;
    int expected;
  };
  const Case cases[] = {{"5.1.0", "5.1.1", -1}, {"5.1.0", "10.0.0", -1}, {"5.1.0", "5.1", 0},
                        {"5.10.0", "5.9.9", 1}, {"5.1.0", "5.1.0.1", -1}, {"05.1", "5.1.0", 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(KvUpdateManager::compareVersions(QLatin1String(c.a), QLatin1String(c.b)), c.expected) << c.a << " " << c.b;
    // Swapping the arguments must flip the sign exactly, so an equal pair has to give 0 both ways.
    EXPECT_EQ(KvUpdateManager::compareVersions(QLatin1String(c.b), QLatin1String(c.a)), -c.expected) << c.b << " " << c.a;
  }
}

}  // namespace

#include "test_update_check.moc"
