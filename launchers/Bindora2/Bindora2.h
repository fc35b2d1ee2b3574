#pragma once
// The launcher's dialog: lists the maker's editor applications installed
// under the data root, starts the chosen one on an image file
// ("<executable> -i <image>") and waits for it to end.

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

  explicit Bindora2(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
  ~Bindora2() override;

  // Keeps the path of a desktop file-open event and consumes the event.
  bool eventFilter(QObject* watched, QEvent* event) override;

  void setSleepFunction(SleepFunction sleep);
  void setOpenFileFunction(OpenFileFunction openFile);

  const QString& imagePath() const { return m_imagePath; }
  const QString& chosenBundle() const { return m_chosenBundle; }
  const QString& chosenFolder() const { return m_chosenFolder; }
  const QStringList& folderNames() const { return m_folderNames; }
  const CKVProcess& child() const { return m_child; }

  // "Velto " + the bundle name of the application folder `name`.
  static QString bundleNameFor(const QString& name);

 public slots:
  // Chooses the clicked row's application and enables Run.
  void updateSelectedPlugin(QTreeWidgetItem* item, int itemNum);
  // Starts the chosen application on the image, hides the dialog, polls
  // once a second until it has ended, then closes the dialog. Always 0.
  int runPlugin();
  // Asks for the image file.
  void openImage();

 private:
  void updateExistingPlugin(Ui::Bindora2Class& ui);

  std::unique_ptr<Ui::Bindora2Class> m_ui;  // the form's widgets
  QString m_chosenBundle;
  QString m_chosenFolder;
  QString m_imagePath;
  QStringList m_folderNames;
  QStringList m_folderPaths;  // where each listed folder's bundle lies
  CKVProcess m_child;
  SleepFunction m_sleep;
  OpenFileFunction m_openFile;
};

// The launcher program: application object, dialog, event loop. Returns
// the event loop's result.
int bindoraMain(int& argc, char** argv);
