// The developer tools of the database module, offscreen and through a
// scripted prompter: the nine questions of the local tool and what a cancel
// or an empty answer at each leaves, the local record it writes (ids 1 and
// 2, its fields and scaled images), the image preparation, the exchange
// tool when the exchange does not open, and the wait animation.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

#include "presetsdb/KVDBModule.h"
#include "presetsdb/KVDBPrompter.h"
#include "presetsdb_test_support.h"
#include "prompter_double.h"
#include "shell/KvAnimatedWaitDialog.h"

namespace {

using dbtest::ScriptedPrompter;

// Image files of the given sizes and an effect file with a zero byte.
struct EffectFiles {
  // The folder must already exist, because the constructor writes all three files straight away.
  // The two image sizes differ on purpose: one is taller than wide, the other is square and
  // smaller than the 400 pixels the tools scale to.
  explicit EffectFiles(const QString& folder)
      : xml(folder + QStringLiteral("/look.vpp")),
        portrait(folder + QStringLiteral("/portrait.jpg")),
        square(folder + QStringLiteral("/square.jpg")) {
    QFile file(xml);
    file.open(QIODevice::WriteOnly);
    // The explicit length keeps what follows the zero byte: 21 characters of markup, the zero, 14
    // trailing characters and the literal's own terminator make 37. Without it QByteArray would
    // stop at the first zero, and the cut checked in the record test would prove nothing.
    file.write(QByteArray("<preset name=\"look\"/>\0trailing bytes", 37));
    write(portrait, 600, 900);
    write(square, 300, 300);
  }
  static void write(const QString& path, int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, 90));
    image.save(path, "JPG");
  }
  QString xml, portrait, square;
};

// Each test gets a fresh folder, database file, script and module, so ids and row counts start
// from nothing.
class DevDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes first: the application object must exist before any widget or pixmap, and the settings
    // removed below are then the test application's.
    dbtest::ensureApp();
    // No exchange is set up: it does not open, and nothing is contacted.
    for (const char* key : {"KV_EXCHANGE_HOST", "KV_EXCHANGE_USER", "KV_EXCHANGE_CA_FILE"})
      QSettings().remove(QLatin1String(key));
    module = std::make_unique<KVDBModule>(QStringLiteral("VeltoAmbrel"), dir.path() + QLatin1Char('/'));
    module->setPrompter(&prompter);
  }

  // The nine answers of a whole local run.
  QStringList allAnswers(const QString& name = QStringLiteral("Soft Glow")) const {
    // The order is the order of the questions, so mid(0, n) answers the first n and leaves
    // question n (0-based) to the caller. A script that runs out counts as a cancel.
    return {name,        QStringLiteral("A soft glow"), QStringLiteral("soft glow"), QStringLiteral("Velto Bokeh"),
            files.xml,   files.portrait,                files.square,              QStringLiteral("HDR"),
            QStringLiteral("Night")};
  }
  // Counts through a connection of its own, which closes when the statement ends. A query that
  // fails yields an invalid value and so also reads as 0.
  int rows() {
    return dbtest::Reader(module->dbFileName).value(QStringLiteral("SELECT COUNT(*) FROM effects_cache_t")).toInt();
  }

  // Member order matters: files writes into dir while it is being constructed, and module holds a
  // pointer to prompter, so it is declared last and destroyed first.
  QTemporaryDir dir;
  EffectFiles files{dir.path()};
  ScriptedPrompter prompter;
  std::unique_ptr<KVDBModule> module;
};

