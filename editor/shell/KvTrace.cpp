/*
 * Collects trace lines in memory and brings messages to the user: as boxes when someone watches,
 * as single stderr lines when headless. The put() overloads end in append(), which grows m_buffer,
 * and saveToFile() writes that buffer out. reportError(), runBox() and message() note problems
 * first and only then branch on m_headless, so both kinds of run keep the same list. Boxes, file
 * choosers and the browser are reached through the small functions at the end, where a function
 * set in m_seam takes the place of the real one.
 */
#include "KvTrace.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPixmap>
#include <QPushButton>
#include <QSettings>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kvtrace_c.h"

// Null before startTrace() and after releaseGlobals(), so code that may run outside that span
// checks it first, as kvOpenLink() does.
KvTrace* gKvTrace_p = nullptr;

namespace {

const char kIconResource[] = ":/resources/myApp_icon.png";
const char kKnowledgeBasePath[] = "/support/kb/index.php";

// One line of text: line ends inside the texts become blanks.
QString oneLine(QString text) {
  // The pair goes first so that it becomes one blank: "a\r\nb" gives "a b", where the two single
  // replacements alone would give two blanks.
  text.replace(QLatin1String("\r\n"), QLatin1String(" "));
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  text.replace(QLatin1Char('\r'), QLatin1Char(' '));
  return text;
}

}  // namespace

// The titles are only marked for translation in the switch and looked up at the end, so the result
// follows the translators installed at the time of the call. saving matters for kvErrImageIO
// alone. An unknown code gives an empty title, which errorBoxText() copes with.
QString kvErrorTitle(int code, bool saving) {
  const char* title = nullptr;
  switch (code) {
    case kvErrImageProc: title = QT_TRANSLATE_NOOP("KvTrace", "Image Proc Error"); break;
    case kvErrMemoryAllocation: title = QT_TRANSLATE_NOOP("KvTrace", "Memory Allocation Failure"); break;
    case kvErrProcEngineNotFound: title = QT_TRANSLATE_NOOP("KvTrace", "Proc Engine Not Found"); break;
    case kvErrImageIOModule: title = QT_TRANSLATE_NOOP("KvTrace", "Image IO module loading failed"); break;
    case kvErrLibraryNotLoaded: title = QT_TRANSLATE_NOOP("KvTrace", "Library Not Loaded"); break;
    case kvErrCannotLoadImage: title = QT_TRANSLATE_NOOP("KvTrace", "Cannot Load Image"); break;
    case kvErrImageIO:
      title = saving ? QT_TRANSLATE_NOOP("KvTrace", "Cannot Save Image") : QT_TRANSLATE_NOOP("KvTrace", "Cannot Load Image");
      break;
    case kvErrIpcVerify: title = QT_TRANSLATE_NOOP("KvTrace", "IPC Memory Verify Failed"); break;
    case kvErrUnsupportedImageType: title = QT_TRANSLATE_NOOP("KvTrace", "Unsupported image type"); break;
    case kvErrUnknownException: title = QT_TRANSLATE_NOOP("KvTrace", "Unknown Exception from GUI"); break;
    case kvErrApplyFailed: title = QT_TRANSLATE_NOOP("KvTrace", "Image Proc Error"); break;
    default: return QString();
  }
  return QCoreApplication::translate("KvTrace", title);
}

KvTrace::KvTrace() = default;
KvTrace::~KvTrace() = default;

// ---- lines -----------------------------------------------------------------

void KvTrace::append(const char* tag, const QByteArray& value) {
  m_buffer.append(tag ? tag : "(null)");
  m_buffer.append(" - ");
  m_buffer.append(value);
  m_buffer.append('\n');
}

void KvTrace::put(const char* tag, const QVariant& value) {
  // Values with a text form but no byte-array form (dates, times) go as text.
  append(tag, value.canConvert<QByteArray>() ? value.toByteArray() : value.toString().toUtf8());
}

// Null is logged as "(null)", which keeps it apart from an empty text.
void KvTrace::put(const char* tag, const char* text) { append(tag, QByteArray(text ? text : "(null)")); }

void KvTrace::put(const char* tag, const QByteArray& bytes) { append(tag, bytes); }

void KvTrace::put(const char* tag, void* pointer) { put(tag, static_cast<const void*>(pointer)); }

void KvTrace::put(const char* tag, const void* pointer) {
  // Room enough for a 64-bit address: "0x", 16 hex digits and the end mark take 19 bytes.
  char text[32];
  std::snprintf(text, sizeof text, "%p", pointer);
  append(tag, QByteArray(text));
}

// ---- dump ------------------------------------------------------------------

