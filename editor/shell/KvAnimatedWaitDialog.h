#pragma once
// A frameless, window-modal 400 x 100 box on dark grey with an animation
// (":/images/Load.gif", every frame cached, at 150 % speed, started at
// construction) beside a message ("Processing... Please Wait !" until
// setMessage changes it). A hidden slider follows the animation's frame.
// The caller shows, raises and deletes it.

#include <QDialog>

class QHBoxLayout;
class QLabel;
class QMovie;
class QSlider;

class KvAnimatedWaitDialog : public QDialog {
  Q_OBJECT

 public:
  KvAnimatedWaitDialog();
  ~KvAnimatedWaitDialog() override;

  QString message() const;
  void setMessage(const QString& text);

  QMovie* movie() const { return animation; }
  QSlider* frameSlider() const { return slider; }

 public slots:
  // Follows the animation's current frame on the slider.
  void paintNewFrame(int frame);
  void goToFrame(int frame);

 protected:
  // Draws nothing itself: the filled background and the children do.
  void paintEvent(QPaintEvent* event) override;

 private:
  QMovie* animation = nullptr;
  QLabel* animationLabel = nullptr;
  QLabel* messageLabel = nullptr;
  QSlider* slider = nullptr;
  QHBoxLayout* layout = nullptr;
};