TEST_F(DevDialogs, TheNineQuestionsOfTheLocalTool) {
  prompter.answers = allAnswers();
  QString text;
  // A cancelled run returns 0 as well, so the recorded questions, closing with the warning, are
  // what show that the run was completed.
  EXPECT_EQ(module->addNewEffectLocalDB(text), 0);
  ASSERT_EQ(prompter.asked.size(), 10);
  struct Expected {
    const char *kind, *title, *label, *filter;
  };
  const Expected expected[] = {
      {"text", "Enter effect name", "Enter effect name", ""},
      {"text", "Enter effect description", "Enter effect description", ""},
      {"text", "Enter keywords", "Enter keywords", ""},
      {"item", "Velto App", "Pick app that effect belongs to:", ""},
      {"file", "Enter effect xml or vpp file", "", "*.vpp *.xml"},
      {"file", "Load Before Image", "", "*.jpg *.jpeg"},
      {"file", "Load After Image", "", "*.jpg *.jpeg"},
      {"item", "Category", "Pick Effect Category", ""},
      {"item", "Genre", "Pick Effect Genre", ""},
      {"warning", "Velto Ambrel", "", ""},
  };
  for (int i = 0; i < 10; ++i) {
    const ScriptedPrompter::Question& q = prompter.asked[i];
    EXPECT_EQ(q.kind, QLatin1String(expected[i].kind)) << i;
    EXPECT_EQ(q.title, QLatin1String(expected[i].title)) << i;
    // The warning's label is the database path, which differs from run to run; it is compared
    // after the loop.
    if (q.kind != QLatin1String("warning")) {
      EXPECT_EQ(q.label, QLatin1String(expected[i].label)) << i;
    }
    EXPECT_EQ(q.filter, QLatin1String(expected[i].filter)) << i;
  }
  const ScriptedPrompter::Question& apps = prompter.asked[3];
  EXPECT_EQ(apps.items.size(), 11);
  EXPECT_EQ(apps.current, 0);
  EXPECT_FALSE(apps.editable);
  EXPECT_EQ(prompter.asked[5].folder, QStringLiteral("C:/Images"));
  EXPECT_EQ(prompter.asked[6].folder, QStringLiteral("C:/Images"));
  // Without an exchange the built-in names are offered.
  EXPECT_EQ(prompter.asked[7].items.size(), 8);
  EXPECT_EQ(prompter.asked[8].items.size(), 16);
  EXPECT_EQ(prompter.asked[9].label, module->dbFileName);
}

TEST_F(DevDialogs, ACancelOrAnEmptyAnswerAtAnyStepChangesNothing) {
  struct Case {
    int step;        // 0-based
    QString answer;  // what that step gets
  };
  QVector<Case> cases;
  for (int step = 0; step < 9; ++step) cases << Case{step, ScriptedPrompter::cancel()};
  // Steps 3, 7 and 8 are picks from a list and get no empty answer. For the text steps an empty
  // answer arrives with ok true, unlike a cancel; for the file steps both reach the module as an
  // empty path.
  for (int step : {0, 1, 2, 4, 5, 6}) cases << Case{step, QString()};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "step " << c.step + 1 << (c.answer.isEmpty() ? " empty" : " cancelled"));
    prompter.asked.clear();
    // For step 4, four good answers are followed by the bad one, so five questions are expected.
    prompter.answers = allAnswers().mid(0, c.step);
    prompter.answers << c.answer;
    QString text = QStringLiteral("unchanged");
    EXPECT_EQ(module->addNewEffectLocalDB(text), 0);
    EXPECT_EQ(prompter.asked.size(), c.step + 1);  // nothing asked after it, no warning
    // All 15 cases share one module and database, so a record left by one case would fail the
    // later ones too.
    EXPECT_EQ(rows(), 0);
  }
}

TEST_F(DevDialogs, TheLocalRecordTakesTheNextIdAndTheScaledImages) {
  QString text;
  prompter.answers = allAnswers(QStringLiteral("First"));
  module->addNewEffectLocalDB(text);
  prompter.answers = allAnswers(QStringLiteral("Second"));
  module->addNewEffectLocalDB(text);

  dbtest::Reader reader(module->dbFileName);
  // The reader hands out raw records; owned() takes them over and frees them at the end of the
  // test.
  dbtest::Records records = dbtest::owned(reader.records(QStringLiteral("ORDER BY effectID")));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]->effectID, 1);
  EXPECT_EQ(records[1]->effectID, 2);
  const KVDBModuleEffect& r = *records[1];
  EXPECT_EQ(r.name, QStringLiteral("Second"));
  EXPECT_EQ(r.description, QStringLiteral("A soft glow"));
  EXPECT_EQ(r.keywords, QStringLiteral("soft glow"));
  EXPECT_EQ(r.creatorName, QStringLiteral("Velto Labs"));
  EXPECT_EQ(r.creatorID, 51);
  // The app picked was Velto Bokeh. KVDBModule::determineAppID gives 0 for that name in
  // exchange_open.cpp, so the local tool gets this number another way.
  EXPECT_EQ(r.forAppID, 53);
  EXPECT_EQ(r.xml, QStringLiteral("<preset name=\"look\"/>"));  // up to the zero byte
  EXPECT_EQ(r.category, QStringLiteral("HDR"));
  EXPECT_EQ(r.genre, QStringLiteral("Night"));
  // The 600x900 portrait is scaled by 400/900: 600 becomes 266.67, rounded to 267. The 300x300
  // square is enlarged.
  EXPECT_EQ(r.beforeImg.size(), QSize(267, 400));
  EXPECT_EQ(r.afterImg.size(), QSize(400, 400));
  EXPECT_FLOAT_EQ(r.price, 0.0f);
  EXPECT_FLOAT_EQ(r.avgrating, 0.0f);
  EXPECT_FALSE(r.isDemo);
}

