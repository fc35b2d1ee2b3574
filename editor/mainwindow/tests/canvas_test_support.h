/*
 * Lets a test drive a canvas as a user would and then check what it emitted. shownCanvas makes
 * sure the application object exists and returns a laid-out canvas; press, move and release build
 * mouse events and deliver them through sendMouse before they return. Signals that the canvas
 * emits while handling an event are therefore already in the SignalRecorder when the next line of
 * the test runs. A recorder knows nothing of what was emitted before it was made, so it has to be
 * created ahead of the first event of interest.
 */
#pragma once
// Shared helpers of the canvas tests: the application object, synthetic mouse
// events and a recorder of every canvas signal.

#include "mainwindow/KvImage.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QObject>
#include <QPainter>

#include <memory>
#include <tuple>
#include <vector>

namespace canvastest {

inline void ensureApp()
{
    if (QApplication::instance())
        return;
    // Runs without a display unless the environment already names a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps references to argc and argv for its whole life, so they must not be
    // locals that go out of scope.
    static int argc = 1;
    static char arg0[] = "editor_mainwindow_tests";
    static char* argv[] = {arg0, nullptr};
    // Not deleted, so that every later test in the process finds the same object.
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

inline QImage solidImage(int w, int h, QColor c = QColor(100, 100, 100))
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

// A canvas shown off screen at the given size, so that resize handling has run.
inline std::unique_ptr<KvImage> shownCanvas(QImage* image, int w, int h)
{
    ensureApp();
    auto c = std::make_unique<KvImage>(image);
    c->resize(w, h);
    // A hidden widget gets its resize event when it is shown, so the size set above takes effect
    // here.
    c->show();
    QCoreApplication::processEvents();
    return c;
}

inline void sendMouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button,
                      Qt::MouseButtons buttons, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // Takes the position in widget coordinates and derives the global one, so both agree wherever
    // the window lies.
    QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, buttons, mods);
    QApplication::sendEvent(w, &e);
}

inline void press(QWidget* w, QPoint pos, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = Qt::NoModifier)
{
    // Qt counts the button that goes down among the held ones, so it is passed twice.
    sendMouse(w, QEvent::MouseButtonPress, pos, b, b, m);
}

inline void move(QWidget* w, QPoint pos, Qt::MouseButtons held = Qt::LeftButton)
{
    // No button causes a move; what is being dragged shows in the held buttons alone.
    sendMouse(w, QEvent::MouseMove, pos, Qt::NoButton, held);
}

inline void release(QWidget* w, QPoint pos, Qt::MouseButton b = Qt::LeftButton)
{
    // The released button no longer counts as held, so the state is empty.
    sendMouse(w, QEvent::MouseButtonRelease, pos, b, Qt::NoButton);
}

// Records every signal of a canvas with its arguments.
struct SignalRecorder {
    std::vector<std::pair<QPoint, int>> floods;
    std::vector<std::tuple<QPoint, QPoint, int, int, int>> lines;
    std::vector<QRect> rois;
    int viewChanged = 0;
    std::vector<bool> pressed;
    int smallMoves = 0;
    std::vector<QPoint> fgPicks, bgPicks;
    std::vector<std::tuple<QRect, int, int>> viewRects;
    std::vector<std::pair<int, int>> brushModes;
    std::vector<QPoint> positions;
    std::vector<std::tuple<QPoint, QPoint, int>> gradients;
    std::vector<int> smoothFills;
    std::vector<std::tuple<QPoint, int, int, bool>> circles;
    // Starts and completions share this counter: one finished pan adds 2.
    int panning = 0;
    QObject ctx;  // the connections end with the recorder

    // The lambdas keep a pointer to this recorder, so it must stay at its address; the QObject
    // member rules out copying and moving it. Arguments that arrive by reference are stored as
    // copies and stay valid after the signal.
    explicit SignalRecorder(KvImage* c)
    {
        QObject::connect(c, &KvImage::drawAlphaFlood, &ctx, [this](QPoint& p, int v) { floods.emplace_back(p, v); });
        QObject::connect(c, &KvImage::drawAlphaLine, &ctx,
                         [this](QPoint& a, QPoint& b, int w, int v, int m) { lines.emplace_back(a, b, w, v, m); });
        QObject::connect(c, &KvImage::setRoi, &ctx, [this](QRect& r) { rois.push_back(r); });
        QObject::connect(c, &KvImage::viewChanged, &ctx, [this] { ++viewChanged; });
        QObject::connect(c, &KvImage::mousePressedOnImage, &ctx, [this](bool b) { pressed.push_back(b); });
        QObject::connect(c, &KvImage::smallMouseMovement, &ctx, [this] { ++smallMoves; });
        QObject::connect(c, &KvImage::pickFgColorAt, &ctx, [this](QPoint& p) { fgPicks.push_back(p); });
        QObject::connect(c, &KvImage::pickBgColorAt, &ctx, [this](QPoint& p) { bgPicks.push_back(p); });
        QObject::connect(c, &KvImage::viewRectChanged, &ctx,
                         [this](QRect& r, int dec, int id) { viewRects.emplace_back(r, dec, id); });
        QObject::connect(c, &KvImage::brushModeChanged, &ctx, [this](int bm, int tm) { brushModes.emplace_back(bm, tm); });
        QObject::connect(c, &KvImage::positionSelected, &ctx, [this](QPoint& p) { positions.push_back(p); });
        QObject::connect(c, &KvImage::drawGradientLine, &ctx,
                         [this](QPoint& a, QPoint& b, int w) { gradients.emplace_back(a, b, w); });
        QObject::connect(c, &KvImage::smoothFill, &ctx, [this](int w) { smoothFills.push_back(w); });
        QObject::connect(c, &KvImage::paintCircle, &ctx,
                         [this](QPoint& p, int r, int ev, bool upd) { circles.emplace_back(p, r, ev, upd); });
        QObject::connect(c, &KvImage::panningStarted, &ctx, [this] { ++panning; });
        QObject::connect(c, &KvImage::panningCompleted, &ctx, [this] { ++panning; });
    }

    // Signals that report a tool action (view-rectangle reports excluded).
    size_t toolSignals() const
    {
        // Compare the sum before and after a gesture to see whether a tool reacted; a finished pan
        // alone raises it by 2.
        return floods.size() + lines.size() + rois.size() + size_t(viewChanged) + pressed.size() +
               size_t(smallMoves) + fgPicks.size() + bgPicks.size() + brushModes.size() + positions.size() +
               gradients.size() + smoothFills.size() + circles.size() + size_t(panning);
    }
};

}  // namespace canvastest
