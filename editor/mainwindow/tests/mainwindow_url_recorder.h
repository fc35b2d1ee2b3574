#pragma once
// Receives the addresses the window hands to the system browser.

#include <QObject>
#include <QStringList>
#include <QUrl>

class MainWindowUrlRecorder : public QObject {
  Q_OBJECT

 public:
  QStringList urls;

 public slots:
  void open(const QUrl& url) { urls << url.toString(); }
};
