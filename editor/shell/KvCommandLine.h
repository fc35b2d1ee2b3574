#pragma once
// What the command line asks for before the application object exists:
// the answers that need no window (--help, --version, a refused command
// line) and the checks that must come before Qt picks its platform.

#include <QString>

#include <string>
#include <vector>

#include "KvExitStatus.h"

enum class KvRequest {
  Run,      // one of the three modes
  Help,     // "--help" or "-h" first: the usage on stdout, status 0
  Version,  // "--version" first: the window title's version on stdout, status 0
  Usage,    // a command line that is refused: the reason on stderr, status 255
  ScriptStopped,  // the box of a run whose script could not be stopped (started by that run)
};

// The command line as the program takes it. Qt's own options (-platform,
// -style, -display and the others Qt takes out of the command line itself)
// may stand anywhere and are passed over; what is left must be nothing (host
// mode), "-i <image>" (file mode), "-i <image> <preset>" (batch mode), a
// first argument asking for help or the version, or the editor's own
// "--script-stopped <text>". Everything else is refused before any file is
// read or written.
struct KvCommandLine {
  KvRequest request = KvRequest::Run;
  KvRunKind kind = KvRunKind::Host;
  // For a run: the program name, then "-i", the image and the preset as
  // given, Qt's options left out.
  std::vector<std::string> arguments;
  // For a refusal: why, in one line that starts with the program name.
  QString refusal;
  // Whether the short usage follows the reason (the reason already shows
  // the right form otherwise).
  bool withUsage = true;
};

KvCommandLine kvParseCommandLine(int argc, char** argv, const QString& program);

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

// The one line for a run whose platform Qt could not start (a display that
// cannot be opened, a platform that does not exist), in the same form as
// kvDisplayProblem's; argc and argv as main received them.
QString kvPlatformProblem(KvRunKind kind, int argc, char** argv);

// A batch run shows nothing: it runs on Qt's offscreen platform whatever the
// display variables and QT_QPA_PLATFORM say, so a display that is gone (a
// stale DISPLAY in a terminal session) does not stop it; only "-platform"
// on its own command line chooses another.
void kvUseOffscreenWhenHeadless(KvRunKind kind, int argc, char** argv);
