#include "KVQuickLookWidget.h"

KVQuickLookWidget::KVQuickLookWidget(QSize size, QVector<PresetItem*> presets, QString collection,
                                     QString workflow, QWidget* parent)
    : QWidget(parent), m_presets(presets), m_collection(collection), m_workflow(workflow) {
  if (size.isValid()) resize(size);
  hide();
}

KVQuickLookWidget::~KVQuickLookWidget() = default;

void KVQuickLookWidget::clear() {}

void KVQuickLookWidget::handleWindowSizeChanged(QSize) { closeQuicklook(); }

void KVQuickLookWidget::setBeforeImage(QImage image) { m_beforeImage = image; }

void KVQuickLookWidget::closeQuicklook() {
  emit quicklookClosed();
  hide();
}
