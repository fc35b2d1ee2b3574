#pragma once
// The update checker of the main window. This first form checks nothing:
// it keeps the automatic-check date and reports no running download, so
// the window's close question never appears. The feed, the download and
// its progress widget come later.

#include <QObject>

class KvMainWindow;

class KvUpdateManager : public QObject {
  Q_OBJECT

 public:
  // The window is not owned.
  explicit KvUpdateManager(KvMainWindow* window);
  ~KvUpdateManager() override;

  // automatic: only when "ENABLE_AUTOUPD" is true and "LAST_AUTOUPD"
  // (yyyyMMdd, default "20100101") is before today, today is stored.
  void doUpdate(bool automatic);
  // Whether a download of an update is running.
  bool isDownloading() const { return m_downloading; }
  // Stops the running download.
  void autoUpd_cancelled();

 private:
  KvMainWindow* m_window;
  bool m_downloading = false;
};
