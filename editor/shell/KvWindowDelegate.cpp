/*
 * Carries filter settings between the flat piParam block and the filter engine, and supplies the
 * editor's folders, help addresses and built-in collection names. The table kFields ties each
 * parameter name to a group, a kind and a byte offset. setParamsFromPreset and
 * setParamsFromParamsMap use it to fill the block by name, and updateFEWithParams uses it to push
 * the block into the engine, following the order and switches of kGroups. The read and write
 * helpers check no types, so a table row must agree with the member it points at.
 */
#include "KvWindowDelegate.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

#include <cmath>
#include <cstring>
#include <limits>

#include "filterengine/KVEffectLoader.h"
#include "filterengine/KVFiltersAndEffectsModule.h"

namespace {

// Created by the first Inst() and cleared by the destructor, so a later Inst() builds a fresh
// object instead of returning a dead one.
KvWindowDelegate* gInstance = nullptr;

// How a block field maps onto an engine parameter.
enum class Kind { Number, Integer, Text, Colour, Point };

struct Field {
  // Also fixes how the bytes at offset are accessed: Number as a double, Integer as an int32_t,
  // the other three as text of KV_PIPARAM_TEXT_SIZE bytes. A wrong kind would read or overwrite
  // neighbouring members.
  Kind kind;
  const char* group;  // group key
  const char* name;   // parameter display name
  size_t offset;
  // Fields with false here, "Pick from Image" and "Tone Strength", are still filled from presets
  // and parameter maps; they are only left out of the push.
  bool pushed;  // written into the engine by updateFEWithParams
};

// The offset comes from the member itself, so reordering the block needs no change to the table.
#define KV_F(kind, group, name, member) {Kind::kind, group, name, offsetof(piParam, member), true}
#define KV_F_KEPT(kind, group, name, member) {Kind::kind, group, name, offsetof(piParam, member), false}

// In block order; the names are unique across the groups.
const Field kFields[] = {
    KV_F(Number, "1Adaptive Exposure", "Adaptive Exposure", adaptiveExposure),
    KV_F(Number, "1Adaptive Exposure", "Regions", regions),
    KV_F(Number, "1Adaptive Exposure", "Contrast", contrast),
    KV_F(Number, "1Adaptive Exposure", "Brightness", brightness),
    KV_F(Number, "1Adaptive Exposure", "Protect Highlights", protectHighlights),
    KV_F(Number, "1Adaptive Exposure", "Protect Shadows", protectShadows),
    KV_F(Integer, "1Adaptive Exposure", "Use Adaptive Exposure", useAdaptiveExposure),
    KV_F(Number, "2Details", "Strength", strength),
    KV_F(Number, "2Details", "Detail Boost", detailBoost),
    KV_F(Number, "2Details", "Threshold", threshold),
    KV_F(Number, "2Details", "Radius", radius),
    KV_F(Number, "2Details", "Sharpen", sharpen),
    KV_F(Integer, "2Details", "Process Details Independently", processDetailsIndependently),
    KV_F(Integer, "2Details", "Use Details", useDetails),
    KV_F(Number, "3Color", "Adaptive Saturation", adaptiveSaturation),
    KV_F(Number, "3Color", "Color Regions", colorRegions),
    KV_F(Number, "3Color", "Saturation", saturation),
    KV_F(Number, "3Color", "Saturation Boost", saturationBoost),
    KV_F(Number, "3Color", "Hue", hue),
    KV_F(Integer, "3Color", "Use Color", useColor),
    KV_F(Number, "4Noise", "Suppression", suppression),
    KV_F(Number, "4Noise", "Amount", amount),
    KV_F(Integer, "4Noise", "Use Velto Hushel", useVeltoHushel),
    KV_F(Integer, "4Noise", "Use Noise", useNoise),
    KV_F(Text, "5Curve Tool", "Curves", curves),
    KV_F(Text, "5Curve Tool", "Control Points", controlPoints),
    KV_F(Integer, "5Curve Tool", "Use Curve Tool", useCurveTool),
    KV_F(Integer, "7Border", "Use Border", useBorder),
    KV_F(Colour, "7Border", "Tool", borderTool),
    KV_F_KEPT(Colour, "7Border", "Pick from Image", pickFromImage),
    KV_F(Number, "7Border", "Size", borderSize),
    KV_F(Integer, "8Vignette", "Use Vignette", useVignette),
    KV_F(Point, "8Vignette", "Center", center),
    KV_F(Number, "8Vignette", "Vignette Strength", vignetteStrength),
    KV_F(Number, "8Vignette", "Vignette Size", vignetteSize),
    KV_F(Number, "8Vignette", "Vignette Transition", vignetteTransition),
    KV_F(Number, "8Vignette", "Vignette Curvature", vignetteCurvature),
    KV_F(Integer, "9Tone", "Use Quad Tone", useQuadTone),
    KV_F(Colour, "9Tone", "Color 1", color1),
    KV_F(Integer, "9Tone", "Color 1 Region", color1Region),
    KV_F(Colour, "9Tone", "Color 2", color2),
    KV_F(Integer, "9Tone", "Color 2 Region", color2Region),
    KV_F(Colour, "9Tone", "Color 3", color3),
    KV_F(Integer, "9Tone", "Color 3 Region", color3Region),
    KV_F(Colour, "9Tone", "Color 4", color4),
    KV_F(Integer, "9Tone", "Color 4 Region", color4Region),
    KV_F_KEPT(Number, "9Tone", "Tone Strength", toneStrength),
    KV_F(Integer, "10Diffusion", "Use Diffusion", useDiffusion),
    KV_F(Number, "10Diffusion", "Softness", softness),
    KV_F(Number, "10Diffusion", "Diffusion", diffusion),
    KV_F(Number, "10Diffusion", "Diffusion Transition", diffusionTransition),
    KV_F(Integer, "11Grain", "Use Grain", useGrain),
    KV_F(Number, "11Grain", "Grain Color", grainColor),
    KV_F(Number, "11Grain", "Grain Contrast", grainContrast),
    KV_F(Number, "11Grain", "Grain Size", grainSize),
    KV_F(Integer, "12Transparency", "Use Transparency", useTransparency),
    KV_F(Number, "12Transparency", "Overall Transparency", overallTransparency),
    KV_F(Integer, "13Warmth", "Use Temperature", useTemperature),
    KV_F(Number, "13Warmth", "Warmth", warmth),
};

#undef KV_F
#undef KV_F_KEPT

// The groups of the block in push order with their on/off switches.
const struct {
  // Both texts must equal those in kFields exactly. A group without an entry here is never pushed,
  // and a misspelt switch would be pushed like an ordinary value. The order matters to setSwitches
  // too, which counts groups from the top.
  const char* group;
  const char* onOff;
} kGroups[] = {
    {"1Adaptive Exposure", "Use Adaptive Exposure"},
    {"2Details", "Use Details"},
    {"3Color", "Use Color"},
    {"4Noise", "Use Noise"},
    {"5Curve Tool", "Use Curve Tool"},
    {"7Border", "Use Border"},
    {"8Vignette", "Use Vignette"},
    {"9Tone", "Use Quad Tone"},
    {"10Diffusion", "Use Diffusion"},
    {"11Grain", "Use Grain"},
    {"12Transparency", "Use Transparency"},
    {"13Warmth", "Use Temperature"},
};

// Looks at the parameter name only and returns the first match, so a name used twice in the table
// would hide the second row. Unknown names give null, and the callers skip them.
const Field* fieldNamed(const QString& name) {
  for (const Field& f : kFields)
    if (name == QLatin1String(f.name)) return &f;
  return nullptr;
}

char* at(piParam* p, const Field& f) { return reinterpret_cast<char*>(p) + f.offset; }
const char* at(const piParam& p, const Field& f) { return reinterpret_cast<const char*>(&p) + f.offset; }

double readNumber(const piParam& p, const Field& f) {
  double v;
  // Copying the bytes avoids reading a double through a cast char pointer, which would depend on
  // alignment and aliasing.
  std::memcpy(&v, at(p, f), sizeof v);
  return v;
}
int32_t readInteger(const piParam& p, const Field& f) {
  int32_t v;
  std::memcpy(&v, at(p, f), sizeof v);
  return v;
}
// Up to the first zero byte, never beyond the field.
QString readText(const piParam& p, const Field& f) {
  const char* text = at(p, f);
  // The length is bounded because a field filled to its last byte has no terminating zero.
  return QString::fromLatin1(text, static_cast<int>(qstrnlen(text, KV_PIPARAM_TEXT_SIZE)));
}

void writeNumber(piParam* p, const Field& f, double v) { std::memcpy(at(p, f), &v, sizeof v); }
void writeInteger(piParam* p, const Field& f, int32_t v) { std::memcpy(at(p, f), &v, sizeof v); }

// At most 99 bytes and a zero. A longer curve text keeps its whole points
// and is closed again, so it still reads as a curve.
void writeText(piParam* p, const Field& f, const QString& text) {
  constexpr int kMax = KV_PIPARAM_TEXT_SIZE - 1;
  // Latin-1 gives one byte per character, so the size limit counts characters; those outside
  // Latin-1 are replaced.
  QByteArray bytes = text.toLatin1();
  if (bytes.size() > kMax) {
    if (bytes.startsWith("CURVE(")) {
      // Searching one byte short of the limit leaves room for the closing bracket. With a limit of
      // 99 the last point ends at index 97 at most, so 98 bytes are kept and the added bracket
      // makes 99. When no whole point fits, the result is "CURVE()".
      const int lastPoint = bytes.left(kMax - 1).lastIndexOf(')');
      bytes = (lastPoint < 0 ? QByteArray("CURVE(") : bytes.left(lastPoint + 1)) + ')';
    } else {
      bytes.truncate(kMax);
    }
  }
  char* dst = at(p, f);
  // Clearing the whole field supplies the terminating zero and removes the tail of a longer
  // earlier text.
  std::memset(dst, 0, KV_PIPARAM_TEXT_SIZE);
  std::memcpy(dst, bytes.constData(), static_cast<size_t>(bytes.size()));
}

// Cuts towards zero: 2.9 gives 2 and -2.9 gives -2. Converting a NaN or an out-of-range double to
// int is undefined in C++, so NaN becomes 0 and large values stop at the int limits.
int truncToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (v <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

// Turns on the first onCount groups of kGroups and turns off all the others; no other parameter is
// touched.
void setSwitches(KVFiltersAndEffectsModule* engine, int onCount) {
  if (!engine) return;
  KVFilterModuleInterace* fe = engine;
  int i = 0;
  for (const auto& g : kGroups) fe->updateParamValue(g.group, g.onOff, i++ < onCount ? 1.0 : 0.0);
}

}  // namespace

KvWindowDelegate* KvWindowDelegate::Inst() {
  if (!gInstance) gInstance = new KvWindowDelegate();
  return gInstance;
}

KvWindowDelegate::~KvWindowDelegate() {
  // Destroying an object other than the shared one leaves the shared pointer alone.
  if (gInstance == this) gInstance = nullptr;
}

// The setting is read on each call, so a changed address takes effect without a restart.
QString KvWindowDelegate::userGuideUrl() const {
  return QSettings()
      .value(QStringLiteral("USER_GUIDE_URL"), QStringLiteral("https://www.veltolabs.com/ambrel5/userguide"))
      .toString();
}

QString KvWindowDelegate::videoTutorialsUrl() const {
  return QSettings()
      .value(QStringLiteral("VIDEO_TUTORIALS_URL"), QStringLiteral("https://www.veltolabs.com/ambrel5/videos"))
      .toString();
}

QString KvWindowDelegate::macQPluginLocation() const { return kvDefaultPluginsFolder(); }

// Only names the folder; macPresetsDBLocation is the method that creates it.
QString KvWindowDelegate::presetsDBFolder() {
  return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/Data"));
}

QString KvWindowDelegate::userPresetsFolder() {
  return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                         QStringLiteral("/Presets"));
}

