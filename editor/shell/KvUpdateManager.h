#pragma once
// The update checker of the main window. It asks the maker's update server
// for the feed "/updates/veltoambrel5_mac.txt" (an XML text whose root
// "VeltoAmbrel" holds a "version" element and, after it, optional "notes")
// and, when the feed names a newer version than this editor's, offers to
// open the maker's download page in the system's web browser. It never
// downloads or runs anything itself.
//
// A check is automatic (at most once a day, only when "ENABLE_AUTOUPD" is
// on, never in a run without a user) or manual (always). Automatic checks
// show nothing but the "Updates Available" question; manual ones also tell
// of failures and of an up-to-date editor. Every box goes through the
// trace object's runBox.
//
// The update server and the web site are https addresses from the settings
// (UPDATE_SERVER, and KVVendor's site); the download page is never taken
// from the feed. Versions compare as dotted numbers.

#include <QNetworkReply>
#include <QObject>
#include <QString>

class KvMainWindowInterface;
class QNetworkAccessManager;

class KvUpdateManager : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kUpdateServerKey = "UPDATE_SERVER";
  static constexpr const char* kDefaultUpdateServer = "https://www.veltolabs.com";
  static constexpr const char* kFeedPath = "/updates/veltoambrel5_mac.txt";
  static constexpr const char* kProductKey = "VeltoAmbrel";

  // The window (not owned) shows the progress of manual checks; it may be
  // null.
  explicit KvUpdateManager(KvMainWindowInterface* window);
  ~KvUpdateManager() override;

  // Starts a check; automatic checks follow the settings and the date.
  void doUpdate(bool automatic);

  // The editor downloads nothing, so no download ever runs; the window's
  // exit question asks these.
  bool isDownloading() const { return false; }
  void autoUpd_cancelled() {}

  // Replaces the feed channel (tests hand in one that answers without a
  // network); the checker owns it from then on.
  void setFeedChannel(QNetworkAccessManager* channel);

  // The feed's address and the download page's.
  static QUrl feedUrl();
  static QUrl downloadUrl();

  // -1, 0 or 1 as dotted version a is older than, equal to or newer than b;
  // each part compares as a number, a missing part counts as 0.
  static int compareVersions(const QString& a, const QString& b);

  // What the last feed said.
  const QString& feedVersion() const { return m_feedVersion; }
  const QString& productName() const { return m_productName; }

 private slots:
  void autoUpd_Parse(QNetworkReply* updXml);

 private:
  void sendRequest();
  void evaluate(QNetworkReply::NetworkError error, const QString& errorText, const QByteArray& body);
  void progress(long value, long total);

  KvMainWindowInterface* m_window;
  QString m_currentVersion;
  QString m_feedVersion;
  QString m_productName;
  QNetworkAccessManager* m_channel = nullptr;
  bool m_manual = true;
};
