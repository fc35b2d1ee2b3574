#include "KvCommandLine.h"

#include <QDir>
#include <QSettings>

#include <cstring>

#include "KvScriptStop.h"
#include "KvStartup.h"
#include "KvWindowDelegate.h"
#include "filterengine/KVDataRoot.h"
#include "presetsdb/KVDBModule.h"

namespace {

bool is(const char* arg, const char* text) { return arg && std::strcmp(arg, text) == 0; }

bool hasDisplay() {
  return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// A platform Qt is told to use: its variable or its command-line option
// (which Qt also takes with two dashes).
bool platformGiven(int argc, char** argv) {
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return true;
  for (int i = 1; i < argc; ++i)
    if (is(argv[i], "-platform") || is(argv[i], "--platform")) return true;
  return false;
}

}  // namespace

KvRequest kvRequestFor(int argc, char** argv) {
  const char* first = argc > 1 && argv ? argv[1] : nullptr;
  if (is(first, "--help") || is(first, "-h")) return KvRequest::Help;
  if (is(first, "--version")) return KvRequest::Version;
  if (is(first, kvscriptstop::kNoticeOption) && argc == 3) return KvRequest::ScriptStopped;
  if (kvRunKindFor(argc) == KvRunKind::Usage) return KvRequest::Usage;
  return KvRequest::Run;
}

QString kvShortUsageText(const QString& program) {
  return QStringLiteral("Usage: %1 [-i <image> [<preset.vpp>]]\n"
                        "Run \"%1 --help\" for the modes, the exit statuses and where the files are.\n")
      .arg(program);
}

QString kvUsageText(const QString& program) {
  const QString database = KvWindowDelegate::presetsDBFolder() + QLatin1Char('/') + QLatin1String(KVDBModule::kFileName);
  return QStringLiteral(
             "Usage: %1 [-i <image> [<preset.vpp>]]\n"
             "\n"
             "  %1\n"
             "      host mode: edits the image that a host program's plug-in handed over in\n"
             "      shared memory, and hands the result back\n"
             "  %1 -i <image>\n"
             "      file mode: opens the image in the editor's window; OK saves the result\n"
             "      over the image, CANCEL leaves it as it was\n"
             "  %1 -i <image> <preset.vpp>\n"
             "      batch mode: applies the preset without a window and saves the result\n"
             "      over the image; needs no display\n"
             "  %1 --help | -h\n"
             "      this text\n"
             "  %1 --version\n"
             "      the version\n"
             "\n"
             "The first argument is not examined: any text in place of -i selects the same\n"
             "mode. Images: RGB with 8 or 16 bits per channel (JPEG, TIFF, PNG and others);\n"
             "grey and CMYK images are refused (error 2003), PNG transparency is dropped.\n"
             "\n"
             "Exit status:\n"
             "  0    file or batch mode saved the image; host mode ended normally\n"
             "  17   nothing was saved: an effect script was stopped at its time or memory\n"
             "       limit (SCRIPT_TIME_LIMIT, SCRIPT_MEMORY_LIMIT) and the run could not go on\n"
             "  254  the processing engine could not be started (error 2000)\n"
             "  255  nothing was saved: cancelled, an image or preset that cannot be read,\n"
             "       a failed run, a wrong command line\n"
             "Errors read \"<title> - Error Code: <n>\" and the reason: in a message box, in\n"
             "batch mode on the standard error stream.\n"
             "\n"
             "Files:\n"
             "  settings          %2\n"
             "  presets           %3\n"
             "  presets database  %4\n"
             "  installed data    %5\n"
             "                    (VELTO_DATA_ROOT names another, by its absolute path)\n")
      .arg(program, QDir::toNativeSeparators(QSettings().fileName()),
           QDir::toNativeSeparators(KvWindowDelegate::userPresetsFolder()), QDir::toNativeSeparators(database),
           QDir::toNativeSeparators(kvDataRoot()));
}

QString kvDisplayProblem(KvRunKind kind, int argc, char** argv) {
  if (kvRunIsHeadless(kind) || hasDisplay() || platformGiven(argc, argv)) return QString();
  const char* mode = kind == KvRunKind::Host ? "host mode" : "file mode";
  return QStringLiteral("%1 needs a display (DISPLAY or WAYLAND_DISPLAY is not set); "
                        "batch mode (-i <image> <preset.vpp>) runs without one")
      .arg(QLatin1String(mode));
}

void kvUseOffscreenWhenHeadless(KvRunKind kind, int argc, char** argv) {
  if (kvRunIsHeadless(kind) && !hasDisplay() && !platformGiven(argc, argv)) qputenv("QT_QPA_PLATFORM", "offscreen");
}
