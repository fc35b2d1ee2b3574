#pragma once
// Shared helpers of the tool panel tests: a panel shown as the active window
// (so its shortcuts work offscreen), drags and releases of a labelled slider
// as the track reports them, and the (code, value) pairs a panel sent.

#include <QApplication>
#include <QSignalSpy>
#include <QElapsedTimer>
#include <QSlider>
#include <QTest>
#include <QWidget>

#include <utility>
#include <vector>

#include "curve_editor_test_support.h"
#include "panel/KvSlider.h"

namespace tooltest {

inline void activate(QWidget* w) {
  curve_test::ensureApplication();
  w->show();
  QApplication::setActiveWindow(w);
  QApplication::processEvents();
}

// Presses key on w as the user would; a button's shortcut clicks it after a
// short animation, so this waits for a signal in spy (at most 30 s: a bound
// for a loaded machine).
inline void pressShortcut(QWidget* w, Qt::Key key, QSignalSpy& spy) {
  QTest::keyClick(w, key);
  QElapsedTimer clock;
  clock.start();
  while (spy.isEmpty() && clock.elapsed() < 30000) QTest::qWait(10);
}

// Drags the track through the given positions (in track units) and releases
// it there.
inline void drag(KvSlider* s, std::initializer_list<int> positions) {
  s->slider->setSliderDown(true);
  for (int p : positions) s->slider->setSliderPosition(p);
  s->slider->setSliderDown(false);
}

// The (code, value) pairs of the updated signals in spy, checking that each
// carries the panel.
inline std::vector<std::pair<int, double>> sent(QSignalSpy& spy, QWidget* panel) {
  std::vector<std::pair<int, double>> out;
  for (const QList<QVariant>& args : spy) {
    if (args.at(0).value<QWidget*>() != panel) out.emplace_back(-1000, 0.0);
    out.emplace_back(args.at(1).toInt(), args.at(2).toDouble());
  }
  spy.clear();
  return out;
}

using Sent = std::vector<std::pair<int, double>>;

}  // namespace tooltest
