/*
 * Turns the raw argument words into a request and settles the display questions that must be
 * answered before Qt starts. Parsing drops Qt's own options and reads the rest by position: the
 * first word picks the request, and after "-i" the number of words picks file or batch mode. The
 * display functions take the raw argc and argv instead, because they need to see the platform
 * option that parsing has dropped.
 */
#include "KvCommandLine.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <cstring>

#include "KvPlatformStart.h"
#include "KvScriptStop.h"
#include "KvStartup.h"
#include "KvWindowDelegate.h"
#include "filterengine/KVDataRoot.h"
#include "presetsdb/KVDBModule.h"

namespace {

// A null word matches nothing, so argv entries can be passed unchecked.
bool is(const char* arg, const char* text) { return arg && std::strcmp(arg, text) == 0; }

// A variable that is set but empty counts as absent. Nothing is opened here: a display that is
// named but gone passes this test and shows up only when Qt starts its platform.
bool hasDisplay() {
  return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// Qt's platform option on the command line (Qt also takes it with two
// dashes).
bool platformArgumentGiven(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (is(argv[i], "-platform") || is(argv[i], "--platform")) return true;
  return false;
}

// A platform Qt is told to use: its variable or its command-line option.
bool platformGiven(int argc, char** argv) {
  return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || platformArgumentGiven(argc, argv);
}

const char* modeName(KvRunKind kind) {
  switch (kind) {
    case KvRunKind::Host: return "host mode";
    case KvRunKind::File: return "file mode";
    case KvRunKind::Batch: break;
  }
  return "batch mode";
}

// The end of the line that refuses file or host mode for want of a display.
const char* const kBatchHint = "batch mode (-i <image> <preset.vpp>) runs without one";

// The options the application object takes out of the command line itself
// (Qt's own, its widgets' and those of its X11 platform), with one dash or
// two: how many words each is (1 a switch, 2 an option and its value), 0
// for a word that is none of them.
int qtOptionWords(const char* arg) {
  if (!arg || arg[0] != '-') return 0;
  // Strips one dash or two, so "-style" and "--style" both compare as "style". A lone "-" leaves
  // an empty name, which matches none of the tables.
  const char* name = arg + (arg[1] == '-' ? 2 : 1);
  static const char* const withValue[] = {"platform",   "platformpluginpath", "platformtheme", "plugin",
                                          "qwindowgeometry", "qwindowicon", "qwindowtitle",  "session",
                                          "style",      "stylesheet",         "display",       "geometry",
                                          "title",      "name",               "visual"};
  static const char* const switches[] = {"reverse", "widgetcount", "nograb", "dograb", "qdevel", "testability"};
  static const char* const withJoinedValue[] = {"style=", "stylesheet=", "qmljsdebugger="};
  for (const char* option : withValue)
    if (std::strcmp(name, option) == 0) return 2;
  for (const char* option : switches)
    if (std::strcmp(name, option) == 0) return 1;
  // The value is part of the same word here, so only the beginning is compared: "-style=fusion"
  // counts as one word, while "-style" alone was already matched above as two.
  for (const char* option : withJoinedValue)
    if (std::strncmp(name, option, std::strlen(option)) == 0) return 1;
  return 0;
}

// For messages and suffix tests only. The arguments kept for the run stay in the bytes the user
// gave, so a file name that does not convert cleanly still reaches the run unchanged.
QString text(const std::string& arg) { return QString::fromLocal8Bit(arg.c_str()); }

bool hasSuffix(const std::string& arg, const char* const* suffixes, size_t count) {
  // Only the last suffix counts, in lower case: "Photo.JPG" gives "jpg". The name alone is judged;
  // the file is not opened.
  const QString suffix = QFileInfo(text(arg)).suffix().toLower();
  for (size_t i = 0; i < count; ++i)
    if (suffix == QLatin1String(suffixes[i])) return true;
  return false;
}

bool looksLikePreset(const std::string& arg) {
  static const char* const preset[] = {"vpp"};
  return hasSuffix(arg, preset, 1);
}

// The suffixes of the photographs the image-file library reads.
bool looksLikeImage(const std::string& arg) {
  static const char* const image[] = {"jpg", "jpeg", "jpe", "jp2", "j2k", "tif", "tiff", "png",  "bmp",
                                      "gif", "webp", "ppm", "pnm", "psd", "heic", "heif", "dng", "exr"};
  return hasSuffix(arg, image, sizeof image / sizeof *image);
}

}  // namespace

KvCommandLine kvParseCommandLine(int argc, char** argv, const QString& program) {
  KvCommandLine line;
  // The program name is put in even when argv has none, as an empty string, so the image stays at
  // index 2 and the preset at index 3 for the run.
  line.arguments.emplace_back(argc > 0 && argv && argv[0] ? argv[0] : "");
  std::vector<std::string> words;
  for (int i = 1; argv && i < argc; ++i) {
    if (!argv[i]) break;
    // An option with a value moves i one further, and the loop's own step passes the value. For
    // "-style fusion -i a.jpg", i goes from 1 to 2 and then 3, leaving "-i" and "a.jpg". An option
    // that stands last without its value just ends the loop.
    const int skip = qtOptionWords(argv[i]);
    if (skip == 0)
      words.emplace_back(argv[i]);
    else
      i += skip - 1;
  }
  // Fills in the line being built and returns a copy of it, so each check below can refuse in a
  // single return statement. Pass false for withUsage when the reason already contains the right
  // form.
  const auto refuse = [&](const QString& why, bool withUsage = true) {
    line.request = KvRequest::Usage;
    line.refusal = program + QStringLiteral(": ") + why;
    line.withUsage = withUsage;
    return line;
  };
  const QString rightForm = QStringLiteral("%1 -i <image> <preset.vpp>").arg(program);

  // Nothing left means host mode: the defaults of KvCommandLine, Run and Host, stand as they are.
  if (words.empty()) return line;
  const std::string& first = words[0];
  if (first == "--help" || first == "-h") {
    line.request = KvRequest::Help;
    return line;
  }
  if (first == "--version") {
    line.request = KvRequest::Version;
    return line;
  }
  // The editor's own process that tells of a run it had to end.
  if (first == kvscriptstop::kNoticeOption && words.size() == 2) {
    // The notice text is not kept in the line; kvEditorMain hands the raw argc and argv to
    // showNotice. With any other number of words the option is not accepted here and falls to the
    // refusals below.
    line.request = KvRequest::ScriptStopped;
    return line;
  }
  if (first != "-i") {
    // An empty first word is allowed for: first[0] is then the terminating zero, so it passes this
    // test and ends at the last refusal.
    if (first[0] == '-') return refuse(QStringLiteral("unknown option \"%1\"").arg(text(first)));
    if (QFileInfo::exists(text(first)))
      return refuse(QStringLiteral("%1 is a file, not an option: name the image after -i").arg(text(first)));
    return refuse(QStringLiteral("\"%1\" is not an option").arg(text(first)));
  }
  // The size is tested first, because words[1] does not exist when "-i" stands alone.
  if (words.size() == 1 || words[1].empty()) return refuse(QStringLiteral("-i needs the image after it"));
  if (words.size() > 3)
    return refuse(QStringLiteral("too many arguments: \"%1\" after the preset").arg(text(words[3])));
  // These two checks catch swapped or mistaken arguments before the run, which saves over the
  // image it is given. They go by known suffixes only: a name with another suffix, or none, passes
  // and is judged when it is read.
  if (looksLikePreset(words[1]))
    return refuse(QStringLiteral("%1 is a preset, not an image: %2").arg(text(words[1]), rightForm), false);
  if (words.size() == 3 && looksLikeImage(words[2]))
    return refuse(QStringLiteral("%1 is an image, not a preset: %2").arg(text(words[2]), rightForm), false);

  // The words go in after the program name: "-i a.jpg look.vpp" gives four arguments and a batch
  // run, "-i a.jpg" three and file mode.
  line.kind = words.size() == 3 ? KvRunKind::Batch : KvRunKind::File;
  line.arguments.insert(line.arguments.end(), words.begin(), words.end());
  return line;
}

QString kvShortUsageText(const QString& program) {
  return QStringLiteral("Usage: %1 [-i <image> [<preset.vpp>]]\n"
                        "Run \"%1 --help\" for the modes, the exit statuses and where the files are.\n")
      .arg(program);
}

QString kvUsageText(const QString& program) {
  const QString database = KvWindowDelegate::presetsDBFolder() + QLatin1Char('/') + QLatin1String(KVDBModule::kFileName);
  // All places are filled by one arg() call with several strings. A chain of calls would search
  // the text already inserted, so a folder name containing "%2" could be replaced by mistake.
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
             "Any other command line is refused before a file is read (status 255); Qt's\n"
             "own options (-platform, -style, ...) may be added anywhere.\n"
             "Images: RGB with 8 or 16 bits per channel (JPEG, TIFF, PNG and others);\n"
             "grey and CMYK images are refused (error 2003), PNG transparency is dropped.\n"
             "\n"
             "Exit status:\n"
             "  0    file or batch mode saved the image; host mode applied the result\n"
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
             "                    (VELTO_DATA_ROOT names another laid out like it, by its\n"
             "                    absolute path)\n")
      .arg(program, QDir::toNativeSeparators(QSettings().fileName()),
           QDir::toNativeSeparators(KvWindowDelegate::userPresetsFolder()), QDir::toNativeSeparators(database),
           QDir::toNativeSeparators(kvDataRoot()));
}

