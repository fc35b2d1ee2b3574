#pragma once
// The launcher's dialog: lists the maker's editor applications installed
// under the data root, starts the chosen one on an image file
// ("<executable> -i <image>") and waits for it to end. An application whose
// program is missing is listed greyed with the reason, and a file that is
// no image the editor opens is refused with a message before anything is
// started.

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "CKVProcess.h"

class QTreeWidgetItem;
namespace Ui {
class Bindora2Class;
}

class Bindora2 : public QDialog {
  Q_OBJECT

 public:
  // Waits between two polls of the started editor (sleep(3) by default).
  using SleepFunction = std::function<void(unsigned seconds)>;
  // Asks for an image file: (parent, caption, starting folder, filter) ->
  // the chosen path, empty when cancelled (QFileDialog by default).
  using OpenFileFunction =
      std::function<QString(QWidget* parent, const QString& caption, const QString& folder, const QString& filter)>;
  // Tells the user why nothing was started (a warning box by default).
  using MessageFunction = std::function<void(QWidget* parent, const QString& text)>;

  explicit Bindora2(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
  ~Bindora2() override;

  // Keeps the path of a desktop file-open event and consumes the event.
  bool eventFilter(QObject* watched, QEvent* event) override;

  void setSleepFunction(SleepFunction sleep);
  void setOpenFileFunction(OpenFileFunction openFile);
  void setMessageFunction(MessageFunction message);

  const QString& imagePath() const { return m_imagePath; }
  const QString& chosenBundle() const { return m_chosenBundle; }
  const QString& chosenFolder() const { return m_chosenFolder; }
  // The listed application folders, one per row, and why each cannot be
  // started (empty for those that can).
  const QStringList& folderNames() const { return m_folderNames; }
  const QStringList& problems() const { return m_problems; }
  const CKVProcess& child() const { return m_child; }
  // Whether an editor was started (and has ended).
  bool editorStarted() const { return m_started; }
  // How the started editor failed, in one sentence naming it and the image:
  // its exit status when not 0, or the signal that ended it; empty when it
  // ended with 0, or none was started.
  QString editorFailure() const;

  // "Velto " + the bundle name of the application folder `name`.
  static QString bundleNameFor(const QString& name);

  // The file dialog's filter: every format of ImageFormats.h, by its
  // extensions in lower and upper case.
  static QString imageFileFilter();
  // Why the file cannot be handed to an editor, in one sentence: missing,
  // a folder, no regular file (a named pipe, device or socket: opened
  // without blocking, never read), unreadable, or not one of the formats;
  // empty when it can.
  static QString imageFileProblem(const QString& path);

 public slots:
  // Chooses the clicked row's application and enables Run.
  void updateSelectedPlugin(QTreeWidgetItem* item, int itemNum);
  // Starts the chosen application on the image, hides the dialog, polls
  // once a second until it has ended, then closes the dialog. A file that
  // is no image, or a program that does not start, gets a message and the
  // dialog stays. Always 0.
  int runPlugin();
  // Asks for the image file.
  void openImage();

 private:
  void updateExistingPlugin(Ui::Bindora2Class& ui);
  void tell(const QString& text);

  std::unique_ptr<Ui::Bindora2Class> m_ui;  // the form's widgets
  QString m_chosenBundle;
  QString m_chosenFolder;
  QString m_imagePath;
  QStringList m_folderNames;
  QStringList m_folderPaths;  // where each listed folder's bundle lies
  QStringList m_problems;
  CKVProcess m_child;
  bool m_started = false;
  QString m_startedProgram;  // the program started, for the failure's sentence
  SleepFunction m_sleep;
  OpenFileFunction m_openFile;
  MessageFunction m_message;
};

// The launcher program: application object, dialog, event loop. Returns
// the event loop's result, or 1 (with a line on stderr) when it would be 0
// but no editor was started or the editor failed.
int bindoraMain(int& argc, char** argv);
