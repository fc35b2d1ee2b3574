#pragma once
// The first-run guide: a frameless, application-modal dialog of picture
// slides. This first form holds the slide counter and the "don't show
// again" setting; the slides, buttons and links come later.

#include <QDialog>

class KVFirstTimeUI : public QDialog {
  Q_OBJECT

 public:
  // Setting that, when true, keeps the guide from showing at start.
  static constexpr const char* kSettingKey = "KV_SHOW_FIRST_TIME_UI";
  static constexpr int kSlides = 7;

  KVFirstTimeUI();

  int slide() const { return m_slide; }

 public slots:
  void paintNewFrame(int frame);
  void setSplashPixmap(bool aForward);
  void handleNext();
  void handlePrev();
  void handleExit();
  void handleCheckBox(int state);

 private:
  int m_slide = 1;
};
