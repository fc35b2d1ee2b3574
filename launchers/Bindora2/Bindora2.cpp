/*
 * Lists the editor applications found under the data root, starts the chosen one on an image as a
 * child process and stays hidden until that child has ended. Filling the tree also fills parallel
 * lists indexed by row; a click turns a row into the chosen folder and bundle, and Run combines
 * these with the image path. That path comes from the command line, a file-open event or the file
 * dialog, and is checked before each launch. After the event loop, the child's wait status decides
 * the launcher's own exit status.
 */
#include "Bindora2.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QMessageBox>
#include <QTreeWidgetItem>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "AppLayout.h"
#include "ImageFormats.h"
#include "ui_Bindora2.h"

namespace {

// Folders of the data root that hold no application of their own: the
// shared folder, this launcher's own and those of the masking product.
const char* const kExcludedFolders[] = {"Common", "Bindora", "Bindora 2", "Maskara", "Maskara 2", "Maskara 3"};

// Products whose bundles are not named after their folder.
enum class BundleKind { X64, Bit64, Fixed };
struct SpecialProduct {
  const char* folder;  // whole folder name, case-sensitive
  BundleKind kind;
  const char* bundle;  // the fixed bundle name (Fixed only)
};
const SpecialProduct kSpecialProducts[] = {
    {"Lumigrain 2", BundleKind::X64, nullptr},
    {"Tintbox 3", BundleKind::X64, nullptr},
    {"Clarion 2", BundleKind::X64, nullptr},
    {"Photoframe 3", BundleKind::Bit64, nullptr},
    {"Denoisa 5", BundleKind::Fixed, "Denoisa.app"},
};

// Put before the fixed bundle names too, so the table above holds them without it.
const char kBundlePrefix[] = "Velto ";

// The program Run starts in the bundle: "<bundle>.app" holds
// "Contents/MacOS/<bundle>".
QString programOfBundle(const QString& bundlePath, const QString& bundle) {
  // Works on a copy, as remove() changes the string in place. "Velto Denoisa.app" gives the
  // program name "Velto Denoisa".
  return kvAppExecutablePath(bundlePath, QString(bundle).remove(QStringLiteral(".app")));
}

// Why the program Run would start cannot run, in a few words; empty when
// it can.
QString programProblem(const QString& bundlePath, const QString& bundle) {
  const QFileInfo program(programOfBundle(bundlePath, bundle));
  if (!program.exists()) return QStringLiteral("program missing");
  // A folder usually carries execute permission as well, so the executable test alone would let
  // one pass.
  if (!program.isFile() || !program.isExecutable()) return QStringLiteral("program not executable");
  return QString();
}

// "JPEG, JPEG 2000, ... or PNM".
QString formatNames() {
  QStringList names;
  for (const KvImageFormat& f : kKvImageFormats) names << QLatin1String(f.name);
  // takeLast() needs a non-empty list, so the format table must have at least one entry.
  const QString last = names.takeLast();
  return names.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

}  // namespace

Bindora2::Bindora2(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags),
      m_ui(std::make_unique<Ui::Bindora2Class>()),
      m_sleep([](unsigned seconds) { ::sleep(seconds); }),
      m_openFile([](QWidget* p, const QString& caption, const QString& folder, const QString& filter) {
        return QFileDialog::getOpenFileName(p, caption, folder, filter);
      }),
      m_message([](QWidget* p, const QString& text) {
        QMessageBox::warning(p, QCoreApplication::translate("Bindora2Class", "Velto Labs Bindora 2"), text);
      }) {
  // Creates the widgets that the tree filling and the connections below use, so it has to come
  // first.
  m_ui->setupUi(this);
  updateExistingPlugin(*m_ui);

  connect(m_ui->pushButtonRun, &QPushButton::clicked, this, &Bindora2::runPlugin);
  connect(m_ui->treeWidget, &QTreeWidget::itemClicked, this, &Bindora2::updateSelectedPlugin);
  // A double click is preceded by an ordinary click on the same row, so the row is already chosen
  // when runPlugin is called.
  connect(m_ui->treeWidget, &QTreeWidget::itemDoubleClicked, this, &Bindora2::runPlugin);
  connect(qApp, &QGuiApplication::lastWindowClosed, qApp, &QCoreApplication::quit);

  const QStringList args = QCoreApplication::arguments();
  m_imagePath = args.size() >= 2 ? args.at(1) : QString();
}

Bindora2::~Bindora2() = default;

// runPlugin calls this without testing it, so it must be given a real callable.
void Bindora2::setSleepFunction(SleepFunction sleep) { m_sleep = std::move(sleep); }

void Bindora2::setOpenFileFunction(OpenFileFunction openFile) { m_openFile = std::move(openFile); }

// An empty function is allowed: tell() then writes to stderr only.
void Bindora2::setMessageFunction(MessageFunction message) { m_message = std::move(message); }

void Bindora2::tell(const QString& text) {
  std::fprintf(stderr, "Bindora2: %s\n", text.toLocal8Bit().constData());
  if (m_message) m_message(this, text);
}

// Each extension is listed in lower and upper case, since matching can be case-sensitive: "jpg"
// gives "*.jpg *.JPG".
QString Bindora2::imageFileFilter() {
  QStringList patterns;
  for (const KvImageFormat& f : kKvImageFormats)
    for (const QString& ext : QString::fromLatin1(f.extensions).split(QLatin1Char(' ')))
      patterns << QStringLiteral("*.") + ext << QStringLiteral("*.") + ext.toUpper();
  return QStringLiteral("Images (%1)").arg(patterns.join(QLatin1Char(' ')));
}

// Returns an empty string for a usable file, otherwise a sentence for the user. The leading bytes
// decide the format, not the extension. The first two tests only give clearer wording; the
// descriptor opened later settles what is really read, even if the path has changed in between.
QString Bindora2::imageFileProblem(const QString& path) {
  const QString shown = QDir::toNativeSeparators(path);
  const QFileInfo info(path);
  if (!info.exists()) return tr("The file \"%1\" does not exist.").arg(shown);
  if (info.isDir()) return tr("\"%1\" is a folder, not an image file.").arg(shown);
  // Opened without blocking and checked on the descriptor: a named pipe
  // named like a photo would otherwise wait for a writer for ever, and a
  // device is no photo either.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0)
    return tr("The file \"%1\" cannot be read: %2.").arg(shown, QString::fromLocal8Bit(std::strerror(errno)));
  struct stat st;
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  unsigned char head[kKvImageHeadBytes] = {};
  ssize_t got = 0;
  if (regular) {
    // A signal arriving before any data makes read() fail with EINTR, which says nothing about the
    // file, so the read is repeated.
    do got = ::read(fd, head, sizeof head);
    while (got < 0 && errno == EINTR);
  }
  ::close(fd);
  if (!regular) return tr("\"%1\" is a named pipe, device or socket, not an image file.").arg(shown);
  // Zero means an empty file and a negative count a failed read. Both must be caught before the
  // cast, which would turn -1 into a huge length.
  if (got <= 0 || !kvImageFormatOf(head, size_t(got)))
    return tr("\"%1\" is not an image file the editor opens (%2).").arg(shown, formatNames());
  return QString();
}

// Receives the application's events once bindoraMain installs it. A file-open event is consumed,
// and a later one replaces the earlier path.
bool Bindora2::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FileOpen) {
    m_imagePath = static_cast<QFileOpenEvent*>(event)->file();
    return true;
  }
  Q_UNUSED(watched);
  return false;
}