bool KvTrace::saveToFile(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  const int fd = kvTraceFileOpen(name.constData(), KV_TRACE_TRUNCATE);
  if (fd < 0) {
    // Saved at once, because converting the path for the message may change errno before
    // strerror() reads it.
    const int err = errno;
    std::fprintf(stderr, "Could not open %s for writing: %s\n", path.toLocal8Bit().constData(), std::strerror(err));
    return false;
  }
  bool ok = kvTraceFileWrite(fd, m_buffer.constData(), size_t(m_buffer.size())) == 0;
  // Taken before close(), which may overwrite errno. It has a meaning only if the write failed.
  int err = errno;
  // A delayed write error may show up only on closing, so a failed close fails the save too. After
  // a failed write the first error is kept, as that is the one to report.
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) std::fprintf(stderr, "Could not write %s: %s\n", path.toLocal8Bit().constData(), std::strerror(err));
  return ok;
}

// ---- error dialog ----------------------------------------------------------

QString KvTrace::errorBoxText(int code, const QString& title) {
  const QString text = QStringLiteral("Error Code: %1").arg(code);
  // Code 2000 with the title "Proc Engine Not Found" gives "Proc Engine Not Found - Error Code:
  // 2000"; with no title the separator goes as well.
  return title.isEmpty() ? text : title + QStringLiteral(" - ") + text;
}

QString KvTrace::errorInformativeText(const QString& detail) {
  return detail + QStringLiteral("<p>") +
         tr("The plug-in has encounterred an error, and it will terminate. \n<p>Please contact our techincal "
            "support with the dumped trace file, or \nSearch Velto Knowledge Base for possible solution.");
}

QString KvTrace::defaultDumpPath() {
  return QDir::homePath() + QDir::separator() + QStringLiteral("Desktop") + QDir::separator() +
         QStringLiteral("kvtrace.txt");
}

QString KvTrace::knowledgeBaseServer() {
  return QSettings().value(QLatin1String(kKnowledgeBaseKey), QLatin1String(kDefaultKnowledgeBase)).toString();
}

