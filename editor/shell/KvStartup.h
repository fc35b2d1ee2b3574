#pragma once
// The editor's common start-up, step by step: names, icon and style, the
// application font and style sheet, the data root's Qt plug-in folder, the
// trace object, the translators and the processing handle. main() runs the
// steps in this order; tests call them one by one.

#include <QFont>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QApplication;
class QTranslator;
class KvImProc;

namespace kvstartup {

constexpr const char* kOrganizationName = "VeltoLabs";
constexpr const char* kOrganizationDomain = "veltolabs.com";
constexpr const char* kApplicationName = "veltoambrel5";
constexpr const char* kApplicationVersion = "5.1.0";
constexpr const char* kProductName = "Velto Ambrel 5";
constexpr const char* kIconResource = ":/resources/myApp_icon.png";
constexpr const char* kFontResource = ":/fonts/OpenSans-Semibold.ttf";
constexpr const char* kFontFamily = "Open Sans Semibold";
constexpr const char* kFallbackFontFamily = "Lucida Sans Unicode";
constexpr const char* kStyleSheetResource = ":/qss/kvstylesheet_mac.qss";
constexpr const char* kFontSizeKey = "UserFontSize";
constexpr int kDefaultFontSize = 9;
constexpr const char* kTranslationsFolder = ":/translations";
constexpr const char* kTranslatorPrefix = "kvambrel5_";
constexpr const char* kScriptTranslatorPrefix = "kvambrel5js_";

// Registers the start-up's resources (icon, style sheet); done once.
void initResources();

// The product's name and version as the window's title and --version give
// them: "Velto Ambrel 5 v5.1.0".
QString windowTitle();

// Step 2: organisation and application names and the version (no
// application object needed, so the command line's answers use them too).
void setNames();

// Steps 2 to 4: the names, the window icon, the editor's style (owned by
// the application from then on).
void setIdentity(QApplication& app);

// Without XDG_RUNTIME_DIR, Qt falls back to a folder of its own and warns
// on every start. This gives it a private one instead: <temp>/runtime-<user>,
// a real folder of the user's at mode 0700, created when missing. Left
// unset when no such folder can be had (Qt then says why).
void provideRuntimeFolder();

// Steps 5 and 6: the "UserFontSize" setting (default 9) and the application
// font at that size, "Open Sans Semibold" from the resource font, or
// "Lucida Sans Unicode" when the resource is missing or rejected.
int userFontSize();
QFont applicationFont(int pointSize, const QString& fontResource = QLatin1String(kFontResource));

// Step 7: the style sheet resource read as Latin-1 text; empty when missing.
QString styleSheet(const QString& resource = QLatin1String(kStyleSheetResource));

// Step 8: the data root's "Common/Qt4.7/plugins", added to Qt's library
// paths in front of the system's own (which stay).
QString qtPluginFolder();
void addQtPluginFolder();

// Step 9: creates the trace object in gKvTrace_p (headless for the runs no
// user watches) and writes the first lines.
void startTrace(bool headless);

// Step 10: loads and installs both translators for the locale name (a
// translator that does not load is installed all the same).
void installTranslators(QTranslator& app, QTranslator& scripts, const QString& localeName);

// Step 11: creates the processing handle in gKvImProc_p through make (the
// default makes a KvImProc). On a throw: error 2000 "Proc Engine Not Found"
// with the thrown text, no handle, and false.
using ProcHandleFactory = std::function<KvImProc*()>;
bool createProcHandle(const ProcHandleFactory& make = ProcHandleFactory());

// Deletes the processing handle and the trace object and clears both
// globals (the handle first). Safe to call twice.
void releaseGlobals();

}  // namespace kvstartup
