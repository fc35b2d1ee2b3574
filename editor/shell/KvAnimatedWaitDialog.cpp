/*
 * Shows a movie beside a message and keeps a hidden slider in step with it. A frame change of the
 * movie runs paintNewFrame, which moves the slider; the slider's change runs goToFrame, which asks
 * the movie for that same frame. Both slots use the movie, so it is created before the connections
 * and deleted before the widgets.
 */
#include "KvAnimatedWaitDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMovie>
#include <QSlider>

#include "KvStartup.h"
#include "KvWaitDialog.h"

KvAnimatedWaitDialog::KvAnimatedWaitDialog() : QDialog(nullptr) {
  kvstartup::initResources();
  QFont font;
  font.setPointSize(11);

  animation = new QMovie(QStringLiteral(":/images/Load.gif"), QByteArray(), this);
  animation->setCacheMode(QMovie::CacheAll);
  animation->setSpeed(150);
  connect(animation, &QMovie::frameChanged, this, &KvAnimatedWaitDialog::paintNewFrame);

  slider = new QSlider(Qt::Horizontal, this);
  slider->setTickPosition(QSlider::TicksBelow);
  slider->setTickInterval(10);
  connect(slider, &QSlider::valueChanged, this, &KvAnimatedWaitDialog::goToFrame);
  slider->hide();

  messageLabel = new QLabel(this);
  messageLabel->setFixedSize(240, 55);
  messageLabel->setFont(font);
  messageLabel->setText(tr("Processing... Please Wait !"));
  animationLabel = new QLabel(this);
  animationLabel->setFixedSize(60, 60);
  animationLabel->setMovie(animation);
  animationLabel->setAutoFillBackground(true);

  layout = new QHBoxLayout(this);
  layout->setAlignment(Qt::AlignCenter);
  layout->addWidget(animationLabel);
  layout->addWidget(slider);
  layout->addWidget(messageLabel);

  kvSetWaitPalette(this, QColor(50, 50, 50));
  setWindowModality(Qt::WindowModal);
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setFixedSize(400, 100);

  animation->start();
  // Sets the slider once by hand, so that it agrees with the movie even if start() has signalled
  // no frame yet.
  paintNewFrame(animation->currentFrameNumber());
}

KvAnimatedWaitDialog::~KvAnimatedWaitDialog() {
  // The animation goes first: its last frame signals reach no half-gone
  // label.
  delete animation;
  // goToFrame tests this pointer, so a slider change during the rest of the teardown does nothing.
  animation = nullptr;
}

QString KvAnimatedWaitDialog::message() const { return messageLabel->text(); }

void KvAnimatedWaitDialog::setMessage(const QString& text) { messageLabel->setText(text); }

void KvAnimatedWaitDialog::paintNewFrame(int) {
  const int n = animation->currentFrameNumber();
  if (n < 0) {
    slider->setMaximum(0);
  } else {
    // With no known frame count the range only grows: frame 120 over a maximum of 99 raises it to
    // 120. A known count of 12 gives a maximum of 11. The range is set before the value because a
    // slider clamps its value to the range.
    if (animation->frameCount() <= 0) {
      if (slider->maximum() < n) slider->setMaximum(n);
    } else {
      slider->setMaximum(animation->frameCount() - 1);
    }
    slider->setValue(n);
  }
  slider->setEnabled(n >= 0);
}

void KvAnimatedWaitDialog::goToFrame(int frame) {
  if (animation) animation->jumpToFrame(frame);
}

void KvAnimatedWaitDialog::paintEvent(QPaintEvent*) {}