QUrl KvTrace::knowledgeBaseUrl(const QString& boxText, const QString& server) {
  // Only the scheme, host and port come from the setting; anything else in
  // it is ignored, and a value that names no web server gives the default.
  QUrl base(server, QUrl::StrictMode);
  const QString scheme = base.scheme().toLower();
  if (!base.isValid() || base.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
    base = QUrl(QLatin1String(kDefaultKnowledgeBase));
  QUrl url;
  url.setScheme(base.scheme());
  url.setHost(base.host());
  // A base without a port answers -1, which setPort() takes as no port.
  url.setPort(base.port());
  url.setPath(QLatin1String(kKnowledgeBasePath));
  // The box text is percent-encoded whole, so a title cannot add fields.
  url.setQuery(QStringLiteral("View=search&s=1&q=") + QString::fromLatin1(QUrl::toPercentEncoding(boxText)) +
                   QStringLiteral("&sb=Go"),
               QUrl::StrictMode);
  return url;
}

void KvTrace::reportHeadless(const char* tag, const QString& line) {
  const QString text = oneLine(line);
  put(tag, QVariant(text));
  std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
  // Flushed so that the line is out even if the process ends abruptly afterwards.
  std::fflush(stderr);
}

void KvTrace::noteProblem(const QString& line) {
  const QString text = oneLine(line);
  // Compared after the line ends are gone, so "a\nb" and "a b" count as one problem. A repeated
  // problem keeps its first place in the list.
  if (!m_problems.contains(text)) m_problems << text;
}

void KvTrace::reportError(int code, const QString& title, const QString& detail) {
  const QString text = errorBoxText(code, title);
  const QString line = detail.isEmpty() ? text : text + QStringLiteral(" - ") + detail;
  noteProblem(line);
  // Returns before any widget is made, since a QMessageBox needs a QApplication, which a headless
  // run may lack.
  if (m_headless) {
    reportHeadless("Error", line);
    return;
  }

  QMessageBox box;
  box.setIconPixmap(QPixmap(QLatin1String(kIconResource)));
  box.setText(text);
  // Must come before the box is shown: the user may dump the trace from it, and the file should
  // hold this error. The detail is not part of this line, unlike in the headless one.
  put("Error", QVariant(text));
  box.setInformativeText(errorInformativeText(detail));
  QPushButton* dump = box.addButton(tr("Dump Trace"), QMessageBox::ActionRole);
  QPushButton* search = box.addButton(tr("Search Knowledge Base"), QMessageBox::ActionRole);
  box.addButton(QMessageBox::Cancel);
  box.setDefaultButton(dump);

  // Cancel, or a box closed without a choice, matches neither button and simply returns.
  QAbstractButton* clicked = showBox(box);
  if (clicked == dump) {
    // A cancelled dialog gives an empty path, which fails with the stderr line.
    saveToFile(chooseSaveFile(tr("Save File"), defaultDumpPath()));
  } else if (clicked == search) {
    openLink(knowledgeBaseUrl(text, knowledgeBaseServer()));
  }
}

// ---- other boxes -----------------------------------------------------------

QAbstractButton* KvTrace::runBox(QMessageBox& box) {
  QString line = box.windowTitle();
  for (const QString& part : {box.text(), box.informativeText()}) {
    if (part.isEmpty()) continue;
    if (!line.isEmpty()) line += QStringLiteral(" - ");
    line += part;
  }
  if (box.icon() == QMessageBox::Warning || box.icon() == QMessageBox::Critical) noteProblem(line);
  if (m_headless) {
    reportHeadless("Message", line);
    return nullptr;
  }
  return showBox(box);
}

// The counterpart of runBox() for plain boxes: the QMessageBox is built only after the headless
// check. NoButton means that nobody answered, so a caller must not read it as consent.
QMessageBox::StandardButton KvTrace::message(QMessageBox::Icon icon, const QString& title, const QString& text,
                                             QMessageBox::StandardButtons buttons, QWidget* parent) {
  const QString line = title.isEmpty() ? text : title + QStringLiteral(" - ") + text;
  if (icon == QMessageBox::Warning || icon == QMessageBox::Critical) noteProblem(line);
  if (m_headless) {
    reportHeadless("Message", line);
    return QMessageBox::NoButton;
  }
  QMessageBox box(icon, title, text, buttons, parent);
  QAbstractButton* clicked = showBox(box);
  return clicked ? box.standardButton(clicked) : QMessageBox::NoButton;
}

// ---- links -----------------------------------------------------------------

bool KvTrace::openLink(const QUrl& url, QWidget* parent) {
  // The fallback below is reached only if this fails. Its box has the Information icon, so
  // runBox() does not add it to the noted problems.
  if (openUrl(url)) return true;
  const QString address = url.toString();
  put("KQ-KvTrace::openLink(), no browser for", QVariant(address));
  // The address in the box's own text, which can be selected.
  QMessageBox box(QMessageBox::Information, tr("No Web Browser"),
                  tr("No web browser could be opened. Copy this address into your browser:") +
                      QStringLiteral("\n\n") + address,
                  QMessageBox::Ok, parent);
  // Keeps the address literal; with automatic detection, characters in it could make the box treat
  // the text as markup.
  box.setTextFormat(Qt::PlainText);
  box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  QPushButton* copy = box.addButton(tr("Copy Address"), QMessageBox::ActionRole);
  // With a second button the box finds no Escape button of its own.
  box.setEscapeButton(QMessageBox::Ok);
  // The null of a headless run is not equal to copy, so the clipboard is left alone there.
  if (runBox(box) == copy) QGuiApplication::clipboard()->setText(address);
  // False even after the address was copied: the result says whether a browser opened.
  return false;
}

bool kvOpenLink(const QUrl& url, QWidget* parent) {
  // With no trace object the desktop is asked directly, and a failure brings no box with the
  // address.
  return gKvTrace_p ? gKvTrace_p->openLink(url, parent) : QDesktopServices::openUrl(url);
}

// ---- seam ------------------------------------------------------------------

QAbstractButton* KvTrace::showBox(QMessageBox& box) {
  // The replacement gets the finished box and its answer is passed on unchanged, so it has to
  // return one of that box's buttons or null.
  if (m_seam.runBox) return m_seam.runBox(box);
  box.exec();
  return box.clickedButton();
}

QString KvTrace::chooseSaveFile(const QString& caption, const QString& startPath, const QString& filter,
                               QWidget* parent) {
  // Asked before the headless check, so a replacement can supply a path in a headless run too.
  // Otherwise such a run gets the empty path of a cancelled dialog. The replacement is not given
  // the parent.
  if (m_seam.chooseSaveFile) return m_seam.chooseSaveFile(caption, startPath, filter);
  if (m_headless) return QString();
  return QFileDialog::getSaveFileName(parent, caption, startPath, filter);
}

QString KvTrace::chooseOpenFile(const QString& caption, const QString& startPath, const QString& filter,
                               QWidget* parent) {
  // The same order as in chooseSaveFile(): replacement, headless, real dialog.
  if (m_seam.chooseOpenFile) return m_seam.chooseOpenFile(caption, startPath, filter);
  if (m_headless) return QString();
  return QFileDialog::getOpenFileName(parent, caption, startPath, filter);
}

bool KvTrace::openUrl(const QUrl& url) {
  // A false from here, whether from the replacement or the desktop, is what sends openLink() to
  // its box.
  if (m_seam.openUrl) return m_seam.openUrl(url);
  return QDesktopServices::openUrl(url);
}
