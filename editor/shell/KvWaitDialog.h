#pragma once
// A plain dark box with a message ("Processing... Please Wait !" until
// setMessage changes it), window-modal, 240 x 80 pixels.

#include <QDialog>

class QFrame;
class QHBoxLayout;
class QLabel;

class KvWaitDialog : public QDialog {
  Q_OBJECT

 public:
  KvWaitDialog();
  ~KvWaitDialog() override;

  void setMessage(const QString& text);
  QString message() const;

 private:
  QLabel* messageLabel = nullptr;
  QFrame* frame = nullptr;
  QHBoxLayout* layout = nullptr;
};

// The wait dialogs' colours: light grey text on the given window colour,
// every colour group, the background filled.
void kvSetWaitPalette(QWidget* widget, const QColor& window);
