/*
 * Shows a modal dialog for a handful of application settings kept in QSettings. The constructor
 * builds the widgets first and then fills them from the stored values, with a default for each
 * missing key. Nothing is written while the user changes a control: Ok stores the whole set and
 * closes, while Cancel just closes. Visible texts are set apart from the widgets, so a language
 * change can renew them while the dialog is open.
 */
#include "KvPreferencesDialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// These names are the stored keys, shared by the constructor and okClicked; renaming one makes
// existing settings fall back to the default.
const char kInteractiveSliders[] = "ENABLE_INTERACTIVE_SLIDERS";
const char kTooltips[] = "ENABLE_TOOLTIP";
const char kAutoUpdate[] = "ENABLE_AUTOUPD";
const char kPresetPreviews[] = "SHOW_PRESET_PREVIEWS";
const char kAutoHide[] = "AUTO_HIDE_PREVIEW";
const char kThumbsInARow[] = "THUMBS_IN_A_ROW";

// The integer switches count as on only when they hold exactly 1.
bool isExactlyOne(const QSettings& settings, const char* key) {
  // A missing key defaults to 1 and so counts as on. A stored 2 is off, and so is text such as
  // "true", because toInt fails on it and clears ok.
  bool ok = false;
  const int value = settings.value(QLatin1String(key), 1).toInt(&ok);
  return ok && value == 1;
}

}  // namespace

KvPreferencesDialog::KvPreferencesDialog(QWidget* parent) : QDialog(parent) {
  // Has to come first, as it creates the boxes that the lines below fill.
  setupUi(this);
  const QSettings settings;
  interactiveSlidersBox->setChecked(settings.value(QLatin1String(kInteractiveSliders), false).toBool());
  tooltipsBox->setChecked(isExactlyOne(settings, kTooltips));
  autoUpdateBox->setChecked(isExactlyOne(settings, kAutoUpdate));
  presetPreviewsBox->setChecked(settings.value(QLatin1String(kPresetPreviews), true).toBool());
  autoHideBox->setChecked(settings.value(QLatin1String(kAutoHide), true).toBool());
  // The spin box holds a value outside its range at the nearer bound.
  thumbsSpinBox->setValue(settings.value(QLatin1String(kThumbsInARow), 4).toInt());
}

KvPreferencesDialog::~KvPreferencesDialog() = default;

void KvPreferencesDialog::setupUi(QDialog* dialog) {
  if (dialog->objectName().isEmpty()) dialog->setObjectName(QStringLiteral("KvPreferencesDialog"));
  // A title bar without close, minimise or maximise buttons. The dialog
  // type stays, so a parent never embeds it.
  dialog->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
  dialog->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  dialog->setModal(true);

  buttonBox = new QDialogButtonBox(Qt::Horizontal, dialog);
  buttonBox->setObjectName(QStringLiteral("buttonBox"));
  buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  for (QAbstractButton* button : buttonBox->buttons()) button->setMinimumSize(60, 22);

  groupBox = new QGroupBox(dialog);
  groupBox->setObjectName(QStringLiteral("groupBox"));
  auto* groupLayout = new QVBoxLayout(groupBox);
  // Takes the member pointer by reference, so the call itself assigns the member. The order of the
  // calls below is the order of the boxes on screen.
  auto addBox = [&](QCheckBox*& box, const char* name) {
    box = new QCheckBox(groupBox);
    box->setObjectName(QLatin1String(name));
    groupLayout->addWidget(box);
  };
  addBox(interactiveSlidersBox, "interactiveSlidersBox");
  addBox(tooltipsBox, "tooltipsBox");
  addBox(autoUpdateBox, "autoUpdateBox");
  addBox(presetPreviewsBox, "presetPreviewsBox");
  addBox(autoHideBox, "autoHideBox");

  auto* row = new QHBoxLayout;
  thumbsLabel = new QLabel(groupBox);
  thumbsLabel->setObjectName(QStringLiteral("thumbsLabel"));
  thumbsSpinBox = new QSpinBox(groupBox);
  thumbsSpinBox->setObjectName(QStringLiteral("thumbsSpinBox"));
  // The range has to be set before the constructor fills in the value, or QSpinBox would apply its
  // default range of 0 to 99. With 2 to 5, a stored 9 shows as 5, and pressing Ok then writes 5
  // back.
  thumbsSpinBox->setRange(2, 5);
  thumbsSpinBox->setMaximumWidth(50);
  thumbsSpinBox->setStyleSheet(
      QStringLiteral("background-color: rgb(68,73,77);border-width: 1px;border-color: rgb(100,100,100);border-style: "
                     "solid;"));
  thumbsLabel->setBuddy(thumbsSpinBox);
  row->addWidget(thumbsLabel);
  row->addWidget(thumbsSpinBox);
  groupLayout->addLayout(row);

  auto* layout = new QVBoxLayout(dialog);
  layout->addWidget(groupBox);
  layout->addWidget(buttonBox);

  // Needs every labelled widget to exist already, so it follows the whole construction.
  retranslateUi(dialog);
  // Ok goes to okClicked rather than straight to accept, so the values are stored before the
  // dialog closes. Cancel goes directly to reject and leaves the settings untouched.
  connect(buttonBox, &QDialogButtonBox::accepted, this, &KvPreferencesDialog::okClicked);
  connect(buttonBox, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
}

void KvPreferencesDialog::retranslateUi(QDialog* dialog) {
  dialog->setWindowTitle(QCoreApplication::translate("KvPreferencesDialog", "Preferences"));
  groupBox->setTitle(QCoreApplication::translate("KvPreferencesDialog", "Misc."));
  interactiveSlidersBox->setText(QCoreApplication::translate("KvPreferencesDialog", "Enable Interactive Sliders"));
  tooltipsBox->setText(QCoreApplication::translate("KvPreferencesDialog", "Enable Tooltips"));
  autoUpdateBox->setText(QCoreApplication::translate("KvPreferencesDialog", "Enable Auto-Update"));
  presetPreviewsBox->setText(QCoreApplication::translate("KvPreferencesDialog", "Show preset pop-up previews"));
  autoHideBox->setText(QCoreApplication::translate("KvPreferencesDialog", "Auto hide preset previews"));
  thumbsLabel->setText(QCoreApplication::translate("KvPreferencesDialog", "Items per row (in grid view):"));
}

// Qt sends LanguageChange when a translator is installed or removed. Only the texts are set again,
// so choices not yet stored stay as the user left them.
void KvPreferencesDialog::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::LanguageChange) retranslateUi(this);
}

void KvPreferencesDialog::okClicked() {
  QSettings settings;
  // These two are written as the integers 1 and 0 because isExactlyOne reads them back; a bool
  // kept as the text "true" would read as off. The other switches are read with toBool and can be
  // stored as bools.
  settings.setValue(QLatin1String(kTooltips), tooltipsBox->isChecked() ? 1 : 0);
  settings.setValue(QLatin1String(kAutoUpdate), autoUpdateBox->isChecked() ? 1 : 0);
  settings.setValue(QLatin1String(kInteractiveSliders), interactiveSlidersBox->isChecked());
  settings.setValue(QLatin1String(kPresetPreviews), presetPreviewsBox->isChecked());
  settings.setValue(QLatin1String(kAutoHide), autoHideBox->isChecked());
  settings.setValue(QLatin1String(kThumbsInARow), thumbsSpinBox->value());
  // Comes last, so code reacting to the dialog's acceptance already finds the new values in
  // QSettings.
  accept();
}
