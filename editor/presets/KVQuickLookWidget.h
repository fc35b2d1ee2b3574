#pragma once
// The full-window browser of preset thumbnails. This first form keeps what
// the main window hands it (size, presets, collection, workflow, the before
// image) and closes on request; the grid of thumbnails and the searches
// come later. Hidden until the caller shows it.

#include <QImage>
#include <QSize>
#include <QString>
#include <QVector>
#include <QWidget>

class PresetItem;

class KVQuickLookWidget : public QWidget {
  Q_OBJECT

 public:
  // The presets are not owned.
  KVQuickLookWidget(QSize size, QVector<PresetItem*> presets, QString collection, QString workflow,
                    QWidget* parent = nullptr);
  ~KVQuickLookWidget() override;

  // Empties content shared between browsers (none yet).
  static void clear();
  // Ignores the size and closes the browser.
  void handleWindowSizeChanged(QSize size);
  void setBeforeImage(QImage image);

  const QVector<PresetItem*>& presets() const { return m_presets; }
  const QString& collection() const { return m_collection; }
  const QString& workflow() const { return m_workflow; }
  const QImage& beforeImage() const { return m_beforeImage; }

 signals:
  void presetClicked(int puid, QString aWorkflow, QString aCollection);
  void quicklookClosed();
  void quicklookSearched(QVector<PresetItem*> presets, QString text);

 public slots:
  // Emits quicklookClosed and hides the browser.
  void closeQuicklook();

 private:
  QVector<PresetItem*> m_presets;
  QString m_collection;
  QString m_workflow;
  QImage m_beforeImage;
};
