// Bodies of the quick-look browser's operations that are not built yet:
// the searches, favourites, marks, history and similar-preset picking, and
// the original-image overlay with the cell decorations. Each is empty or
// minimal; whoever builds one moves its body into a file of its topic.

#include <QKeyEvent>

#include "presets/KVQuickLookWidget.h"

// The searches fill these.
bool KVQuickLookWidget::safeToStartSearch() { return false; }
void KVQuickLookWidget::doSearch(KVDBCurrentGetStrategy, QString) {}
void KVQuickLookWidget::enterPresetSelectForSearchMode() {}
void KVQuickLookWidget::exitPresetSelectForSearchMode() {}
void KVQuickLookWidget::searchByWeightedColor(QMap<float, QColor>) {}
void KVQuickLookWidget::searchByDominantColor(QColor) {}
void KVQuickLookWidget::searchByPUIDs(QVector<int>) {}
void KVQuickLookWidget::handleLabelClicked(KVClickableLabel*) {}
void KVQuickLookWidget::findSimilarClickedByHue(KVClickableLabel*) {}
void KVQuickLookWidget::findSimilarClicked(KVClickableLabel*) {}
void KVQuickLookWidget::handleColorPaletteClicked(KVClickableLabel*) {}
void KVQuickLookWidget::markClicked(KVClickableLabel*) {}
void KVQuickLookWidget::pickItemForSimilarSearch() {}
void KVQuickLookWidget::pickColorToSearch() {}
void KVQuickLookWidget::searchByKeywords(QString) {}
void KVQuickLookWidget::searchByCollection(const QString&) {}
void KVQuickLookWidget::searchByHue(float) {}
void KVQuickLookWidget::searchByHue(KvSlider*) {}
void KVQuickLookWidget::searchRandom() {}
void KVQuickLookWidget::handleMarkedItems() {}
void KVQuickLookWidget::showHistoryItems() {}
void KVQuickLookWidget::showFavorites() {}
void KVQuickLookWidget::gotoLastSearch() {}
void KVQuickLookWidget::handleFavClicked(KVClickableLabel*) {}
void KVQuickLookWidget::doStop() {}
void KVQuickLookWidget::reAllowTextSearch() {}
void KVQuickLookWidget::delayedSearchByWeightedColor() {}
void KVQuickLookWidget::delayedSearchByDominantColor() {}
void KVQuickLookWidget::handleViewFilter(int) {}

// The original-image overlay and the cell decorations fill these.
void KVQuickLookWidget::handleOrigClicked(KVClickableLabel*) {}
void KVQuickLookWidget::showOriginalImage() {}
void KVQuickLookWidget::setupOrigAnimation() {}
void KVQuickLookWidget::add5ColorPalette(QHBoxLayout*, PresetItem*, int) {}
KVClickableLabel* KVQuickLookWidget::createMarkButton(int, QString) { return nullptr; }
KVClickableLabel* KVQuickLookWidget::createSearchButton(int, QString) { return nullptr; }
void KVQuickLookWidget::keyPressEvent(QKeyEvent* event) { QFrame::keyPressEvent(event); }
