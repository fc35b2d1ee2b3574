// The module's developer tools, which nothing in the editor calls: adding an
// effect with its XML file and before and after images to the local cache
// or to the remote exchange, replacing an exchange effect's images, and the
// wait animation of a synchronisation. Every question goes through the
// prompter; a cancelled or empty answer ends a tool with nothing changed.

#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QInputDialog>
#include <QMessageBox>
#include <QPixmap>
#include <QSqlQuery>

#include "filterengine/KVDataRoot.h"
#include "presetsdb/ExchangeLink.h"
#include "presetsdb/KVDBLocalConnection.h"
#include "presetsdb/KVDBModule.h"
#include "presetsdb/KVDBModuleEffect.h"
#include "presetsdb/KVDBPrompter.h"
#include "presetsdb/KVDBRows.h"
#include "shell/KvAnimatedWaitDialog.h"

namespace {

// Forwards each question to Qt's ready-made modal dialogs, without a parent window. Each call
// blocks until the user answers, and as these are widgets it must come from the GUI thread. It
// holds no state, so one instance serves every module.
class QtPrompter : public KVDBPrompter {
 public:
  QString getText(const QString& title, const QString& label, bool* ok) override {
    return QInputDialog::getText(nullptr, title, label, QLineEdit::Normal, QString(), ok);
  }
  QString getItem(const QString& title, const QString& label, const QStringList& items, int current, bool editable,
                  bool* ok) override {
    return QInputDialog::getItem(nullptr, title, label, items, current, editable, ok);
  }
  QString getOpenFileName(const QString& caption, const QString& folder, const QString& filter) override {
    return QFileDialog::getOpenFileName(nullptr, caption, folder, filter);
  }
  void warning(const QString& title, const QString& text) override {
    QMessageBox::warning(nullptr, title, text, QMessageBox::Ok);
  }
};

// The maker's applications an effect can belong to, with their ids.
struct App {
  const char* name;
  int id;
};
// The order here is the order offered in the list, with the first entry preselected. askEffect
// finds the id again by comparing the name, so names must stay unique.
const App kApps[] = {{"Velto Ambrel", 51}, {"Velto Tint", 52},   {"Velto Bokeh", 53}, {"Velto Grain", 54},
                     {"Velto Detail", 55}, {"Velto Denoise", 56}, {"Velto Mono", 57},  {"Velto Prism", 58},
                     {"Velto Border", 59}, {"Velto Deblur", 60},  {"Velto Matte", 61}};

// The application that hosts the effects, as the warning's title.
const char kHostApplication[] = "Velto Ambrel";

// The answers of steps 1 to 9.
struct EffectAnswers {
  QString name, description, keywords;
  // Stays 0 until askEffect matches the chosen name in kApps.
  int appId = 0;
  QString xmlFile, beforeFile, afterFile;
  QString category, genre;
};

// Where the dialogs' file questions start.
struct StartFolders {
  // An empty folder leaves the starting place to the file dialog.
  QString xml, images;
};

// A non-empty text, or false.
bool askText(KVDBPrompter& p, const char* question, QString* answer) {
  bool ok = false;
  // The question is translated here, at run time; callers wrap the literal in QT_TR_NOOP only so
  // that the translation tools collect it. The same text serves as title and label.
  const QString text = QObject::tr(question);
  *answer = p.getText(text, text, &ok);
  // Blanks are not trimmed, so an answer of one space counts as given.
  return ok && !answer->isEmpty();
}

bool askItem(KVDBPrompter& p, const QString& title, const QString& label, const QStringList& items, QString* answer) {
  bool ok = false;
  *answer = p.getItem(title, label, items, 0, false, &ok);
  // An empty answer is refused even when confirmed, which also covers a list that had nothing to
  // pick from.
  return ok && !answer->isEmpty();
}

bool askFile(KVDBPrompter& p, const char* caption, const QString& folder, const char* filter, QString* answer) {
  *answer = p.getOpenFileName(QObject::tr(caption), folder, QLatin1String(filter));
  // A file dialog has no separate ok flag; a cancelled one returns an empty path.
  return !answer->isEmpty();
}

// Steps 1 to 7: name, description, keywords, application, XML file, before
// and after images.
bool askEffect(KVDBPrompter& p, const StartFolders& start, EffectAnswers* a) {
  // The || chain stops at the first cancelled question, so the user is not asked the remaining
  // ones.
  if (!askText(p, QT_TR_NOOP("Enter effect name"), &a->name) || !askText(p, QT_TR_NOOP("Enter effect description"), &a->description) ||
      !askText(p, QT_TR_NOOP("Enter keywords"), &a->keywords))
    return false;
  QStringList names;
  for (const App& app : kApps) names << QLatin1String(app.name);
  QString app;
  if (!askItem(p, QObject::tr("Velto App"), QObject::tr("Pick app that effect belongs to:"), names, &app))
    return false;
  // Turns the chosen name back into its id: "Velto Mono" gives 57.
  for (const App& known : kApps)
    if (app == QLatin1String(known.name)) a->appId = known.id;
  return askFile(p, QT_TR_NOOP("Enter effect xml or vpp file"), start.xml, "*.vpp *.xml", &a->xmlFile) &&
         askFile(p, QT_TR_NOOP("Load Before Image"), start.images, "*.jpg *.jpeg", &a->beforeFile) &&
         askFile(p, QT_TR_NOOP("Load After Image"), start.images, "*.jpg *.jpeg", &a->afterFile);
}

// Steps 8 and 9: category and genre.
bool askCategoryAndGenre(KVDBPrompter& p, KVDBModule& module, QString& text, EffectAnswers* a) {
  // Each list is fetched just before its own question, and a cancelled category skips reading the
  // genres. The names come from the exchange, so even the tool for the local cache may connect to
  // it here, and text can change on the way.
  return askItem(p, QObject::tr("Category"), QObject::tr("Pick Effect Category"), module.getCategories(text),
                 &a->category) &&
         askItem(p, QObject::tr("Genre"), QObject::tr("Pick Effect Genre"), module.getGenres(text), &a->genre);
}

// A file that cannot be opened and an empty one both give empty bytes.
QByteArray readWhole(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

KVDBPrompter* KVDBPrompter::qtDialogs() {
  // Made on first use and kept until the program ends; callers must not delete the pointer.
  static QtPrompter prompter;
  return &prompter;
}

QByteArray KVDBModule::prepareImage(const QString& path) {
  const QImage image(path);
  if (image.isNull()) return QByteArray();
  // The longer side decides which dimension is fixed and the other follows in proportion: 800×600
  // becomes 400×300 and 600×800 becomes 300×400. A square goes by its height and ends at 400×400.
  // Smaller images are enlarged, so 200×100 becomes 400×200.
  const QImage scaled = image.width() > image.height() ? image.scaledToWidth(400, Qt::SmoothTransformation)
                                                       : image.scaledToHeight(400, Qt::SmoothTransformation);
  return kvdbJpegBytes(scaled);
}

// Looked up again for each question, so a prompter set later applies from the next one on.
KVDBPrompter& KVDBModule::prompts() { return prompter ? *prompter : *KVDBPrompter::qtDialogs(); }

// Collects all the answers first, then finds a free id and inserts the row through
// addRecordToLocalDB. Up to that point a cancelled question leaves no row behind.
int KVDBModule::addNewEffectLocalDB(QString& text) {
  EffectAnswers a;
  const StartFolders start{kvDataFolder(QStringLiteral("Ambrel 5/Presets")), QStringLiteral("C:/Images")};
  if (!askEffect(prompts(), start, &a) || !askCategoryAndGenre(prompts(), *this, text, &a)) return 0;

  // The XML as text up to its first zero byte.
  QByteArray xml = readWhole(a.xmlFile);
  const int zero = xml.indexOf('\0');
  if (zero >= 0) xml.truncate(zero);
  QPixmap before, after;
  // The pixmaps are made from the scaled JPEG bytes, not from the original file. An image that
  // does not load gives empty bytes and leaves its pixmap null. Pixmaps also tie this tool to the
  // GUI thread.
  before.loadFromData(prepareImage(a.beforeFile));
  after.loadFromData(prepareImage(a.afterFile));
  // Only informs: the prompter returns no answer here, so the insert goes ahead once the message
  // is dismissed.
  prompts().warning(QLatin1String(kHostApplication), dbFileName);

  // Stays 0 when the table has no rows, so the first effect gets id 1; with a highest id of 41 the
  // new one gets 42. The block below ends the query and then its connection before
  // addRecordToLocalDB does its own work on the file.
  int largest = 0;
  {
    KVDBLocalConnection connection = localConnection();
    if (!openLocal(connection)) return 0;
    QSqlQuery query(connection.database());
    if (query.exec(QStringLiteral("SELECT effectID FROM effects_cache_t ORDER BY effectID DESC")) && query.next())
      largest = query.value(0).toInt();
    // Only the first row was read; finishing releases the unfinished select, which would otherwise
    // still hold the file for reading.
    query.finish();
  }

  KVDBModuleEffect record;
  record.effectID = largest + 1;
  // Local effects carry this fixed creator; exchangeUserId is used only for the upload in
  // addNewEffect.
  record.creatorName = QStringLiteral("Velto Labs");
  record.creatorID = 51;
  record.name = a.name;
  record.description = a.description;
  record.keywords = a.keywords;
  record.xml = QString::fromUtf8(xml);
  record.beforeImg = before;
  record.afterImg = after;
  record.category = a.category;
  record.genre = a.genre;
  record.forAppID = a.appId;
  // openLocal has succeeded by now, so the file is open to this module and prepareCache need not
  // create it again.
  cacheReady = true;
  addRecordToLocalDB(&record);
  return 0;
}

// Works in two uploads: the effect row first, then an image row that refers to it by the id the
// server gave. The return code tells how far it got.
int KVDBModule::addNewEffect(QString& text) {
  EffectAnswers a;
  const StartFolders start{QString(), QStringLiteral("C:/Retouch Images")};
  if (!askEffect(prompts(), start, &a)) return 0;
  const int connected = connectExchange(text);
  // Both 0 (already open) and 8 (opened just now) go on; only 7 means there is no connection. Past
  // this point the exchange pointer can be used.
  if (connected == 7) return 7;
  if (!askCategoryAndGenre(prompts(), *this, text, &a)) return 0;

  QString error;
  // The values are bound by position, so their order must follow the column list. The price is
  // always 0, and the XML file is sent whole, without the cut at a zero byte that the local tool
  // makes.
  if (!execExchange(QStringLiteral("INSERT INTO effects_t (creatorID, name, description, price, xml, forApp, keyWords, "
                                   "category, genre) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                    {exchangeUserId, a.name, a.description, 0.0f, readWhole(a.xmlFile), a.appId, a.keywords,
                     a.category, a.genre},
                    nullptr, &error)) {
    text = QStringLiteral("EFFECT ADD FAILED: ") + error;
    return 14;
  }
  // Must be read before the image insert, which is the next statement on this connection and would
  // replace the id.
  const qulonglong effectId = exchange->lastInsertId();
  text = QStringLiteral("EFFECT ADDED");

  // The effect row stays whether or not its images follow.
  if (!execExchange(QStringLiteral("INSERT INTO eximages_t (beforeImage, afterImage, effectID ) VALUES (?, ?, ?)"),
                    {prepareImage(a.beforeFile), prepareImage(a.afterFile), effectId}, nullptr, &error)) {
    text = QStringLiteral("IMAGE ADD FAILED: ") + error;
    return 15;
  }
  text = QStringLiteral("IMAGE ADDED ");
  return 13;
}

void KVDBModule::updateBeforeAfterImagesForEffect(int effectId) {
  QString text;
  // Connects before asking, so the user does not pick files that could not be sent. The reason for
  // a failure stays in the local text and is not shown.
  if (connectExchange(text) == 7) return;
  const QString folder = QStringLiteral("C:/Retouch Images");
  QString before, after;
  if (!askFile(prompts(), QT_TR_NOOP("Load Before Image"), folder, "*.jpg *.jpeg", &before) ||
      !askFile(prompts(), QT_TR_NOOP("Load After Image"), folder, "*.jpg *.jpeg", &after))
    return;
  // Changes every image row the effect has. An effect without such a row stays without one,
  // because UPDATE inserts nothing.
  execExchange(QStringLiteral("UPDATE eximages_t SET beforeImage = ?, afterImage = ? WHERE effectID = ?"),
               {prepareImage(before), prepareImage(after), effectId}, nullptr);
}

void KVDBModule::startWaitAnim() {
  // The pointer is null before the first call, and deleting null does nothing; later calls remove
  // the earlier dialog, so at most one exists.
  delete waitDialog;
  waitDialog = new KvAnimatedWaitDialog();
  waitDialog->setMessage(QObject::tr("Smart Sync In Progress..."));
  // Shown with setVisible rather than run as a modal loop, so the call returns while the dialog
  // stays up. It remains until the next call or the module's destructor deletes it.
  waitDialog->setVisible(true);
  waitDialog->raise();
  waitDialog->activateWindow();
}
