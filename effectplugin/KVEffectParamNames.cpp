// The effects' parameter names and defaults. A name shared by several
// effects ("contrast", "saturation", "opacity", ...) is one entry of the map;
// publishing any of those effects resets it to that effect's default.

#include "KVEffectParamNames.h"

#include <initializer_list>

namespace {

// Holds the default values of the effects' parameters and copies one effect's set into the
// caller's map. Each table row pairs the identifiers that share a parameter set with the names and
// values of that set. The reset function searches the rows for the identifier, writes the matching
// row's values and stops, keeping no state of its own between calls.
struct ParamDefault {
  const char* name;
  float value;
};

// An initializer_list only refers to its array. The arrays live as long as the table because every
// row is brace-initialised in place; a row filled from a temporary list would be left pointing at
// dead storage.
struct ParamRow {
  std::initializer_list<const char*> effects;
  std::initializer_list<ParamDefault> params;
};

// An identifier must stay in a single row, because the search ends at the first match and a second
// row for it would never be read.
const ParamRow kRows[] = {
    {{"m5ambrel"},
     {{"mode", 0.0f},       {"adaptExp", 0.0f},   {"regions", 4.0f},     {"contrast", 0.0f},
      {"brightness", 0.0f}, {"highlight", 0.02f}, {"shadow", 0.02f},     {"threshold", 0.15f},
      {"radius", 25.0f},    {"boost", 1.0f},      {"strength", 1.0f},    {"sharpen", 1.0f},
      {"adaptSat", 0.0f},   {"satRegions", 1.0f}, {"saturation", 1.0f},  {"satBoost", 1.0f},
      {"hue", 0.0f},        {"suppression", 0.0f}, {"amount", 0.75f},    {"useDenoise", 0.0f}}},
    {{"m5vignette"},
     {{"strengthLeft", 0.0f},       {"sizeLeft", 0.0f},           {"transitionLeft", 0.0f},
      {"strengthRight", 0.0f},      {"sizeRight", 0.0f},          {"transitionRight", 0.0f},
      {"strengthTop", 0.0f},        {"sizeTop", 0.0f},            {"transitionTop", 0.0f},
      {"strengthBottom", 0.0f},     {"sizeBottom", 0.0f},         {"transitionBottom", 0.0f},
      {"vignettePosX", 0.0f},       {"vignettePosY", 0.0f},       {"vignetteStrength", 0.0f},
      {"vignetteSize", 0.0f},       {"vignetteRoundness", 0.0f},  {"vignetteFreeParam1", 0.0f},
      {"vignetteFreeParam2", 0.0f}, {"vignetteFreeParam3", 0.0f}, {"vignetteFreeParam4", 0.0f},
      {"vignetteFreeParam5", 0.0f}, {"vignetteFreeParam6", 0.0f}}},
    {{"m5border"},
     {{"borderType", 0.0f}, {"borderSize", 0.0f}, {"borderSpread", 0.0f}, {"borderClean", 0.0f},
      {"borderSeed", 0.0f}, {"rValue", 0.0f}, {"gValue", 0.0f}, {"bValue", 0.0f}}},
    {{"m5merge"}, {{"opacity", 0.0f}}},
    {{"m5tone"},
     {{"c1Hue", 0.0f}, {"c2Hue", 0.0f}, {"c3Hue", 0.0f}, {"c4Hue", 0.0f}, {"c1Sat", 0.0f},
      {"c2Sat", 0.0f}, {"c3Sat", 0.0f}, {"c4Sat", 0.0f}, {"c1Val", 0.0f}, {"c2Val", 0.0f},
      {"c3Val", 0.0f}, {"c4Val", 0.0f}, {"c1Pos", 0.0f}, {"c2Pos", 0.0f}, {"c3Pos", 0.0f},
      {"c4Pos", 0.0f}, {"numOfColors", 4.0f}, {"balance", 0.0f}, {"toneStrength", 0.0f}}},
    {{"m5diffusion"},
     {{"softness", 0.0f}, {"darkLevel", 0.0f}, {"lightLevel", 0.0f}, {"diffusionLevel", 0.0f}, {"type", 0.0f}}},
    {{"m5rgb2gray"}, {{"filterHue", 0.0f}, {"filterStrength", 0.0f}, {"gain", 0.0f}, {"mode", 0.0f}}},
    {{"m5gray2rgb"}, {{"colorFromOrigImage", 0.0f}}},
    {{"m5layerblend", "m5seldodge", "m5selburn", "m5seldetail", "m5selsmooth", "m5brushout"},
     {{"layerMode", 0.0f}, {"opacity", 0.0f}, {"invertMask", 0.0f}}},
    {{"m5seldodgeadj", "m5selburnadj"}, {{"brightness", 0.0f}, {"contrast", 0.0f}, {"saturation", 0.0f}}},
    {{"m5seldetailadj", "m5selsmoothadj"}, {{"detailL1", 0.0f}, {"detailL2", 0.0f}}},
    {{"m5simgrain"},
     {{"density", 0.0f}, {"size", 0.0f}, {"contrast", 0.0f}, {"softness", 0.0f}, {"colorful", 0.0f}}},
    {{"m5temperature"}, {{"temperature", 0.0f}, {"saturation", 0.0f}}},
};

}  // namespace

void kvResetEffectParams(QMap<QString, float>& map, const QString& effect) {
  for (const ParamRow& row : kRows) {
    for (const char* id : row.effects) {
      // The comparison is case-sensitive, so the caller has to pass the identifier in lower case,
      // as libParamsMap does.
      if (effect != QLatin1String(id)) continue;
      // insert replaces the value of a name already present. After m5ambrel has set "saturation"
      // to 1, m5temperature sets it to 0, while the "contrast" left by m5ambrel stays.
      for (const ParamDefault& p : row.params) map.insert(QString::fromLatin1(p.name), p.value);
      return;
    }
  }
}
