// The error dialog through its seam (never run modally here): box text,
// informative text, buttons, dump and knowledge-base actions, and the
// headless road that shows no box.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QUrlQuery>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "shell/KvTrace.h"
#include "trace_test_util.h"

using tracetest::readFile;
using tracetest::TempDir;

namespace {

// Compared character for character, line breaks and markup included, so a change to the dialog's
// wording has to be made here too. The box puts the detail and "<p>" in front of it.
const char kInformative[] =
    "The plug-in has encounterred an error, and it will terminate. \n<p>Please contact our techincal support with the "
    "dumped trace file, or \nSearch Velto Knowledge Base for possible solution.";

// What the seam saw of the last box, and which button it "pressed".
struct BoxRecord {
  // The count and the lists grow with every box, while the text, title and informative text are
  // overwritten. A test that looks at the buttons of a later box has to assign a new BoxRecord
  // first.
  int shown = 0;
  QString text, informative, title;
  QStringList buttonTexts;
  // Runs parallel to buttonTexts: entry i is the role of the button with text i.
  std::vector<QMessageBox::ButtonRole> roles;
  QStringList standardButtons;
  QString defaultButton;
};

// Plays the user for the trace object. The tests choose the button, the save path and whether a
// browser opens, and the callbacks note what the trace asked for, so no dialog is run and no
// browser started.
class ErrorReport : public ::testing::Test {
 protected:
  // Qt widgets need an application object, so it has to exist before a test builds or triggers a
  // message box.
  void SetUp() override { tracetest::ensureApplication(); }

  // Installs a seam that records the box and presses the button labelled
  // press (empty: closes the box without a button).
  void useSeam(const QString& press) {
    KvTrace::ReportSeam seam;
    // The lambda outlives this call inside the trace, so it holds its own copy of press. Through
    // this it writes into the fixture, which lives as long as trace_ does.
    seam.runBox = [this, press](QMessageBox& box) -> QAbstractButton* {
      ++box_.shown;
      box_.text = box.text();
      box_.informative = box.informativeText();
      box_.title = box.windowTitle();
      QAbstractButton* chosen = nullptr;
      for (QAbstractButton* b : box.buttons()) {
        box_.buttonTexts << b->text();
        box_.roles.push_back(box.buttonRole(b));
        if (box.standardButton(b) == QMessageBox::Cancel) box_.standardButtons << QStringLiteral("Cancel");
        // Buttons are found by their visible label. A label that matches none leaves chosen null,
        // which is what the trace gets when a box is closed without a button.
        if (b->text() == press) chosen = b;
      }
      if (box.defaultButton()) box_.defaultButton = box.defaultButton()->text();
      return chosen;
    };
    // An empty savePath_ plays the cancelled dialog. The start path noted here also serves as
    // proof that the dialog was asked for: it stays empty otherwise.
    seam.chooseSaveFile = [this](const QString& caption, const QString& start, const QString&) {
      saveCaption_ = caption;
      saveStart_ = start;
      return savePath_;
    };
    // browser_ is read when a link is opened and not when the seam is installed, so a test may
    // change it after useSeam.
    seam.openUrl = [this](const QUrl& url) {
      urls_.push_back(url);
      return browser_;
    };
    trace_.setReportSeam(seam);
  }

