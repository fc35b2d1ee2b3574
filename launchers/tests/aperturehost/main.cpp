// kvaperturehost: plays the photo library for one edit with an edit
// plug-in, offscreen or on a display.
//
//   kvaperturehost --edit-plugin <absolute path> --image <file> --work <folder>
//                  [--row <n>] [--timeout-ms <ms>]
//
// It puts a copy of the image into its library (in the work folder),
// loads the plug-in, sets it up, begins the session and shows the plug-in's
// window; with --row it selects that row and presses Run (a plug-in with a
// single application starts it by itself). It waits until the plug-in ends
// or cancels the session, then prints one "host.<key>=<value>" line per
// fact: every call the plug-in made ("host.call"), whether the imported
// file differs from the picture ("host.changed"), and "host.exit". Exit
// status 0 when the session ended, 2 on timeout, 3 when the plug-in cannot
// be loaded, 4 when it refuses to set up.
#include <QApplication>
#include <QFile>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include <cstdio>

#include "ApertureTestHost.h"
#include "FakeEditManager.h"

namespace {

QString option(const QStringList& args, const QString& name, const QString& fallback = {}) {
  const int at = args.indexOf(name);
  return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : fallback;
}

void print(const char* key, const QString& value) {
  std::printf("host.%s=%s\n", key, value.toUtf8().constData());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  const QString pluginPath = option(args, QStringLiteral("--edit-plugin"));
  const QString image = option(args, QStringLiteral("--image"));
  const QString work = option(args, QStringLiteral("--work"));
  const int row = option(args, QStringLiteral("--row"), QStringLiteral("-1")).toInt();
  const int timeoutMs = option(args, QStringLiteral("--timeout-ms"), QStringLiteral("60000")).toInt();
  if (pluginPath.isEmpty() || image.isEmpty() || work.isEmpty()) {
    std::fprintf(stderr, "usage: kvaperturehost --edit-plugin <path> --image <file> --work <folder> [--row <n>]\n");
    return 64;
  }

  FakeEditManager library(image, work);
  FakeApiManager api(&library);
  ApertureTestHost host(pluginPath);
  QString error;
  ApertureEditPlugIn* plugIn = host.load(&error);
  if (!plugIn) {
    print("error", error);
    return 3;
  }
  if (!plugIn->initWithAPIManager(&api)) {
    print("init", QStringLiteral("null"));
    return 4;
  }
  library.setPlugIn(plugIn);

  bool ended = false;
  QObject::connect(&library, &FakeEditManager::sessionEnded, &app, [&] {
    ended = true;
    // Lets the import report reach the plug-in before the loop ends.
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
  });
  QTimer::singleShot(timeoutMs, &app, &QCoreApplication::quit);

  plugIn->beginEditSession();
  QWidget* window = plugIn->editWindow();
  window->show();
  if (row >= 0) {
    auto* table = window->findChild<QTableView*>(QStringLiteral("_tableView"));
    auto* run = window->findChild<QPushButton*>(QStringLiteral("_runButton"));
    if (table && run) {
      table->selectRow(row);
      run->click();
    }
  }
  if (!ended) app.exec();

  for (const QString& call : library.calls()) print("call", call);
  QFile picture(library.picturePath());
  const QByteArray original = picture.open(QIODevice::ReadOnly) ? picture.readAll() : QByteArray();
  print("changed", library.count(QStringLiteral("endEditSession")) && library.imported() != original
                       ? QStringLiteral("1")
                       : QStringLiteral("0"));
  host.release();
  print("exit", ended ? QStringLiteral("0") : QStringLiteral("2"));
  return ended ? 0 : 2;
}