TEST_F(DevDialogs, ImagesAreScaledToFourHundredOnTheirLongerSide) {
  struct Case {
    int w, h;
    QSize expected;
  };
  // Widths and heights are rounded, not cut: 50 * 400 / 1200 is 16.67 and gives 17. The square
  // case shows that small images are scaled up.
  const Case cases[] = {{600, 900, {267, 400}}, {900, 600, {400, 267}}, {300, 300, {400, 400}}, {1200, 50, {400, 17}}};
  for (const Case& c : cases) {
    const QString path = dir.path() + QStringLiteral("/%1x%2.jpg").arg(c.w).arg(c.h);
    EffectFiles::write(path, c.w, c.h);
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(KVDBModule::prepareImage(path), "JPG")) << c.w << "x" << c.h;
    EXPECT_EQ(decoded.size(), c.expected) << c.w << "x" << c.h;
  }
  // A file that cannot be read gives empty bytes, which a caller can tell from an encoded image.
  EXPECT_TRUE(KVDBModule::prepareImage(dir.path() + QStringLiteral("/missing.jpg")).isEmpty());
}

TEST_F(DevDialogs, TheExchangeToolStopsWithSevenBeforeTheCategoryWhenTheExchangeDoesNotOpen) {
  prompter.answers = allAnswers();
  QString text;
  // 7 is the code openExchangeDB gives for a failed open. The seven titles below show that the
  // connection is needed only once the category is to be asked.
  EXPECT_EQ(module->addNewEffect(text), 7);
  EXPECT_EQ(prompter.titles(),
            (QStringList{"Enter effect name", "Enter effect description", "Enter keywords", "Velto App",
                         "Enter effect xml or vpp file", "Load Before Image", "Load After Image"}));
  EXPECT_EQ(prompter.asked[5].folder, QStringLiteral("C:/Retouch Images"));
  EXPECT_FALSE(text.isEmpty());
  // A cancel before that still gives 0.
  prompter.asked.clear();
  // Two answers leave the script empty at the keywords question, which the prompter then cancels.
  prompter.answers = allAnswers().mid(0, 2);
  EXPECT_EQ(module->addNewEffect(text), 0);
  // Replacing images asks nothing while the exchange does not open.
  prompter.asked.clear();
  module->updateBeforeAfterImagesForEffect(1);
  EXPECT_TRUE(prompter.asked.isEmpty());
}

TEST_F(DevDialogs, TheWaitAnimationIsOneDialogAtATime) {
  auto shown = [] {
    // Dialogs released with deleteLater stay alive until their deferred delete is delivered, and
    // no event loop runs here; delivering it first keeps them out of the count.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int n = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
      if (qobject_cast<KvAnimatedWaitDialog*>(top) && top->isVisible()) ++n;
    return n;
  };
  module->startWaitAnim();
  // The second start must not add another dialog.
  module->startWaitAnim();
  EXPECT_EQ(shown(), 1);
  ASSERT_NE(module->waitDialog, nullptr);
  EXPECT_EQ(module->waitDialog->message(), QStringLiteral("Smart Sync In Progress..."));
  // Destroying the module must take the dialog down with it, although nothing stopped the
  // animation.
  module.reset();
  EXPECT_EQ(shown(), 0);
}

}  // namespace