  KvTrace trace_;
  BoxRecord box_;
  QString saveCaption_, saveStart_, savePath_;
  std::vector<QUrl> urls_;
  bool browser_ = true;  // whether the browser opens
};

TEST(ErrorTitles, TitlesOfTheCodes) {
  struct Case {
    int code;
    bool saving;
    const char* title;
  };
  // The saving flag changes the title of 2004 only, as far as this table goes, and 1 and 2008
  // share one title. Codes without a title, here 2009 and 0, give an empty text and not a general
  // one.
  const Case cases[] = {
      {1, false, "Image Proc Error"},
      {1001, false, "Memory Allocation Failure"},
      {2000, false, "Proc Engine Not Found"},
      {2001, false, "Image IO module loading failed"},
      {2002, false, "Library Not Loaded"},
      {2003, false, "Cannot Load Image"},
      {2004, false, "Cannot Load Image"},
      {2004, true, "Cannot Save Image"},
      {2005, false, "IPC Memory Verify Failed"},
      {2006, false, "Unsupported image type"},
      {2007, false, "Unknown Exception from GUI"},
      {2008, false, "Image Proc Error"},
      {2009, false, ""},
      {0, false, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(kvErrorTitle(c.code, c.saving).toStdString(), c.title) << c.code;
}

// A link that no browser could open tells the user so, with the address in
// the box's text and a button that copies it; headless, in the trace.
TEST_F(ErrorReport, LinksWithoutABrowserGiveTheAddressToCopy) {
  // The address carries a query, so the checks would notice if only a part of it were shown or
  // copied.
  const QUrl url(QStringLiteral("https://example.org/guide?page=2"));
  const QString address = url.toString();
  // With a browser no box may appear. Without one, the three ways out of the box are tried: OK,
  // the copy button, and closing it with no button; only the copy button may touch the clipboard.
  const struct {
    bool browser;
    const char* press;
    bool copied;
  } cases[] = {{true, "", false}, {false, "OK", false}, {false, "Copy Address", true}, {false, "", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.press);
    // Without a fresh record the count and the button texts of the previous case would still be in
    // it.
    box_ = BoxRecord();
    urls_.clear();
    browser_ = c.browser;
    useSeam(QLatin1String(c.press));
    // A known text on the clipboard makes "nothing was copied" something the test can check.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    // The result tells only whether a browser opened; it stays false when the user copies the
    // address.
    EXPECT_EQ(trace_.openLink(url), c.browser);
    EXPECT_EQ(urls_, std::vector<QUrl>{url});
    EXPECT_EQ(box_.shown, c.browser ? 0 : 1);
    if (!c.browser) {
      EXPECT_EQ(box_.title, QStringLiteral("No Web Browser"));
      // The address has to be the last thing in the text, on a line of its own.
      EXPECT_TRUE(box_.text.endsWith(QStringLiteral("\n") + address)) << box_.text.toStdString();
      EXPECT_TRUE(box_.buttonTexts.contains(QStringLiteral("Copy Address")));
    }
    EXPECT_EQ(QGuiApplication::clipboard()->text(), c.copied ? address : QStringLiteral("before"));
  }
  box_ = BoxRecord();
  // browser_ is still false from the last case, so the link fails again, this time with nobody to
  // show a box to.
  trace_.setHeadless(true);
  EXPECT_FALSE(trace_.openLink(url));
  EXPECT_EQ(box_.shown, 0);
  EXPECT_TRUE(trace_.contents().contains(address.toUtf8())) << trace_.contents().toStdString();
}

// Escape closes the box as its OK button does (nothing is copied).
TEST_F(ErrorReport, TheNoWebBrowserBoxClosesWithEscape) {
  // useSeam only reads the box and never shows it, but the Escape key needs a box that is really
  // open, so this case installs its own seam.
  KvTrace::ReportSeam seam;
  bool closed = false;
  QString pressed;
  seam.runBox = [&](QMessageBox& box) -> QAbstractButton* {
    // show() returns at once, unlike exec(), so the lambda can go on to send the key and pump the
    // events itself.
    box.show();
    QCoreApplication::processEvents();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // The event goes straight to the box, so the test does not depend on which window has the
    // keyboard focus.
    QCoreApplication::sendEvent(&box, &escape);
    QElapsedTimer clock;
    clock.start();
    // At most 30 s: a bound for a loaded machine.
    while (box.isVisible() && clock.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    closed = !box.isVisible();
    // Both results are noted while the box is still at hand. If Escape closed it without any
    // button, pressed would stay empty and the check for "OK" would fail.
    if (box.clickedButton()) pressed = box.clickedButton()->text();
    return box.clickedButton();
  };
  seam.openUrl = [](const QUrl&) { return false; };
  trace_.setReportSeam(seam);
  QGuiApplication::clipboard()->setText(QStringLiteral("before"));
  EXPECT_FALSE(trace_.openLink(QUrl(QStringLiteral("https://example.org/guide"))));
  EXPECT_TRUE(closed);
  EXPECT_EQ(pressed, QStringLiteral("OK"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
}

TEST_F(ErrorReport, BoxTextWithAndWithoutTitle) {
  useSeam(QString());
  struct Case {
    int code;
    QString title;
    std::string text;
  };
  // An empty title drops the "title - " part. It is not filled in from the code either: 1001 gives
  // only "Error Code: 1001", although kvErrorTitle knows a title for it.
  const Case cases[] = {
      {2008, QStringLiteral("Image Proc Error"), "Image Proc Error - Error Code: 2008"},
      {2006, QStringLiteral("Unsupported image type"), "Unsupported image type - Error Code: 2006"},
      {1001, QString(), "Error Code: 1001"},
      {-1, QString(), "Error Code: -1"},
  };
  std::string expectedTrace;
  for (const Case& c : cases) {
    trace_.reportError(c.code, c.title, QStringLiteral("detail"));
    EXPECT_EQ(box_.text.toStdString(), c.text);
    // Each report adds one line with the text of the box. The detail is left out of the trace
    // here, because the box shows it to the user.
    expectedTrace += "Error - " + c.text + "\n";
  }
  EXPECT_EQ(box_.shown, 4);
  EXPECT_EQ(trace_.contents().toStdString(), expectedTrace);
}

TEST_F(ErrorReport, InformativeTextButtonsAndDefault) {
  useSeam(QString());
  trace_.reportError(2006, QStringLiteral("Unsupported image type"), QStringLiteral("3"));
  ASSERT_EQ(box_.shown, 1);
  // The detail "3" comes first and the fixed text follows as a new paragraph: "3<p>The plug-in
  // ...".
  EXPECT_EQ(box_.informative.toStdString(), std::string("3<p>") + kInformative);
  ASSERT_EQ(box_.buttonTexts.size(), 3);
  EXPECT_TRUE(box_.buttonTexts.contains(QStringLiteral("Dump Trace")));
  // The buttons are looked for by label and not by position, so the test does not depend on the
  // order in which the box lists them.
  EXPECT_TRUE(box_.buttonTexts.contains(QStringLiteral("Search Knowledge Base")));
  EXPECT_EQ(box_.standardButtons, QStringList{QStringLiteral("Cancel")});
  // The same index is used for text and role, as the seam fills both lists in one loop. The button
  // left over is Cancel.
  for (int i = 0; i < box_.buttonTexts.size(); ++i) {
    if (box_.buttonTexts[i] == QLatin1String("Dump Trace") || box_.buttonTexts[i] == QLatin1String("Search Knowledge Base"))
      EXPECT_EQ(box_.roles[size_t(i)], QMessageBox::ActionRole) << box_.buttonTexts[i].toStdString();
    else
      EXPECT_EQ(box_.roles[size_t(i)], QMessageBox::RejectRole);
  }
  EXPECT_EQ(box_.defaultButton, QStringLiteral("Dump Trace"));
  // Closing without a button, or with Cancel, does nothing more.
  EXPECT_TRUE(urls_.empty());
  // An empty start path means that the save dialog was never asked for.
  EXPECT_TRUE(saveStart_.isEmpty());
}

TEST_F(ErrorReport, EmptyDetailStillGetsTheText) {
  // Presses Cancel itself, where the test before closes the box with no button. An empty detail
  // leaves the "<p>" at the front.
  useSeam(QStringLiteral("Cancel"));
  trace_.reportError(2001, QStringLiteral("Image IO module loading failed"), QString());
  EXPECT_EQ(box_.informative.toStdString(), std::string("<p>") + kInformative);
  EXPECT_TRUE(urls_.empty());
  EXPECT_TRUE(saveStart_.isEmpty());
}

TEST_F(ErrorReport, DumpTraceSavesTheWholeTraceWhereChosen) {
  TempDir dir;
  // The path has to be set before the report, because the save dialog is answered while
  // reportError is still running.
  savePath_ = QString::fromStdString(dir / "dump.txt");
  useSeam(QStringLiteral("Dump Trace"));
  trace_.put("KQ-Main()", "begin");
  trace_.reportError(2008, QStringLiteral("Image Proc Error"), QString());
  EXPECT_EQ(saveCaption_, QStringLiteral("Save File"));
  EXPECT_EQ(saveStart_, QDir::homePath() + QStringLiteral("/Desktop/kvtrace.txt"));
  // The dump already holds the line of the error being reported, so that line has to enter the
  // trace before the button's action runs.
  EXPECT_EQ(readFile(dir / "dump.txt"), "KQ-Main() - begin\nError - Image Proc Error - Error Code: 2008\n");
  // A second report and dump still hold everything.
  savePath_ = QString::fromStdString(dir / "dump2.txt");
  // The seam from above is still installed and presses the same button; only the path is new. The
  // second dump repeats the first two lines, as a dump leaves the buffer as it was.
  trace_.reportError(1, QStringLiteral("Image Proc Error"), QString());
  EXPECT_EQ(readFile(dir / "dump2.txt"),
            "KQ-Main() - begin\nError - Image Proc Error - Error Code: 2008\nError - Image Proc Error - Error Code: 1\n");
  EXPECT_TRUE(urls_.empty());
}

TEST_F(ErrorReport, CancelledSaveDialogGivesTheStderrLine) {
  savePath_.clear();
  useSeam(QStringLiteral("Dump Trace"));
  testing::internal::CaptureStderr();
  trace_.reportError(2008, QStringLiteral("Image Proc Error"), QString());
  // The empty path goes on to the ordinary save, whose open fails with ENOENT. The two spaces in
  // the line are where the path would be.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            std::string("Could not open  for writing: ") + std::strerror(ENOENT) + "\n");
}

TEST_F(ErrorReport, SearchOpensTheKnowledgeBaseQuery) {
  // Settings go to a private folder for this case only.
  TempDir dir;
  // The settings path applies to the whole process. Putting it back in a destructor also works
  // when the ASSERT below leaves the test early.
  struct SettingsPath {
    explicit SettingsPath(const QString& path) { QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path); }
    ~SettingsPath() {
      QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                         QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    }
  } settingsPath(QString::fromStdString(dir.path()));
  // The server is looked up when the report is made, so the setting has to be stored before
  // reportError and after the path was changed, as setPath has no effect on QSettings objects that
  // exist already.
  QSettings().setValue(QLatin1String(KvTrace::kKnowledgeBaseKey), QStringLiteral("https://kb.example.org"));
  useSeam(QStringLiteral("Search Knowledge Base"));
  trace_.reportError(2008, QStringLiteral("Image Proc Error"), QStringLiteral("detail"));
  // Removed before the last check, which expects the default server again.
  QSettings().remove(QLatin1String(KvTrace::kKnowledgeBaseKey));
  ASSERT_EQ(urls_.size(), 1u);
  // The query is the text of the box, title and code, without the detail. Spaces become %20 and
  // the colon %3A; the bytes are compared after encoding, so a different but equivalent encoding
  // would fail too.
  EXPECT_EQ(urls_[0].toEncoded().toStdString(),
            "https://kb.example.org/support/kb/index.php?View=search&s=1&q=Image%20Proc%20Error%20-%20Error%20Code%3A%202008"
            "&sb=Go");
  EXPECT_TRUE(saveStart_.isEmpty());
  // Without the setting the maker's server serves.
  EXPECT_EQ(KvTrace::knowledgeBaseServer(), QLatin1String(KvTrace::kDefaultKnowledgeBase));
}

TEST(KnowledgeBaseUrl, ServerSettingAndQueryEncoding) {
  const QString text = QStringLiteral("Error Code: 1");
  struct Case {
    const char* server;
    const char* prefix;
  };
  const Case cases[] = {
      {"https://kb.example.org", "https://kb.example.org/"},
      {"http://kb.example.org:8080/other/path?x=1#f", "http://kb.example.org:8080/"},  // only scheme, host, port
      {"ftp://kb.example.org", "https://www.veltolabs.com/"},                          // not a web server
      {"not a server", "https://www.veltolabs.com/"},
      {"", "https://www.veltolabs.com/"},
  };
  // The path, query and fragment of a given server are dropped and the fixed search path is put
  // after its host and port. A server that is not http or https, does not parse as one or is empty
  // gives way to the default.
  for (const Case& c : cases) {
    const QUrl url = KvTrace::knowledgeBaseUrl(text, QString::fromLatin1(c.server));
    EXPECT_EQ(url.toEncoded().toStdString(),
              std::string(c.prefix) + "support/kb/index.php?View=search&s=1&q=Error%20Code%3A%201&sb=Go")
        << c.server;
  }
  // A title cannot add or change query fields.
  const QString hostile = QStringLiteral("A&sb=No&q=x#frag+y - Error Code: 5");
  const QUrlQuery query(KvTrace::knowledgeBaseUrl(hostile, QStringLiteral("https://kb.example.org")));
  // The four fields are View, s, q and sb; an '&' taken from the title would raise the count.
  EXPECT_EQ(query.queryItems().size(), 4);
  EXPECT_EQ(query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded), hostile);
  EXPECT_EQ(query.queryItemValue(QStringLiteral("sb")), QStringLiteral("Go"));
}

// ---- headless --------------------------------------------------------------

TEST_F(ErrorReport, HeadlessShowsNoBoxOneTraceLineOneStderrLine) {
  // The seam is set to press the dump button on purpose: if a box were run after all, the count
  // and the save path would give it away.
  useSeam(QStringLiteral("Dump Trace"));
  trace_.setHeadless(true);
  struct Case {
    int code;
    QString title, detail;
    std::string line;
  };
  // With no box to show it, the detail is added to the line. A line break in it becomes a space,
  // so "two\nlines" reads "two lines" and a report stays one line; an empty detail adds no
  // separator.
  const Case cases[] = {
      {2008, QStringLiteral("Image Proc Error"), QStringLiteral("Cannot read preset /p/x.vpp"),
       "Image Proc Error - Error Code: 2008 - Cannot read preset /p/x.vpp"},
      {2003, QStringLiteral("Cannot Load Image"), QString(), "Cannot Load Image - Error Code: 2003"},
      {7, QString(), QStringLiteral("two\nlines"), "Error Code: 7 - two lines"},
  };
  for (const Case& c : cases) {
    // The trace grows over the cases, so its size before the report marks where the new line
    // starts.
    const int before = trace_.contents().size();
    testing::internal::CaptureStderr();
    trace_.reportError(c.code, c.title, c.detail);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(trace_.contents().mid(before).toStdString(), "Error - " + c.line + "\n");
    // The stderr line is the trace line without the "Error - " in front.
    EXPECT_EQ(err, c.line + "\n");
  }
  // The seam is never reached, so no box, no dump and no browser.
  EXPECT_EQ(box_.shown, 0);
  EXPECT_TRUE(saveStart_.isEmpty());
  EXPECT_TRUE(urls_.empty());
}

TEST_F(ErrorReport, OtherBoxesTakeTheSameRoad) {
  useSeam(QStringLiteral("OK"));
  // With a user: through the seam, and the pressed button comes back.
  QMessageBox engineBox(QMessageBox::Warning, QStringLiteral("Filter Engine"), QStringLiteral("No filter found"),
                        QMessageBox::Ok);
  // The returned button belongs to engineBox and may only be used while that box lives.
  QAbstractButton* pressed = trace_.runBox(engineBox);
  ASSERT_NE(pressed, nullptr);
  EXPECT_EQ(engineBox.standardButton(pressed), QMessageBox::Ok);
  // message() builds its box itself, so the caller gets the standard button back and not a pointer
  // into a box that is gone.
  EXPECT_EQ(trace_.message(QMessageBox::Information, QStringLiteral("QtScript"), QStringLiteral("x"),
                           QMessageBox::Ok | QMessageBox::Cancel),
            QMessageBox::Ok);
  EXPECT_EQ(box_.shown, 2);
  // Unlike an error report, a box that was shown to a user leaves no line in the trace.
  EXPECT_TRUE(trace_.contents().isEmpty());

  // Headless: nothing shown, one trace line and one stderr line each.
  trace_.setHeadless(true);
  QMessageBox scriptBox(QMessageBox::Critical, QStringLiteral("QtScript"), QStringLiteral("line 3: ReferenceError"),
                        QMessageBox::Ok);
  // The informative text becomes a third part of the line, after the title and the text.
  scriptBox.setInformativeText(QStringLiteral("in doFilter()"));
  testing::internal::CaptureStderr();
  EXPECT_EQ(trace_.runBox(scriptBox), nullptr);
  // Callers have to handle NoButton as "no answer": headless, a question with Yes and No gets
  // neither of them.
  EXPECT_EQ(trace_.message(QMessageBox::Warning, QStringLiteral("Presets"), QStringLiteral("Cannot overwrite"),
                           QMessageBox::Yes | QMessageBox::No),
            QMessageBox::NoButton);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "QtScript - line 3: ReferenceError - in doFilter()\nPresets - Cannot overwrite\n");
  EXPECT_EQ(trace_.contents().toStdString(),
            "Message - QtScript - line 3: ReferenceError - in doFilter()\nMessage - Presets - Cannot overwrite\n");
  EXPECT_EQ(box_.shown, 2);
}

// What went wrong is kept, with a user or without: error reports and
// warning or critical boxes, each text once, in order; other boxes not.
TEST_F(ErrorReport, ProblemsKeepWhatWentWrongOnce) {
  for (bool headless : {false, true}) {
    SCOPED_TRACE(headless);
    // A trace of its own for each pass starts with no problems kept, so both passes can be held
    // against the same list.
    KvTrace trace;
    // Only the box callback is set. It closes each box without a button, so the save dialog and
    // the browser are not asked for.
    trace.setReportSeam(KvTrace::ReportSeam{[](QMessageBox&) { return nullptr; }, {}, {}, {}});
    trace.setHeadless(headless);
    // The headless pass writes its lines to stderr. They are caught to keep the test output quiet
    // and dropped below without a check.
    testing::internal::CaptureStderr();
    trace.message(QMessageBox::Critical, QStringLiteral("Ambrel"), QStringLiteral("Effect Plugin not found: /lib/p.so is missing"));
    trace.message(QMessageBox::Information, QStringLiteral("Presets"), QStringLiteral("Saved"));
    QMessageBox question(QMessageBox::Question, QStringLiteral("Update"), QStringLiteral("Stop the download?"));
    trace.runBox(question);
    QMessageBox engine(QMessageBox::Warning, QStringLiteral("Filter Engine"), QStringLiteral("No valid filters"));
    trace.runBox(engine);
    // The same title and text as the first message, so it must not enter the list a second time.
    trace.message(QMessageBox::Critical, QStringLiteral("Ambrel"), QStringLiteral("Effect Plugin not found: /lib/p.so is missing"));
    trace.reportError(2008, QStringLiteral("Image Proc Error"), QString());
    trace.reportError(2005, QStringLiteral("IPC Memory Verify Failed"), QStringLiteral("two\nlines"));
    testing::internal::GetCapturedStderr();
    // Seven calls leave four entries, in the order they first came up; the information, the
    // question and the repeat are missing. Reports are kept with their detail on one line in both
    // passes, also where the trace line leaves the detail out.
    EXPECT_EQ(trace.problems(), (QStringList{QStringLiteral("Ambrel - Effect Plugin not found: /lib/p.so is missing"),
                                             QStringLiteral("Filter Engine - No valid filters"),
                                             QStringLiteral("Image Proc Error - Error Code: 2008"),
                                             QStringLiteral("IPC Memory Verify Failed - Error Code: 2005 - two lines")}));
  }
}

}  // namespace


