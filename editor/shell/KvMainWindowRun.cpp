/*
 * Adapts the full main window to the interface that host mode drives, so the run's logic needs no
 * knowledge of the concrete class.
 */
#include "KvMainWindowRun.h"

#include "mainwindow/KvMainWindow.h"

KvMainWindowRun::KvMainWindowRun(const KvWindowArgs& a)
    : m_window(std::make_unique<KvMainWindow>(a.planes[0], a.planes[1], a.planes[2], a.rowBytes, a.width, a.height,
                                              a.mode, a.params, a.noUserInterface)) {
  // Set only after construction, so the window's constructor runs without it.
  m_window->okCheck = a.okCheck;
}

// Defined here because the header only forward-declares the window class, and unique_ptr needs the
// complete type to delete it.
KvMainWindowRun::~KvMainWindowRun() = default;

bool KvMainWindowRun::readPresetFile(const QString& path) { return m_window->readPresetFile(path); }
void KvMainWindowRun::setDefaultParams() { m_window->setDefaultParams(); }
void KvMainWindowRun::setParamsFromOutside(bool fromOutside) { m_window->paramsFromHost = fromOutside; }
bool KvMainWindowRun::doPreProcessing(int type) { return m_window->doPreProcessing(type); }
void KvMainWindowRun::okForPixdeck() { m_window->okForPixdeck(); }
void KvMainWindowRun::okClicked() { m_window->okClicked(); }
int KvMainWindowRun::resultCode() const { return m_window->resultCode; }
// Copies the block out, so the caller's copy outlives the window.
piParam KvMainWindowRun::currentParams() const { return *m_window->currentParams(); }
void KvMainWindowRun::show() { m_window->setVisible(true); }
void KvMainWindowRun::showMaximized() { m_window->showMaximized(); }
void KvMainWindowRun::raise() { m_window->raise(); }
