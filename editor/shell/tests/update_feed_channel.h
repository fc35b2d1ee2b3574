#pragma once
// A feed channel for the update checker that never touches the network: it
// answers every request with a reply that carries a given body, or fails
// with a given network error, the way QNetworkAccessManager's own replies
// do (finished once, after the event loop turns; the body readable once).

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <cstring>

class FakeFeedReply : public QNetworkReply {
 public:
  FakeFeedReply(const QNetworkRequest& request, const QByteArray& body, QNetworkReply::NetworkError error,
                const QString& errorText, QObject* parent)
      : QNetworkReply(parent), m_body(body) {
    setRequest(request);
    setUrl(request.url());
    setOperation(QNetworkAccessManager::GetOperation);
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    if (error != QNetworkReply::NoError) {
      m_body.clear();
      setError(error, errorText);
    }
    QTimer::singleShot(0, this, [this, error] {
      if (error != QNetworkReply::NoError) emit errorOccurred(error);
      setFinished(true);
      emit finished();
    });
  }

  void abort() override {}
  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override { return m_body.size() - m_pos + QIODevice::bytesAvailable(); }

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    const qint64 n = qMin<qint64>(maxSize, m_body.size() - m_pos);
    if (n <= 0) return -1;
    std::memcpy(data, m_body.constData() + m_pos, size_t(n));
    m_pos += n;
    return n;
  }

 private:
  QByteArray m_body;
  qint64 m_pos = 0;
};

class FakeFeedChannel : public QNetworkAccessManager {
 public:
  QByteArray body;
  QNetworkReply::NetworkError error = QNetworkReply::NoError;
  QString errorText;
  QList<QUrl> requests;

 protected:
  QNetworkReply* createRequest(Operation, const QNetworkRequest& request, QIODevice*) override {
    requests << request.url();
    return new FakeFeedReply(request, body, error, errorText, this);
  }
};