QString kvDisplayProblem(KvRunKind kind, int argc, char** argv) {
  // Any one of these is enough to go on. A host run without DISPLAY but with QT_QPA_PLATFORM set,
  // for instance, is left to Qt.
  if (kvRunIsHeadless(kind) || hasDisplay() || platformGiven(argc, argv)) return QString();
  return QStringLiteral("%1 needs a display (DISPLAY or WAYLAND_DISPLAY is not set); %2")
      .arg(QLatin1String(modeName(kind)), QLatin1String(kBatchHint));
}

QString kvPlatformProblem(KvRunKind kind, int argc, char** argv) {
  const QString why = kvPlatformFailure(argc, argv);
  // kvUseOffscreenWhenHeadless puts a batch run on the offscreen platform unless "-platform" was
  // given, so the advice is to leave that option out.
  if (kvRunIsHeadless(kind))
    return QStringLiteral("%1; batch mode needs no display: without -platform it runs without one").arg(why);
  return QStringLiteral("%1 needs a display (%2); %3").arg(QLatin1String(modeName(kind)), why, QLatin1String(kBatchHint));
}

void kvUseOffscreenWhenHeadless(KvRunKind kind, int argc, char** argv) {
  // Must run before the application object is created, since Qt reads the variable then. Only the
  // command-line option is respected: a QT_QPA_PLATFORM inherited from the user's session is
  // replaced.
  if (kvRunIsHeadless(kind) && !platformArgumentGiven(argc, argv)) qputenv("QT_QPA_PLATFORM", "offscreen");
}
