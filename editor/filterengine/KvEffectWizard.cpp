/*
 * Builds a small form of two labelled text fields above an OK/Cancel button box and ends the
 * dialog with the matching result. The constructor does all the work through setupUI(), which
 * creates the widgets, stacks them in one layout and connects the button box to the two slots. The
 * slots only accept or reject, so the typed text stays in the line edits for the caller to read.
 */
#include "KvEffectWizard.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// One row: a stretch, the label and its 30-character field.
QHBoxLayout* fieldRow(QLabel*& label, QLineEdit*& edit, const QString& text, QWidget* parent) {
  // The row is created without a parent; the dialog's layout takes ownership when setupUI() adds
  // it.
  auto* row = new QHBoxLayout;
  row->addStretch();
  label = new QLabel(text, parent);
  edit = new QLineEdit(parent);
  edit->setMaxLength(30);
  edit->setFixedWidth(310);
  label->setBuddy(edit);
  row->addWidget(label);
  row->addWidget(edit);
  return row;
}

}  // namespace

KvEffectWizard::KvEffectWizard() : QDialog(nullptr) { setupUI(); }

KvEffectWizard::~KvEffectWizard() = default;

void KvEffectWizard::setupUI() {
  // A title bar only: no close, minimise or maximise buttons.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
  setWindowTitle(tr("Create Effect"));
  resize(410, 320);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setModal(true);

  QHBoxLayout* nameRow = fieldRow(effectNameLabel, effectName, tr("Effect Name:"), this);
  QHBoxLayout* authorRow = fieldRow(authorLabel, author, tr("Created By:"), this);
  buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);

  auto* layout = new QVBoxLayout(this);
  layout->setAlignment(Qt::AlignRight);
  layout->addLayout(nameRow);
  layout->addLayout(authorRow);
  layout->addStretch();
  layout->addWidget(buttonBox);

  // The button box only emits signals: without these two connections neither button would end the
  // dialog.
  connect(buttonBox, &QDialogButtonBox::accepted, this, &KvEffectWizard::okClicked);
  connect(buttonBox, &QDialogButtonBox::rejected, this, &KvEffectWizard::cancelClicked);
}

void KvEffectWizard::cancelClicked() { reject(); }

void KvEffectWizard::okClicked() { accept(); }