QString KvWindowDelegate::macPresetsDBLocation() const {
  const QString folder = presetsDBFolder();
  // Creates missing parent folders as well. The result is not checked, so the path is returned
  // even when the folder could not be made.
  QDir().mkpath(folder);
  return folder + QLatin1Char('/');
}

// The match is exact, including case and spaces.
bool KvWindowDelegate::isBuiltInCollection(const QString& name) const {
  static const char* const kNames[] = {"Ambrel 4 Preset List", "Classic Collection", "Film Collection",
                                       "HDR Collection",       "My Collection",      "Stylized Collection",
                                       "Toned Collection",     "Vibrant Collection"};
  for (const char* n : kNames)
    if (name == QLatin1String(n)) return true;
  return false;
}

void KvWindowDelegate::forceUndoCustom(KVFiltersAndEffectsModule* engine) { setSwitches(engine, 0); }

// The first four entries of kGroups go on: exposure, details, color and noise. The other groups go
// off.
void KvWindowDelegate::onRandomParamsSet(KVFiltersAndEffectsModule* engine) { setSwitches(engine, 4); }

void KvWindowDelegate::forceOpenDefaults(KVFiltersAndEffectsModule* engine) {
  if (!engine) return;
  engine->forceOpen(QStringLiteral("1   G L O B A L   A D J U S T M E N T S"), true);
  engine->forceOpen(QStringLiteral("Adaptive Exposure"), true);
}

