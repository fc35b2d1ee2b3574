#pragma once
// A fixed-size picture frame of the parameter panel: the plug-in's feedback
// image, the grain preview and the mask previews. setImage keeps a copy
// (32-bit RGB) and the next paint puts it into the frame's label, scaled to
// the frame (fit) or as the centre third of the picture, unscaled; later
// paints are swallowed until the next setImage, so the picture is converted
// once per image.

#include <QFrame>
#include <QImage>
#include <QString>

class QLabel;

class KVVisualFeedbackFrame : public QFrame {
  Q_OBJECT

 public:
  KVVisualFeedbackFrame(QWidget* parent, int width, int height);
  ~KVVisualFeedbackFrame() override;

  void setImage(QImage* image, bool fit);
  const QImage& image() const { return m_image; }
  QLabel* label() const { return m_label; }
  bool fit() const { return m_fit; }

  void setGroup(const QString& group) { m_group = group; }
  QString getGroup() const { return m_group; }
  void setName(const QString& name) { m_name = name; }
  QString getName() const { return m_name; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QImage m_image;
  QLabel* m_label;
  QString m_group;
  QString m_name;
  bool m_fit = true;
};
