/*
 * Fetches an XML feed, compares the version it names with the built-in one and reports the outcome
 * in message boxes. doUpdate decides whether to ask at all; the channel's finished signal later
 * brings the reply to autoUpd_Parse, which passes its error and body as plain values to evaluate.
 * m_manual links the two halves: doUpdate sets it before the request goes out, and evaluate reads
 * it to decide whether failures and "no update" are shown. Every box goes through the local
 * runBox, so its texts must be set before that call.
 */
#include "KvUpdateManager.h"

#include <QDate>
#include <QDomDocument>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPixmap>
#include <QRegularExpression>
#include <QSettings>
#include <QUrl>

#include <cstdio>

#include "KVVendor.h"
#include "KvStartup.h"
#include "KvTrace.h"
#include "mainwindow/KvMainWindowInterface.h"

namespace {

const char kEnableKey[] = "ENABLE_AUTOUPD";
const char kLastKey[] = "LAST_AUTOUPD";
const char kDateFormat[] = "yyyyMMdd";

// Accepts groups of digits joined by single dots: "6" and "5.1.0" pass, while "5.", "5.1b" and an
// empty text do not.
bool isDottedVersion(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral("^[0-9]+(\\.[0-9]+)*$"));
  return pattern.match(text).hasMatch();
}

// Shows every text of the box as it stands: a feed's text can carry no
// markup or link into the box.
void makePlain(QMessageBox& box) {
  box.setTextFormat(Qt::PlainText);
  // setTextFormat on the box covers only its main text, so the informative label is looked up by
  // the object name Qt gives it. Qt creates that label when the informative text is set, which is
  // why makePlain has to run after the texts are in place.
  if (auto* informative = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
    informative->setTextFormat(Qt::PlainText);
    informative->setOpenExternalLinks(false);
  }
}

// May return null, when the trace object is headless or the box was closed without a button, so
// callers must test the result before using it.
QAbstractButton* runBox(QMessageBox& box) {
  makePlain(box);
  if (gKvTrace_p) return gKvTrace_p->runBox(box);
  box.exec();
  return box.clickedButton();
}

void setEditorIcon(QMessageBox& box) {
  kvstartup::initResources();
  box.setIconPixmap(QPixmap(QLatin1String(kvstartup::kIconResource)));
}

void showFailure(const QString& informative, bool withIcon) {
  QMessageBox box;
  if (withIcon) setEditorIcon(box);
  box.setText(QStringLiteral("Check For Update failed"));
  box.setInformativeText(informative);
  runBox(box);
}

}  // namespace

// The version literal is the left side of the comparison in evaluate: a feed has to name something
// above 5.1.0 before an update is offered.
KvUpdateManager::KvUpdateManager(KvMainWindowInterface* window)
    : QObject(nullptr), m_window(window), m_currentVersion(QStringLiteral("5.1.0")) {
  setFeedChannel(new QNetworkAccessManager);
}

KvUpdateManager::~KvUpdateManager() = default;

void KvUpdateManager::setFeedChannel(QNetworkAccessManager* channel) {
  // The old channel goes first, and its connection to autoUpd_Parse goes with it. On the first
  // call m_channel is still null and the delete does nothing. The new channel must be non-null and
  // a different object from the current one.
  delete m_channel;
  m_channel = channel;
  m_channel->setParent(this);
  connect(m_channel, &QNetworkAccessManager::finished, this, &KvUpdateManager::autoUpd_Parse);
}

QUrl KvUpdateManager::feedUrl() {
  return QUrl(KVVendor::httpsBase(kUpdateServerKey, kDefaultUpdateServer) + QLatin1String(kFeedPath));
}

QUrl KvUpdateManager::downloadUrl() { return QUrl(KVVendor::site() + QStringLiteral("/downloads")); }

// Parts compare as numbers from the left, so "5.10" is newer than "5.9" and "5.1" equals "5.1.0".
// A part that is not a number reads as 0, which is why evaluate tests the feed's text with
// isDottedVersion first.
int KvUpdateManager::compareVersions(const QString& a, const QString& b) {
  const QStringList left = a.split(QLatin1Char('.'));
  const QStringList right = b.split(QLatin1Char('.'));
  for (int i = 0; i < qMax(left.size(), right.size()); ++i) {
    const qulonglong l = i < left.size() ? left[i].toULongLong() : 0;
    const qulonglong r = i < right.size() ? right[i].toULongLong() : 0;
    if (l != r) return l < r ? -1 : 1;
  }
  return 0;
}