// Resets the engine, switches every group off, then sends the values group by group and each
// group's switch last. A group therefore comes on only after its own values have arrived.
void KvWindowDelegate::updateFEWithParams(KVFiltersAndEffectsModule* engine, const piParam& params) {
  if (!engine) return;
  KVFilterModuleInterace* fe = engine;
  fe->globalUndo(false);
  forceUndoCustom(engine);
  for (const auto& g : kGroups) {
    const Field* onOff = nullptr;
    for (const Field& f : kFields) {
      if (std::strcmp(f.group, g.group) != 0 || !f.pushed) continue;
      // The switch is held back wherever it stands in the table: "Use Vignette" is the first
      // vignette row but is sent after the other five. Other integer flags, such as "Use Velto
      // Hushel", are not the group's switch and go out in table order.
      if (std::strcmp(f.name, g.onOff) == 0) {
        onOff = &f;
        continue;
      }
      switch (f.kind) {
        case Kind::Number:
          fe->updateParamValue(f.group, f.name, readNumber(params, f));
          break;
        case Kind::Integer:
          fe->updateParamValue(f.group, f.name, static_cast<double>(readInteger(params, f)));
          break;
        case Kind::Text:
        case Kind::Colour:
        case Kind::Point:
          // These kinds go to the engine as the stored text, without being parsed here.
          fe->updateParamValue(f.group, f.name, readText(params, f));
          break;
      }
    }
    // Zero keeps the group off, as forceUndoCustom left it.
    if (onOff) fe->updateParamValue(onOff->group, onOff->name, static_cast<double>(readInteger(params, *onOff)));
  }
}

