#pragma once
// Shared pieces of the quick-look tests: the friend through which they
// reach the browser's state (one definition for the test program), the
// main window as the browser sees it (a widget serving the thumbnails), and
// small helpers.

#include <QEventLoop>
#include <QImage>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

#include "presets/KVQuickLookWidget.h"
#include "presets_test_support.h"

class QComboBox;
class QGridLayout;
class QLineEdit;
class QScrollArea;
class QToolButton;

struct KVQuickLookTestAccess {
  using W = KVQuickLookWidget;
  static int thumbSize(W& w) { return w.thumbSize; }
  static int thumbsPerRow(W& w) { return w.thumbsPerRow; }
  static int loadLimit(W& w) { return w.loadLimit; }
  static int lastLoadedIndex(W& w) { return w.lastLoadedIndex; }
  static int lastScrollValue(W& w) { return w.lastScrollValue; }
  static bool loadingActive(W& w) { return w.loadingActive; }
  static bool& populating(W& w) { return w.populating; }
  static bool& searchRunning(W& w) { return w.searchRunning; }
  static bool pickForSimilar(W& w) { return w.pickForSimilar; }
  static bool textSearchAllowed(W& w) { return w.textSearchAllowed; }
  static const QVector<int>& missing(W& w) { return w.missingThumbs; }
  static const QList<KVClickableLabel*>& thumbs(W& w) { return w.thumbLabels; }
  static const QList<KVClickableLabel*>& palette(W& w) { return w.paletteLabels; }
  static QVector<KVDBSearchCriteria>& history(W& w) { return w.searchHistory; }
  static QGridLayout* grid(W& w) { return w.gridLayout; }
  static QScrollArea* scroll(W& w) { return w.scrollArea; }
  static QFrame* toolbar(W& w) { return w.toolbar; }
  static QComboBox* collections(W& w) { return w.collectionCombo; }
  static QComboBox* views(W& w) { return w.viewFilterCombo; }
  static QLineEdit* keywords(W& w) { return w.keywordsEdit; }
  static QLabel* noMatchLabel(W& w) { return w.noMatchLabel; }
  static QToolButton* lastSearchButton(W& w) { return w.lastSearchButton; }
  static QToolButton* markedButton(W& w) { return w.markedButton; }
  static QToolButton* similarButton(W& w) { return w.similarButton; }
  static QToolButton* colorPickButton(W& w) { return w.colorPickButton; }
  static QToolButton* stopButton(W& w) { return w.stopButton; }
  static KVClickableLabel* origLabel(W& w) { return w.origLabel; }
  static QPropertyAnimation* origAnimation(W& w) { return w.origAnimation; }
  static KvPresetsDatabase* db(W& w) { return w.db; }
  struct Control {
    const char* name;
    QWidget* widget;
  };
  // The header's controls in the table's order.
  static std::vector<Control> controls(W& w) {
    return {{"historyButton", w.historyButton},     {"lastSearchButton", w.lastSearchButton},
            {"markedButton", w.markedButton},       {"favoritesButton", w.favoritesButton},
            {"originalButton", w.originalButton},   {"randomButton", w.randomButton},
            {"colorPickButton", w.colorPickButton}, {"similarButton", w.similarButton},
            {"closeButton", w.closeButton},         {"stopButton", w.stopButton},
            {"workflowCombo", w.workflowCombo},     {"workflowsLabel", w.workflowsLabel},
            {"collectionCombo", w.collectionCombo}, {"collectionsLabel", w.collectionsLabel},
            {"viewFilterCombo", w.viewFilterCombo}, {"keywordsEdit", w.keywordsEdit},
            {"keywordsLabel", w.keywordsLabel}};
  }
};

namespace presetstest {

// The main window as the browser sees it: a widget that serves the
// presets' thumbnails (every render counted; a hook may act inside one).
class QuickLookWindow : public QWidget, public FakeWindow {
 public:
  QImage procPresetThumbView(PresetItem* item) override {
    const QImage image = FakeWindow::procPresetThumbView(item);
    if (duringRender) duringRender(item);
    return image;
  }
  std::function<void(PresetItem*)> duringRender;
};

// Lets events through for ms milliseconds.
inline void wait(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

inline QImage solid(int side, QColor colour) {
  QImage image(side, side, QImage::Format_ARGB32);
  image.fill(colour);
  return image;
}

// A cell's star as its label holds it (through a pixmap).
inline QImage star(bool favourite) {
  const QImage image(QLatin1String(favourite ? ":/images/icons/140Icons/BWIcons140_0000s_0003_star_48.png"
                                             : ":/images/icons/221Icons/BWIcons221_0000s_0003_star_48.png"));
  return QPixmap::fromImage(image.scaled(15, 15, Qt::IgnoreAspectRatio, Qt::FastTransformation))
      .toImage()
      .convertToFormat(QImage::Format_ARGB32);
}

}  // namespace presetstest
