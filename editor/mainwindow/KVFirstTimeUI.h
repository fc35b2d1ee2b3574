#pragma once
// The first-run guide: a frameless, application-modal dialog that walks a
// new user through seven picture slides, with Previous, Next, Skip and
// Close and a "Don't show again at startup" check box that is written to
// the settings at once. The last slide's picture holds three links (the
// user's guide, the tutorials and the video tutorials), opened in the
// system's web browser by a click on their band. The dialog deletes itself
// when it closes.

#include <QDialog>

class QCheckBox;
class QFrame;
class QLabel;
class QMouseEvent;
class QPaintEvent;
class QToolButton;

class KVFirstTimeUI : public QDialog {
  Q_OBJECT

 public:
  // Setting that, when true, keeps the guide from showing at start.
  static constexpr const char* kSettingKey = "KV_SHOW_FIRST_TIME_UI";
  // Slides the buttons reach; the picture switch knows kKnownSlides.
  static constexpr int kSlides = 7;
  static constexpr int kKnownSlides = 10;
  // Height of the bottom bar; the link bands of the last slide start this
  // far below the picture's top, and clicks left of kLinkLeft open nothing.
  static constexpr int kBarHeight = 60;
  static constexpr int kLinkTop = 100;
  static constexpr int kLinkLeft = 50;

  KVFirstTimeUI();

  int slide() const { return m_slide; }
  QToolButton* nextButton() const { return m_next; }

  // The three links of the last slide; each acts only on slide 7.
  void handleFinalSlideTop();
  void handleFinalSlideMid();
  void handleFinalSlideBottom();
  // Does nothing.
  void setMessage(QString text);

 public slots:
  // Does nothing.
  void paintNewFrame(int);
  // One slide forward or back: the picture of slides 1 to 10 (any other
  // number shows the first) and the page text "n of 7".
  void setSplashPixmap(bool aForward);
  void handleNext();
  void handlePrev();
  void handleExit();
  void handleCheckBox(int);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QFrame* buildBottomBar();
  // The address is a setting of the product; an empty one opens nothing.
  void openOnLastSlide(const QString& address);

  int m_slide = 1;
  QLabel* m_picture = nullptr;
  QLabel* m_page = nullptr;
  QToolButton* m_next = nullptr;
  QToolButton* m_previous = nullptr;
  QToolButton* m_close = nullptr;
  QToolButton* m_skip = nullptr;
  QCheckBox* m_checkBox = nullptr;
  QLabel* m_checkLabel = nullptr;
};
