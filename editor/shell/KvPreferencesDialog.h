#pragma once
// The modal preferences dialog: five display and behaviour switches and
// the number of preset thumbnails per row of the quick-look browser. It
// reads the six settings when it opens and writes them, in a fixed order,
// when the user presses OK; Cancel writes nothing. The readers look the
// settings up whenever they need them, so a change shows the next time.
//
//   "ENABLE_INTERACTIVE_SLIDERS" bool, default false
//   "ENABLE_TOOLTIP"             0 or 1, default 1 (checked only when 1)
//   "ENABLE_AUTOUPD"             0 or 1, default 1 (checked only when 1)
//   "SHOW_PRESET_PREVIEWS"       bool, default true
//   "AUTO_HIDE_PREVIEW"          bool, default true
//   "THUMBS_IN_A_ROW"            2 to 5, default 4 (others show as the
//                                nearer bound, which OK stores)

#include <QDialog>

class QCheckBox;
class QDialogButtonBox;
class QEvent;
class QGroupBox;
class QLabel;
class QSpinBox;

class KvPreferencesDialog : public QDialog {
  Q_OBJECT

 public:
  explicit KvPreferencesDialog(QWidget* parent = nullptr);
  ~KvPreferencesDialog() override;

  void setupUi(QDialog* dialog);
  void retranslateUi(QDialog* dialog);

 public slots:
  void okClicked();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  QDialogButtonBox* buttonBox = nullptr;
  QGroupBox* groupBox = nullptr;
  QCheckBox* tooltipsBox = nullptr;
  QCheckBox* autoUpdateBox = nullptr;
  QCheckBox* interactiveSlidersBox = nullptr;
  QCheckBox* presetPreviewsBox = nullptr;
  QCheckBox* autoHideBox = nullptr;
  QLabel* thumbsLabel = nullptr;
  QSpinBox* thumbsSpinBox = nullptr;
};