// A folder outside the table simply gets ".app". "Photoframe 3" becomes "Velto Photoframe
// 3_64.app", and "Denoisa 5" becomes "Velto Denoisa.app".
QString Bindora2::bundleNameFor(const QString& name) {
  QString bundle = name + QStringLiteral(".app");
  for (const SpecialProduct& p : kSpecialProducts) {
    if (name != QLatin1String(p.folder)) continue;
    switch (p.kind) {
      case BundleKind::X64: bundle = name + QStringLiteral("_x64.app"); break;
      case BundleKind::Bit64: bundle = name + QStringLiteral("_64.app"); break;
      case BundleKind::Fixed: bundle = QLatin1String(p.bundle); break;
    }
    break;
  }
  return QLatin1String(kBundlePrefix) + bundle;
}

void Bindora2::updateExistingPlugin(Ui::Bindora2Class& ui) {
  const QString ownFolder = kvAppProgramFolder();
  const QString root = kvAppDataRoot(ownFolder);
  QStringList names =
      QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
  for (const char* excluded : kExcludedFolders) names.removeOne(QLatin1String(excluded));

  // The three lists are cleared and extended together, so one index describes the same product in
  // each. That index must also be the tree row, which requires the tree to be empty when this
  // method starts.
  m_folderNames.clear();
  m_folderPaths.clear();
  m_problems.clear();
  for (const QString& name : names) {
    // Listed only when the bundle that Run starts is there; greyed, with
    // the reason, when the program in it cannot run.
    const QString bundle = bundleNameFor(name);
    QString found, problem;
    for (const QString& folder : kvAppFolderCandidates(root, ownFolder, name)) {
      const QString bundlePath = folder + QLatin1Char('/') + bundle;
      if (!QFileInfo::exists(bundlePath)) continue;
      const QString why = programProblem(bundlePath, bundle);
      // The first bundle found is kept, but a broken one gives way to a later one that works. If
      // the first candidate lacks its program and the second is sound, the second is taken and the
      // search stops; with no sound one, the first stays and is shown as broken.
      if (found.isEmpty() || (!problem.isEmpty() && why.isEmpty())) {
        found = folder;
        problem = why;
      }
      if (why.isEmpty()) break;
    }
    if (found.isEmpty()) continue;
    m_folderNames << name;
    m_folderPaths << found;
    m_problems << problem;
  }

  ui.treeWidget->setColumnCount(1);
  for (int i = 0; i < m_folderNames.size(); ++i) {
    auto* item = new QTreeWidgetItem(QStringList{m_folderNames.at(i)});
    if (!m_problems.at(i).isEmpty()) {
      const QString bundle = bundleNameFor(m_folderNames.at(i));
      item->setText(0, tr("%1 (broken: %2)").arg(m_folderNames.at(i), m_problems.at(i)));
      const QString bundlePath = m_folderPaths.at(i) + QLatin1Char('/') + bundle;
      item->setToolTip(0, QDir::toNativeSeparators(programOfBundle(bundlePath, bundle)));
      item->setFlags(Qt::NoItemFlags);
    }
    ui.treeWidget->addTopLevelItem(item);
  }
}

