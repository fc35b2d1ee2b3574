/*
 * Converts between what the program holds and what a preset file can carry: parameter values
 * become short texts, names become XML element names, and free text loses characters that XML
 * forbids. A constant table ties each field of the parameter block to its names in the older
 * formats and to its group and parameter in the current one. The functions keep no state and can
 * be called in any order.
 */
#include "presets/PresetXmlText.h"

#include <QVector>

#include <cmath>
#include <cstddef>
#include <limits>

#include "filterengine/KVFilterParams.h"
#include "piParam.h"

namespace {

// Casting a double outside the int range is undefined behaviour, so the limits are tested before
// the cast. NaN needs its own test, as it fails both comparisons.
int clampToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (v <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(v);  // toward zero
}

// NameStartChar of XML 1.0 (fifth edition), ':' left out: a colon would be
// read as a namespace prefix.
bool isNameStart(uint c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 0xC0 && c <= 0xD6) ||
         (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
         (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
         (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

// Digits, "-" and "." are allowed inside a name but not at its start, which is why kvPresetXmlName
// checks the first character separately.
bool isNameChar(uint c) {
  return isNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

#define KV_OLD(member, isInt, name4, code2, group, param) {offsetof(piParam, member), isInt, name4, code2, group, param}

// One row links all spellings of a field: contrast is "Contrast" in format 4, "LK" in format 2,
// and belongs to "1Adaptive Exposure" now. The isInt flag must match the member's type, since a
// reader of the block has only the offset and this flag to go by.
const KvOldPresetField kOldFields[] = {
    KV_OLD(adaptiveExposure, false, "Adaptive_Exposure", "LAEQ", "1Adaptive Exposure", "Adaptive Exposure"),
    KV_OLD(regions, false, "Regions", "LAEQS", "1Adaptive Exposure", "Regions"),
    KV_OLD(contrast, false, "Contrast", "LK", "1Adaptive Exposure", "Contrast"),
    KV_OLD(brightness, false, "Brightness", "LB", "1Adaptive Exposure", "Brightness"),
    KV_OLD(protectHighlights, false, "Highlight", "LHT", "1Adaptive Exposure", "Protect Highlights"),
    KV_OLD(protectShadows, false, "Shadow", "LSD", "1Adaptive Exposure", "Protect Shadows"),
    KV_OLD(strength, false, "Strength", "DK", "2Details", "Strength"),
    KV_OLD(detailBoost, false, "Boost", "DG", "2Details", "Detail Boost"),
    KV_OLD(threshold, false, "Threshold", "DT", "2Details", "Threshold"),
    KV_OLD(radius, false, "Radius", "DS", "2Details", "Radius"),
    KV_OLD(sharpen, false, "Sharpen", "DSP", "2Details", "Sharpen"),
    KV_OLD(processDetailsIndependently, true, "Processing_Mode", "MODE", "2Details", "Process Details Independently"),
    // "Satuation" is the stored spelling.
    KV_OLD(adaptiveSaturation, false, "Adaptive_Satuation", "SAEQ", "3Color", "Adaptive Saturation"),
    KV_OLD(colorRegions, false, "Sat_Regions", "SAEQS", "3Color", "Color Regions"),
    KV_OLD(saturation, false, "Saturation", "SK", "3Color", "Saturation"),
    KV_OLD(saturationBoost, false, "Saturation_Boost", "SB", "3Color", "Saturation Boost"),
    KV_OLD(hue, false, "Hue", "HUE", "3Color", "Hue"),
    KV_OLD(suppression, false, "Suppression", "NT", "4Noise", "Suppression"),
    KV_OLD(amount, false, "Amount", "NK", "4Noise", "Amount"),
    KV_OLD(useVeltoHushel, true, "use_Velto_Hushel", "NM", "4Noise", "Use Velto Hushel"),
};

#undef KV_OLD

// The table's offsets follow piParam by themselves, so a shifted layout would go unnoticed without
// these checks on two of its int fields.
static_assert(offsetof(piParam, processDetailsIndependently) == 96, "format-2 field offsets");
static_assert(offsetof(piParam, useVeltoHushel) == 168, "format-2 field offsets");

}  // namespace

QString kvPresetNumberText(float v) {
  // The product is rounded to float before truncation, and this matters: 0.29f is slightly below
  // 0.29, yet gives 290 here, whereas a product in double would be cut to 289.
  const float scaled = v * 1000.0f;
  return QString::number(clampToInt(static_cast<double>(scaled)));
}

// Multiplies in double so that large values clamp instead of overflowing: 3000000 gives
// "2147483647".
QString kvPresetIntegerText(int v) { return QString::number(clampToInt(static_cast<double>(v) * 1000.0)); }

QString kvPresetValueText(const KVFilterParamDetails& p) {
  using namespace KVParamKind;
  if (kvIsParamKind(p.type, kSlider) || kvIsParamKind(p.type, kCheckbox) || kvIsParamKind(p.type, kUsageCheckbox) ||
      kvIsParamKind(p.type, kSpecial))
    return kvPresetNumberText(p.value);
  if (kvIsParamKind(p.type, kList) || kvIsParamKind(p.type, kCurveTool)) return p.choice;
  // A colour has no fields of its own: min, max and value carry red, green and blue, unscaled.
  // Thus 255, 128 and 0 give "RGB(255, 128, 0)".
  if (kvIsParamKind(p.type, kColorPicker) || kvIsParamKind(p.type, kColorBtn))
    return QStringLiteral("RGB(%1, %2, %3)")
        .arg(clampToInt(p.min))
        .arg(clampToInt(p.max))
        .arg(clampToInt(p.value));
  // Here min is x and max is y, written with up to six significant digits and not multiplied by
  // 1000.
  if (kvIsParamKind(p.type, kCenterSelect))
    return QStringLiteral("POS(%1, %2)").arg(QString::number(p.min, 'g', 6), QString::number(p.max, 'g', 6));
  return QString();
}

QString kvPresetXmlName(const QString& name) {
  // Works on whole code points, so a character stored as a surrogate pair becomes one "_" and not
  // two.
  const QVector<uint> chars = name.toUcs4();
  QVector<uint> out;
  out.reserve(chars.size() + 1);
  for (const uint c : chars) out.append(c == ' ' || !isNameChar(c) ? uint('_') : c);
  // "2 Blue" first becomes "2_Blue" and then "_2_Blue". Different names can end up equal, as "A B"
  // and "A_B" do, so the result cannot identify a preset.
  if (out.isEmpty() || !isNameStart(out.first())) out.prepend(uint('_'));
  return QString::fromUcs4(out.constData(), out.size());
}

QString kvPresetXmlText(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (int i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    // Valid pairs are copied whole before the test below, which would otherwise drop both halves
    // as surrogates.
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
      out += c;
      out += text.at(++i);
      continue;
    }
    const ushort u = c.unicode();
    if (c.isSurrogate() || u == 0xFFFE || u == 0xFFFF) continue;
    if (u < 0x20 && u != '\t' && u != '\n' && u != '\r') continue;
    out += c;
  }
  return out;
}

// The table is static, so the pointer stays valid and must not be freed; count may be null.
const KvOldPresetField* kvOldPresetFields(int* count) {
  if (count) *count = static_cast<int>(sizeof kOldFields / sizeof kOldFields[0]);
  return kOldFields;
}
