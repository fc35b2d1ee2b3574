#pragma once
// Starting Qt's platform (the display connection the application object
// makes) without Qt's own ending. When Qt can start none of the platforms it
// tries (a display that names no server, a platform that does not exist) it
// prints several lines, ending in advice to reinstall, and aborts the
// process; the editor says why in one line of its own and ends with a
// status instead.

#include <QString>

#include <functional>

// Runs `construct` (which builds the application object) with Qt's
// messages held back; they are passed on as Qt would have printed them once
// it returns. Should Qt give up on every platform meanwhile, `failed` runs in
// place of Qt's messages and the process ends at once with `status` (no
// destructor runs, so `failed` releases what must not be left).
void kvStartPlatform(const std::function<void()>& construct, const std::function<void()>& failed, int status);

// Why the platform could not be started, in words, from the command line
// and the environment as they are before the application object takes its
// own options out: the platform given (with -platform, else
// QT_QPA_PLATFORM) and the display variables that are set.
QString kvPlatformFailure(int argc, char** argv);