void Bindora2::updateSelectedPlugin(QTreeWidgetItem* item, int /*itemNum*/) {
  // Looked up by row, not by text, because a broken item's text also carries the reason.
  const int row = m_ui->treeWidget->indexOfTopLevelItem(item);
  // The row is -1 for an item that is not at top level. A broken row leaves the previous choice as
  // it was.
  if (row < 0 || row >= m_folderNames.size() || !m_problems.at(row).isEmpty()) return;
  m_chosenFolder = m_folderPaths.at(row);
  m_chosenBundle = bundleNameFor(m_folderNames.at(row));
  m_ui->pushButtonRun->setEnabled(true);
}

// Returns 0 on every path, so the value says nothing about success; that is read from m_started
// and m_child.
int Bindora2::runPlugin() {
  if (m_chosenBundle.isEmpty()) return 0;
  // An editor started on no file has nothing to edit: ask for one first.
  if (m_imagePath.isEmpty()) {
    openImage();
    if (m_imagePath.isEmpty()) return 0;
  }
  // A file the editor cannot open is refused here, in words, and the next
  // Run asks for another.
  const QString problem = imageFileProblem(m_imagePath);
  if (!problem.isEmpty()) {
    tell(problem);
    m_imagePath.clear();
    return 0;
  }

  const QString path = programOfBundle(m_chosenFolder + QLatin1Char('/') + m_chosenBundle, m_chosenBundle);

  // The whole vector exists before fork: the child only calls execv.
  QByteArray program = path.toUtf8();
  QByteArray option("-i");
  QByteArray image = m_imagePath.toUtf8();
  char* argv[] = {program.data(), option.data(), image.data(), nullptr};
  if (!m_child.launch(program.constData(), argv)) {
    tell(tr("Cannot start \"%1\": %2.")
             .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(m_child.error))));
    return 0;
  }
  // Set only after a successful launch; without it editorFailure() has nothing to report.
  m_started = true;
  m_startedProgram = path;

  hide();
  // Sleeps before the first check and then polls once per second, so the end may be noticed about
  // a second late. The event loop does not run meanwhile.
  do {
    m_sleep(1);
  } while (m_child.checkAlive());
  close();
  return 0;
}

QString Bindora2::editorFailure() const {
  if (!m_started) return QString();
  const QString editor = QStringLiteral("the editor %1 on %2")
                             .arg(QDir::toNativeSeparators(m_startedProgram), QDir::toNativeSeparators(m_imagePath));
  // Tested first, because the status has meaning only once the child has been waited for.
  if (!m_child.reaped) return editor + QStringLiteral(" could not be waited for; whether it succeeded is not known");
  // This is a raw wait status, not an exit code: an editor that exits with 1 typically leaves 256
  // here, which WEXITSTATUS turns back into 1.
  const int st = m_child.status;
  if (WIFEXITED(st))
    return WEXITSTATUS(st) == 0 ? QString() : editor + QStringLiteral(" failed (exit status %1)").arg(WEXITSTATUS(st));
  if (WIFSIGNALED(st))
    return editor + QStringLiteral(" was ended by signal %1 (%2)")
                        .arg(WTERMSIG(st))
                        .arg(QString::fromLocal8Bit(strsignal(WTERMSIG(st))));
  return editor + QStringLiteral(" ended abnormally (status %1)").arg(st);
}

// A cancelled dialog yields an empty path, which runPlugin takes as a reason to stop.
void Bindora2::openImage() {
  m_imagePath = m_openFile(this, tr("Open Image File"), QDir::homePath(), imageFileFilter());
}

// argc is a reference because QApplication keeps referring to it for as long as it lives.
int bindoraMain(int& argc, char** argv) {
  QApplication app(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("VeltoLabs"));
  QCoreApplication::setOrganizationDomain(QStringLiteral(KV_ORGANIZATION_DOMAIN));
  QCoreApplication::setApplicationName(QStringLiteral("veltobindora"));
  QCoreApplication::setApplicationVersion(QStringLiteral("2.0"));

  int result = 0;
  {
    Bindora2 dialog;
    dialog.show();
    // Without an image argument the path may come from the desktop.
    if (argc == 1) app.installEventFilter(&dialog);
    result = app.exec();
    if (result == 0 && !dialog.editorStarted()) {
      std::fputs("Bindora2: no editor was started\n", stderr);
      result = 1;
    }
    // Must be read before the block ends, since the dialog holds the child's record.
    const QString failure = dialog.editorFailure();
    if (result == 0 && !failure.isEmpty()) {
      std::fprintf(stderr, "Bindora2: %s\n", failure.toLocal8Bit().constData());
      result = 1;
    }
  }
  return result;
}