void KvUpdateManager::progress(long value, long total) {
  if (m_window) m_window->doProgressProc(value, total);
}

void KvUpdateManager::doUpdate(bool automatic) {
  // Kept in a member because the answer arrives after this method has returned.
  m_manual = !automatic;
  if (!automatic) {
    sendRequest();
    progress(10, 100);
    return;
  }
  // Runs without a user check nothing and leave the day alone.
  if (gKvTrace_p && gKvTrace_p->isHeadless()) return;
  QSettings settings;
  // A missing setting reads as false, so automatic checks stay off until it is switched on.
  if (!settings.value(QLatin1String(kEnableKey)).toBool()) return;
  // With no stored day the default lies far in the past, so the first automatic check goes ahead.
  const QDate last = QDate::fromString(
      settings.value(QLatin1String(kLastKey), QStringLiteral("20100101")).toString(), QLatin1String(kDateFormat));
  const QDate today = QDate::currentDate();
  // An unreadable stored date does not block the check. A stored date in the future does, until
  // that day has passed.
  if (last.isValid() && last >= today) return;
  // Stamped first: a check that fails is not repeated the same day.
  settings.setValue(QLatin1String(kLastKey), today.toString(QLatin1String(kDateFormat)));
  sendRequest();
}

void KvUpdateManager::sendRequest() { m_channel->get(QNetworkRequest(feedUrl())); }

void KvUpdateManager::autoUpd_Parse(QNetworkReply* updXml) {
  if (!updXml) return;
  // The receiver has to dispose of the reply. Deletion is deferred because this runs inside the
  // channel's signal and the reply is still read below.
  updXml->deleteLater();
  evaluate(updXml->error(), updXml->errorString(), updXml->error() == QNetworkReply::NoError ? updXml->readAll()
                                                                                             : QByteArray());
}

void KvUpdateManager::evaluate(QNetworkReply::NetworkError error, const QString& errorText, const QByteArray& body) {
  // Comes before any return, so every outcome completes the progress, and before the boxes, which
  // would otherwise hold it at 10 while they are open.
  progress(100, 100);
  if (error != QNetworkReply::NoError) {
    if (m_manual) showFailure(tr("%1. \n").arg(errorText), true);
    return;
  }

  QDomDocument feed;
  if (!feed.setContent(body)) {
    if (m_manual)
      showFailure(tr("The software has encountered an internal error with checking for updates. \n"), false);
    return;
  }

  const QDomElement root = feed.documentElement();
  // "VeltoAmbrel" becomes "Velto Ambrel". The name is stored before the root is checked, so after
  // a foreign feed productName() gives that feed's root.
  m_productName = root.tagName().replace(QLatin1String("Velto"), QLatin1String("Velto "));
  if (root.tagName() != QLatin1String(kProductKey)) {
    std::fprintf(stderr, "%s is Not a %supdate file, \n", m_productName.toLocal8Bit().constData(), kProductKey);
    std::fflush(stderr);
    return;
  }

  const QDomNode first = root.firstChild();
  // The version has to be the first child of the root; a comment or another element ahead of it
  // ends the check without a box.
  if (first.isNull() || !first.isElement() || first.toElement().tagName() != QLatin1String("version")) return;
  m_feedVersion = first.toElement().text().trimmed();

  // A text that is no dotted version never counts as newer.
  if (isDottedVersion(m_feedVersion) && compareVersions(m_currentVersion, m_feedVersion) < 0) {
    // Notes count only when they directly follow the version element. Otherwise the text stays
    // empty and the box gets no details section.
    const QDomNode next = first.nextSibling();
    const QString notes = next.isElement() && next.toElement().tagName() == QLatin1String("notes")
                              ? next.toElement().text()
                              : QString();
    QMessageBox box;
    setEditorIcon(box);
    box.setText(QStringLiteral("Updates Available"));
    box.setInformativeText(tr("Do you want to download version V%1 from our download site?").arg(m_feedVersion));
    box.setDetailedText(notes);
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    QAbstractButton* pressed = runBox(box);
    // Only an explicit Yes opens the page; a null button, as in a headless run, counts as No.
    if (pressed && box.standardButton(pressed) == QMessageBox::Yes) kvOpenLink(downloadUrl());
    return;
  }

  if (m_manual) {
    QMessageBox box;
    setEditorIcon(box);
    box.setText(QStringLiteral("Updates Not Available"));
    box.setInformativeText(tr("You are running the latest version of the software. \n"));
    runBox(box);
  }
}
