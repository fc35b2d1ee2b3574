#pragma once
// The editor's process-wide trace and its one error dialog.
//
// KvTrace keeps an in-memory text of lines "tag - value\n" that every part
// of the editor appends to (through gKvTrace_p, created by the start-up).
// The text is written to a file only when asked (the error dialog's "Dump
// Trace"); it is never cut or closed, so every dump holds the whole trace.
//
// reportError shows the modal error dialog: the code and title, a detail
// text, and buttons to dump the trace or search the knowledge base. Runs
// without a user (batch, host run mode 0, host preset run) set the headless
// switch: the dialog and every other message box that goes through runBox()
// then shows nothing and goes to the trace and to stderr instead.
//
// The boxes, the file dialogs and the browser are reached through a seam
// (ReportSeam) that tests replace, so no test ever waits on a modal loop.

#include <QByteArray>
#include <QCoreApplication>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <functional>

class QAbstractButton;
class QWidget;

// Codes of the error dialog. 2004 is reported both for loading and saving.
enum KvErrorCode : int {
  kvErrImageProc = 1,           // preview, thumbnail or loupe run failed
  kvErrMemoryAllocation = 1001, // mask set-up of the selective tools
  kvErrProcEngineNotFound = 2000,
  kvErrImageIOModule = 2001,
  kvErrLibraryNotLoaded = 2002,
  kvErrCannotLoadImage = 2003,
  kvErrImageIO = 2004,
  kvErrIpcVerify = 2005,
  kvErrUnsupportedImageType = 2006,
  kvErrUnknownException = 2007,
  kvErrApplyFailed = 2008,
};

// The translated title of a code; 2004 is "Cannot Save Image" when saving
// is true, else "Cannot Load Image". An empty text for other codes.
QString kvErrorTitle(int code, bool saving = false);

class KvTrace {
  Q_DECLARE_TR_FUNCTIONS(KvTrace)

 public:
  // What reportError, runBox and the file choosers show through. An empty
  // member falls back to the real one: runBox runs the box modally and
  // returns the button that closed it (null for none); chooseSaveFile and
  // chooseOpenFile are the save-file and open-file dialogs (caption, start
  // path, name filter) and return the chosen path, empty when cancelled;
  // openUrl opens the system's web browser.
  struct ReportSeam {
    using FileChooser = std::function<QString(const QString& caption, const QString& startPath, const QString& filter)>;
    std::function<QAbstractButton*(QMessageBox& box)> runBox;
    FileChooser chooseSaveFile;
    std::function<bool(const QUrl& url)> openUrl;
    FileChooser chooseOpenFile;
  };

  // Setting that holds the knowledge-base server (scheme, host, port).
  static constexpr const char* kKnowledgeBaseKey = "KNOWLEDGE_BASE_SERVER";
  static constexpr const char* kDefaultKnowledgeBase = "https://www.veltolabs.com";

  KvTrace();
  ~KvTrace();
  KvTrace(const KvTrace&) = delete;
  KvTrace& operator=(const KvTrace&) = delete;

  // Appends tag, " - ", the value and "\n". A variant is written in its
  // byte-array form (strings as they are, numbers in decimal); texts and
  // bytes as they are; a pointer in the "%p" form. The text and byte forms
  // keep a literal or a QByteArray from being taken for an address.
  void put(const char* tag, const QVariant& value);
  void put(const char* tag, const char* text);
  void put(const char* tag, const QByteArray& bytes);
  void put(const char* tag, void* pointer);
  void put(const char* tag, const void* pointer);

  // The trace so far.
  const QByteArray& contents() const { return m_buffer; }

  // Writes the whole trace into the file at path, replacing its contents
  // (file mode 0600; a link in its place is not followed). On failure
  // writes "Could not open %s for writing: %s\n" to stderr and returns
  // false.
  bool saveToFile(const QString& path);

  // The error dialog; headless, one trace line and one stderr line.
  void reportError(int code, const QString& title, const QString& detail);

  // Runs any message box of the editor: headless, traces and prints its
  // title and texts and returns null without showing it; otherwise through
  // the seam, returning the button that closed it.
  QAbstractButton* runBox(QMessageBox& box);

  // A box with icon, title, text and standard buttons through runBox; the
  // button pressed, NoButton when headless or closed without one.
  QMessageBox::StandardButton message(QMessageBox::Icon icon, const QString& title, const QString& text,
                                      QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                      QWidget* parent = nullptr);

  // Opens a web page in the system's browser, through the seam. When no
  // browser could be opened the user is told so with the address to copy
  // (selectable, and a "Copy Address" button that puts it on the
  // clipboard), through runBox; false then.
  bool openLink(const QUrl& url, QWidget* parent = nullptr);

  // What went wrong, as told so far: one line per error dialog (the line a
  // headless run prints) and per warning or critical message box, each
  // text once, in order. A host run hands them back in its record.
  const QStringList& problems() const { return m_problems; }

  void setHeadless(bool headless) { m_headless = headless; }
  bool isHeadless() const { return m_headless; }

  void setReportSeam(const ReportSeam& seam) { m_seam = seam; }

  // The file dialogs of the editor, through the seam. Headless (and with no
  // seam) they show nothing and answer as cancelled: an empty path.
  QString chooseSaveFile(const QString& caption, const QString& startPath, const QString& filter = QString(),
                         QWidget* parent = nullptr);
  QString chooseOpenFile(const QString& caption, const QString& startPath, const QString& filter = QString(),
                         QWidget* parent = nullptr);

  // Pieces of the error dialog.
  static QString errorBoxText(int code, const QString& title);
  static QString errorInformativeText(const QString& detail);
  static QString defaultDumpPath();
  static QString knowledgeBaseServer();
  static QUrl knowledgeBaseUrl(const QString& boxText, const QString& server);

 private:
  void append(const char* tag, const QByteArray& value);
  void reportHeadless(const char* tag, const QString& line);
  void noteProblem(const QString& line);
  QAbstractButton* showBox(QMessageBox& box);
  bool openUrl(const QUrl& url);

  QByteArray m_buffer;
  bool m_headless = false;
  ReportSeam m_seam;
  QStringList m_problems;
};

// The process-wide trace, set and cleared by the start-up.
extern KvTrace* gKvTrace_p;

// openLink of gKvTrace_p; without a trace object only the browser is tried.
bool kvOpenLink(const QUrl& url, QWidget* parent = nullptr);

// Trace through gKvTrace_p when there is one.
template <class T>
inline void kvTrace(const char* tag, const T& value) {
  if (gKvTrace_p) gKvTrace_p->put(tag, value);
}
