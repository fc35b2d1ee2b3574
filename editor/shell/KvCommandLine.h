#pragma once
// What the command line asks for before the application object exists:
// the answers that need no window (--help, --version, a wrong command line)
// and the checks that must come before Qt picks its platform.

#include <QString>

#include "KvExitStatus.h"

enum class KvRequest {
  Run,      // one of the three modes
  Help,     // "--help" or "-h" first: the usage on stdout, status 0
  Version,  // "--version" first: the window title's version on stdout, status 0
  Usage,    // one other argument: no image named; short usage on stderr, 255
  ScriptStopped,  // the box of a run whose script could not be stopped (started by that run)
};

KvRequest kvRequestFor(int argc, char** argv);

// The whole usage: the three modes, the arguments, the exit statuses, the
// images taken and where the settings, presets, presets database and the
// installed data are. The names of step 2 of the start-up must be set.
QString kvUsageText(const QString& program);

// The first lines of the usage and where to find the rest.
QString kvShortUsageText(const QString& program);

// Why the run cannot start without a display: file and host mode show a
// window, and with no DISPLAY, no WAYLAND_DISPLAY, no QT_QPA_PLATFORM and
// no "-platform" argument Qt would abort. Empty when the run can go on.
QString kvDisplayProblem(KvRunKind kind, int argc, char** argv);

// A batch run shows nothing: without a display (and no platform given) it
// is put on Qt's offscreen platform, so it runs on a server or in a script.
void kvUseOffscreenWhenHeadless(KvRunKind kind, int argc, char** argv);