// Group names in the preset are ignored and parameters are matched by name alone. Fields the
// preset does not mention keep their value, so the caller decides what the block starts from. If
// two groups carry the same name, the one whose group key sorts later wins.
void KvWindowDelegate::setParamsFromPreset(const QMap<QString, QMap<QString, QString>>& groups, piParam* params) {
  if (!params) return;
  for (const QMap<QString, QString>& group : groups) {
    for (auto p = group.constBegin(); p != group.constEnd(); ++p) {
      const Field* f = fieldNamed(p.key());
      if (!f) continue;
      switch (f->kind) {
        case Kind::Number:
          // Preset numbers are written in thousandths: "1500" becomes 1.5.
          writeNumber(params, *f, p.value().trimmed().toDouble() / 1000.0);  // 0 when not a number
          break;
        case Kind::Integer:
          // Integers use thousandths too, and the division drops the remainder: "2000" gives 2 and
          // "2999" also gives 2. Text that is not a whole number, such as "2000.0", gives 0.
          writeInteger(params, *f, p.value().trimmed().toInt(nullptr, 10) / 1000);
          break;
        case Kind::Text:
        case Kind::Colour:
        case Kind::Point:
          writeText(params, *f, p.value());
          break;
      }
    }
  }
}

// Fills the block from parameter groups in memory. Unlike preset texts, their values are stored
// unscaled, so nothing is divided by 1000.
void KvWindowDelegate::setParamsFromParamsMap(const KVFilterParamGroupMap& groups, piParam* params) {
  if (!params) return;
  for (const KVFilterParamGroup* group : groups) {
    // Fields of a skipped group keep what the block already held.
    if (!group || !group->savePreset) continue;
    for (const KVFilterParamDetails& d : group->params) {
      const Field* f = fieldNamed(d.name);
      if (!f) continue;
      switch (f->kind) {
        case Kind::Number:
          writeNumber(params, *f, static_cast<double>(d.value));
          break;
        case Kind::Integer:
          writeInteger(params, *f, truncToInt(d.value));
          break;
        case Kind::Text:
          // The text of a parameter is held in choice; its numeric members are not used for this
          // kind.
          writeText(params, *f, d.choice);
          break;
        case Kind::Colour:
          // A colour travels in three numeric members: min is red, max is green and value is blue.
          // With 255, 128.7 and 0 the text is "RGB(255, 128, 0)".
          writeText(params, *f,
                    QStringLiteral("RGB(%1, %2, %3)").arg(truncToInt(d.min)).arg(truncToInt(d.max)).arg(truncToInt(d.value)));
          break;
        case Kind::Point:
          // The two coordinates sit in min and max, written with up to six significant digits: 0.5
          // and 0.1234567 give "POS(0.5, 0.123457)".
          writeText(params, *f,
                    QStringLiteral("POS(%1, %2)").arg(QString::number(d.min, 'g', 6), QString::number(d.max, 'g', 6)));
          break;
      }
    }
  }
}
