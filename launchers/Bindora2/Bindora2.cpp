#include "Bindora2.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QTreeWidgetItem>

#include <unistd.h>

#include "AppLayout.h"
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

const char kBundlePrefix[] = "Velto ";

}  // namespace

Bindora2::Bindora2(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags),
      m_ui(std::make_unique<Ui::Bindora2Class>()),
      m_sleep([](unsigned seconds) { ::sleep(seconds); }),
      m_openFile([](QWidget* p, const QString& caption, const QString& folder, const QString& filter) {
        return QFileDialog::getOpenFileName(p, caption, folder, filter);
      }) {
  m_ui->setupUi(this);
  updateExistingPlugin(*m_ui);

  connect(m_ui->pushButtonRun, &QPushButton::clicked, this, &Bindora2::runPlugin);
  connect(m_ui->treeWidget, &QTreeWidget::itemClicked, this, &Bindora2::updateSelectedPlugin);
  connect(m_ui->treeWidget, &QTreeWidget::itemDoubleClicked, this, &Bindora2::runPlugin);
  connect(qApp, &QGuiApplication::lastWindowClosed, qApp, &QCoreApplication::quit);

  const QStringList args = QCoreApplication::arguments();
  m_imagePath = args.size() >= 2 ? args.at(1) : QString();
}

Bindora2::~Bindora2() = default;

void Bindora2::setSleepFunction(SleepFunction sleep) { m_sleep = std::move(sleep); }

void Bindora2::setOpenFileFunction(OpenFileFunction openFile) { m_openFile = std::move(openFile); }

bool Bindora2::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FileOpen) {
    m_imagePath = static_cast<QFileOpenEvent*>(event)->file();
    return true;
  }
  Q_UNUSED(watched);
  return false;
}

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

  m_folderNames.clear();
  m_folderPaths.clear();
  for (const QString& name : names) {
    // Listed only when the bundle that Run starts is there.
    const QString bundle = bundleNameFor(name);
    for (const QString& folder : kvAppFolderCandidates(root, ownFolder, name)) {
      if (!QFileInfo::exists(folder + QLatin1Char('/') + bundle)) continue;
      m_folderNames << name;
      m_folderPaths << folder;
      break;
    }
  }

  ui.treeWidget->setColumnCount(1);
  for (const QString& name : m_folderNames) ui.treeWidget->addTopLevelItem(new QTreeWidgetItem(QStringList{name}));
}

void Bindora2::updateSelectedPlugin(QTreeWidgetItem* item, int /*itemNum*/) {
  const int row = m_ui->treeWidget->indexOfTopLevelItem(item);
  if (row < 0 || row >= m_folderNames.size()) return;
  m_chosenFolder = m_folderPaths.at(row);
  m_chosenBundle = bundleNameFor(m_folderNames.at(row));
  m_ui->pushButtonRun->setEnabled(true);
}

int Bindora2::runPlugin() {
  if (m_chosenBundle.isEmpty()) return 0;
  // An editor started on no file has nothing to edit: ask for one first.
  if (m_imagePath.isEmpty()) {
    openImage();
    if (m_imagePath.isEmpty()) return 0;
  }

  const QString exe = QString(m_chosenBundle).remove(QStringLiteral(".app"));
  const QString path = m_chosenFolder + QLatin1Char('/') + m_chosenBundle + QStringLiteral("/Contents/MacOS/") + exe;

  // The whole vector exists before fork: the child only calls execv.
  QByteArray program = path.toUtf8();
  QByteArray option("-i");
  QByteArray image = m_imagePath.toUtf8();
  char* argv[] = {program.data(), option.data(), image.data(), nullptr};
  m_child.launch(program.constData(), argv);

  hide();
  do {
    m_sleep(1);
  } while (m_child.checkAlive());
  close();
  return 0;
}

void Bindora2::openImage() {
  m_imagePath = m_openFile(this, tr("Open Image File"), QDir::homePath(),
                           QStringLiteral("Images (*.jpg *.jpeg *.jp2 *.tif *.tiff)"));
}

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
  }
  return result;
}
